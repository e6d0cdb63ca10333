/*
 * Chooses the next block to request from a peer and follows each block from free to handed out to
 * stored. Unfinished pieces lie in index order in pieces_, with three parallel arrays holding what
 * the searches read: index, rarity key and whether a block is free. PickBlock selects a position
 * and Take hands out a block there; ReleaseBlock gives it back and StoreBlock records its arrival.
 * CompletePiece then drops the piece, or FailPiece starts it over. Changes to a piece's blocks or
 * availability must be followed by Refresh, or the searches work from stale keys. No lock is taken
 * here.
 */
#include "updater/engine/swarm/piece_picker.h"

#include <algorithm>
#include <climits>

namespace updater {

// Block nodes live in one array; node n (the block count) is the list head.
struct PiecePicker::Piece {
    // Links are array indexes forming a circular list. Free blocks stay at the front and
    // handed-out ones at the tail, while stored blocks are unlinked, so looking at the two ends is
    // enough to tell whether any block is free or out.
    struct Node {
        int32_t prev;
        int32_t next;
        uint64_t owner;        // 0: free
        uint64_t contributor;  // who delivered it, once stored
        bool stored;
    };

    int32_t index = 0;
    int32_t availability = 0;
    int32_t received = 0;
    int32_t blockCount = 0;
    int64_t size = 0;
    std::unique_ptr<Node[]> nodes;

