/*
 * Turns requests, timer ticks and tracker replies into announces, and replies into candidate
 * peers. An announce starts as a Job collected under lock_ and sent after leaving it, by UDP at
 * first and by HTTP once OnTick gives up on UDP. Replies from both transports meet in HandleReply,
 * which finds the row by key, plans its next announce and passes peers to the download. A row
 * stays pending until such a reply gives it something to dial, and OnTick repeats pending rows
 * with growing delays. Over HTTP a pending row can also be sent when a connection arrives or
 * finishes a reply.
 */
#include "updater/engine/swarm/tracker_manager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include "platform/base/clock.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/http_tracker.h"
#include "updater/engine/swarm/peer_manager.h"
#include "updater/engine/tasks/connection_scheduler.h"
#include "updater/engine/tasks/entry_registry.h"

namespace updater {
namespace {

uint64_t Now() {
    return platform::GetClock().NowMs();
}

// Takes host byte order, so the top octet prints first. The longest result is 21 characters plus
// the terminator, which fits the 32-byte buffers used by the callers.
void FormatEndpoint(char* out, size_t size, uint32_t ip, uint16_t port) {
    std::snprintf(out, size, "%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255,
                  static_cast<unsigned>(port));
}

}  // namespace

TrackerManager::TrackerManager(const TrackerManagerConfig& config)
    : scheduler_(config.scheduler),
      sites_(config.sites),
      localIp_(config.localIp),
      listenPort_(config.listenPort),
      peers_(config.peers),
      logFlags_(config.logFlags),
      timer_(this, &TrackerManager::TimerCallback, nullptr, QueueTimer::kGuarded) {
    // sites_ is a raw pointer, so its reference is taken here by hand and given back in the
    // destructor.
    if (sites_) sites_->AddRef();
}

TrackerManager::~TrackerManager() {
    Shutdown();
    if (sites_) sites_->Release();
}

// The first tick comes one full period after the start. Calling this again while the timer runs
// changes nothing.
HRESULT TrackerManager::StartTimer() {
    if (timer_.IsRunning()) return S_OK;
    return timer_.Start(static_cast<DWORD>(kTrackerTickMs), static_cast<DWORD>(kTrackerTickMs));
}

// Asked anew for each announce, so a port bound after construction is picked up.
uint16_t TrackerManager::ListenPort() {
    uint16_t bound = peers_ ? peers_->ListeningPort() : 0;
    return bound != 0 ? bound : listenPort_;
}

void TrackerManager::TimerCallback(void* context) {
    static_cast<TrackerManager*>(context)->OnTick();
}

// The pointer leads into rows_, so it is good only while lock_ is held and until a row is added or
// erased.
TrackerManager::Row* TrackerManager::FindLocked(IAnnounceTarget* download) {
    for (Row& r : rows_) {
        if (r.download == download) return &r;
    }
    return nullptr;
}

// Replies name their row by key, not by pointer. Null is a normal result: the row may have been
// removed while the announce was under way.
TrackerManager::Row* TrackerManager::FindKeyLocked(uint32_t key) {
    for (Row& r : rows_) {
        if (r.key == key) return &r;
    }
    return nullptr;
}

// Doubles from 10 s for each failure: 0 gives 10 s, 1 gives 20 s, 4 gives 160 s. Five give 320 s,
// which is cut to 300 s, and the loop test stops further doubling, so a large count cannot
// overflow.
uint64_t TrackerManager::RetryDelay(int failures) const {
    uint64_t delay = kRetryFirstMs;
    for (int i = 0; i < failures && delay < kRetryMaxMs; ++i) delay *= 2;
    return std::min(delay, kRetryMaxMs);
}

// Marks the row before the job is sent, so a tick or request arriving in between does not announce
// it a second time. The job's own reference keeps the download alive if the row is removed
// meanwhile.
void TrackerManager::StartAnnounceLocked(Row& row, uint64_t now, std::vector<Job>* jobs) {
    row.pending = true;
    row.announcedMs = now;
    jobs->push_back(Job{RefPtr<IAnnounceTarget>(row.download), row.key});
}

void TrackerManager::RequestAnnounce(IAnnounceTarget* download) {
    std::vector<Job> jobs;
    {
        ScopedLock g(lock_);
        Row* row = FindLocked(download);
        if (!row) {
            // Zero is reserved: HttpUse and KeyOf use it for "no row". The loop draws again on
            // zero or on a key already taken.
            uint32_t key = 0;
            while (key == 0 || FindKeyLocked(key)) key = RandomU32();
            // This reference belongs to the row and is given back by RemoveSwarm or Shutdown.
            download->AddRef();
            rows_.push_back(Row{download, key, false, 0, 0, 0, false, false, false, 0});
            row = &rows_.back();
        }
        // A row that is not pending is announced now, even if its regular time in nextMs is still
        // ahead.
        if (!row->pending) StartAnnounceLocked(*row, Now(), &jobs);
    }
    for (const Job& j : jobs) Announce(j);
}

void TrackerManager::RemoveSwarm(IAnnounceTarget* download) {
    IAnnounceTarget* removed = nullptr;
    uint32_t key = 0;
    bool started = false;
    RefPtr<UdpTracker> udp;
    {
        ScopedLock g(lock_);
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].download == download) {
                // The row's reference passes to this local, which keeps the download usable for
                // the "stopped" announce after the row is gone.
                removed = rows_[i].download;
                key = rows_[i].key;
                started = rows_[i].startedSent;
                rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        // Frees connections carrying this row's announce. A reply that still arrives there finds
        // key 0 in OnBody and is dropped. If no row was found, key is 0 and the loop changes
        // nothing.
        for (HttpUse& u : http_) {
            if (u.key == key) u.key = 0;
        }
        if (useUdp_ && udp_ && udp_->State() == UDP_OPEN) udp = udp_;
    }
    if (!removed) return;
    // "stopped", best effort: one datagram to each site, no reply awaited.
    if (started && udp) {
        UdpAnnounceFields fields;
        removed->GetAnnounceData(&fields.data);
        fields.event = AnnounceEvent::kStopped;
        fields.localIp = localIp_;
        fields.key = key;
        fields.listenPort = ListenPort();
        int n = sites_->GetCount();
        // Sent with row key 0, which no row has, so a reply under that key cannot touch another
        // row. The limit counts entries looked at, including those skipped for lacking an address
        // or UDP port.
        for (int i = 0; i < n && i < kUdpSitesPerAnnounce; ++i) {
            IRegistryEntry* e = sites_->GetAt(i);
            if (!e || e->GetAddress() == 0 || e->GetUdpPort() == 0) continue;
            (void)udp->Announce(0, SocketAddress{e->GetAddress(), e->GetUdpPort()}, fields);
        }
    }
    removed->Release();
}

