// The swarm's peers: the tick, promotion and connects on events, routed
// incoming peers, tracker candidates, Have and Cancel broadcasts, blame, the
// rate limits and the peer list.
#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/peer_connection.h"
#include "updater/engine/swarm/torrent_swarm.h"
#include "updater/engine/swarm/work_item.h"

namespace updater {

// Whoever sets up the timer must pass a TorrentSwarm*, because the cast back from void* checks
// nothing.
void TorrentSwarm::TimerCallback(void* self) {
    static_cast<TorrentSwarm*>(self)->OnTick();
}

void TorrentSwarm::CopyOwnForTables() {
    // The tables rank and drop peers by our pieces; a copy keeps lock_ out
    // of the calls into the connections.
    std::vector<uint8_t> bits;
    int32_t count;
    {
        ScopedLock g(lock_);
        count = own_.BitCount();
        // The spare byte keeps data() on real storage even when the bitfield packs to zero bytes.
        bits.resize(static_cast<size_t>(PieceBitfield::ByteCount(count)) + 1);
        own_.Pack(bits.data());
    }
    tableOwn_.Load(count, bits.data());
}

void TorrentSwarm::OnTick() {
    // The tick never waits: a busy swarm skips one second of upkeep.
    if (!peerLock_.TryEnter()) return;
    bool announce = false;
    {
        // TryEnter already took the lock, so the guard only adopts it and releases it on each way
        // out of this block.
        ScopedLock p(peerLock_, kAdoptLock);
        if (mode_.load() == SWARM_STOPPED) return;
        uint64_t now = GetTickCount64();
        CopyOwnForTables();
        // Blame comes before upkeep and connects, so the tables know about bad contributors before
        // this tick dials anyone new.
        ApplyBlameLocked(now);
        tables_.UpkeepPeers(now, tableOwn_);
        tables_.PromotePending(now);
        int connected = tables_.Peers().Count();
        peerCount_ = connected;
        {
            // lock_ is taken here inside peerLock_. Code that holds lock_ must therefore not wait
            // for peerLock_, or the two could deadlock.
            ScopedLock g(lock_);
            // The picker's active pieces are weighed against connected peers. With 4 peers, 3
            // missing pieces enter endgame, 4 keep the current mode and 5 leave it.
            int mode = NextSwarmMode(mode_.load(), picker_.ActiveCount(), connected);
            if (mode != mode_.load() && Downloading()) {
                mode_ = mode;
                picker_.SetMode(mode == SWARM_ENDGAME ? kPickEndgame : kPickNormal);
                Log(LOGF_SWARM, "BT - %s endgame, %d pieces missing, %d peers",
                    mode == SWARM_ENDGAME ? "Enter" : "Leave", picker_.ActiveCount(), connected);
            }
        }
        ConnectNewLocked(now, true, &announce);
        choker_.Rechoke(now, tableOwn_);
        if (++purgeTicks_ >= kPurgeTicks) {
            purgeTicks_ = 0;
            tables_.PurgeRetries(now);
        }
    }
    // Runs after peerLock_ is released, since the seeds need only lock_ and may call the
    // scheduler. The time is read again because the work above may have taken a while.
    SeedTick(GetTickCount64());
    if (announce && parts_.trackerManager) parts_.trackerManager->RequestAnnounce(this);
}

// The caller holds peerLock_. Only a call from the tick may count idle ticks or set *announce; an
// event call returns before both.
void TorrentSwarm::ConnectNewLocked(uint64_t nowMs, bool fromTick, bool* announce) {
    bool missing = Downloading();
    int accepted = parts_.peerManager ? parts_.peerManager->Accepted() : 1;
    // Pending connects count as peers already won. If 40 are wanted, 25 are connected and 5 are
    // pending, 10 places are open, and the tick still takes no more than kConnectsPerTick of them.
    // A negative budget skips the loop.
    int budget =
        std::min(kConnectsPerTick, WantedPeers(accepted) - tables_.Peers().Count() - tables_.PendingCount());
    // On an event (a tracker answer, a peer gone) the budget is what is
    // wanted, not two a second: start-up does not wait for ticks.
    if (!fromTick) budget = WantedPeers(accepted) - tables_.Peers().Count() - tables_.PendingCount();
    while (missing && budget > 0 && tables_.CandidateCount() > 0 &&
           tables_.PendingCount() < kMaxPendingConnects) {
        // Only a connect that starts spends budget. After a failure the loop simply tries again,
        // so it then relies on the candidate count falling to come to an end.
        if (Succeeded(tables_.ConnectRandomCandidate(nowMs))) {
            --budget;
            connectTicks_ = 0;
        }
    }
    if (!fromTick) return;
    // This slow path ignores both the budget and whether pieces are missing, so a swarm that has
    // gone kIdleConnectTicks ticks without a connect still tries one candidate when none is
    // pending.
    if (++connectTicks_ >= kIdleConnectTicks && tables_.CandidateCount() > 0 && tables_.PendingCount() == 0) {
        if (Succeeded(tables_.ConnectRandomCandidate(nowMs))) connectTicks_ = 0;
    }
    // More peers are asked for while few are known, backing off so that a
    // small swarm does not make the trackers answer every three seconds.
    if (missing && tables_.CandidateCount() < kAnnounceWhenBelow &&
        tables_.Peers().Count() + tables_.PendingCount() < WantedPeers(accepted) &&
        nowMs - lastAnnounceMs_ >= announceGapMs_) {
        // Each request doubles the wait up to the maximum: a gap of 3000 ms becomes 6000, then
        // 12000. AddCandidates sets it back once a tracker brings peers that are new to the
        // tables.
        lastAnnounceMs_ = nowMs;
        announceGapMs_ = std::min(announceGapMs_ * 2, kAnnounceGapMaxMs);
        *announce = true;
    }
}

void TorrentSwarm::PromoteNow() {
    // Cleared before the work, not after it: a peer that becomes ready while this runs then queues
    // another run instead of being missed.
    promotePosted_ = false;
    ScopedLock p(peerLock_);
    if (mode_.load() == SWARM_STOPPED) return;
    uint64_t now = GetTickCount64();
    tables_.PromotePending(now);
    peerCount_ = tables_.Peers().Count();
    // A promoted peer may be unchoked at once while few are.
    CopyOwnForTables();
    choker_.Rechoke(now, tableOwn_);
}

void TorrentSwarm::SchedulePromotion() {
    // exchange lets just the first of several events queue the work. If queueing fails the flag is
    // taken back, or no later event could ever queue it again.
    if (!promotePosted_.exchange(true) && Failed(QueueWorkItem(this, &TorrentSwarm::PromoteNow)))
        promotePosted_ = false;
}

// Only queues work, so the calling connection does not take peerLock_ here.
void TorrentSwarm::OnPeerReady(PeerConnection*) {
    SchedulePromotion();
}

// On success the creating reference passes to the caller through *peer. On failure it is dropped
// here and *peer stays untouched.
HRESULT TorrentSwarm::StartPeer(uint32_t ip, uint16_t port, SwarmPeer** peer) {
    // Under peerLock_ (the tables call it): a new connection calls no lock here.
    PeerConnection* c = new PeerConnection(this, ip, port);
    c->SetProxy(parts_.proxy.ip, parts_.proxy.port);
    HRESULT hr = c->StartConnection();
    if (Failed(hr)) {
        c->Release();
        return hr;
    }
    *peer = c;
    return S_OK;
}

HRESULT TorrentSwarm::AdoptRoutedPeer(PeerConnection* connection) {
    HRESULT hr;
    {
        ScopedLock p(peerLock_);
        if (mode_.load() == SWARM_STOPPED) return UPD_E_WRONG_STATE;
        hr = tables_.AddRoutedPeer(connection);
    }
    // Its handshake may have gone out before it joined the pending list.
    if (Succeeded(hr)) SchedulePromotion();
    return hr;
}

void TorrentSwarm::GetAnnounceData(AnnounceData* data) {
    ScopedLock g(lock_);
    std::memcpy(data->infoHash, infoHash_, kSha1Size);
    std::memcpy(data->peerId, parts_.peerId, kSha1Size);
    data->uploaded = uploaded_.Total();
    // This is the count of stored block bytes, not downloaded_, which also takes in HTTP heads and
    // bodies that were thrown away.
    data->downloaded = storedBytes_.load();
    data->left = BytesLeftLocked();
    data->logFlags = logFlags_.load();
}

void TorrentSwarm::AddCandidates(const TrackerPeer* peers, int count) {
    if (count <= 0) return;
    // The tables take packed rows of six bytes, four of address and two of port. Both are copied
    // as they lie in memory, so their byte order does not change.
    std::vector<uint8_t> rows(static_cast<size_t>(count) * 6);
    for (int i = 0; i < count; ++i) {
        std::memcpy(&rows[static_cast<size_t>(i) * 6], &peers[i].ip, 4);
        std::memcpy(&rows[static_cast<size_t>(i) * 6 + 4], &peers[i].port, 2);
    }
    ScopedLock p(peerLock_);
    if (mode_.load() == SWARM_STOPPED) return;
    if (tables_.AddCandidates(rows.data(), count) > 0) announceGapMs_ = kAnnounceEveryMs;
    // Needed only as an argument: an event call never sets it.
    bool announce = false;
    ConnectNewLocked(GetTickCount64(), false, &announce);
}

void TorrentSwarm::ApplyBlame() {
    ScopedLock p(peerLock_);
    ApplyBlameLocked(GetTickCount64());
}

void TorrentSwarm::ApplyBlameLocked(uint64_t nowMs) {
    std::vector<Blame> blame;
    {
        ScopedLock g(lock_);
        // The list is swapped out under lock_ and worked through without it, so the tables can act
        // on peers while lock_ is free.
        blame.swap(blame_);
    }
    for (const Blame& b : blame) tables_.BlameContributors(b.contributors, b.lastContributor, nowMs);
}

void TorrentSwarm::BroadcastHave(int32_t index) {
    ScopedLock p(peerLock_);
    if (mode_.load() == SWARM_STOPPED) return;
    // walk_ is one scratch list shared by the broadcasts and ListPeers, so it may be used only
    // under peerLock_. The downcast holds because StartPeer and AdoptRoutedPeer both supply
    // PeerConnection objects.
    tables_.Peers().Collect(0, &walk_);
    for (SwarmPeer* peer : walk_) static_cast<PeerConnection*>(peer)->AnnounceHave(index);
    walk_.clear();
}

void TorrentSwarm::BroadcastCancel(BlockRequest block) {
    ScopedLock p(peerLock_);
    if (mode_.load() == SWARM_STOPPED) return;
    tables_.Peers().Collect(0, &walk_);
    for (SwarmPeer* peer : walk_)
        static_cast<PeerConnection*>(peer)->CancelBlock(block.index, block.begin, block.length);
    walk_.clear();
}

// With null records it only counts the connected peers and ignores max; otherwise it fills up to
// max records and returns how many it wrote.
int TorrentSwarm::ListPeers(PeerInfo* records, int max) {
    ScopedLock p(peerLock_);
    tables_.Peers().Collect(0, &walk_);
    uint64_t now = GetTickCount64();
    int64_t unixNow = platform::GetClock().UnixSeconds();
    int n = 0;
    for (SwarmPeer* s : walk_) {
        if ((s->ConnState() & (CONN_CLOSED | CONN_DELETED)) || !(s->ConnState() & CONN_CONNECTED)) continue;
        if (!records) {
            ++n;
            continue;
        }
        if (n >= max) break;
        auto* c = static_cast<PeerConnection*>(s);
        PeerInfo& r = records[n++];
        std::memset(&r, 0, sizeof(r));
        r.ip = c->RemoteIp();
        r.port = c->RemotePort();
        std::memcpy(r.peerId, c->RemotePeerId(), kPeerIdSize);
        // Creation is known only in tick time, so wall time is worked out from the age: a peer
        // made 90500 ms ago gets unixNow - 90. The comparison keeps the unsigned difference from
        // wrapping.
        uint64_t age = now > c->CreatedMs() ? now - c->CreatedMs() : 0;
        r.connectedAt = static_cast<int32_t>(unixNow - static_cast<int64_t>(age / 1000));
        int32_t bits = geometry_.pieceCount;
        r.havePercent =
            bits > 0 ? static_cast<float>(c->PeerPieceCount()) * 100.0f / static_cast<float>(bits) : 0.0f;
        r.downloadLastSecond = static_cast<int32_t>(c->DownloadLastSecond());
        r.uploadLastSecond = static_cast<int32_t>(c->UploadLastSecond());
        r.downloadTotal = c->DownloadedTotal();
        r.uploadTotal = c->UploadedTotal();
        r.flags = static_cast<uint8_t>(c->TransferFlags() & 0x0F);
    }
    walk_.clear();
    return n;
}

int TorrentSwarm::PendingPeers() {
    ScopedLock p(peerLock_);
    return tables_.PendingCount();
}

int TorrentSwarm::CandidatePeers() {
    ScopedLock p(peerLock_);
    return tables_.CandidateCount();
}

bool TorrentSwarm::IsBanned(uint32_t ip, uint16_t port) {
    ScopedLock p(peerLock_);
    // The answer depends on the current time, as the tables judge the address at this moment.
    return !tables_.IsAllowed(ip, port, GetTickCount64());
}

// ---------------------------------------------------------------------------
// Rate limits and counters

uint32_t TorrentSwarm::GrantUpload(uint32_t wanted) {
    RateLimit* limit = host_->GetUploadLimit();
    if (!limit || !limit->IsActive()) return wanted;
    // A negative grant is raised to zero, since the cast to unsigned would turn it into a huge
    // allowance.
    return static_cast<uint32_t>(std::max<int64_t>(limit->Take(wanted), 0));
}

void TorrentSwarm::ReturnUpload(uint32_t unused) {
    RateLimit* limit = host_->GetUploadLimit();
    if (unused > 0 && limit && limit->IsActive()) limit->GiveBack(unused);
}

// All or nothing: if 16384 bytes are wanted and the limit yields 10000, those 10000 go back and
// the request must wait.
bool TorrentSwarm::GrantRequest(uint32_t bytes) {
    RateLimit* limit = host_->GetDownloadLimit();
    if (!limit || !limit->IsActive()) return true;
    int64_t got = limit->Take(bytes);
    if (got >= static_cast<int64_t>(bytes)) return true;
    if (got > 0) limit->GiveBack(got);
    return false;
}

void TorrentSwarm::CountDownloaded(uint32_t bytes) {
    if (bytes == 0) return;
    downloaded_.Add(bytes);
    host_->AddDownloaded(bytes);
}

void TorrentSwarm::CountUploaded(uint32_t bytes) {
    if (bytes == 0) return;
    uploaded_.Add(bytes);
    host_->AddUploaded(bytes);
}

}  // namespace updater
