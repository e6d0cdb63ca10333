// The one top-level object of the download engine: the default site list,
// the connection scheduler every HTTP user shares, the engine peer id, the
// HTTP proxy, three traffic meters and three rate-limit slots, and the set of
// live tasks. The shared parts start with the first task and stop with
// Shutdown.
//
// Where this differs from a plain reading of the engine's rules:
// - SetProxy resolves the host before taking the lock (a name lookup blocks).
// - Tasks hold a reference on the scheduler they were created with, so a
//   task that outlives Shutdown finds a stopped scheduler (its registrations
//   are refused), never a null one.
// - Meters count in 64 bits on the 64-bit tick (RateMeter).
// - The peer id's 12 bytes after "-QX0002-" come from the system's random
//   source.
// - The first task also makes the "BT-SendQueue" pool reference, the peer
//   manager and the tracker manager; Shutdown stops the tracker manager,
//   then the peer manager, then the scheduler, and lets the pool go. Each is
//   reference-counted, so a task that outlives Shutdown meets stopped
//   managers, never null ones.
// - The local address given to trackers and the listening address are the
//   caller's choice (EngineNetwork); tests keep both on loopback.
// - A torrent task gets the shared parts when it is created, so it never
//   asks the engine for them under its own lock. The tracker manager is told
//   the port the peer manager is bound to, not the first one it tries, and
//   follows the engine's log flags.
//
// Threads: any thread. lock_ guards the task set, the registry, the
// scheduler pointer, the proxy copy and the limit setters; the limit
// pointers and log flags are atomics read without it, and the meters have
// their own. lock_ may be held while a task's lock is taken, never the other
// way round (a task's destructor calls RemoveTask after its own lock).
#pragma once

#include <atomic>
#include <cstdint>

#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/pod_array.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/swarm/peer_manager.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/swarm/tracker_manager.h"
#include "updater/engine/tasks/batch_task.h"
#include "updater/engine/tasks/connection_scheduler.h"
#include "updater/engine/tasks/entry_registry.h"
#include "updater/engine/tasks/rate_limit.h"
#include "updater/engine/tasks/rate_meter.h"

namespace updater {

class ITorrentTask;

class IDownloadEngine {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void Shutdown() = 0;
    virtual HRESULT SetSiteRegistry(IEntryRegistry* sites) = 0;
    virtual const uint8_t* GetPeerId() = 0;
    virtual void SetPeerId(const uint8_t* id) = 0;
    virtual uint32_t GetLogFlags() = 0;
    virtual void SetLogFlags(uint32_t flags) = 0;
    virtual HRESULT SetProxy(const char* text) = 0;
    virtual HRESULT CreateTorrentTask(ITorrentTask** task) = 0;
    virtual HRESULT CreateBatchTask(IBatchTask** task) = 0;
    virtual RateLimit* GetHttpDownloadLimit() = 0;
    virtual HRESULT SetHttpDownloadLimit(RateLimit* limit) = 0;
    virtual int32_t GetHttpDownloadRate() = 0;
    virtual int64_t GetHttpDownloadTotal() = 0;
    virtual RateLimit* GetBtDownloadLimit() = 0;
    virtual HRESULT SetBtDownloadLimit(RateLimit* limit) = 0;
    virtual int32_t GetBtDownloadRate() = 0;
    virtual int64_t GetBtDownloadTotal() = 0;
    virtual RateLimit* GetUploadLimit() = 0;
    virtual HRESULT SetUploadLimit(RateLimit* limit) = 0;
    virtual int32_t GetUploadRate() = 0;
    virtual int64_t GetUploadTotal() = 0;
    virtual ~IDownloadEngine() = default;
};

// Where the engine listens for peers and what it tells trackers. Host byte
// order; a listenIp of 0 listens on every address.
struct EngineNetwork {
    uint32_t listenIp = 0;
    uint16_t firstListenPort = kFirstListenPort;
    uint32_t localIp = 0;  // 0: the first adapter's address
};

class DownloadEngine : public RefObject, public IDownloadEngine, public IBatchTaskHost {
public:
    DownloadEngine() : DownloadEngine(EngineNetwork{}) {}
    explicit DownloadEngine(const EngineNetwork& network);

    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }

