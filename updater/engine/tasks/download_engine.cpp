#include "updater/engine/tasks/download_engine.h"

#include <cstring>
#include <new>
#include <random>

#include "updater/engine/runtime/parse_endpoint.h"
#include "updater/engine/swarm/peer_wire.h"

namespace updater {

IDownloadEngine* CreateDownloadEngine() {
    return new (std::nothrow) DownloadEngine();
}

DownloadEngine::DownloadEngine() : siteRegistry_(CreateEntryRegistry()) {
    GeneratePeerId(peerId_);
}

DownloadEngine::~DownloadEngine() {
    if (siteRegistry_) siteRegistry_->Release();
}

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
    scheduler_ = std::move(scheduler);
    return S_OK;
}

bool DownloadEngine::IsStarted() {
    ScopedLock g(lock_);
    return scheduler_.get() != nullptr;
}

HRESULT DownloadEngine::CreateTorrentTask(ITorrentTask** task) {
    if (task) *task = nullptr;
    return E_NOTIMPL;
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
    {
        ScopedLock g(lock_);
        scheduler = std::move(scheduler_);
        httpMeter_.Reset();
        btMeter_.Reset();
        uploadMeter_.Reset();
        httpLimit_ = btLimit_ = uploadLimit_ = nullptr;
    }
    // Outside lock_: the scheduler's shutdown lets requesters go, and a last
    // release may run a task's destructor, which calls RemoveTask.
    if (scheduler) scheduler->Shutdown();
}

HRESULT DownloadEngine::SetSiteRegistry(IEntryRegistry* sites) {
    ScopedLock g(lock_);
    if (tasks_.Count() > 0) return UPD_E_DOWNLOAD_BUSY;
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
    for (int i = tasks_.Count() - 1; i >= 0; --i)
        if (tasks_[i]->GetLogFlags() == old) tasks_[i]->SetLogFlags(flags);
    logFlags_ = flags;
}

HRESULT DownloadEngine::SetProxy(const char* text) {
    SocketAddress proxy{};
    if (text && *text) {
        proxy = ParseEndpoint(text);  // may wait for the resolver: before lock_
        if (proxy.ip == 0 || proxy.ip == 0xFFFFFFFFu || proxy.port == 0 || proxy.port == 65535)
            return E_INVALIDARG;
    }
    ScopedLock g(lock_);
    proxy_ = proxy;
    if (scheduler_) scheduler_->SetProxy(proxy);
    return S_OK;
}

SocketAddress DownloadEngine::Proxy() {
    ScopedLock g(lock_);
    return proxy_;
}

HRESULT DownloadEngine::SetLimit(std::atomic<RateLimit*>& slot, RateLimit* limit) {
    ScopedLock g(lock_);
    if (tasks_.Count() > 0) return UPD_E_DOWNLOAD_BUSY;
    slot = limit;
    return S_OK;
}

}  // namespace updater
