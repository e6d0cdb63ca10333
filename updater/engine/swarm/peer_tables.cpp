/*
 * Tracks the addresses and connections of a download from discovery to removal. Addresses enter a
 * sorted candidate list, ConnectPeer turns one into a pending row, and PromotePending moves it to
 * the peer table once its handshakes are through. UpkeepPeers then ticks the peers and sends the
 * addresses of closed ones back to the candidates or into the retry table, which ConnectPeer asks
 * before dialing. Pending rows and the peer table each own one reference per connection, and
 * lookups return borrowed pointers. SetOwnPeerId has to come before promotion, which uses it to
 * spot connections to ourselves. No lock is taken here.
 */
#include "updater/engine/swarm/peer_tables.h"

#include <cstring>

#include "updater/engine/swarm/peer_connection.h"

namespace updater {
namespace {
// Time since |then|; 0 when it was stamped after |now| was read.
uint64_t Age(uint64_t now, uint64_t then) {
    // A plain unsigned subtraction would wrap: now 1000 and then 1005 would give a huge age, and a
    // new connection would look past its time limit.
    return now > then ? now - then : 0;
}
}  // namespace

// ---------------------------------------------------------------------------
// Retry table

RetryTable::~RetryTable() {
    Clear();
}

// Allocates the buckets on first use. A new entry has expiry 0, meaning no wait at all, so the
// caller has to fill it in.
RetryTable::Entry* RetryTable::FindOrAdd(uint32_t ip, uint16_t port) {
    if (!buckets_) buckets_.reset(new Entry*[kPeerBuckets]());
    uint32_t key = Key(ip, port);
    Entry*& head = buckets_[key % kPeerBuckets];
    for (Entry* e = head; e; e = e->next)
        if (e->ip == ip && e->port == port) return e;
    auto* e = new Entry{ip, port, 0, {}, false, head, key};
    head = e;
    ++count_;
    return e;
}

void RetryTable::Remove(uint32_t ip, uint16_t port) {
    if (!buckets_) return;
    // Walks the links rather than the entries, so the first entry of a bucket is unlinked the same
    // way as a later one.
    for (Entry** link = &buckets_[Key(ip, port) % kPeerBuckets]; *link; link = &(*link)->next) {
        if ((*link)->ip == ip && (*link)->port == port) {
            Entry* e = *link;
            *link = e->next;
            delete e;
            --count_;
            return;
        }
    }
}

// An address without an entry is allowed. One with an entry must have waited out its time and, if
// it was marked as a duplicate, the connection with that peer id must be gone too. The entry is
// deleted once the address passes, so a yes also forgets the history.
bool RetryTable::IsAllowed(uint32_t ip, uint16_t port, uint64_t nowMs,
                           const std::function<bool(const uint8_t*)>& connected) {
    if (!buckets_) return true;
    for (Entry* e = buckets_[Key(ip, port) % kPeerBuckets]; e; e = e->next) {
        if (e->ip != ip || e->port != port) continue;
        // The wait ends exactly at expiryMs: with an expiry of 5000, 4999 is refused and 5000
        // passes.
        if (nowMs < e->expiryMs) return false;
        if (e->duplicate && connected && connected(e->peerId)) return false;
        // Deletes e, which must not be touched after this.
        Remove(ip, port);
        return true;
    }
    return true;
}

// The latest call wins: it replaces any earlier wait, even a longer one, and drops a duplicate
// mark.
void RetryTable::SetRetry(uint32_t ip, uint16_t port, uint64_t waitMs, uint64_t nowMs) {
    Entry* e = FindOrAdd(ip, port);
    e->expiryMs = nowMs + waitMs;
    e->duplicate = false;
}

void RetryTable::SetDuplicate(uint32_t ip, uint16_t port, const uint8_t peerId[kPeerIdSize], uint64_t nowMs) {
    Entry* e = FindOrAdd(ip, port);
    e->expiryMs = nowMs + kRetryDuplicateMs;
    e->duplicate = true;
    std::memcpy(e->peerId, peerId, kPeerIdSize);
}

void RetryTable::Purge(uint64_t nowMs) {
    if (!buckets_) return;
    for (int b = 0; b < kPeerBuckets; ++b) {
        for (Entry** link = &buckets_[b]; *link;) {
            // The same boundary as in IsAllowed. Duplicate entries go by time alone here, without
            // asking whether the other connection still lives.
            if ((*link)->expiryMs <= nowMs) {
                Entry* e = *link;
                *link = e->next;
                delete e;
                --count_;
            } else {
                // Advances only when nothing was removed; after a removal the link already points
                // at the next entry.
                link = &(*link)->next;
            }
        }
    }
}

void RetryTable::Clear() {
    if (!buckets_) return;
    for (int b = 0; b < kPeerBuckets; ++b) {
        while (Entry* e = buckets_[b]) {
            buckets_[b] = e->next;
            delete e;
        }
    }
    // The bucket array itself is kept for reuse.
    count_ = 0;
}

// ---------------------------------------------------------------------------
// Peer table

PeerTable::~PeerTable() {
    if (!buckets_) return;
    for (int b = 0; b < kPeerBuckets; ++b) {
        while (Entry* e = buckets_[b]) {
            buckets_[b] = e->next;
            // Gives back only the table's reference and closes nothing; closing is the work of
            // PeerTables::DropPeer.
            e->peer->Release();
            delete e;
        }
    }
}

// Adds up the id as 4-byte words, so kPeerIdSize must be a multiple of 4. The words are copied out
// because the id may be unaligned. Ids with the same words in another order get the same key, so a
// match still needs the full compare in FindById.
uint32_t PeerTable::Key(const uint8_t peerId[kPeerIdSize]) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kPeerIdSize; i += 4) {
        uint32_t w;
        std::memcpy(&w, peerId + i, sizeof(w));
        sum += w;
    }
    return sum;
}

