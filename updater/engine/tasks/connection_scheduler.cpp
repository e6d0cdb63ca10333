/*
 * Lends HTTP connections to requesters, at most one per requester and endpoint, and keeps returned
 * ones idle for reuse. Register records a requester with its site addresses and queues a dispatch,
 * which binds idle or new connections until the wanted number is reached; requesters that fall
 * short stay pending and are tried again on the timer tick. Both ends of a binding, the
 * requester's entry and the endpoint's map, change together under lock_. Calls that may lead back
 * to requesters are collected in a Deferred and run after lock_ is released.
 */
#include "updater/engine/tasks/connection_scheduler.h"

#include <algorithm>

#include "platform/base/clock.h"

namespace updater {

namespace {

// Initial room only: the maps grow past these sizes.
constexpr size_t kRequesterBuckets = 503;
constexpr size_t kEndpointBuckets = 101;
constexpr size_t kConnectionBuckets = 1009;
constexpr size_t kBindingBuckets = 101;
// Unresolved site names are looked at again after 500 ms, doubling to this.
constexpr uint64_t kMaxRescanGapMs = 32000;

// GetEndpointState reports an endpoint as down for as long as this is its last result, but after
// kTimedOut only for kMaxBackoffMs.
const HRESULT kRefused = HResultFromWin32(1225);
const HRESULT kTimedOut = HResultFromWin32(121);

// Insertion and search in Requester::entries both depend on this order: (1, 80), (1, 8080), (2,
// 80).
bool EntryLess(uint32_t ip1, uint16_t port1, uint32_t ip2, uint16_t port2) {
    return ip1 != ip2 ? ip1 < ip2 : port1 < port2;
}

}  // namespace

// Held through a unique_ptr, so its address stays the same when requesters_ grows. pending_ and
// Endpoint::bindings point to it and have to be cleared of it before it is erased.
struct ConnectionScheduler::Requester {
    RefPtr<IHttpSink> sink;
    int32_t wanted = 1;
    std::vector<EndpointEntry> entries;  // sorted by ip, then port
    bool pending = false;
    // Valid only while pending is true.
    std::list<Requester*>::iterator pendingAt;
    // A copy of the sites while some of their names are unresolved.
    IEntryRegistry* unresolved = nullptr;
    uint64_t nextRescan = 0;
    uint64_t rescanGap = kSchedulerTickMs;

    // Sets *at in either case: to the match, or to the place where the address has to be inserted
    // to keep the order. The returned pointer does not survive a change of entries.
    EndpointEntry* Find(uint32_t ip, uint16_t port, size_t* at) {
        auto it = std::lower_bound(entries.begin(), entries.end(), EndpointEntry{ip, port, nullptr},
                                   [](const EndpointEntry& a, const EndpointEntry& b) {
                                       return EntryLess(a.ip, a.port, b.ip, b.port);
                                   });
        *at = static_cast<size_t>(it - entries.begin());
        return it != entries.end() && it->ip == ip && it->port == port ? &*it : nullptr;
    }
    // True when the entry is new.
    bool Add(uint32_t ip, uint16_t port) {
        size_t at;
        if (Find(ip, port, &at)) return false;
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), EndpointEntry{ip, port, nullptr});
        return true;
    }
};

// Under lock_, a connection of this endpoint listed in connections_ is either lent, in bindings,
// or waiting, in idle; Acquire hands one over between the two and the caller has to bind it at
// once.
struct ConnectionScheduler::Endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
    int32_t connectCount = 0;
    int32_t attempts = 0;
    // Tells an endpoint that was never tried from one whose lastAttempt is 0.
    bool attempted = false;
    uint64_t lastAttempt = 0;
    int32_t backoff = kInitialBackoffMs;
    uint64_t lastResultTime = 0;
    HRESULT lastResult = E_PENDING;
    std::unordered_map<HttpConnection*, Requester*> bindings;
    // Taking the most recently returned connection lets the older ones age until Maintain closes
    // them.
    std::vector<HttpConnection*> idle;  // appended at the end, taken from the end
};

// Must run without lock_, since these calls can come back into the scheduler. Connections are told
// before they are closed, and the requesters' references go after both, so a requester is still
// alive while its connections report to it.
void ConnectionScheduler::Deferred::Run() {
    for (auto& c : schedule) c->ScheduleNext();
    schedule.clear();
    for (auto& c : close) c->Close();
    close.clear();  // the scheduler's references go here
    release.clear();
    for (IEntryRegistry* r : registries) r->Release();
    registries.clear();
}