// Picks the event and marks it as used in the same locked step, so two announces at once cannot
// both get "started" or "completed". For example, announces with 500, 0 and 0 bytes left yield
// started, completed and none. A download that never had bytes missing at an announce gets no
// "completed".
AnnounceEvent TrackerManager::EventFor(uint32_t key, const AnnounceData& data) {
    ScopedLock g(lock_);
    Row* row = FindKeyLocked(key);
    if (!row) return AnnounceEvent::kNone;
    // Kept in the row so that HandleReply can log with the download's flags without calling the
    // download under lock_.
    row->logFlags = data.logFlags;
    if (!row->startedSent) {
        row->startedSent = true;
        row->sawMissing = data.left > 0;
        return AnnounceEvent::kStarted;
    }
    if (data.left > 0) row->sawMissing = true;
    if (data.left == 0 && row->sawMissing && !row->completedSent) {
        row->completedSent = true;
        return AnnounceEvent::kCompleted;
    }
    return AnnounceEvent::kNone;
}

void TrackerManager::Announce(const Job& job) {
    AnnounceData data;
    // Fetched before EventFor because the event depends on the bytes left, and outside lock_
    // because it calls into the download.
    job.download->GetAnnounceData(&data);
    AnnounceEvent event = EventFor(job.key, data);
    bool udp;
    {
        ScopedLock g(lock_);
        udp = useUdp_;
    }
    if (udp) {
        AnnounceUdp(job, data, event);
    } else {
        AnnounceHttp(job, data, event);
    }
}

