// A download's peer bookkeeping: the candidate addresses from trackers, the
// retry table that keeps addresses away for a while, the pending connections
// (outgoing ones until promotion, incoming ones from routing to promotion) and
// the table of promoted peers keyed by peer id. The tick promotes, upkeeps and
// drops peers here; the choker ranks the promoted ones.
//
// Where this differs from a plain reading of the design:
//   - Expiry times are 64-bit ticks, so nothing stays banned across the
//     32-bit wrap of the millisecond counter.
//   - Addresses are kept in host byte order everywhere (trackers' compact rows
//     are converted as they come in), so the check against the engine's own
//     address and listening port compares like with like.
//   - Promotion is refused at the peer cap (the connection is dropped at
//     once), and the pending list has a cap for routed incoming peers, so a
//     burst of handshakes cannot hold hundreds of peers.
//   - A piece whose hash failed blames each distinct contributor; an address
//     that contributed to two failed pieces is banned.
//
// Threads: none of its own. The download calls it from its tick (and its
// routing work items) under one lock that the connections' own callbacks never
// take, since these calls go into the connections.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "updater/engine/runtime/pod_array.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/swarm/swarm_peer.h"
#include "updater/engine/swarm/swarm_random.h"

namespace updater {

inline constexpr int kMaxCandidates = 1000;
inline constexpr int kMaxPeers = 100;
inline constexpr int kMaxPendingPeers = 100;
inline constexpr int kPeerBuckets = 101;
inline constexpr uint64_t kPendingLimitMs = 40000;
inline constexpr uint64_t kRetryClosedMs = 120000;
inline constexpr uint64_t kRetryOwnIdMs = 600000;
inline constexpr uint64_t kRetryDuplicateMs = 600000;
inline constexpr uint64_t kRetryBannedMs = 1800000;
inline constexpr uint64_t kRetrySeedMeetsSeedMs = 3600000;
inline constexpr uint64_t kSeedDropAgeMs = 5000;
// Failed pieces an address may contribute to before it is banned.
inline constexpr int kHashFailuresBanned = 2;

// The key a contributor of blocks goes by: its address and port.
inline uint64_t PeerAddressKey(uint32_t ip, uint16_t port) {
    return (static_cast<uint64_t>(ip) << 16) | port;
}

// Builds and starts an outgoing connection of the download (host byte
// order); on success the caller gets one reference.
using PeerStarter = std::function<HRESULT(uint32_t ip, uint16_t port, SwarmPeer** peer)>;

class RetryTable {
public:
    RetryTable() = default;
    ~RetryTable();
    RetryTable(const RetryTable&) = delete;
    RetryTable& operator=(const RetryTable&) = delete;

    // |connected| says whether a promoted peer with a given id is connected.
    bool IsAllowed(uint32_t ip, uint16_t port, uint64_t nowMs,
                   const std::function<bool(const uint8_t*)>& connected);
    void SetRetry(uint32_t ip, uint16_t port, uint64_t waitMs, uint64_t nowMs);
    void SetDuplicate(uint32_t ip, uint16_t port, const uint8_t peerId[kPeerIdSize], uint64_t nowMs);
    void Purge(uint64_t nowMs);
    void Clear();
    int Count() const { return count_; }

private:
    struct Entry {
        uint32_t ip;
        uint16_t port;
        uint64_t expiryMs;
        uint8_t peerId[kPeerIdSize];
        bool duplicate;
        Entry* next;
        uint32_t key;
    };
    static uint32_t Key(uint32_t ip, uint16_t port) { return ip ^ port; }
    Entry* FindOrAdd(uint32_t ip, uint16_t port);
    void Remove(uint32_t ip, uint16_t port);

    std::unique_ptr<Entry*[]> buckets_;  // made with the first entry
    int count_ = 0;
};

// The promoted peers: 101 chained buckets keyed by the wrapping sum of the
// five 32-bit words of the peer id. Holds one reference on each peer.
class PeerTable {
public:
    PeerTable() = default;
    ~PeerTable();
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    static uint32_t Key(const uint8_t peerId[kPeerIdSize]);
    SwarmPeer* FindById(const uint8_t peerId[kPeerIdSize]) const;
    SwarmPeer* FindByAddress(uint32_t ip, uint16_t port) const;
    // False when a peer with this id is already in the table.
    bool Insert(SwarmPeer* peer);
    // Removes the entry; the caller gets the table's reference.
    bool Remove(SwarmPeer* peer);
    // The peers in table order, starting at |bucket| and wrapping.
    void Collect(int bucket, std::vector<SwarmPeer*>* out) const;
    int Count() const { return count_; }

private:
    struct Entry {
        SwarmPeer* peer;
        Entry* next;
        uint32_t key;
    };
    std::unique_ptr<Entry*[]> buckets_;
    int count_ = 0;
};

class PeerTables {
public:
    explicit PeerTables(PeerStarter starter, SwarmRandom random = DefaultSwarmRandom());
    ~PeerTables();
    PeerTables(const PeerTables&) = delete;
    PeerTables& operator=(const PeerTables&) = delete;

