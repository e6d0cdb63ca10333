/*
 * Decides which peers may download from us. Rechoke keeps or replaces the optimistic peer first,
 * then walks the peer table and has OfferSlot fill and contest the regular slots, and unchokes the
 * winners once the walk is over. The received or sent counters are cleared as peers are ranked, so
 * the next pass compares fresh amounts. The peer tables hold the address of optimistic_, through
 * which they clear it when that peer leaves.
 */
#include "updater/engine/swarm/choker.h"

#include <algorithm>

#include "updater/engine/swarm/peer_wire.h"

namespace updater {

Choker::Choker(PeerTables* tables, SwarmRandom random) : tables_(tables), random_(std::move(random)) {
    tables_->SetOptimisticSlot(&optimistic_);
}

// Takes back the address given in the constructor; the tables outlive this object and would
// otherwise write into freed memory.
Choker::~Choker() {
    tables_->SetOptimisticSlot(nullptr);
}

// Forgets the choker's own state but sends no choke to the peers it had unchoked.
void Choker::Reset() {
    passed_ = false;
    lastPassMs_ = lastOptimisticMs_ = 0;
    unchoked_ = 0;
    optimistic_ = nullptr;
}

// Interested, and the download has a piece it lacks.
bool Choker::Qualifies(SwarmPeer* peer, const PieceBitfield& own) {
    return (peer->TransferFlags() & PEER_INTERESTED) && peer->PeerLacksPieceOf(own);
}

SwarmPeer* Choker::PickOptimistic(const PieceBitfield& own) {
    PeerTable& table = tables_->Peers();
    // Table order from the peer after the current one, or from a random bucket.
    size_t start = 0;
    table.Collect(optimistic_ ? static_cast<int>(PeerTable::Key(optimistic_->RemotePeerId()) % kPeerBuckets)
                              : static_cast<int>(random_() % kPeerBuckets),
                  &walk_);
    if (optimistic_) {
        auto it = std::find(walk_.begin(), walk_.end(), optimistic_);
        // With five peers and the current one at index 1, start is 2 and the search runs 2, 3, 4,
        // 0, 1. If the current one is last, start equals the size and the modulo below wraps it to
        // 0.
        if (it != walk_.end()) start = static_cast<size_t>(it - walk_.begin()) + 1;
    }
    for (size_t k = 0; k < walk_.size(); ++k) {
        SwarmPeer* p = walk_[(start + k) % walk_.size()];
        // A peer that is already unchoked is passed over, since the optimistic slot would give it
        // nothing new.
        if (p != optimistic_ && (p->TransferFlags() & AM_CHOKING) && Qualifies(p, own)) return p;
    }
    return optimistic_ && Qualifies(optimistic_, own) ? optimistic_ : nullptr;
}

void Choker::OfferSlot(SwarmPeer* peer, SwarmPeer** slots, bool seeding, const PieceBitfield& own) {
    if (!Qualifies(peer, own)) {
        peer->ChokePeer();
        return;
    }
    for (int i = 0; i < kRegularSlots; ++i) {
        if (!slots[i]) {
            slots[i] = peer;
            return;
        }
    }
    auto count = [seeding](SwarmPeer* p) {
        return seeding ? p->SentSinceRechoke() : p->ReceivedSinceRechoke();
    };
    int weakest = 0;
    for (int i = 1; i < kRegularSlots; ++i) {
        uint32_t ci = count(slots[i]), cw = count(slots[weakest]);
        // On equal counts the most recently unchoked peer is the weaker one, so the
        // longer-standing peer keeps its slot.
        if (ci < cw || (ci == cw && slots[i]->LastUnchokeMs() > slots[weakest]->LastUnchokeMs())) weakest = i;
    }
    uint32_t mine = count(peer), theirs = count(slots[weakest]);
    // With slots at 3000, 4000 and 5000, a peer at 6000 evicts the 3000 one. A tie in both count
    // and unchoke time leaves the holder in place.
    if (mine > theirs || (mine == theirs && peer->LastUnchokeMs() < slots[weakest]->LastUnchokeMs())) {
        SwarmPeer* out = slots[weakest];
        slots[weakest] = peer;
        out->ChokePeer();
        out->ClearSinceRechoke();
    } else {
        peer->ChokePeer();
        peer->ClearSinceRechoke();
    }
}

void Choker::Rechoke(uint64_t nowMs, const PieceBitfield& own) {
    // Below four unchoked peers this never returns early, so the caller's tick sets the pace.
    if (passed_ && nowMs - lastPassMs_ < kRechokeIntervalMs && unchoked_ >= kRegularSlots + 1) return;
    passed_ = true;
    lastPassMs_ = nowMs;
    if (!(optimistic_ && nowMs - lastOptimisticMs_ < kOptimisticIntervalMs && Qualifies(optimistic_, own))) {
        SwarmPeer* picked = PickOptimistic(own);
        // Getting the same peer back does not restart the 30 s, so the next pass searches again.
        if (picked && picked != optimistic_) {
            picked->UnchokePeer();
            lastOptimisticMs_ = nowMs;
        }
        // The replaced peer is not choked here. It enters the walk below as an ordinary peer and
        // either wins a regular slot or is choked by OfferSlot.
        optimistic_ = picked;
    }
    bool seeding = own.IsFull();
    SwarmPeer* slots[kRegularSlots] = {};
    tables_->Peers().Collect(0, &walk_);
    for (SwarmPeer* peer : walk_) {
        if (peer == optimistic_)
            peer->ClearSinceRechoke();
        else
            OfferSlot(peer, slots, seeding, own);
    }
    unchoked_ = optimistic_ ? 1 : 0;
    for (SwarmPeer* peer : slots) {
        if (!peer) continue;
        // Unchoking waits until the walk is done, because a peer placed early can still be evicted
        // by a later one.
        peer->UnchokePeer();
        peer->ClearSinceRechoke();
        ++unchoked_;
    }
    walk_.clear();
}

}  // namespace updater