SwarmPeer* PeerTable::FindById(const uint8_t peerId[kPeerIdSize]) const {
    if (!buckets_) return nullptr;
    uint32_t key = Key(peerId);
    for (Entry* e = buckets_[key % kPeerBuckets]; e; e = e->next)
        if (e->key == key && std::memcmp(e->peer->RemotePeerId(), peerId, kPeerIdSize) == 0) return e->peer;
    return nullptr;
}

// The table is hashed by peer id, so a search by address has to look through every bucket.
SwarmPeer* PeerTable::FindByAddress(uint32_t ip, uint16_t port) const {
    if (!buckets_) return nullptr;
    for (int b = 0; b < kPeerBuckets; ++b)
        for (Entry* e = buckets_[b]; e; e = e->next)
            if (e->peer->RemoteIp() == ip && e->peer->RemotePort() == port) return e->peer;
    return nullptr;
}

// Takes a reference of its own on success; when the id is already present, it returns false and
// leaves the peer's count alone.
bool PeerTable::Insert(SwarmPeer* peer) {
    if (FindById(peer->RemotePeerId())) return false;
    if (!buckets_) buckets_.reset(new Entry*[kPeerBuckets]());
    uint32_t key = Key(peer->RemotePeerId());
    Entry*& head = buckets_[key % kPeerBuckets];
    peer->AddRef();
    head = new Entry{peer, head, key};
    ++count_;
    return true;
}

// Does not release the peer: the table's reference passes to the caller. The bucket is computed
// from the peer's current id, so that id must not change while the peer is in the table.
bool PeerTable::Remove(SwarmPeer* peer) {
    if (!buckets_) return false;
    for (Entry** link = &buckets_[Key(peer->RemotePeerId()) % kPeerBuckets]; *link; link = &(*link)->next) {
        if ((*link)->peer == peer) {
            Entry* e = *link;
            *link = e->next;
            delete e;
            --count_;
            return true;
        }
    }
    return false;
}

