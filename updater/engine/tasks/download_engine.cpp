/*
 * Hands out download tasks and owns the services they share: the connection scheduler, the send
 * queue pool, the peer manager and the tracker manager. These are built when the first task is
 * created and taken down by Shutdown, after which creating a task builds a new set. Settings such
 * as the proxy, peer id and log flags live in the engine itself and carry over to the next set.
 * lock_ guards the service pointers, the task lists and the settings.
 */
#include "updater/engine/tasks/download_engine.h"

#include <cstring>
#include <new>
#include <random>

#include "updater/engine/runtime/parse_endpoint.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/tasks/torrent_task.h"

namespace updater {

IDownloadEngine* CreateDownloadEngine() {
    return new (std::nothrow) DownloadEngine();
}

DownloadEngine::DownloadEngine(const EngineNetwork& network)
    : siteRegistry_(CreateEntryRegistry()), network_(network) {
    if (network_.localIp == 0) network_.localIp = GetFirstLocalAddress();
    GeneratePeerId(peerId_);
}

DownloadEngine::~DownloadEngine() {
    // The registry is held as a plain pointer with the reference it was created with, which is
    // given back here.
    if (siteRegistry_) siteRegistry_->Release();
}

// Callers hold lock_. scheduler_ stands for the whole set: the four members are assigned only
// after every step has succeeded, so either all are set or none is, and a failed start can be
// tried again.
HRESULT DownloadEngine::EnsureStarted() {
    if (scheduler_) return S_OK;
    auto scheduler = RefPtr<ConnectionScheduler>::Adopt(new (std::nothrow) ConnectionScheduler());
    if (!scheduler) return E_OUTOFMEMORY;
    HRESULT hr = scheduler->Start();
    if (Failed(hr)) {
        scheduler->Shutdown();
        return hr;
    }
    scheduler->SetProxy(proxy_);
    auto pool = SendQueuePool();
    auto peers = RefPtr<PeerManager>::Adopt(new (std::nothrow)
                                                PeerManager(network_.listenIp, network_.firstListenPort));
    TrackerManagerConfig config;
    config.sites = siteRegistry_;
    config.scheduler = scheduler.get();
    config.localIp = network_.localIp;
    config.listenPort = network_.firstListenPort;
    config.peers = peers.get();
    config.logFlags = logFlags_.load();
    auto trackers = RefPtr<TrackerManager>::Adopt(new (std::nothrow) TrackerManager(config));
    // One check covers the three allocations, and the timer starts only when all of them exist.
    hr = !pool || !peers || !trackers ? E_OUTOFMEMORY : trackers->StartTimer();
    if (Failed(hr)) {
        // The tracker manager was given the scheduler, so it is shut down first here too.
        if (trackers) trackers->Shutdown();
        scheduler->Shutdown();
        return hr;
    }
    scheduler_ = std::move(scheduler);
    sendQueuePool_ = std::move(pool);
    peerManager_ = std::move(peers);
    trackerManager_ = std::move(trackers);
    return S_OK;
}

// This and the three getters below copy the reference under lock_, so the object outlives a
// Shutdown on another thread. They return null while the engine is not started.
RefPtr<ConnectionScheduler> DownloadEngine::Scheduler() {
    ScopedLock g(lock_);
    return scheduler_;
}

RefPtr<PeerManager> DownloadEngine::GetPeerManager() {
    ScopedLock g(lock_);
    return peerManager_;
}

RefPtr<TrackerManager> DownloadEngine::GetTrackerManager() {
    ScopedLock g(lock_);
    return trackerManager_;
}

RefPtr<SizePool> DownloadEngine::GetSendQueuePool() {
    ScopedLock g(lock_);
    return sendQueuePool_;
}

bool DownloadEngine::IsStarted() {
    ScopedLock g(lock_);
    return scheduler_.get() != nullptr;
}

HRESULT DownloadEngine::CreateTorrentTask(ITorrentTask** task) {
    if (!task) return E_INVALIDARG;
    *task = nullptr;
    ScopedLock g(lock_);
    HRESULT hr = EnsureStarted();
    if (Failed(hr)) return hr;
    // The peer id and proxy are copied as they are now; SetPeerId and SetProxy do not touch
    // existing tasks.
    TorrentSwarmParts parts;
    parts.peerManager = peerManager_;
    parts.trackerManager = trackerManager_;
    parts.scheduler = scheduler_;
    std::memcpy(parts.peerId, peerId_, kPeerIdSize);
    parts.proxy = proxy_;
    parts.localIp = network_.localIp;
    auto* created = new (std::nothrow) TorrentTask(this, parts);
    if (!created) return E_OUTOFMEMORY;
    // The list is sorted by interface pointer, the type RemoveTorrentTask searches with. It takes
    // no reference, so a task has to be removed before it is gone.
    ITorrentTask* key = created;
    int at;
    if (!torrentTasks_.FindSorted(key, &at)) *torrentTasks_.InsertAt(at) = key;
    *task = created;
    return S_OK;
}

void DownloadEngine::RemoveTorrentTask(ITorrentTask* task) {
    ScopedLock g(lock_);
    (void)torrentTasks_.RemoveSorted(task);
}

HRESULT DownloadEngine::CreateBatchTask(IBatchTask** task) {
    if (!task) return E_INVALIDARG;
    *task = nullptr;
    ScopedLock g(lock_);
    HRESULT hr = EnsureStarted();
    if (Failed(hr)) return hr;
    auto* created = new (std::nothrow) BatchTask(this, scheduler_.get());
    if (!created) return E_OUTOFMEMORY;
    IBatchTask* key = created;
    int at;
    if (!tasks_.FindSorted(key, &at)) *tasks_.InsertAt(at) = key;
    *task = created;
    return S_OK;
}

void DownloadEngine::RemoveTask(IBatchTask* task) {
    ScopedLock g(lock_);
    (void)tasks_.RemoveSorted(task);
}

void DownloadEngine::Shutdown() {
    RefPtr<ConnectionScheduler> scheduler;
    RefPtr<SizePool> pool;
    RefPtr<PeerManager> peers;
    RefPtr<TrackerManager> trackers;
    {
        ScopedLock g(lock_);
        // Moving the pointers out under lock_ makes the engine count as not started at once, and a
        // second Shutdown finds no services to stop. The limits are cleared as well and have to be
        // set again for later tasks.
        scheduler = std::move(scheduler_);
        pool = std::move(sendQueuePool_);
        peers = std::move(peerManager_);
        trackers = std::move(trackerManager_);
        httpMeter_.Reset();
        btMeter_.Reset();
        uploadMeter_.Reset();
        httpLimit_ = btLimit_ = uploadLimit_ = nullptr;
    }
    // Outside lock_: the shutdowns let requesters and downloads go, and a
    // last release may run a task's destructor, which calls RemoveTask. The
    // tracker manager first (it gives its connections back to the
    // scheduler), the scheduler last; the pool goes when its last queue does.
    if (trackers) trackers->Shutdown();
    if (peers) peers->StopAll();
    if (scheduler) scheduler->Shutdown();
    pool.Reset();
}

HRESULT DownloadEngine::SetSiteRegistry(IEntryRegistry* sites) {
    ScopedLock g(lock_);
    // Sites change only while no task exists. The contents are copied into the engine's own
    // registry because the tracker manager was given that object and would not see a replacement;
    // null empties it.
    if (TaskCount() > 0) return UPD_E_DOWNLOAD_BUSY;
    if (sites)
        siteRegistry_->CopyFrom(sites);
    else
        siteRegistry_->Clear();
    return S_OK;
}

void DownloadEngine::SetPeerId(const uint8_t* id) {
    ScopedLock g(lock_);
    if (id)
        std::memcpy(peerId_, id, kPeerIdSize);
    else
        GeneratePeerId(peerId_);
}

void DownloadEngine::SetLogFlags(uint32_t flags) {
    ScopedLock g(lock_);
    uint32_t old = logFlags_.load();
    // Only tasks still on the engine's old flags follow the change. With the engine at 1, a task
    // at 1 and another at 5, setting 3 moves the first to 3 and leaves the second at 5.
    for (int i = tasks_.Count() - 1; i >= 0; --i)
        if (tasks_[i]->GetLogFlags() == old) tasks_[i]->SetLogFlags(flags);
    for (int i = torrentTasks_.Count() - 1; i >= 0; --i)
        if (torrentTasks_[i]->GetLogFlags() == old) torrentTasks_[i]->SetLogFlags(flags);
    logFlags_ = flags;
    if (trackerManager_) trackerManager_->SetLogFlags(flags);
}

HRESULT DownloadEngine::SetProxy(const char* text) {
    // Null or empty text leaves this zeroed, which clears the proxy. Text that is refused returns
    // before proxy_ is touched, so the earlier proxy stays.
    SocketAddress proxy{};
    if (text && *text) {
        proxy = ParseEndpoint(text);  // may wait for the resolver: before lock_
        if (proxy.ip == 0 || proxy.ip == 0xFFFFFFFFu || proxy.port == 0 || proxy.port == 65535)
            return E_INVALIDARG;
    }
    ScopedLock g(lock_);
    proxy_ = proxy;
    // A running scheduler gets the new proxy at once; otherwise EnsureStarted passes it on.
    if (scheduler_) scheduler_->SetProxy(proxy);
    return S_OK;
}

SocketAddress DownloadEngine::Proxy() {
    ScopedLock g(lock_);
    return proxy_;
}

// The slot is atomic, so it can be read without lock_. The pointer is stored without taking
// ownership, so the limit must stay valid until it is replaced or Shutdown clears it.
HRESULT DownloadEngine::SetLimit(std::atomic<RateLimit*>& slot, RateLimit* limit) {
    ScopedLock g(lock_);
    if (TaskCount() > 0) return UPD_E_DOWNLOAD_BUSY;
    slot = limit;
    return S_OK;
}

}  // namespace updater