void TrackerManager::AnnounceUdp(const Job& job, const AnnounceData& data, AnnounceEvent event) {
    RefPtr<UdpTracker> udp;
    {
        ScopedLock g(lock_);
        // Only the first unanswered announce sets the time; later ones do not push it back, or
        // frequent announces could hide a silent network from OnTick. The floor of 1 keeps a clock
        // reading of 0 from looking like "nothing unanswered".
        if (udpWaitSince_ == 0) udpWaitSince_ = std::max<uint64_t>(Now(), 1);
        if (udp_ && udp_->State() != UDP_OPEN) {
            udp_->Detach();
            udp_->Close();
            udp_.Reset();
        }
        if (!udp_) {
            auto socket = RefPtr<UdpTracker>::Adopt(new UdpTracker(this));
            // On failure udp_ stays empty but udpWaitSince_ stays set, so the silence limit in
            // OnTick still leads to HTTP.
            if (Failed(socket->Start(0))) {
                socket->Detach();
                return;
            }
            udp_ = socket;
        }
        // The local reference lets the sends below run outside lock_ even if a tick or Shutdown
        // drops udp_.
        udp = udp_;
    }
    int n = sites_->GetCount();
    // Also protects the remainder operations below from dividing by zero.
    if (n <= 0) return;
    UdpAnnounceFields fields;
    fields.data = data;
    fields.event = event;
    fields.localIp = localIp_;
    fields.key = job.key;
    fields.listenPort = ListenPort();
    // A random start spreads announces over the sites, wrapping at the end: with 5 sites and start
    // 4, entries 4, 0 and 1 are tried. Capping the loop at n keeps an entry from being tried
    // twice.
    int start = std::rand() % n;
    for (int i = 0; i < std::min(n, kUdpSitesPerAnnounce); ++i) {
        IRegistryEntry* e = sites_->GetAt((start + i) % n);
        if (!e || e->GetAddress() == 0 || e->GetUdpPort() == 0) continue;
        if (LogEnabled(data.logFlags, LOGF_TRACKER)) {
            char where[32];
            FormatEndpoint(where, sizeof(where), e->GetAddress(), e->GetUdpPort());
            LogWrite(data.logFlags, "BT-TRACKER - UDP Announce request to %s", where);
        }
        (void)udp->Announce(job.key, SocketAddress{e->GetAddress(), e->GetUdpPort()}, fields);
    }
}

void TrackerManager::RegisterHttp() {
    if (!scheduler_) return;
    {
        ScopedLock g(lock_);
        // Recorded before the call to the scheduler, which is made outside lock_, so announces
        // that check registered_ from here on do not register again. Without a scheduler it stays
        // false.
        registered_ = true;
        registeredMs_ = std::max<uint64_t>(Now(), 1);
    }
    (void)scheduler_->Register(this, sites_, kTrackerConnections);
}

void TrackerManager::AnnounceHttp(const Job& job, const AnnounceData& data, AnnounceEvent event) {
    bool registered;
    // http_ entries are not counted, so references are taken here to keep the connections valid
    // while sending without lock_.
    std::vector<RefPtr<HttpConnection>> held;
    {
        ScopedLock g(lock_);
        registered = registered_;
        for (HttpUse& u : http_) held.emplace_back(u.connection);
    }
    // The first HTTP announce normally finds no connection held. Its row is pending, so
    // SendPendingOn sends it when OnConnected brings one.
    if (!registered) RegisterHttp();
    AnnounceParams params{&data, job.key, event, localIp_, ListenPort()};
    for (const RefPtr<HttpConnection>& c : held) {
        {
            ScopedLock g(lock_);
            // Starts as busy so that a connection which has left http_ since the copy was made is
            // skipped. Setting the key under lock_ claims the connection, so two announces cannot
            // share it.
            bool busy = true;
            for (HttpUse& u : http_) {
                if (u.connection == c.get()) {
                    busy = u.key != 0;
                    if (!busy) u.key = job.key;
                }
            }
            if (busy) continue;
        }
        // There is no break after a success: the announce goes out on every connection that is
        // free.
        HRESULT hr = SendHttpAnnounce(c.get(), params);
        if (Succeeded(hr)) {
            if (LogEnabled(data.logFlags, LOGF_TRACKER)) {
                char where[32];
                FormatEndpoint(where, sizeof(where), c->Ip(), c->Port());
                LogWrite(data.logFlags, "BT-TRACKER - HTTP Announce request to %s", where);
            }
        } else {
            ScopedLock g(lock_);
            for (HttpUse& u : http_) {
                // Clears only this job's own claim; the connection may have been freed and taken
                // by another row during the send.
                if (u.connection == c.get() && u.key == job.key) u.key = 0;
            }
        }
    }
}

