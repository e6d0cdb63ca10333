#include "updater/engine/swarm/piece_picker.h"

#include <algorithm>

namespace updater {

// Block nodes live in one array; node n (the block count) is the list head.
struct PiecePicker::Piece {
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
        InsertAfter(Last(), i);
    }
    void MoveToFront(int32_t i) {
        Unlink(i);
        InsertAfter(Head(), i);
    }
};

PiecePicker::PiecePicker(SwarmRandom random) : random_(std::move(random)) {}
PiecePicker::~PiecePicker() = default;

void PiecePicker::BuildActivePieces(const PeerWireGeometry& geometry, const PieceBitfield& own) {
    geometry_ = geometry;
    mode_ = kPickFirst;
    pieces_.clear();
    for (int32_t i = 0; i < geometry.pieceCount; ++i) {
        if (own.Has(i)) continue;
        int64_t start = static_cast<int64_t>(geometry.pieceLength) * i;
        int64_t size = std::min<int64_t>(geometry.pieceLength, geometry.totalSize - start);
        if (size <= 0) continue;
        auto piece = std::make_unique<Piece>();
        piece->Build(i, size);
        pieces_.push_back(std::move(piece));
    }
}

PiecePicker::Piece* PiecePicker::Find(int32_t index) const {
    auto it = std::lower_bound(pieces_.begin(), pieces_.end(), index,
                               [](const std::unique_ptr<Piece>& p, int32_t i) { return p->index < i; });
    return it != pieces_.end() && (*it)->index == index ? it->get() : nullptr;
}

bool PiecePicker::PeerHas(const PieceBitfield* peer, int32_t index) const {
    if (!peer) return true;
    return peer->Has(index);  // an empty bitfield has nothing, a full one everything
}

int32_t PiecePicker::Take(Piece* piece, uint64_t owner, BlockRequest* out) {
    int32_t node = piece->First();
    piece->nodes[node].owner = owner;
    piece->MoveToTail(node);
    out->index = piece->index;
    out->begin = node * kBlockSize;
    out->length = static_cast<int32_t>(std::min<int64_t>(kBlockSize, piece->size - out->begin));
    return piece->index;
}

const PiecePicker::Piece* PiecePicker::Better(const Piece* kept, const Piece* fresh) const {
    bool keptStarted = kept->Started(), freshStarted = fresh->Started();
    if (keptStarted && !freshStarted) return fresh;
    if (keptStarted && freshStarted) return kept->HasFreeBlock() ? kept : fresh;
    if (!keptStarted && freshStarted) return kept;
    return fresh->availability < kept->availability ? fresh : kept;
}

int32_t PiecePicker::PickBlock(uint64_t owner, const PieceBitfield* peer, int32_t hint, BlockRequest* out) {
    int32_t count = ActiveCount();
    if (count == 0 || owner == 0) return -1;
    if (mode_ == kPickFirst) {
        mode_ = kPickNormal;
        int32_t start = static_cast<int32_t>(random_() % static_cast<uint32_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            Piece* p = pieces_[static_cast<size_t>((start + k) % count)].get();
            if (PeerHas(peer, p->index) && p->HasFreeBlock()) return Take(p, owner, out);
        }
        return -1;
    }
    Piece* hinted = hint >= 0 && PeerHas(peer, hint) ? Find(hint) : nullptr;
    if (hinted && hinted->HasFreeBlock()) return Take(hinted, owner, out);
    int32_t start = static_cast<int32_t>(random_() % static_cast<uint32_t>(count));
    const Piece* kept = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        const Piece* p = pieces_[static_cast<size_t>((start + k) % count)].get();
        if (!PeerHas(peer, p->index)) continue;
        kept = kept ? Better(kept, p) : p;
    }
    if (kept && kept->HasFreeBlock()) return Take(const_cast<Piece*>(kept), owner, out);
    if (mode_ != kPickEndgame) return -1;
    if (hinted) return Take(hinted, owner, out);
    for (int32_t k = 0; k < count; ++k) {
        Piece* p = pieces_[static_cast<size_t>((start + k) % count)].get();
        if (PeerHas(peer, p->index) && p->First() != p->Head()) return Take(p, owner, out);
    }
    return -1;
}

bool PiecePicker::ReleaseBlock(uint64_t owner, int32_t index, int32_t begin) {
    Piece* p = Find(index);
    if (!p || begin < 0 || begin % kBlockSize != 0 || begin / kBlockSize >= p->blockCount) return false;
    Piece::Node& n = p->nodes[begin / kBlockSize];
    if (n.stored || n.owner != owner || owner == 0) return false;
    n.owner = 0;
    p->MoveToFront(begin / kBlockSize);
    return true;
}

BlockStore PiecePicker::StoreBlock(uint64_t owner, uint64_t contributor, int32_t index, int32_t begin) {
    Piece* p = Find(index);
    if (!p || begin < 0 || begin % kBlockSize != 0 || begin / kBlockSize >= p->blockCount)
        return BlockStore::kNotHandedOut;
    int32_t i = begin / kBlockSize;
    Piece::Node& n = p->nodes[i];
    // Outside endgame only the block's own owner may deliver it.
    if (n.stored || n.owner == 0 || (n.owner != owner && mode_ != kPickEndgame))
        return BlockStore::kNotHandedOut;
    p->Unlink(i);
    n.stored = true;
    n.contributor = contributor;
    ++p->received;
    return p->received == p->blockCount ? BlockStore::kPieceDone : BlockStore::kStored;
}

void PiecePicker::CompletePiece(int32_t index) {
    auto it = std::lower_bound(pieces_.begin(), pieces_.end(), index,
                               [](const std::unique_ptr<Piece>& p, int32_t i) { return p->index < i; });
    if (it != pieces_.end() && (*it)->index == index) pieces_.erase(it);
}

std::vector<uint64_t> PiecePicker::FailPiece(int32_t index) {
    std::vector<uint64_t> contributors;
    Piece* p = Find(index);
    if (!p) return contributors;
    for (int32_t i = 0; i < p->blockCount; ++i) {
        uint64_t c = p->nodes[i].stored ? p->nodes[i].contributor : 0;
        if (c != 0 && std::find(contributors.begin(), contributors.end(), c) == contributors.end())
            contributors.push_back(c);
    }
    int32_t availability = p->availability;
    p->Build(p->index, p->size);
    p->availability = availability;
    return contributors;
}

void PiecePicker::AddAvailability(int32_t index) {
    if (Piece* p = Find(index)) ++p->availability;
}

void PiecePicker::AddAvailabilityFor(const PieceBitfield& peer) {
    if (peer.IsEmpty()) return;
    for (auto& p : pieces_)
        if (peer.Has(p->index)) ++p->availability;
}

int32_t PiecePicker::Availability(int32_t index) const {
    const Piece* p = Find(index);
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
