// The engine's one announcer. Every download in swarm mode has a row; each
// row is announced to the engine's tracker sites (the site registry's
// entries, not the metainfo's announce URL) over UDP, or over HTTP
// connections lent by the connection scheduler once UDP has shown itself
// unusable, and every reply becomes candidate peers for the download.
//
// Where this differs from a plain reading of the announcer's rules:
//   - A row's key is a random non-zero 32-bit value, unique among the rows,
//     kept from the row's first announce to RemoveSwarm.
//   - A reply with peers sets the next announce at the tracker's interval
//     (never below its "min interval"), clamped to 60..3,600 s, 600 s when
//     absent; an announce without a useful reply is repeated after 10 s,
//     then 20, 40 ... up to 300 s.
//   - Events: "started" first, none on regular announces, "completed" once
//     when a download that was missing bytes has none left, "stopped" (best
//     effort, over UDP) when the row is removed.
//   - Registry sites offered as peers are converted to network byte order.
//   - No call out (downloads, sockets, connections, the scheduler) is made
//     under lock_: work is collected under it and done after leaving it.
//
// Threads: every entry point may come from any pool thread; lock_ guards the
// rows, the UDP state, the held connections and the registration. The
// downloads' own locks are never taken while lock_ is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/swarm/announce_target.h"
#include "updater/engine/swarm/udp_tracker.h"

namespace updater {

class IEntryRegistry;
class ConnectionScheduler;
class PeerManager;

inline constexpr uint64_t kTrackerTickMs = 1000;
inline constexpr uint64_t kUdpSilenceMs = 1500;
inline constexpr uint64_t kRetryFirstMs = 10000;
inline constexpr uint64_t kRetryMaxMs = 300000;
inline constexpr int32_t kIntervalMinS = 60;
inline constexpr int32_t kIntervalMaxS = 3600;
inline constexpr int32_t kIntervalDefaultS = 600;
// Registry sites are added as peers to replies with fewer peers than this.
inline constexpr int kEnoughPeers = 100;
inline constexpr int32_t kTrackerConnections = 3;
inline constexpr int kUdpSitesPerAnnounce = 3;
inline constexpr uint64_t kHttpIdleReturnMs = 10000;
inline constexpr uint64_t kHttpRegisterAgainMs = 60000;

struct TrackerManagerConfig {
    IEntryRegistry* sites = nullptr;           // referenced
    ConnectionScheduler* scheduler = nullptr;  // referenced; null: no HTTP announces
    uint32_t localIp = 0;                      // host order; 0: the trackers take the sender's address
    uint16_t listenPort = 0;                   // announced while |peers| is not listening
    PeerManager* peers = nullptr;              // referenced; null: |listenPort| always
    uint32_t logFlags = 0;                     // the engine's; SetLogFlags follows it
};

class TrackerManager : public IHttpSink, public IUdpTrackerSink {
public:
    explicit TrackerManager(const TrackerManagerConfig& config);

    void Destroy() override { delete this; }
    LONG AddRef() override { return refs_.fetch_add(1) + 1; }
    LONG Release() override {
        LONG n = refs_.fetch_sub(1) - 1;
        if (n == 0) Destroy();
        return n;
    }

    HRESULT StartTimer();
    void SetLogFlags(uint32_t flags) { logFlags_ = flags; }
    // Adds the download's row (a new one takes a reference) and announces it
    // at once unless an announce of it is already waiting.
    void RequestAnnounce(IAnnounceTarget* download);
    void RemoveSwarm(IAnnounceTarget* download);
    // The 1 s tick: the UDP fallback, due announces, giving connections back.
    void OnTick();
    void Shutdown();

    // IHttpSink
    HRESULT OnConnected(HttpConnection* connection) override;
    void OnEnded(HttpConnection* connection) override;
    HRESULT OnResponseHead(HttpConnection* connection) override;
    HRESULT OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) override;
    // IUdpTrackerSink
    void OnUdpAnnounceReply(uint32_t rowKey, const SocketAddress& from,
                            const UdpTrackerReply& reply) override;

    // What tests and status pages read.
    bool UsesUdp();
    int RowCount();
    int HeldConnections();
    bool RegisteredForHttp();
    // The row's key (0 when the download has no row).
    uint32_t KeyOf(IAnnounceTarget* download);
    // Fake-clock ms until the row's next announce (-1: none or waiting).
    int64_t NextAnnounceIn(IAnnounceTarget* download);

    ~TrackerManager() override;

private:
    struct Row {
        IAnnounceTarget* download;  // counted
        uint32_t key;
        bool pending;          // an announce waits for a useful reply
        uint64_t announcedMs;  // the last announce
        uint64_t nextMs;       // the next regular announce (when not pending)
        int failures;          // announces in a row without a useful reply
        bool startedSent;
        bool sawMissing;  // the download was missing bytes at some announce
        bool completedSent;
        uint32_t logFlags;
    };
    struct Job {  // one announce to make after lock_ is left
        RefPtr<IAnnounceTarget> download;
        uint32_t key;
    };
    struct HttpUse {
        HttpConnection* connection;
        uint32_t key;  // the row whose announce is on it (0: none)
    };
    Row* FindLocked(IAnnounceTarget* download);
    Row* FindKeyLocked(uint32_t key);
    void StartAnnounceLocked(Row& row, uint64_t now, std::vector<Job>* jobs);
    uint64_t RetryDelay(int failures) const;
    // Outside lock_.
    void Announce(const Job& job);
    void AnnounceUdp(const Job& job, const AnnounceData& data, AnnounceEvent event);
    void AnnounceHttp(const Job& job, const AnnounceData& data, AnnounceEvent event);
    AnnounceEvent EventFor(uint32_t key, const AnnounceData& data);
    void RegisterHttp();
    void HandleReply(uint32_t key, const TrackerPeer* peers, int count, int32_t interval, int32_t minInterval,
                     int32_t leechers, int32_t seeders, bool overUdp);
    void SendPendingOn(HttpConnection* connection);
    static void TimerCallback(void* context);
    // The port the peer manager is bound to, else the configured one.
    uint16_t ListenPort();

    std::atomic<int32_t> refs_{1};
    RefPtr<ConnectionScheduler> scheduler_;
    IEntryRegistry* sites_;  // counted
    const uint32_t localIp_;
    const uint16_t listenPort_;
    RefPtr<PeerManager> peers_;
    std::atomic<uint32_t> logFlags_;
    QueueTimer timer_;

    CriticalSection lock_;
    std::vector<Row> rows_;      // guarded by lock_
    RefPtr<UdpTracker> udp_;     // guarded by lock_
    uint64_t udpWaitSince_ = 0;  // guarded by lock_; 0: nothing unanswered
    bool useUdp_ = true;         // guarded by lock_
    uint64_t registeredMs_ = 0;  // guarded by lock_; 0: not registered
    bool registered_ = false;    // guarded by lock_
    uint64_t idleSince_ = 0;     // guarded by lock_
    std::vector<HttpUse> http_;  // guarded by lock_; not counted (the scheduler owns them)
};

}  // namespace updater