// Lists every peer once, starting at the given bucket and wrapping around at the end. The pointers
// are borrowed, but the copy lets a caller remove peers from the table while it walks the list.
void PeerTable::Collect(int bucket, std::vector<SwarmPeer*>* out) const {
    out->clear();
    if (!buckets_) return;
    for (int k = 0; k < kPeerBuckets; ++k)
        for (Entry* e = buckets_[(bucket + k) % kPeerBuckets]; e; e = e->next) out->push_back(e->peer);
}

// ---------------------------------------------------------------------------
// The download's tables

PeerTables::PeerTables(PeerStarter starter, SwarmRandom random)
    : starter_(std::move(starter)), random_(std::move(random)) {}

// Clear closes the connections; the peer table's own destructor would merely release them.
PeerTables::~PeerTables() {
    Clear();
}

void PeerTables::SetOwnPeerId(const uint8_t peerId[kPeerIdSize]) {
    std::memcpy(ownPeerId_, peerId, kPeerIdSize);
}

void PeerTables::SetLocalEndpoint(uint32_t ip, uint16_t port) {
    localIp_ = ip;
    localPort_ = port;
}

// Orders by address, then by port: (5, 80) comes before (5, 443), and both before (6, 1). The
// candidate and pending lists are sorted this way, and their binary searches rely on it.
int PeerTables::CompareAddress(uint32_t ip1, uint16_t port1, uint32_t ip2, uint16_t port2) {
    if (ip1 != ip2) return ip1 < ip2 ? -1 : 1;
    if (port1 != port2) return port1 < port2 ? -1 : 1;
    return 0;
}

// A failed search leaves in index the place where the key belongs, so inserting there keeps the
// list sorted.
bool PeerTables::AddCandidate(uint32_t ip, uint16_t port) {
    int index;
    Address key{ip, port};
    if (candidates_.FindSorted(key, &index, [](const Address& a, const Address& k) {
            return CompareAddress(a.ip, a.port, k.ip, k.port);
        }))
        return false;
    *candidates_.InsertAt(index) = key;
    return true;
}

bool PeerTables::HasCandidate(uint32_t ip, uint16_t port) const {
    Address key{ip, port};
    return candidates_.FindSorted(key, nullptr, [](const Address& a, const Address& k) {
        return CompareAddress(a.ip, a.port, k.ip, k.port);
    });
}

// Each row is 6 bytes, address then port, high byte first: port bytes 0x1A 0xE1 give 6881. The
// buffer must hold count * 6 bytes. The result counts only new addresses, not repeated or skipped
// ones.
int PeerTables::AddCandidates(const uint8_t* rows, int count) {
    int added = 0;
    for (int i = 0; i < count && candidates_.Count() < kMaxCandidates; ++i) {
        const uint8_t* r = rows + static_cast<size_t>(i) * 6;
        uint32_t ip = (static_cast<uint32_t>(r[0]) << 24) | (static_cast<uint32_t>(r[1]) << 16) |
                      (static_cast<uint32_t>(r[2]) << 8) | r[3];
        uint16_t port = static_cast<uint16_t>((r[4] << 8) | r[5]);
        // Addresses and ports of all zeros or all ones are skipped.
        if (ip == 0 || ip == 0xFFFFFFFFu || port == 0 || port == 0xFFFF) continue;
        if (AddCandidate(ip, port)) ++added;
    }
    return added;
}

HRESULT PeerTables::ConnectRandomCandidate(uint64_t nowMs) {
    int count = candidates_.Count();
    if (count == 0) return S_FALSE;
    int index = static_cast<int>(random_() % static_cast<uint32_t>(count));
    Address a = candidates_[index];
    // The address leaves the list before the attempt and is not put back here if connecting fails.
    // The copy above is needed because this removes the element.
    candidates_.RemoveAt(index);
    return ConnectPeer(a.ip, a.port, nowMs);
}

// On a miss index is the sorted insertion point, which ConnectPeer and AddRoutedPeer use directly.
bool PeerTables::FindPending(uint32_t ip, uint16_t port, int* index) const {
    return pending_.FindSorted(Address{ip, port}, index, [](const PendingRow& r, const Address& k) {
        return CompareAddress(r.ip, r.port, k.ip, k.port);
    });
}

