// The download engine as the update daemon sees it: the engine object, its
// batch task, its torrent task and the sink they report to. The engine's own
// headers define the engine, the batch task and the sink; the torrent task's
// interface, its states and option bits are declared here.
//
// Threads: see each engine header; the sinks are called outside the task's
// locks, and a task's Close never waits for a sink call in flight (the
// daemon closes tasks under its own lock, and its sink takes that lock).
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/tasks/entry_registry.h"

#include "updater/engine/tasks/download_engine.h"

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