void TrackerManager::SendPendingOn(HttpConnection* connection) {
    std::vector<Job> jobs;
    {
        ScopedLock g(lock_);
        for (Row& r : rows_) {
            if (r.pending) jobs.push_back(Job{RefPtr<IAnnounceTarget>(r.download), r.key});
        }
    }
    // One request at a time per connection: the first pending row goes now,
    // the rest after its reply.
    for (const Job& j : jobs) {
        AnnounceData data;
        j.download->GetAnnounceData(&data);
        {
            ScopedLock g(lock_);
            bool free = false;
            for (HttpUse& u : http_) {
                if (u.connection == connection && u.key == 0) {
                    u.key = j.key;
                    free = true;
                }
            }
            // Another announce has claimed the connection, or it is no longer held. The rows stay
            // pending for a later chance.
            if (!free) return;
        }
        // Chosen only after the connection is claimed, so an early return above does not use up
        // "started" or "completed".
        AnnounceEvent event = EventFor(j.key, data);
        AnnounceParams params{&data, j.key, event, localIp_, ListenPort()};
        if (Succeeded(SendHttpAnnounce(connection, params))) return;
        ScopedLock g(lock_);
        for (HttpUse& u : http_) {
            if (u.connection == connection) u.key = 0;
        }
        return;
    }
}

HRESULT TrackerManager::OnConnected(HttpConnection* connection) {
    connection->SetWholeBody(true);
    {
        ScopedLock g(lock_);
        bool known = false;
        // A connection reported twice keeps its one entry, along with any announce already on it.
        for (HttpUse& u : http_) known = known || u.connection == connection;
        if (!known) http_.push_back(HttpUse{connection, 0});
    }
    SendPendingOn(connection);
    return S_OK;
}