    void Build(int32_t pieceIndex, int64_t pieceSize) {
        index = pieceIndex;
        size = pieceSize;
        received = 0;
        // Rounds up: a piece of kBlockSize + 1 bytes has two blocks, the second one byte long. The
        // list then runs 0, 1, head (node 2) and back to 0. Availability is not touched here.
        blockCount = static_cast<int32_t>((pieceSize + kBlockSize - 1) / kBlockSize);
        nodes.reset(new Node[static_cast<size_t>(blockCount) + 1]);
        for (int32_t i = 0; i <= blockCount; ++i)
            nodes[i] = {i == 0 ? blockCount : i - 1, i == blockCount ? 0 : i + 1, 0, 0, false};
    }
    int32_t Head() const { return blockCount; }
    int32_t First() const { return nodes[Head()].next; }
    int32_t Last() const { return nodes[Head()].prev; }
    bool HasFreeBlock() const { return First() != Head() && nodes[First()].owner == 0; }
    bool HasBlockOut() const { return Last() != Head() && nodes[Last()].owner != 0; }
    // Releasing the only block out, with none received, makes the piece count as fresh again.
    bool Started() const { return received > 0 || HasBlockOut(); }
    void Unlink(int32_t i) {
        nodes[nodes[i].prev].next = nodes[i].next;
        nodes[nodes[i].next].prev = nodes[i].prev;
    }
    void InsertAfter(int32_t at, int32_t i) {
        nodes[i].prev = at;
        nodes[i].next = nodes[at].next;
        nodes[nodes[at].next].prev = i;
        nodes[at].next = i;
    }
    void MoveToTail(int32_t i) {
        Unlink(i);
        // Last() must be read after the unlink; before it, the last node could be i itself, which
        // would then be linked to itself.
        InsertAfter(Last(), i);
    }
    void MoveToFront(int32_t i) {
        Unlink(i);
        InsertAfter(Head(), i);
    }
};

namespace {
// Sorts started pieces behind fresh ones: the search for the rarest starts from this key and
// accepts only smaller ones.
constexpr int32_t kStartedKey = INT32_MAX;
}  // namespace

PiecePicker::PiecePicker(SwarmRandom random) : random_(std::move(random)) {}
PiecePicker::~PiecePicker() = default;

void PiecePicker::BuildActivePieces(const PeerWireGeometry& geometry, const PieceBitfield& own) {
    geometry_ = geometry;
    // A rebuild discards all block state and availability, so peers have to be counted again
    // afterwards.
    mode_ = kPickFirst;
    pieces_.clear();
    hotIndex_.clear();
    hotKey_.clear();
    hotFree_.clear();
    for (int32_t i = 0; i < geometry.pieceCount; ++i) {
        if (own.Has(i)) continue;
        // Widened before multiplying, since offsets in a large download exceed 32 bits. The last
        // piece may be short: with length 100 and total 250, piece 2 starts at 200 and has 50
        // bytes.
        int64_t start = static_cast<int64_t>(geometry.pieceLength) * i;
        int64_t size = std::min<int64_t>(geometry.pieceLength, geometry.totalSize - start);
        if (size <= 0) continue;
        auto piece = std::make_unique<Piece>();
        piece->Build(i, size);
        pieces_.push_back(std::move(piece));
        // Appending in ascending order keeps this array sorted, which the binary search in
        // Position depends on. Key 0 and free 1 are what Refresh would give a new piece.
        hotIndex_.push_back(i);
        hotKey_.push_back(0);
        hotFree_.push_back(1);
    }
}

void PiecePicker::Refresh(int32_t position) {
    const Piece* p = pieces_[static_cast<size_t>(position)].get();
    hotKey_[static_cast<size_t>(position)] = p->Started() ? kStartedKey : p->availability;
    hotFree_[static_cast<size_t>(position)] = p->HasFreeBlock() ? 1 : 0;
}

int32_t PiecePicker::Position(int32_t index) const {
    // Gives -1 for an index that is not active, such as a piece already held. Positions shift when
    // a piece is completed, so they are not to be kept between calls.
    auto it = std::lower_bound(hotIndex_.begin(), hotIndex_.end(), index);
    return it != hotIndex_.end() && *it == index ? static_cast<int32_t>(it - hotIndex_.begin()) : -1;
}

PiecePicker::Piece* PiecePicker::Find(int32_t index) const {
    int32_t position = Position(index);
    return position >= 0 ? pieces_[static_cast<size_t>(position)].get() : nullptr;
}

bool PiecePicker::PeerHas(const PieceBitfield* peer, int32_t index) const {
    // Null means no bitfield to restrict the choice, unlike an empty one, which rules out every
    // piece.
    if (!peer) return true;
    return peer->Has(index);  // an empty bitfield has nothing, a full one everything
}

int32_t PiecePicker::Take(int32_t position, uint64_t owner, BlockRequest* out) {
    Piece* piece = pieces_[static_cast<size_t>(position)].get();
    int32_t node = piece->First();
    piece->nodes[node].owner = owner;
    // Moving the block to the tail keeps free ones in front. In endgame, when none is free, it
    // also rotates repeated requests, so the block handed out longest ago goes first.
    piece->MoveToTail(node);
    out->index = piece->index;
    // A node's number is its block number, so it gives the offset directly; the final block is cut
    // to what remains of the piece.
    out->begin = node * kBlockSize;
    out->length = static_cast<int32_t>(std::min<int64_t>(kBlockSize, piece->size - out->begin));
    Refresh(position);
    return piece->index;
}

int32_t PiecePicker::PickBlock(uint64_t owner, const PieceBitfield* peer, int32_t hint, BlockRequest* out) {
    int32_t count = ActiveCount();
    // Owner 0 marks a free block, so it cannot take one. An empty list would also make the modulo
    // below divide by zero.
    if (count == 0 || owner == 0) return -1;
    // A full peer needs no bit tests, so its mask is dropped.
    const PieceBitfield* mask = peer && !peer->IsFull() ? peer : nullptr;
    if (peer && peer->IsEmpty()) {
        if (mode_ == kPickFirst) mode_ = kPickNormal;
        return -1;
    }
    auto has = [&](int32_t position) { return !mask || mask->Has(hotIndex_[static_cast<size_t>(position)]); };
    auto free = [&](int32_t position) { return hotFree_[static_cast<size_t>(position)] != 0; };
    int32_t start = static_cast<int32_t>(random_() % static_cast<uint32_t>(count));
    if (mode_ == kPickFirst) {
        // The first pick after a build ignores rarity and the hint: it takes any free block the
        // peer can supply, from a random start. The mode changes even if nothing is found.
        mode_ = kPickNormal;
        for (int32_t k = 0, i = start; k < count; ++k, i = i + 1 == count ? 0 : i + 1)
            if (has(i) && free(i)) return Take(i, owner, out);
        return -1;
    }
    int32_t hinted = hint >= 0 && PeerHas(peer, hint) ? Position(hint) : -1;
    // A hinted piece with a free block wins over rarer ones.
    if (hinted >= 0 && free(hinted)) return Take(hinted, owner, out);
    // The rarest fresh piece, the first from the start on a tie; the key is
    // read first, so the bitfield is asked only about a new best.
    int32_t best = -1, bestKey = kStartedKey;
    // Free blocks need no check here: a key below kStartedKey means nothing is out or stored, so
    // the whole piece is free.
    auto scan = [&](int32_t from, int32_t to) {
        const int32_t* keys = hotKey_.data();
        int32_t i = from;
        // Whole runs of 64 whose smallest key does not beat the best are
        // skipped at the speed of a minimum (a loop the compiler vectorizes).
        for (; i + 64 <= to; i += 64) {
            int32_t least = kStartedKey;
            for (int32_t j = 0; j < 64; ++j) least = std::min(least, keys[i + j]);
            // The minimum ignores what the peer has, so it can only rule a run out; the loop below
            // still asks the bitfield. Equal keys are skipped too, which keeps the earlier find on
            // a tie.
            if (least >= bestKey) continue;
            for (int32_t j = i; j < i + 64; ++j) {
                if (keys[j] < bestKey && has(j)) {
                    bestKey = keys[j];
                    best = j;
                }
            }
        }
        for (; i < to; ++i) {
            if (keys[i] < bestKey && has(i)) {
                bestKey = keys[i];
                best = i;
            }
        }
    };
    // Two ranges make one wrapped pass. With keys 3, 1, 2, 1 and start 2, the first finds key 1 at
    // position 3, and the equal key at position 1 does not replace it.
    scan(start, count);
    scan(0, start);
    if (best >= 0) return Take(best, owner, out);
    // Every piece it has is started: the first with a free block.
    for (int32_t k = 0, i = start; k < count; ++k, i = i + 1 == count ? 0 : i + 1)
        if (free(i) && has(i)) return Take(i, owner, out);
    // Beyond this point blocks already out with one peer are requested again from another, which
    // only endgame allows.
    if (mode_ != kPickEndgame) return -1;
    if (hinted >= 0) return Take(hinted, owner, out);
    for (int32_t k = 0, i = start; k < count; ++k, i = i + 1 == count ? 0 : i + 1) {
        const Piece* p = pieces_[static_cast<size_t>(i)].get();
        // An empty list means every block is stored and the piece is only waiting for its outcome.
        if (has(i) && p->First() != p->Head()) return Take(i, owner, out);
    }
    return -1;
}

bool PiecePicker::ReleaseBlock(uint64_t owner, int32_t index, int32_t begin) {
    int32_t position = Position(index);
    Piece* p = position >= 0 ? pieces_[static_cast<size_t>(position)].get() : nullptr;
    if (!p || begin < 0 || begin % kBlockSize != 0 || begin / kBlockSize >= p->blockCount) return false;
    Piece::Node& n = p->nodes[begin / kBlockSize];
    // Only the current owner can give a block back. In endgame a second request replaces the
    // owner, so a release by the earlier one is refused and the block stays out.
    if (n.stored || n.owner != owner || owner == 0) return false;
    n.owner = 0;
    // At the front, it is the next block handed out from this piece.
    p->MoveToFront(begin / kBlockSize);
    Refresh(position);
    return true;
}

BlockStore PiecePicker::StoreBlock(uint64_t owner, uint64_t contributor, int32_t index, int32_t begin) {
    int32_t position = Position(index);
    Piece* p = position >= 0 ? pieces_[static_cast<size_t>(position)].get() : nullptr;
    if (!p || begin < 0 || begin % kBlockSize != 0 || begin / kBlockSize >= p->blockCount)
        return BlockStore::kNotHandedOut;
    int32_t i = begin / kBlockSize;
    Piece::Node& n = p->nodes[i];
    // Outside endgame only the block's own owner may deliver it.
    if (n.stored || n.owner == 0 || (n.owner != owner && mode_ != kPickEndgame))
        return BlockStore::kNotHandedOut;
    // The owner stays set after storing, so other code must test stored before reading it as a
    // block still out.
    p->Unlink(i);
    n.stored = true;
    // Kept apart from the owner because in endgame the sender may not be the one last asked;
    // FailPiece needs the real source.
    n.contributor = contributor;
    ++p->received;
    Refresh(position);
    return p->received == p->blockCount ? BlockStore::kPieceDone : BlockStore::kStored;
}

void PiecePicker::CompletePiece(int32_t index) {
    int32_t position = Position(index);
    if (position < 0) return;
    // The four arrays must lose the same position together, or later keys would describe the wrong
    // pieces.
    pieces_.erase(pieces_.begin() + position);
    hotIndex_.erase(hotIndex_.begin() + position);
    hotKey_.erase(hotKey_.begin() + position);
    hotFree_.erase(hotFree_.begin() + position);
}

std::vector<uint64_t> PiecePicker::FailPiece(int32_t index) {
    std::vector<uint64_t> contributors;
    int32_t position = Position(index);
    if (position < 0) return contributors;
    Piece* p = pieces_[static_cast<size_t>(position)].get();
    // Gathered before the rebuild wipes the nodes. Each source is listed once however many blocks
    // it sent, and 0 is left out.
    for (int32_t i = 0; i < p->blockCount; ++i) {
        uint64_t c = p->nodes[i].stored ? p->nodes[i].contributor : 0;
        if (c != 0 && std::find(contributors.begin(), contributors.end(), c) == contributors.end())
            contributors.push_back(c);
    }
    // A failure loses the blocks, not the knowledge of which peers have the piece. The refresh
    // then replaces the started key with this count, so the piece competes as fresh again.
    int32_t availability = p->availability;
    p->Build(p->index, p->size);
    p->availability = availability;
    Refresh(position);
    return contributors;
}

void PiecePicker::AddAvailability(int32_t index) {
    int32_t position = Position(index);
    if (position < 0) return;
    ++pieces_[static_cast<size_t>(position)]->availability;
    Refresh(position);
}

void PiecePicker::AddAvailabilityFor(const PieceBitfield& peer) {
    if (peer.IsEmpty()) return;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        // Walks the active pieces rather than the peer's bits, so pieces already finished cost
        // nothing.
        if (!peer.Has(hotIndex_[i])) continue;
        ++pieces_[i]->availability;
        Refresh(static_cast<int32_t>(i));
    }
}

int32_t PiecePicker::Availability(int32_t index) const {
    const Piece* p = Find(index);
    // -1 tells an inactive piece from an active one that no peer has announced, which gives 0.
    return p ? p->availability : -1;
}

int32_t PiecePicker::BlocksOut(int32_t index) const {
    const Piece* p = Find(index);
    if (!p) return 0;
    int32_t out = 0;
    for (int32_t i = 0; i < p->blockCount; ++i)
        if (!p->nodes[i].stored && p->nodes[i].owner != 0) ++out;
    return out;
}

}  // namespace updater
