// One package download to one target path, in swarm mode (a TorrentSwarm
// fetching verified pieces as the metainfo describes them) or HTTP mode (an
// HttpFileDownload fetching byte ranges from the sites). Before swarm mode
// it may fetch the metainfo "<url>.torrent" with a MetainfoUpdater. A 1 s
// tick watches the worker, falls back from swarm mode to HTTP mode when the
// swarm fails or stalls, and the sink hears once when the task ends. A task
// done in swarm mode keeps seeding until it is stopped.
//
// Where this differs from a plain reading of the task's rules:
// - The stall check reads the payload the swarm stored, not its wire bytes:
//   a handshake or bitfield alone does not count as progress.
// - A metainfo fetch that brings nothing usable within the stall time falls
//   back to HTTP mode when HTTP mode is allowed (else it keeps waiting).
// - A local metainfo file ("<path>.torrent") is used only when it describes
//   exactly one file, as a fetched one.
// - A fetched body that does not load as a usable metainfo leaves the held
//   copy alone.
// - With an MD5 given, the swarm checks the whole file against it before the
//   final rename; a mismatch is a failure of swarm mode, and the metainfo
//   file that led to it is deleted, with the part file and its progress
//   record, so an HTTP fallback downloads the whole file afresh.
// - GetPeers zero-fills its records and writes address and port in network
//   byte order.
// - The engine's shared parts are handed over at creation, so the task
//   never takes the engine's lock under its own.
// - An idle task is never evaluated: a Poke that lands after Stop does not
//   report a failure the stopped run left in the result.
// - The HTTP worker's size is taken on every evaluation, so a completion
//   poked before the first tick reports it too.
//
// Threads: entered from the daemon's threads (the ITorrentTask calls), the
// 1 s timer, work items (Evaluate after Poke, the sink notification) and the
// workers' callbacks. lock_ guards the texts, the metainfo, the workers and
// the sink. What the workers read while holding their own
// locks (state, options, log flags, limits, the site list) are atomics: the
// own site list changes only while idle, and is never freed before the task.
// Lock order: the engine's lock, then lock_, then a worker's lock. Sinks are
// called outside lock_; worker references are dropped after leaving it.
#pragma once

#include <atomic>
#include <cstdint>

#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/swarm/metainfo.h"
#include "updater/engine/swarm/torrent_swarm.h"
#include "updater/engine/tasks/download_engine.h"
#include "updater/engine/tasks/engine_iface.h"
#include "updater/engine/tasks/http_file_download.h"
#include "updater/engine/tasks/metainfo_updater.h"
#include "updater/engine/tasks/task_sink.h"