bool PeerTables::IdConnected(const uint8_t* peerId) const {
    SwarmPeer* p = peers_.FindById(peerId);
    // A closed peer may stay in the table until the next upkeep; it does not count as connected.
    return p && !(p->ConnState() & CONN_CLOSED);
}

HRESULT PeerTables::ConnectPeer(uint32_t ip, uint16_t port, uint64_t nowMs) {
    // A local address of 0 means it is not known, and the check is skipped.
    if (localIp_ != 0 && ip == localIp_ && port == localPort_) return UPD_E_PEER_EXISTS;
    if (!IsAllowed(ip, port, nowMs)) return UPD_E_PEER_BANNED;
    if (SwarmPeer* p = peers_.FindByAddress(ip, port)) {
        if (!(p->ConnState() & CONN_CLOSED)) return UPD_E_PEER_EXISTS;
        // A closed leftover is dropped at once so that its address can be dialed again.
        DropPeer(p);
    }
    int index;
    if (FindPending(ip, port, &index)) {
        PendingRow& row = pending_[index];
        // A live attempt younger than kPendingLimitMs blocks a second one; a closed or overdue one
        // is replaced in the same row.
        if (!(row.peer->ConnState() & CONN_CLOSED) && Age(nowMs, row.peer->CreatedMs()) < kPendingLimitMs)
            return UPD_E_PEER_EXISTS;
        SwarmPeer* old = row.peer;
        // The row must not keep a pointer whose reference is being given up.
        row.peer = nullptr;
        old->CloseAndRelease();
    } else {
        PendingRow* row = pending_.InsertAt(index);
        row->ip = ip;
        row->port = port;
        row->peer = nullptr;
    }
    SwarmPeer* peer = nullptr;
    // The row already exists with a null peer, which PromotePending skips. Since index is used
    // again below, the starter must not add or remove pending rows.
    HRESULT hr = starter_ ? starter_(ip, port, &peer) : E_NOTIMPL;
    if (Failed(hr) || !peer) {
        if (peer) peer->CloseAndRelease();
        pending_.RemoveAt(index);
        return Failed(hr) ? hr : E_FAIL;
    }
    // The row takes over the reference the starter handed out; DropPending or PromotePending gives
    // it back later.
    pending_[index].peer = peer;
    return S_OK;
}

bool PeerTables::IsAllowed(uint32_t ip, uint16_t port, uint64_t nowMs) {
    return retries_.IsAllowed(ip, port, nowMs, [this](const uint8_t* id) { return IdConnected(id); });
}

void PeerTables::SetRetry(uint32_t ip, uint16_t port, uint64_t waitMs, uint64_t nowMs) {
    retries_.SetRetry(ip, port, waitMs, nowMs);
}

void PeerTables::SetDuplicate(uint32_t ip, uint16_t port, const uint8_t peerId[kPeerIdSize], uint64_t nowMs) {
    retries_.SetDuplicate(ip, port, peerId, nowMs);
}

void PeerTables::PurgeRetries(uint64_t nowMs) {
    retries_.Purge(nowMs);
}

HRESULT PeerTables::AddRoutedPeer(SwarmPeer* peer) {
    uint32_t ip = peer->RemoteIp();
    uint16_t port = peer->RemotePort();
    int index;
    if (FindPending(ip, port, &index)) {
        SwarmPeer* old = pending_[index].peer;
        peer->AddRef();
        pending_[index].peer = peer;
        if (old) old->CloseAndRelease();
        return S_OK;
    }
    // Only a new row is held to the limit, since replacing a connection above does not make the
    // list longer.
    if (pending_.Count() >= kMaxPendingPeers) return UPD_E_PEER_TOO_MANY;
    PendingRow* row = pending_.InsertAt(index);
    row->ip = ip;
    row->port = port;
    peer->AddRef();
    row->peer = peer;
    return S_OK;
}