    void Shutdown() override;
    HRESULT SetSiteRegistry(IEntryRegistry* sites) override;
    const uint8_t* GetPeerId() override { return peerId_; }
    void SetPeerId(const uint8_t* id) override;
    uint32_t GetLogFlags() override { return logFlags_.load(); }
    void SetLogFlags(uint32_t flags) override;
    HRESULT SetProxy(const char* text) override;
    HRESULT CreateTorrentTask(ITorrentTask** task) override;
    HRESULT CreateBatchTask(IBatchTask** task) override;
    RateLimit* GetHttpDownloadLimit() override { return httpLimit_.load(); }
    HRESULT SetHttpDownloadLimit(RateLimit* limit) override { return SetLimit(httpLimit_, limit); }
    int32_t GetHttpDownloadRate() override { return static_cast<int32_t>(httpMeter_.Rate()); }
    int64_t GetHttpDownloadTotal() override { return httpMeter_.Total(); }
    RateLimit* GetBtDownloadLimit() override { return btLimit_.load(); }
    HRESULT SetBtDownloadLimit(RateLimit* limit) override { return SetLimit(btLimit_, limit); }
    int32_t GetBtDownloadRate() override { return static_cast<int32_t>(btMeter_.Rate()); }
    int64_t GetBtDownloadTotal() override { return btMeter_.Total(); }
    RateLimit* GetUploadLimit() override { return uploadLimit_.load(); }
    HRESULT SetUploadLimit(RateLimit* limit) override { return SetLimit(uploadLimit_, limit); }
    int32_t GetUploadRate() override { return static_cast<int32_t>(uploadMeter_.Rate()); }
    int64_t GetUploadTotal() override { return uploadMeter_.Total(); }

    // What the engine's tasks use.
    IEntryRegistry* GetSiteRegistry() override { return siteRegistry_; }
    void AddHttpDownloaded(int64_t bytes) override { httpMeter_.Add(bytes); }
    void RemoveTask(IBatchTask* task) override;
    void RemoveTorrentTask(ITorrentTask* task);
    RateMeter& BtDownloadMeter() { return btMeter_; }
    RateMeter& UploadMeter() { return uploadMeter_; }
    SocketAddress Proxy();
    bool IsStarted();
    // The shared parts of the running engine, each with a reference for the
    // caller (null before the first task and after Shutdown).
    RefPtr<ConnectionScheduler> Scheduler();
    RefPtr<PeerManager> GetPeerManager();
    RefPtr<TrackerManager> GetTrackerManager();
    RefPtr<SizePool> GetSendQueuePool();

protected:
    ~DownloadEngine() override;

private:
    HRESULT EnsureStarted();  // under lock_
    HRESULT SetLimit(std::atomic<RateLimit*>& slot, RateLimit* limit);
    int TaskCount() const { return tasks_.Count() + torrentTasks_.Count(); }  // under lock_

    CriticalSection lock_;
    IEntryRegistry* siteRegistry_;
    EngineNetwork network_;
    // Guarded by lock_; set while started.
    RefPtr<ConnectionScheduler> scheduler_;
    RefPtr<SizePool> sendQueuePool_;
    RefPtr<PeerManager> peerManager_;
    RefPtr<TrackerManager> trackerManager_;
    std::atomic<uint32_t> logFlags_{0};
    PodArray<IBatchTask*> tasks_;           // guarded by lock_, sorted; no references held
    PodArray<ITorrentTask*> torrentTasks_;  // likewise
    uint8_t peerId_[kPeerIdSize] = {};
    SocketAddress proxy_{};  // guarded by lock_
    RateMeter httpMeter_, btMeter_, uploadMeter_;
    std::atomic<RateLimit*> httpLimit_{nullptr}, btLimit_{nullptr}, uploadLimit_{nullptr};
};

// A new engine with one reference, or null.
IDownloadEngine* CreateDownloadEngine();

}  // namespace updater