namespace updater {

inline constexpr DWORD kTaskTickMs = 1000;
inline constexpr int64_t kStallSeconds = 30;
inline constexpr int64_t kLongStallSeconds = 600;
inline constexpr int kPeerRecordSize = 72;

// True when |metainfo| parsed and describes exactly one file.
bool IsUsableMetainfo(const Metainfo& metainfo);

// Writes the 72-byte record of one peer: zero-filled, address and port in
// network byte order.
void WritePeerRecord(const PeerInfo& peer, uint8_t out[kPeerRecordSize]);

class TorrentTask : public RefObject,
                    public ITorrentTask,
                    public IHttpDownloadHost,
                    public ITorrentSwarmHost,
                    public IMetainfoHost {
public:
    // |parts| are the engine's shared parts (the scheduler may not be null).
    TorrentTask(DownloadEngine* engine, const TorrentSwarmParts& parts);

    // ITorrentTask
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void Close() override;
    uint32_t GetLogFlags() override { return logFlags_.load(); }
    void SetLogFlags(uint32_t flags) override;
    HRESULT SetSiteRegistry(IEntryRegistry* sites) override;
    HRESULT SetSink(ITaskSink* sink) override;
    HRESULT Start(const char* url, const char* path, int64_t size, const uint8_t* md5) override;
    HRESULT StartWithMetainfo(const char* url, const char* path, const uint8_t* metainfo,
                              uint32_t length) override;
    void Stop() override;
    void SetTag(int32_t tag) override { tag_ = tag; }
    int32_t GetTag() override { return tag_.load(); }
    int32_t IsIdle() override { return state_.load() == TASK_IDLE ? 1 : 0; }
    int32_t GetState() override { return state_.load(); }
    HRESULT GetResult() override { return result_.load(); }
    int32_t GetOptions() override { return options_.load(); }
    HRESULT SetOptions(int32_t options) override {
        options_ = options;
        return S_OK;
    }
    int32_t GetStartTime() override { return startTime_.load(); }
    int32_t IsComplete() override { return state_.load() == TASK_DONE ? 1 : 0; }
    const char* GetUrl() override;
    const char* GetPath() override;
    int64_t GetTotalSize() override;
    int64_t GetBytesDone() override;
    float GetProgress() override;
    int64_t GetBytesLeft() override;
    RateLimit* GetDownloadLimit() override;
    HRESULT SetDownloadLimit(RateLimit* limit) override;
    int32_t GetDownloadRate() override { return static_cast<int32_t>(downloadMeter_.Rate()); }
    int64_t GetDownloadedTotal() override { return downloadMeter_.Total(); }
    RateLimit* GetUploadLimit() override;
    HRESULT SetUploadLimit(RateLimit* limit) override;
    int32_t GetUploadRate() override { return static_cast<int32_t>(uploadMeter_.Rate()); }
    int64_t GetUploadedTotal() override { return uploadMeter_.Total(); }
    int32_t GetPeers(void* buffer, int32_t count) override;

    // What the workers call (lock-free).
    IEntryRegistry* GetSiteRegistry() override;
    void AddDownloaded(int64_t bytes) override;
    void AddUploaded(int64_t bytes) override;
    void Poke() override;
    // IMetainfoHost
    bool GetHeldMetainfo(int32_t* length, char md5Hex[33]) override;
    HRESULT OnMetainfo(MetainfoUpdater* updater, const uint8_t* body, uint32_t length) override;

    // One tick, as the timer runs it.
    void OnTick();

protected:
    ~TorrentTask() override;

private:
    // Workers and the sink let go under lock_ and released after it.
    struct Dropped {
        RefPtr<MetainfoUpdater> updater;
        RefPtr<TorrentSwarm> swarm;
        RefPtr<HttpFileDownload> http;
    };

    static void OnTimer(void* context);
    // Under lock_.
    HRESULT StartSwarm(Dropped* dropped);
    HRESULT StartHttp(Dropped* dropped);
    HRESULT FetchMetainfo(Dropped* dropped);
    void StopWorkers(Dropped* dropped);
    void Evaluate();
    void EvaluateLocked(Dropped* dropped);
    void SetState(int32_t state);
    void Complete();
    void Fail(HRESULT code);
    HRESULT LoadLocalMetainfo(Metainfo* out);
    int64_t StallSeconds() const;
    void StartTimer();
    // The sink notification, a work item.
    void Notify();

    RefPtr<DownloadEngine> engine_;
    TorrentSwarmParts parts_;
    IEntryRegistry* ownSites_ = nullptr;  // created on first use, freed with the task
    std::atomic<bool> useOwnSites_{false};
    std::atomic<uint32_t> logFlags_;
    std::atomic<int32_t> tag_{0};
    std::atomic<int32_t> state_{TASK_IDLE};
    std::atomic<HRESULT> result_{S_OK};
    std::atomic<int32_t> options_{OPT_HTTP | OPT_BT};
    std::atomic<int32_t> startTime_{0};
    std::atomic<int64_t> expectedSize_{0};
    std::atomic<int64_t> totalSize_{0};
    std::atomic<RateLimit*> downloadLimit_{nullptr};
    std::atomic<RateLimit*> uploadLimit_{nullptr};
    RateMeter downloadMeter_, uploadMeter_;
    QueueTimer timer_;

    CriticalSection lock_;
    // Guarded by lock_.
    RefPtr<ITaskSink> sink_;
    String url_;
    String path_;
    bool hasMd5_ = false;
    uint8_t md5_[kMd5Size] = {};
    Metainfo metainfo_;
    int64_t metainfoSince_ = 0;  // seconds since 1970 when the fetch began
    RefPtr<MetainfoUpdater> updater_;
    RefPtr<TorrentSwarm> swarm_;
    RefPtr<HttpFileDownload> http_;
};

}  // namespace updater