// A retryMs of 0 sets no wait. The row is copied and removed before the connection is closed, so
// the list no longer shows it by then.
void PeerTables::DropPending(int index, uint64_t retryMs, uint64_t nowMs) {
    PendingRow row = pending_[index];
    pending_.RemoveAt(index);
    if (retryMs) SetRetry(row.ip, row.port, retryMs, nowMs);
    if (row.peer) row.peer->CloseAndRelease();
}

void PeerTables::PromotePending(uint64_t nowMs) {
    // Runs backwards because removing row i shifts only the rows after it, which have been
    // handled.
    for (int i = pending_.Count() - 1; i >= 0; --i) {
        SwarmPeer* peer = pending_[i].peer;
        if (!peer) continue;
        uint32_t state = peer->ConnState();
        if (state & CONN_CLOSED) {
            DropPending(i, kRetryClosedMs, nowMs);
        } else if (peer->ReadyToPromote()) {
            if (std::memcmp(peer->RemotePeerId(), ownPeerId_, kPeerIdSize) == 0) {
                DropPending(i, kRetryOwnIdMs, nowMs);
            } else if (peers_.FindById(peer->RemotePeerId())) {
                // The first connection with this id stays; this address waits.
                SetDuplicate(pending_[i].ip, pending_[i].port, peer->RemotePeerId(), nowMs);
                // Passes 0 because a retry time would go through SetRetry and wipe the duplicate
                // mark just set.
                DropPending(i, 0, nowMs);
            } else if (peers_.Count() >= kMaxPeers) {
                DropPending(i, kRetryClosedMs, nowMs);
            } else if (Failed(peer->OnHandshaked())) {
                DropPending(i, kRetryClosedMs, nowMs);
            } else {
                // Insert adds the table's reference before the pending one is released, so the
                // count cannot reach zero in between.
                peers_.Insert(peer);
                pending_.RemoveAt(i);
                peer->Release();  // the table holds its own reference now
            }
        } else if (Age(nowMs, peer->CreatedMs()) >= kPendingLimitMs) {
            DropPending(i, kRetryClosedMs, nowMs);
        }
    }
}

// Clears the optimistic slot first so that it does not keep a pointer to a released peer.
// CloseAndRelease uses up the reference Remove handed over, so it runs only if the peer was really
// in the table.
void PeerTables::DropPeer(SwarmPeer* peer) {
    if (optimistic_ && *optimistic_ == peer) *optimistic_ = nullptr;
    if (peers_.Remove(peer)) peer->CloseAndRelease();
}

// Average bytes per second since creation: 3000 bytes in 1500 ms give 2000. Zero elapsed time
// gives 0 instead of a division by zero.
static uint64_t RateSince(int64_t total, uint64_t createdMs, uint64_t nowMs) {
    uint64_t elapsed = Age(nowMs, createdMs);
    return elapsed && total > 0 ? static_cast<uint64_t>(total) * 1000 / elapsed : 0;
}

// Picks which of two peers to give up, where a is the worst found so far and null means none yet.
// When seeding only the average upload rate counts. Otherwise a peer we are interested in beats
// one we are not, then one that does not choke us beats one that does, and rates settle the rest.
SwarmPeer* PeerTables::WorseOf(SwarmPeer* a, SwarmPeer* b, uint64_t nowMs, bool seeding) {
    if (!a) return b;
    if (!b) return a;
    uint32_t fa = a->TransferFlags(), fb = b->TransferFlags();
    if (fa & AM_CHOKING) return a;
    auto compareRates = [&](bool upload) {
        uint64_t ra = upload ? RateSince(a->UploadedTotal(), a->CreatedMs(), nowMs)
                             : RateSince(a->DownloadedTotal(), a->CreatedMs(), nowMs);
        uint64_t rb = upload ? RateSince(b->UploadedTotal(), b->CreatedMs(), nowMs)
                             : RateSince(b->DownloadedTotal(), b->CreatedMs(), nowMs);
        if (ra != rb) return ra < rb ? a : b;
        // On equal rates a stays the worse one three times out of four.
        return (random_() & 3) != 0 ? a : b;
    };
    if (seeding) return compareRates(true);
    if (fa & AM_INTERESTED) {
        if (!(fb & AM_INTERESTED)) return b;
        if (fa & PEER_CHOKING) return (fb & PEER_CHOKING) ? compareRates(false) : a;
        if (fb & PEER_CHOKING) return b;
        // Neither peer chokes us, so the current speed decides rather than the average over the
        // connection's life.
        return a->DownloadLastSecond() < b->DownloadLastSecond() ? a : b;
    }
    if (fb & AM_INTERESTED) return a;
    if (fa & PEER_INTERESTED) return (fb & PEER_INTERESTED) ? compareRates(false) : b;
    return (fb & PEER_INTERESTED) ? a : compareRates(false);
}

