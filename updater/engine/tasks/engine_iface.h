// The download engine as the update daemon sees it: the engine object, its
// batch task, its torrent task and the sink they report to. The engine's own
// headers define these interfaces where they exist; until then this header
// declares them with the same operations in the same slot order, so the
// daemon and its tests build against either.
//
// Threads: see each engine header; the sinks are called outside the task's
// locks, and a task's Close never waits for a sink call in flight (the
// daemon closes tasks under its own lock, and its sink takes that lock).
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/tasks/entry_registry.h"

#if __has_include("updater/engine/tasks/download_engine.h")
#include "updater/engine/tasks/download_engine.h"
#define GH_HAVE_DOWNLOAD_ENGINE 1
#else
#include <atomic>

namespace updater {

class IMemoryFileItem;

// A token bucket's settings as its owner sets them.
class RateLimit {
public:
    RateLimit() = default;
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;
    void Set(int32_t rate, int32_t capacity) {
        rate_.store(rate);
        capacity_.store(capacity);
    }
    bool IsActive() const { return rate_.load() > 0; }
    int32_t Rate() const { return rate_.load(); }
    int32_t Capacity() const { return capacity_.load(); }

private:
    std::atomic<int32_t> rate_{0};
    std::atomic<int32_t> capacity_{0};
};

class ITaskSink {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void OnTaskEvent(void* task, const char* text, HRESULT result) = 0;
    virtual ~ITaskSink() = default;
};

class IBatchTask {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void Close() = 0;
    virtual uint32_t GetLogFlags() = 0;
    virtual void SetLogFlags(uint32_t flags) = 0;
    virtual HRESULT SetSiteRegistry(IEntryRegistry* sites) = 0;
    virtual HRESULT SetSink(ITaskSink* sink) = 0;
    virtual int32_t GetConnectionCount() = 0;
    virtual void SetConnectionCount(int32_t n) = 0;
    virtual HRESULT AddFileItem(IMemoryFileItem* item) = 0;
    virtual HRESULT AddItem(const char* url, const char* path, int64_t size, const uint8_t* md5) = 0;
    virtual HRESULT RemoveItem(const char* url) = 0;
    virtual HRESULT GetItemState(const char* url, int32_t* state) = 0;
    virtual HRESULT GetItemBytes(const char* url, int32_t* bytes) = 0;
    virtual int32_t GetActiveItems(ByteBuffer& out) = 0;
    virtual RateLimit* GetDownloadLimit() = 0;
    virtual HRESULT SetDownloadLimit(RateLimit* limit) = 0;
    virtual int32_t GetDownloadRate() = 0;
    virtual int64_t GetDownloadedTotal() = 0;
    virtual int32_t GetRequestRate() = 0;
    virtual int64_t GetRequestTotal() = 0;
    virtual ~IBatchTask() = default;
};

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

}  // namespace updater
#endif

#if __has_include("updater/engine/tasks/torrent_task.h")
#include "updater/engine/tasks/torrent_task.h"
#else
namespace updater {

enum TorrentTaskState : int32_t {
    TASK_IDLE = 0,
    TASK_METAINFO = 1,
    TASK_BT = 2,
    TASK_HTTP = 3,
    TASK_FAILED = 4,
    TASK_DONE = 5,
};

inline constexpr int32_t OPT_HTTP = 0x01;
inline constexpr int32_t OPT_BT = 0x02;
inline constexpr int32_t OPT_LONG_STALL = 0x20;
inline constexpr int32_t OPT_LOCAL_METAINFO = 0x40;
inline constexpr int32_t OPT_NO_HTTP_START = 0x80;

class ITorrentTask {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void Close() = 0;
    virtual uint32_t GetLogFlags() = 0;
    virtual void SetLogFlags(uint32_t flags) = 0;
    virtual HRESULT SetSiteRegistry(IEntryRegistry* sites) = 0;
    virtual HRESULT SetSink(ITaskSink* sink) = 0;
    virtual HRESULT Start(const char* url, const char* path, int64_t size, const uint8_t* md5) = 0;
    virtual HRESULT StartWithMetainfo(const char* url, const char* path, const uint8_t* metainfo,
                                      uint32_t length) = 0;
    virtual void Stop() = 0;
    virtual void SetTag(int32_t tag) = 0;
    virtual int32_t GetTag() = 0;
    virtual int32_t IsIdle() = 0;
    virtual int32_t GetState() = 0;
    virtual HRESULT GetResult() = 0;
    virtual int32_t GetOptions() = 0;
    virtual HRESULT SetOptions(int32_t options) = 0;
    virtual int32_t GetStartTime() = 0;
    virtual int32_t IsComplete() = 0;
    virtual const char* GetUrl() = 0;
    virtual const char* GetPath() = 0;
    virtual int64_t GetTotalSize() = 0;
    virtual int64_t GetBytesDone() = 0;
    virtual float GetProgress() = 0;
    virtual int64_t GetBytesLeft() = 0;
    virtual RateLimit* GetDownloadLimit() = 0;
    virtual HRESULT SetDownloadLimit(RateLimit* limit) = 0;
    virtual int32_t GetDownloadRate() = 0;
    virtual int64_t GetDownloadedTotal() = 0;
    virtual RateLimit* GetUploadLimit() = 0;
    virtual HRESULT SetUploadLimit(RateLimit* limit) = 0;
    virtual int32_t GetUploadRate() = 0;
    virtual int64_t GetUploadedTotal() = 0;
    virtual int32_t GetPeers(void* buffer, int32_t count) = 0;
    virtual ~ITorrentTask() = default;
};

}  // namespace updater
#endif