// An announce lost with the connection needs no handling here: its row is still pending and OnTick
// repeats it.
void TrackerManager::OnEnded(HttpConnection* connection) {
    ScopedLock g(lock_);
    for (size_t i = 0; i < http_.size(); ++i) {
        if (http_[i].connection == connection) {
            http_.erase(http_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

HRESULT TrackerManager::OnResponseHead(HttpConnection* connection) {
    if (connection->Header().StatusCode() != 200) {
        ScopedLock g(lock_);
        // Frees the connection from its announce; the row stays pending and is retried after its
        // delay.
        for (HttpUse& u : http_) {
            if (u.connection == connection) u.key = 0;
        }
        return UPD_E_HTTP_UNEXPECTED;
    }
    return S_OK;
}

HRESULT TrackerManager::OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) {
    uint32_t key = 0;
    {
        ScopedLock g(lock_);
        for (HttpUse& u : http_) {
            if (u.connection == connection) {
                // Read and cleared in one locked step, so the reply is credited to one row at most
                // and the connection is free again.
                key = u.key;
                u.key = 0;
            }
        }
    }
    if (offset != 0 || key == 0) return S_OK;
    HttpAnnounceReply reply;
    HRESULT hr = ParseHttpAnnounceReply(data, static_cast<size_t>(length), &reply);
    if (reply.failureReason[0] != '\0' && LogEnabled(logFlags_, LOGF_TRACKER)) {
        LogWrite(logFlags_, "BT-TRACKER - HTTP Announce failed: %s", reply.failureReason);
    }
    // A failed reply, or one without a peer list, leaves the row pending, so the retry delay
    // applies and not the regular interval.
    if (Succeeded(hr) && reply.hasPeers) {
        HandleReply(key, reply.peers.data(), static_cast<int>(reply.peers.size()), reply.interval,
                    reply.minInterval, reply.incomplete, reply.complete, false);
    }
    // The next waiting row may use the connection now.
    SendPendingOn(connection);
    return Succeeded(hr) ? S_OK : UPD_E_HTTP_REUSE;
}

void TrackerManager::OnUdpAnnounceReply(uint32_t rowKey, const SocketAddress&, const UdpTrackerReply& reply) {
    // The UDP reply passes no minimum interval; 0 leaves the interval unchanged in HandleReply.
    HandleReply(rowKey, reply.peers.data(), static_cast<int>(reply.peers.size()), reply.interval, 0,
                reply.leechers, reply.seeders, true);
}

void TrackerManager::HandleReply(uint32_t key, const TrackerPeer* peers, int count, int32_t interval,
                                 int32_t minInterval, int32_t leechers, int32_t seeders, bool overUdp) {
    if (count < 0) count = 0;
    RefPtr<IAnnounceTarget> download;
    std::vector<TrackerPeer> all;
    uint32_t flags = 0;
    {
        ScopedLock g(lock_);
        // Done before the row lookup: even a reply for a row since removed shows that UDP works.
        if (overUdp) udpWaitSince_ = 0;
        Row* row = FindKeyLocked(key);
        if (!row) return;
        flags = row->logFlags;
        all.assign(peers, peers + count);
        if (count < kEnoughPeers) {
            int n = sites_->GetCount();
            for (int i = 0; i < n; ++i) {
                IRegistryEntry* e = sites_->GetAt(i);
                if (!e) continue;
                uint32_t ip = e->GetAddress();
                uint16_t port = e->GetPeerPort();
                // Skips entries with no usable endpoint: all-zero or all-one values for address or
                // port.
                if (ip == 0 || ip == 0xFFFFFFFFu || port == 0 || port == 0xFFFF) continue;
                // The registry holds host order while TrackerPeer holds network order, as the
                // logging below also assumes.
                all.push_back(TrackerPeer{htonl(ip), htons(port)});
            }
        }
        uint64_t now = Now();
        if (all.empty()) {
            // Nothing to dial: the row keeps waiting and backs off.
        } else {
            // The ceiling is applied last and wins over the tracker's minimum. An interval of 0
            // becomes 600 s, 30 becomes 60, and 1800 with a minimum of 7200 ends at 3600.
            int32_t seconds = interval > 0 ? interval : kIntervalDefaultS;
            seconds = std::max(seconds, minInterval);
            seconds = std::clamp(seconds, kIntervalMinS, kIntervalMaxS);
            row->pending = false;
            row->failures = 0;
            row->nextMs = now + static_cast<uint64_t>(seconds) * 1000;
            // Set only when there are peers to hand over. The reference keeps the download alive
            // for AddCandidates, which runs after lock_ is left.
            download = RefPtr<IAnnounceTarget>(row->download);
        }
    }
    if (LogEnabled(flags, LOGF_TRACKER)) {
        LogWrite(flags, "BT-TRACKER - %s Announce interval:%ds, seeders:%d, leechers:%d, peers:%d",
                 overUdp ? "UDP" : "HTTP", interval, seeders, leechers, count);
        // Lists only the peers the tracker sent; registry sites added above are not logged.
        for (int i = 0; i < count; ++i) {
            char where[32];
            FormatEndpoint(where, sizeof(where), ntohl(peers[i].ip), ntohs(peers[i].port));
            LogWrite(flags, "BT-TRACKER - Peer %s", where);
        }
    }
    if (download) download->AddCandidates(all.data(), static_cast<int>(all.size()));
}

void TrackerManager::OnTick() {
    // Does not wait for a busy lock. A skipped tick loses nothing, since every deadline is
    // compared with the clock again on the next one.
    if (!lock_.TryEnter()) return;
    ScopedLock g(lock_, kAdoptLock);
    uint64_t now = Now();
    RefPtr<UdpTracker> closing;
    // With an unanswered announce at 0 ms and ticks each second, the tick at 1000 ms waits and the
    // one at 2000 ms switches to HTTP. The switch lasts until Shutdown.
    if (useUdp_ && udpWaitSince_ != 0 && now - udpWaitSince_ > kUdpSilenceMs) {
        if (LogEnabled(logFlags_, LOGF_TRACKER)) LogWrite(logFlags_, "BT-TRACKER - UDP Announce Disabled");
        closing = udp_;
        udp_.Reset();
        udpWaitSince_ = 0;
        useUdp_ = false;
    }
    std::vector<Job> jobs;
    int pending = 0;
    for (Row& r : rows_) {
        if (r.pending) {
            // The count rises after the check, so the first repeat comes 10 s after the announce
            // and the next 20 s after that repeat.
            if (now - r.announcedMs >= RetryDelay(r.failures)) {
                ++r.failures;
                StartAnnounceLocked(r, now, &jobs);
            }
        } else if (now >= r.nextMs) {
            StartAnnounceLocked(r, now, &jobs);
        }
        // Counted after the step above, so a row that just became due also keeps the HTTP
        // connections from being given back.
        pending += r.pending ? 1 : 0;
    }
    bool registerAgain = false;
    bool unregister = false;
    if (!useUdp_ && registered_) {
        if (pending > 0) {
            idleSince_ = 0;
            // Asks the scheduler again if 60 s after registering no connection is held while rows
            // still wait.
            registerAgain = http_.empty() && now - registeredMs_ >= kHttpRegisterAgainMs;
        } else {
            // The idle time starts at the first tick with no pending row. After 10 s the
            // connections are given back, and the next HTTP announce registers again.
            if (idleSince_ == 0) idleSince_ = std::max<uint64_t>(now, 1);
            if (now - idleSince_ >= kHttpIdleReturnMs) {
                http_.clear();
                registered_ = false;
                registeredMs_ = 0;
                idleSince_ = 0;
                unregister = true;
            }
        }
    }
    // Everything below calls out to sockets, the scheduler or downloads, so lock_ must be left
    // first.
    g.Unlock();
    if (closing) {
        closing->Detach();
        closing->Close();
    }
    if (unregister && scheduler_) scheduler_->Unregister(this);
    if (registerAgain) RegisterHttp();
    for (const Job& j : jobs) Announce(j);
}

// Stops the timer first, then takes all state out under lock_ and releases it outside. A second
// call, such as the destructor's after an explicit one, finds nothing left to release.
void TrackerManager::Shutdown() {
    timer_.Stop();
    RefPtr<UdpTracker> udp;
    std::vector<IAnnounceTarget*> downloads;
    bool unregister;
    {
        ScopedLock g(lock_);
        udp = udp_;
        udp_.Reset();
        udpWaitSince_ = 0;
        // Back to the initial mode, so announces made after this try UDP first again.
        useUdp_ = true;
        http_.clear();
        unregister = registered_;
        registered_ = false;
        registeredMs_ = 0;
        idleSince_ = 0;
        // The rows' references move to this list and are released once lock_ is left, since a
        // release may destroy a download.
        for (Row& r : rows_) downloads.push_back(r.download);
        rows_.clear();
    }
    if (udp) {
        udp->Detach();
        udp->Close();
    }
    if (unregister && scheduler_) scheduler_->Unregister(this);
    for (IAnnounceTarget* d : downloads) d->Release();
}

bool TrackerManager::UsesUdp() {
    ScopedLock g(lock_);
    return useUdp_;
}

int TrackerManager::RowCount() {
    ScopedLock g(lock_);
    return static_cast<int>(rows_.size());
}

int TrackerManager::HeldConnections() {
    ScopedLock g(lock_);
    return static_cast<int>(http_.size());
}

bool TrackerManager::RegisteredForHttp() {
    ScopedLock g(lock_);
    return registered_;
}

uint32_t TrackerManager::KeyOf(IAnnounceTarget* download) {
    ScopedLock g(lock_);
    Row* r = FindLocked(download);
    return r ? r->key : 0;
}

int64_t TrackerManager::NextAnnounceIn(IAnnounceTarget* download) {
    ScopedLock g(lock_);
    Row* r = FindLocked(download);
    if (!r || r->pending) return -1;
    // The unsigned difference wraps when the time has passed and the cast turns it negative: 200
    // ms overdue gives -200.
    return static_cast<int64_t>(r->nextMs - Now());
}

}  // namespace updater