ConnectionScheduler::ConnectionScheduler()
    : timer_(this, &ConnectionScheduler::OnTimer, this, QueueTimer::kGuarded),
      random_(static_cast<uint32_t>(GetTickCount64())) {
    requesters_.reserve(kRequesterBuckets);
    endpoints_.reserve(kEndpointBuckets);
    connections_.reserve(kConnectionBuckets);
}

ConnectionScheduler::~ConnectionScheduler() {
    timer_.Stop();
    for (auto& [sink, r] : requesters_)
        if (r->unresolved) r->unresolved->Release();
}

HRESULT ConnectionScheduler::Start() {
    if (timer_.IsRunning()) return S_OK;
    return timer_.Start(kSchedulerTickMs, kSchedulerTickMs, WT_EXECUTELONGFUNCTION);
}

void ConnectionScheduler::OnTimer(void* context) {
    static_cast<ConnectionScheduler*>(context)->OnTick();
}

// May be called repeatedly; a requester is in the list at most once. The stored iterator lets
// Unregister take it out without a search.
void ConnectionScheduler::MakePending(Requester& r) {
    if (r.pending) return;
    r.pendingAt = pending_.insert(pending_.end(), &r);
    r.pending = true;
}

// Adds the addresses known so far and returns true when some site with an HTTP port still has
// none. A site without an HTTP port is skipped and does not count as unresolved.
bool ConnectionScheduler::AddSites(Requester& r, IEntryRegistry* sites) {
    bool unresolved = false;
    for (int32_t i = 0; i < sites->GetCount(); ++i) {
        IRegistryEntry* e = sites->GetAt(i);
        uint16_t port = e->GetHttpPort();
        if (port == 0) continue;
        uint32_t ip = e->GetAddress();  // never waits: 0 until the lookup answered
        // A failed lookup counts like an unanswered one, so the name is looked at again later.
        if (ip == 0 || ip == 0xFFFFFFFFu) {
            unresolved = true;
            continue;
        }
        if (r.Add(ip, port)) MakePending(r);
    }
    return unresolved;
}

// Registering again keeps the addresses and connections the requester has, adds new sites and
// replaces the wanted number. The work item does the binding, so no connection is handed out on
// the caller's thread.
HRESULT ConnectionScheduler::Register(IHttpSink* requester, IEntryRegistry* sites, int32_t wanted) {
    if (!requester) return E_INVALIDARG;
    Deferred d;
    {
        ScopedLock g(lock_);
        if (shutDown_) return UPD_E_NOT_INITIALIZED;
        auto& slot = requesters_[requester];
        if (!slot) slot = std::make_unique<Requester>();
        Requester& r = *slot;
        if (!r.sink) r.sink = RefPtr<IHttpSink>(requester);
        r.wanted = std::max(wanted, 1);
        // Needed even without a new address, as the wanted number may have grown.
        MakePending(r);
        // The earlier copy goes even when the new call brings no unresolved names.
        if (r.unresolved) d.registries.push_back(std::exchange(r.unresolved, nullptr));
        if (sites && AddSites(r, sites)) {
            // Looked at again on the tick, in a copy its owner cannot change under us.
            if (IEntryRegistry* copy = CreateEntryRegistry()) {
                copy->CopyFrom(sites);
                (void)AddSites(r, copy);  // starts the copy's own lookups now
                r.unresolved = copy;
                r.rescanGap = kSchedulerTickMs;
                r.nextRescan = GetTickCount64() + r.rescanGap;
            }
        }
    }
    d.Run();
    return QueueWorkItem(this, &ConnectionScheduler::DispatchItem);
}

void ConnectionScheduler::RescanUnresolved() {
    uint64_t now = GetTickCount64();
    for (auto& [sink, r] : requesters_) {
        if (!r->unresolved || now < r->nextRescan) continue;
        if (!AddSites(*r, r->unresolved)) {
            r->unresolved->Release();  // a registry copy calls nothing back
            r->unresolved = nullptr;
            continue;
        }
        // With a tick of 500 ms and names that stay unresolved, the looks come about 0.5, 1.5, 3.5
        // and 7.5 s after registration, and in the end 32 s apart.
        r->rescanGap = std::min(r->rescanGap * 2, kMaxRescanGapMs);
        r->nextRescan = now + r->rescanGap;
    }
}