    void SetOwnPeerId(const uint8_t peerId[kPeerIdSize]);
    // The engine's own address and listening port (host byte order), so it
    // never dials itself.
    void SetLocalEndpoint(uint32_t ip, uint16_t port);

    // Tracker peers: 6-byte rows, address and port in network byte order.
    // Returns the rows added; the list holds at most kMaxCandidates of them.
    int AddCandidates(const uint8_t* rows, int count);
    HRESULT ConnectRandomCandidate(uint64_t nowMs);
    HRESULT ConnectPeer(uint32_t ip, uint16_t port, uint64_t nowMs);

    bool IsAllowed(uint32_t ip, uint16_t port, uint64_t nowMs);
    void SetRetry(uint32_t ip, uint16_t port, uint64_t waitMs, uint64_t nowMs);
    void SetDuplicate(uint32_t ip, uint16_t port, const uint8_t peerId[kPeerIdSize], uint64_t nowMs);
    void PurgeRetries(uint64_t nowMs);

    // An incoming connection routed to the download (its handshake is
    // answered): it takes the pending slot of its address and port, and a
    // connection waiting there is closed. Takes a reference; UPD_E_PEER_TOO_MANY
    // when the pending list is full (the caller closes it).
    HRESULT AddRoutedPeer(SwarmPeer* peer);
    void PromotePending(uint64_t nowMs);
    // PeerTick on every peer, the drops, and the cap of kMaxPeers (one peer a
    // tick). |own| is the download's bitfield.
    void UpkeepPeers(uint64_t nowMs, const PieceBitfield& own);
    // Which of two peers to drop first.
    SwarmPeer* WorseOf(SwarmPeer* a, SwarmPeer* b, uint64_t nowMs, bool seeding);

    // A piece whose hash failed: every contributor (PeerAddressKey) connected
    // now gets the hash-failure score, except |alreadyScored| (the connection
    // of the last block, which its own message handling scored); an address
    // that contributed to kHashFailuresBanned failed pieces is kept away and
    // its connection closed.
    void BlameContributors(const std::vector<uint64_t>& contributors, uint64_t alreadyScored, uint64_t nowMs);

    // Closes and releases every pending and connected peer and empties the
    // tables (the download stops).
    void Clear();

    PeerTable& Peers() { return peers_; }
    int CandidateCount() const { return candidates_.Count(); }
    int PendingCount() const { return pending_.Count(); }
    int RetryCount() const { return retries_.Count(); }
    bool HasCandidate(uint32_t ip, uint16_t port) const;
    // The choker's optimistic peer: cleared when that peer leaves the table.
    void SetOptimisticSlot(SwarmPeer** slot) { optimistic_ = slot; }

private:
    struct Address {
        uint32_t ip;
        uint16_t port;
    };
    struct PendingRow {
        uint32_t ip;
        uint16_t port;
        SwarmPeer* peer;  // counted
    };
    static int CompareAddress(uint32_t ip1, uint16_t port1, uint32_t ip2, uint16_t port2);
    bool AddCandidate(uint32_t ip, uint16_t port);
    bool FindPending(uint32_t ip, uint16_t port, int* index) const;
    void DropPending(int index, uint64_t retryMs, uint64_t nowMs);
    void DropPeer(SwarmPeer* peer);
    bool IdConnected(const uint8_t* peerId) const;

    PeerStarter starter_;
    SwarmRandom random_;
    uint8_t ownPeerId_[kPeerIdSize] = {};
    uint32_t localIp_ = 0;
    uint16_t localPort_ = 0;
    PodArray<Address> candidates_;  // sorted by address, then port
    PodArray<PendingRow> pending_;  // sorted by address, then port
    RetryTable retries_;
    PeerTable peers_;
    std::map<uint64_t, int> hashFailures_;  // by PeerAddressKey
    SwarmPeer** optimistic_ = nullptr;
    std::vector<SwarmPeer*> walk_;
};

}  // namespace updater
