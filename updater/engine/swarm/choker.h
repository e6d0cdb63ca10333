// Which peers the engine uploads to: three regular slots for the peers that
// gave the most since the last pass (took the most while seeding), and one
// optimistic slot that rotates every 30 s. A pass runs every 10 s, or every
// second while fewer than four peers are unchoked.
//
// Threads: none of its own; called from the download's tick with its tables.
#pragma once

#include <cstdint>
#include <vector>

#include "updater/engine/swarm/peer_tables.h"
#include "updater/engine/swarm/piece_bitfield.h"
#include "updater/engine/swarm/swarm_peer.h"
#include "updater/engine/swarm/swarm_random.h"

namespace updater {

inline constexpr int kRegularSlots = 3;
inline constexpr uint64_t kRechokeIntervalMs = 10000;
inline constexpr uint64_t kOptimisticIntervalMs = 30000;

class Choker {
public:
    // |tables| outlives the choker; it clears the optimistic peer when that
    // peer leaves.
    explicit Choker(PeerTables* tables, SwarmRandom random = DefaultSwarmRandom());
    ~Choker();
    Choker(const Choker&) = delete;
    Choker& operator=(const Choker&) = delete;

    // One pass when due; |own| is the download's bitfield.
    void Rechoke(uint64_t nowMs, const PieceBitfield& own);
    void Reset();

    SwarmPeer* Optimistic() const { return optimistic_; }
    int UnchokedCount() const { return unchoked_; }
    uint64_t LastPassMs() const { return lastPassMs_; }

private:
    bool Qualifies(SwarmPeer* peer, const PieceBitfield& own);
    SwarmPeer* PickOptimistic(const PieceBitfield& own);
    void OfferSlot(SwarmPeer* peer, SwarmPeer** slots, bool seeding, const PieceBitfield& own);

    PeerTables* tables_;
    SwarmRandom random_;
    bool passed_ = false;
    uint64_t lastPassMs_ = 0;
    int unchoked_ = 0;
    uint64_t lastOptimisticMs_ = 0;
    SwarmPeer* optimistic_ = nullptr;  // in the peer table, not counted
    std::vector<SwarmPeer*> walk_;
};

}  // namespace updater