// Takes back the connections and removes the pointers to the requester before erasing it. Its sink
// reference is moved out, because the last Release may destroy the sink and must not happen under
// lock_.
void ConnectionScheduler::Unregister(IHttpSink* requester) {
    Deferred d;
    {
        ScopedLock g(lock_);
        auto it = requesters_.find(requester);
        if (it == requesters_.end()) return;
        Requester& r = *it->second;
        for (EndpointEntry& e : r.entries)
            if (e.connection) ReturnConnection(std::exchange(e.connection, nullptr), d);
        if (r.pending) pending_.erase(r.pendingAt);
        d.release.push_back(std::move(r.sink));
        if (r.unresolved) d.registries.push_back(r.unresolved);
        requesters_.erase(it);
    }
    d.Run();
}

void ConnectionScheduler::DispatchItem() {
    Deferred d;
    {
        ScopedLock g(lock_);
        // The work item may run after Shutdown, which leaves nothing to lend.
        if (!shutDown_) Dispatch(d);
    }
    d.Run();
}

// Goes through the list in the order of arrival. Requesters that Fill could not satisfy keep their
// place for the next tick.
void ConnectionScheduler::Dispatch(Deferred& d) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        Requester* r = *it;
        if (Fill(*r, d)) {
            r->pending = false;
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns true when there is nothing more to wait for: enough connections, or no address at all.
// With 10 wanted and 2 addresses it returns false even with both bound, so the requester stays
// pending.
bool ConnectionScheduler::Fill(Requester& r, Deferred& d) {
    int32_t bound = 0;
    for (const EndpointEntry& e : r.entries) bound += e.connection != nullptr;
    if (bound >= r.wanted || r.entries.empty()) return true;
    size_t n = r.entries.size();
    // A random start spreads requesters over the sites: with five addresses and a start of 3 the
    // order is 3, 4, 0, 1, 2.
    size_t start = random_() % n;
    for (size_t k = 0; k < n; ++k) {
        EndpointEntry& entry = r.entries[(start + k) % n];
        if (entry.connection) continue;
        Endpoint& e = EndpointFor(entry.ip, entry.port);
        HttpConnection* c = Acquire(e);
        if (!c) continue;
        e.bindings[c] = &r;
        entry.connection = c;
        d.schedule.emplace_back(c);
        if (++bound >= r.wanted) return true;
    }
    return false;
}

ConnectionScheduler::Endpoint* ConnectionScheduler::FindEndpoint(uint32_t ip, uint16_t port) {
    auto it = endpoints_.find(Key(ip, port));
    return it == endpoints_.end() ? nullptr : it->second.get();
}

ConnectionScheduler::Endpoint& ConnectionScheduler::EndpointFor(uint32_t ip, uint16_t port) {
    auto& slot = endpoints_[Key(ip, port)];
    if (!slot) {
        slot = std::make_unique<Endpoint>();
        slot->ip = ip;
        slot->port = port;
        slot->bindings.reserve(kBindingBuckets);
    }
    return *slot;
}

// An idle connection is used regardless of the back-off. A new one doubles the back-off when it is
// opened, not when it fails: from a start value B, the second attempt waits at least 2B and the
// third 4B, up to kMaxBackoffMs, unless NoteConnected resets it.
HttpConnection* ConnectionScheduler::Acquire(Endpoint& e) {
    if (!e.idle.empty()) {
        HttpConnection* c = e.idle.back();
        e.idle.pop_back();
        return c;
    }
    uint64_t now = GetTickCount64();
    if (e.attempted && now - e.lastAttempt < static_cast<uint64_t>(e.backoff)) return nullptr;
    e.backoff = std::min(2 * e.backoff, kMaxBackoffMs);
    e.lastAttempt = now;
    e.attempted = true;
    ++e.attempts;
    auto* c = new HttpConnection(this, e.ip, e.port);  // the scheduler's reference
    connections_[c] = &e;
    return c;
}

// The caller has already cleared the requester's entry. A connection goes back to idle only if it
// is open, may stay open and has no request outstanding; otherwise a late answer could reach the
// next requester.
void ConnectionScheduler::ReturnConnection(HttpConnection* c, Deferred& d) {
    auto it = connections_.find(c);
    if (it == connections_.end()) return;
    Endpoint& e = *it->second;
    e.bindings.erase(c);
    d.schedule.emplace_back(c);  // tells its former requester OnEnded
    if (c->State() == SOCKET_OPEN && !c->CloseAfterResponse() && c->RequestStateNow() == REQUEST_IDLE)
        e.idle.push_back(c);
    else
        Forget(c, d);
}

// Whoever erases the connection from connections_ takes over the scheduler's reference, so a
// second call finds nothing and the reference is released once.
void ConnectionScheduler::Forget(HttpConnection* c, Deferred& d) {
    auto it = connections_.find(c);
    if (it == connections_.end()) return;
    Endpoint& e = *it->second;
    e.bindings.erase(c);
    e.idle.erase(std::remove(e.idle.begin(), e.idle.end(), c), e.idle.end());
    connections_.erase(it);
    d.close.push_back(RefPtr<HttpConnection>::Adopt(c));
}

// The address stays out until Register or a rescan of unresolved names adds it again. The
// requester becomes pending to get a connection elsewhere.
void ConnectionScheduler::DropEndpoint(IHttpSink* requester, uint32_t ip, uint16_t port) {
    Deferred d;
    {
        ScopedLock g(lock_);
        auto it = requesters_.find(requester);
        if (it == requesters_.end()) return;
        Requester& r = *it->second;
        size_t at;
        if (EndpointEntry* e = r.Find(ip, port, &at)) {
            // Read before the erase, which invalidates e.
            HttpConnection* c = e->connection;
            r.entries.erase(r.entries.begin() + static_cast<std::ptrdiff_t>(at));
            if (c) ReturnConnection(c, d);
        }
        MakePending(r);
    }
    d.Run();
}

void ConnectionScheduler::NoteConnected(HttpConnection* connection) {
    ScopedLock g(lock_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    Endpoint& e = *it->second;
    e.lastResultTime = GetTickCount64();
    e.lastResult = connection->ConnectResult();
    ++e.connectCount;
    // A success ends the doubling, so the next new connection waits just the initial back-off,
    // counted from the last attempt.
    e.backoff = kInitialBackoffMs;
}

// An idle connection is simply forgotten. For a lent one the entry is cleared and its requester
// made pending for a replacement. The back-off is left as it is, so repeated failures keep
// lengthening it.
void ConnectionScheduler::OnConnectionEnded(HttpConnection* connection) {
    Deferred d;
    {
        ScopedLock g(lock_);
        auto it = connections_.find(connection);
        if (it == connections_.end()) return;
        Endpoint& e = *it->second;
        e.lastResultTime = GetTickCount64();
        e.lastResult = connection->ConnectResult();
        auto b = e.bindings.find(connection);
        if (b != e.bindings.end()) {
            Requester& r = *b->second;
            e.bindings.erase(b);
            size_t at;
            if (EndpointEntry* entry = r.Find(e.ip, e.port, &at)) {
                if (entry->connection == connection) entry->connection = nullptr;
            } else {
                r.Add(e.ip, e.port);
            }
            MakePending(r);
            d.schedule.emplace_back(connection);
        }
        Forget(connection, d);
    }
    d.Run();
}

// Returns null for a connection that is not lent. The reference is added under lock_, before
// Unregister could give up the sink, and belongs to the caller.
IHttpSink* ConnectionScheduler::GetRequester(HttpConnection* connection) {
    ScopedLock g(lock_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) return nullptr;
    auto b = it->second->bindings.find(connection);
    if (b == it->second->bindings.end()) return nullptr;
    IHttpSink* sink = b->second->sink.get();
    if (sink) sink->AddRef();
    return sink;
}

// Returns 1 with an open connection, 0 when the endpoint looks down and -1 when nothing can be
// said. An open connection outweighs an earlier failure.
int32_t ConnectionScheduler::GetEndpointState(uint32_t ip, uint16_t port) {
    ScopedLock g(lock_);
    Endpoint* e = FindEndpoint(ip, port);
    if (!e || (!e->attempted && e->connectCount == 0)) return -1;
    for (HttpConnection* c : e->idle)
        if (c->State() == SOCKET_OPEN) return 1;
    for (auto& [c, r] : e->bindings)
        if (c->State() == SOCKET_OPEN) return 1;
    if (e->lastResult == kRefused) return 0;
    if (e->lastResult == kTimedOut &&
        GetTickCount64() - e->lastResultTime < static_cast<uint64_t>(kMaxBackoffMs))
        return 0;
    // The doubling has reached its limit without a success to reset it.
    if (e->backoff >= kMaxBackoffMs) return 0;
    return -1;
}

EndpointInfo ConnectionScheduler::GetEndpointInfo(uint32_t ip, uint16_t port) {
    ScopedLock g(lock_);
    EndpointInfo info;
    if (Endpoint* e = FindEndpoint(ip, port)) {
        info.known = true;
        info.attempts = e->attempts;
        info.connectCount = e->connectCount;
        info.backoffMs = e->backoff;
        info.idle = static_cast<int32_t>(e->idle.size());
        info.bound = static_cast<int32_t>(e->bindings.size());
    }
    return info;
}

void ConnectionScheduler::SetProxy(SocketAddress proxy) {
    SpinLockGuard g(proxyLock_);
    proxy_ = proxy;
}

SocketAddress ConnectionScheduler::Proxy() {
    SpinLockGuard g(proxyLock_);
    return proxy_;
}

void ConnectionScheduler::OnTick() {
    if (!lock_.TryEnter()) return;  // the next tick comes in 500 ms
    Deferred d;
    {
        ScopedLock g(lock_, kAdoptLock);
        if (shutDown_) return;
        // Comes before Dispatch so that addresses just found are used on the same tick.
        RescanUnresolved();
        Dispatch(d);
        uint64_t now = GetTickCount64();
        if (now - lastMaintain_ > kMaintainIntervalMs) {
            lastMaintain_ = now;
            Maintain(d);
        }
    }
    d.Run();
}

void ConnectionScheduler::Maintain(Deferred& d) {
    uint64_t now = GetTickCount64();
    auto now32 = static_cast<uint32_t>(now);
    for (auto it = endpoints_.begin(); it != endpoints_.end();) {
        Endpoint& e = *it->second;
        // Runs backwards because Forget erases from this list, which moves only the elements
        // already visited.
        for (size_t i = e.idle.size(); i-- > 0;) {
            HttpConnection* c = e.idle[i];
            uint32_t idleFor = now32 - c->IdleSince();  // 32-bit stamps: the difference survives a wrap
            // The size is read anew for each connection: if three are idle and two are closed as
            // crowded, the last is measured against kIdleAloneMs.
            bool tooLong = idleFor > (e.idle.size() <= 1 ? kIdleAloneMs : kIdleCrowdedMs);
            if (c->State() != SOCKET_OPEN || tooLong) Forget(c, d);
        }
        // Erasing an endpoint also erases its back-off, so it is kept until kMaxBackoffMs have
        // passed since the last attempt. With no binding and nothing idle, no entry of
        // connections_ points to it any more.
        bool stale = !e.attempted || now - e.lastAttempt >= static_cast<uint64_t>(kMaxBackoffMs);
        if (e.bindings.empty() && e.idle.empty() && stale)
            it = endpoints_.erase(it);
        else
            ++it;
    }
}

// Once shutDown_ is set, Register is refused and queued dispatches do nothing. The maps are
// emptied before the deferred calls run, so a connection that reports its end from there finds no
// record and returns.
void ConnectionScheduler::Shutdown() {
    timer_.Stop();  // outside lock_: a running tick may be waiting for nothing but its try
    Deferred d;
    {
        ScopedLock g(lock_);
        shutDown_ = true;
        for (auto& [sink, r] : requesters_) {
            for (EndpointEntry& e : r->entries)
                if (e.connection) d.schedule.emplace_back(std::exchange(e.connection, nullptr));
            d.release.push_back(std::move(r->sink));
            if (r->unresolved) d.registries.push_back(std::exchange(r->unresolved, nullptr));
        }
        pending_.clear();
        requesters_.clear();
        for (auto& [c, e] : connections_) d.close.push_back(RefPtr<HttpConnection>::Adopt(c));
        connections_.clear();
        endpoints_.clear();
    }
    d.Run();
}

}  // namespace updater
