// The download as one peer connection sees it: its shape, its identity, its
// pieces, the piece picker and block storage. The swarm implements it; tests
// implement it with a download held in memory.
//
// Threads: every operation may be called from any I/O or timer thread and
// takes the download's own lock inside. Lock order: a connection's wire lock
// may be held while calling in; the download never calls a connection while
// holding its own lock.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/swarm/piece_bitfield.h"

namespace updater {

class PeerConnection;

// One block the picker handed out.
struct BlockRequest {
    int32_t index;
    int32_t begin;
    int32_t length;
};

class PeerSwarm : public RefObject {
public:
    virtual const PeerWireGeometry& Geometry() const = 0;
    virtual const uint8_t* InfoHash() const = 0;
    virtual const uint8_t* PeerId() const = 0;
    virtual uint32_t LogFlags() const = 0;
    virtual bool IsEndgame() const = 0;

    // The download's own pieces: packed for a Bitfield (returns the byte
    // count, 0 when it has no piece) and tested one by one.
    virtual int32_t PackOwnBitfield(uint8_t* out, int32_t* setCount) = 0;
    virtual bool HasPiece(int32_t index) = 0;
    // True when |peer| has a piece the download lacks.
    virtual bool WantsPieceOf(const PieceBitfield& peer) = 0;

    // Availability: one piece more, or every piece of a whole bitfield.
    virtual void AddAvailability(int32_t index) = 0;
    virtual void AddAvailability(const PieceBitfield& peer) = 0;

    // The next block to ask |peer| for (false when none); |hint| is the piece
    // last asked or announced (-1 for none).
    virtual bool PickBlock(PeerConnection* connection, const PieceBitfield& peer, int32_t hint,
                           BlockRequest* out) = 0;
    // A block handed out but not received goes back to the picker.
    virtual void ReleaseBlock(PeerConnection* connection, const BlockRequest& block) = 0;
    // Stores a block the engine asked for.
    virtual BlockOutcome StoreBlock(PeerConnection* connection, const BlockRequest& block,
                                    const uint8_t* data) = 0;
    // Reads block data of a piece the download holds, for an upload.
    virtual HRESULT ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) = 0;

    // The rate limits: bytes of block data (with their Piece headers) a
    // connection may send now, at most |wanted|; unspent grants go back.
    virtual uint32_t GrantUpload(uint32_t wanted) { return wanted; }
    virtual void ReturnUpload(uint32_t /*unused*/) {}
    // Whether one more block may be requested now (the download limit).
    virtual bool GrantRequest(uint32_t /*bytes*/) { return true; }

    // Wire bytes received from and sent to peers (handshakes and frames).
    virtual void CountDownloaded(uint32_t bytes) = 0;
    virtual void CountUploaded(uint32_t bytes) = 0;

    // Both handshakes of |connection| are through: the download may promote
    // it now instead of on its next tick. Called without the wire lock.
    virtual void OnPeerReady(PeerConnection* /*connection*/) {}
};

}  // namespace updater