void PeerTables::UpkeepPeers(uint64_t nowMs, const PieceBitfield& own) {
    // Works on a copy, since peers are dropped during the walk.
    peers_.Collect(static_cast<int>(random_() % kPeerBuckets), &walk_);
    bool seeding = own.IsFull();
    SwarmPeer* worst = nullptr;
    for (SwarmPeer* peer : walk_) {
        peer->PeerTick(nowMs);
        if (peer->ConnState() & CONN_CLOSED) {
            // A peer that closed with a score below the ban limit becomes a candidate again; the
            // others have to wait out the ban.
            if (peer->ErrorScore() < kBanScore)
                AddCandidate(peer->RemoteIp(), peer->RemotePort());
            else
                SetRetry(peer->RemoteIp(), peer->RemotePort(), kRetryBannedMs, nowMs);
            // DropPeer may free the peer, so worst must not go on pointing at it.
            if (worst == peer) worst = nullptr;
            DropPeer(peer);
            continue;
        }
        if (seeding && peer->PeerIsSeed()) {
            // Two seeds have nothing to exchange. The wait is set on every pass, but the
            // connection is dropped only once it is old enough.
            SetRetry(peer->RemoteIp(), peer->RemotePort(), kRetrySeedMeetsSeedMs, nowMs);
            if (Age(nowMs, peer->CreatedMs()) >= kSeedDropAgeMs) {
                if (worst == peer) worst = nullptr;
                DropPeer(peer);
            }
            continue;
        }
        if (peers_.Count() > kMaxPeers) worst = WorseOf(worst, peer, nowMs, seeding);
    }
    // The count is checked again because drops in the walk may have brought it down. At most one
    // peer per call goes for being over the limit.
    if (peers_.Count() > kMaxPeers && worst) DropPeer(worst);
    walk_.clear();
}

void PeerTables::BlameContributors(const std::vector<uint64_t>& contributors, uint64_t alreadyScored,
                                   uint64_t nowMs) {
    for (uint64_t key : contributors) {
        // The key holds the address above the 16 port bits: address 1 and port 2 make 65538, which
        // splits back into 1 and 2.
        uint32_t ip = static_cast<uint32_t>(key >> 16);
        uint16_t port = static_cast<uint16_t>(key & 0xFFFF);
        // Failures are counted per address, connected or not, and build up until Clear; nothing
        // here lowers them after a good piece.
        int failures = ++hashFailures_[key];
        SwarmPeer* peer = peers_.FindByAddress(ip, port);
        if (failures >= kHashFailuresBanned) {
            // Set even if the peer has already left, so the address cannot simply come back.
            SetRetry(ip, port, kRetryBannedMs, nowMs);
            // An own code: the connection's score becomes the ban score.
            if (peer) peer->CloseWithError(UPD_E_PEER_BLOCK_CHECK);
        } else if (peer && key != alreadyScored) {
            peer->AddErrorScore(kScorePieceHashFailed, "piece failed its hash check");
        }
    }
}

void PeerTables::Clear() {
    while (pending_.Count() > 0) DropPending(pending_.Count() - 1, 0, 0);
    // The peers are copied out first because DropPeer unlinks them from the table being walked.
    peers_.Collect(0, &walk_);
    for (SwarmPeer* peer : walk_) DropPeer(peer);
    walk_.clear();
    candidates_.Clear();
    retries_.Clear();
    hashFailures_.clear();
}

}  // namespace updater
