// Which 16 KiB block a peer or an HTTP seed fetches next. One record for
// every missing piece, each with its blocks in a circular list: free blocks
// (no owner) at the front, blocks handed out at the tail, stored blocks out of
// the list. So a piece has a free block exactly when its first node has no
// owner, and has a block out exactly when its last node has an owner.
//
// Owners and contributors are 64-bit ids chosen by the caller (never 0), so a
// released connection cannot be mistaken for another one. Every stored block
// remembers who delivered it: a piece whose hash fails names every distinct
// contributor, not only the last one.
//
// Which piece a scan takes: keeping the better of the kept piece and each
// next one, where a fresh piece (nothing stored, nothing out) beats a started
// one, the rarer of two fresh ones wins (the earlier on a tie), and a started
// piece stays kept while it has a free block. So a scan ends on the rarest
// fresh piece when there is one, else on the first started piece with a free
// block; the scan computes exactly that, reading a few bytes a piece.
//
// Threads: none of its own; the download calls it under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "updater/engine/swarm/peer_swarm.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/swarm/piece_bitfield.h"
#include "updater/engine/swarm/swarm_random.h"

namespace updater {

// The picker's modes: the first pick after a start, normal, endgame.
inline constexpr int kPickFirst = 1;
inline constexpr int kPickNormal = 2;
inline constexpr int kPickEndgame = 3;

enum class BlockStore {
    kNotHandedOut,  // no active piece holds this block out (or it is stored already)
    kStored,        // stored; blocks of the piece are still missing
    kPieceDone,     // the last block of the piece: verify it now
};

class PiecePicker {
public:
    explicit PiecePicker(SwarmRandom random = DefaultSwarmRandom());
    ~PiecePicker();
    PiecePicker(const PiecePicker&) = delete;
    PiecePicker& operator=(const PiecePicker&) = delete;

    // A fresh record for every piece whose bit is clear in |own|; the mode
    // goes back to the first pick.
    void BuildActivePieces(const PeerWireGeometry& geometry, const PieceBitfield& own);
    // The next block for |owner|, whose pieces are |peer| (null: every piece,
    // as for an HTTP seed); |hint| is its last piece or -1. Returns the piece
    // index or -1.
    int32_t PickBlock(uint64_t owner, const PieceBitfield* peer, int32_t hint, BlockRequest* out);
    // The block becomes free again when |owner| still holds it.
    bool ReleaseBlock(uint64_t owner, int32_t index, int32_t begin);
    // A block arrived from |owner|; |contributor| is remembered for blame.
    // In endgame the block may be held by another owner: it is stored all the
    // same, and the caller sends Cancel to every peer.
    BlockStore StoreBlock(uint64_t owner, uint64_t contributor, int32_t index, int32_t begin);
    // A verified piece leaves the picker.
    void CompletePiece(int32_t index);
    // A piece whose hash failed: its record starts again, and the distinct
    // contributors of its blocks are returned (in the order they first came).
    std::vector<uint64_t> FailPiece(int32_t index);

    void AddAvailability(int32_t index);
    void AddAvailabilityFor(const PieceBitfield& peer);

    void SetMode(int mode) { mode_ = mode; }
    int Mode() const { return mode_; }
    int32_t ActiveCount() const { return static_cast<int32_t>(pieces_.size()); }
    bool IsActive(int32_t index) const { return Find(index) != nullptr; }
    int32_t Availability(int32_t index) const;
    // Blocks of the piece handed out and not stored (for tests and endgame).
    int32_t BlocksOut(int32_t index) const;

private:
    struct Piece;
    // Position of the piece in pieces_, or -1.
    int32_t Position(int32_t index) const;
    Piece* Find(int32_t index) const;
    // Copies the piece's scan fields into the hot arrays.
    void Refresh(int32_t position);
    bool PeerHas(const PieceBitfield* peer, int32_t index) const;
    int32_t Take(int32_t position, uint64_t owner, BlockRequest* out);

    SwarmRandom random_;
    PeerWireGeometry geometry_{};
    int mode_ = kPickFirst;
    std::vector<std::unique_ptr<Piece>> pieces_;  // sorted by piece index
    // What a scan reads, side by side with pieces_, so a scan over every
    // piece touches a few bytes each and no block list.
    std::vector<int32_t> hotIndex_;
    std::vector<int32_t> hotKey_;   // availability of a fresh piece; INT32_MAX once started
    std::vector<uint8_t> hotFree_;  // 1 while the first block is free
};

}  // namespace updater
