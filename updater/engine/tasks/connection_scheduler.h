// Owns the engine's keep-alive HTTP connections and lends them to requesters
// (the HTTP-mode worker, the batch task, the trackers, seeds and metainfo
// updater). A requester registers with its site list and a wanted count; the
// scheduler binds up to that many connections to it, at most one per
// endpoint, from a random starting endpoint, reusing an endpoint's idle
// connections before opening new ones and backing off from endpoints that do
// not connect (1 s doubling to 64 s). A returned connection idles on its
// endpoint and is closed after 30 s alone, 10 s with company.
//
// Where this differs from a plain reading of the scheduler's rules:
// - Sites given by name that were unresolved at Register (the lookup runs on
//   the pool) are looked at again on every 500 ms tick, so a named site gets
//   its connection within a tick of the answer instead of at the requester's
//   next registration.
// - Times are 64-bit ticks; "never tried" is a flag, not a tick of 0.
// - The tables are standard hash maps reserved at their fixed sizes.
//
// Threads: every entry point may come from any thread; lock_ guards every
// table and record. Under lock_ the scheduler calls no requester and no
// connection: closes, ScheduleNext calls and reference drops are collected
// and made after lock_ is left. The timer only tries lock_. proxy_ has its
// own leaf lock (connections read it from their connect).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/tasks/entry_registry.h"

namespace updater {

inline constexpr DWORD kSchedulerTickMs = 500;
inline constexpr int32_t kInitialBackoffMs = 1000;
inline constexpr int32_t kMaxBackoffMs = 64000;
inline constexpr uint32_t kIdleAloneMs = 30000;
inline constexpr uint32_t kIdleCrowdedMs = 10000;
inline constexpr uint64_t kMaintainIntervalMs = 2000;

// What a test or a status page may read about one endpoint.
struct EndpointInfo {
    bool known = false;
    int32_t attempts = 0;  // connections created
    int32_t connectCount = 0;
    int32_t backoffMs = 0;
    int32_t idle = 0;
    int32_t bound = 0;
};

class ConnectionScheduler : public IConnectionScheduler {
public:
    ConnectionScheduler();

    HRESULT Start();
    // (Re)asks for |wanted| connections (at least 1) to the sites of |sites|.
    HRESULT Register(IHttpSink* requester, IEntryRegistry* sites, int32_t wanted);
    void Unregister(IHttpSink* requester);
    // 1 usable and connected, 0 do not use now (refused, or timed out within
    // 64 s, or backed off to the limit), -1 unknown or usable.
    int32_t GetEndpointState(uint32_t ip, uint16_t port);
    EndpointInfo GetEndpointInfo(uint32_t ip, uint16_t port);
    void SetProxy(SocketAddress proxy);
    // Stops the timer, lets every requester go and closes every connection.
    // Register fails afterwards.
    void Shutdown();

    // IConnectionScheduler
    IHttpSink* GetRequester(HttpConnection* connection) override;
    void NoteConnected(HttpConnection* connection) override;
    void OnConnectionEnded(HttpConnection* connection) override;
    void DropEndpoint(IHttpSink* requester, uint32_t ip, uint16_t port) override;
    SocketAddress Proxy() override;

protected:
    ~ConnectionScheduler() override;

private:
    struct Requester;
    struct Endpoint;
    struct EndpointEntry {
        uint32_t ip;
        uint16_t port;
        HttpConnection* connection;  // bound, or null
    };
    // Calls out collected under lock_ and made after it.
    struct Deferred {
        std::vector<RefPtr<HttpConnection>> schedule;
        std::vector<RefPtr<HttpConnection>> close;  // the scheduler's reference moves here
        std::vector<RefPtr<IHttpSink>> release;
        std::vector<IEntryRegistry*> registries;
        void Run();
    };

    static void OnTimer(void* context);
    void OnTick();
    void DispatchItem();
    void Dispatch(Deferred& d);            // under lock_
    bool Fill(Requester& r, Deferred& d);  // under lock_
    HttpConnection* Acquire(Endpoint& e);  // under lock_
    void Maintain(Deferred& d);            // under lock_
    // Adds the resolved sites of |sites| that are new; true when any is
    // still unresolved.
    bool AddSites(Requester& r, IEntryRegistry* sites);
    void RescanUnresolved();                                // under lock_
    void MakePending(Requester& r);                         // under lock_
    void ReturnConnection(HttpConnection* c, Deferred& d);  // under lock_
    void Forget(HttpConnection* c, Deferred& d);            // under lock_: out of service, closed
    Endpoint& EndpointFor(uint32_t ip, uint16_t port);      // under lock_
    Endpoint* FindEndpoint(uint32_t ip, uint16_t port);     // under lock_
    static uint64_t Key(uint32_t ip, uint16_t port) { return uint64_t{ip} << 16 | port; }

    CriticalSection lock_;
    QueueTimer timer_;
    bool shutDown_ = false;
    uint64_t lastMaintain_ = 0;
    std::list<Requester*> pending_;
    std::unordered_map<IHttpSink*, std::unique_ptr<Requester>> requesters_;
    std::unordered_map<uint64_t, std::unique_ptr<Endpoint>> endpoints_;
    std::unordered_map<HttpConnection*, Endpoint*> connections_;
    std::minstd_rand random_;
    SpinLock proxyLock_;
    SocketAddress proxy_{};  // guarded by proxyLock_
};

}  // namespace updater
