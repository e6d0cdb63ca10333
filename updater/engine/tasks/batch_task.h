// Downloads many small files over HTTP from the sites of a site list, each
// into memory (MemoryFileItem) and then to its target, over keep-alive
// connections the scheduler lends (at most one per site). Waiting files go
// to connections as they become free; each is fetched with ranged GETs that
// carry its MD5 ("if-match-md5"). A site that fails a file is not used for
// that file for 10 minutes; a file with no usable site left, or tried 20
// times, fails. Finished files go to the sink one by one with their URL and
// a result code.
//
// Where this differs from a plain reading of the task's rules:
// - A 200 answer is taken only for a request from offset 0 and only with a
//   Content-Length; a 200 to a later range (a server ignoring Range) or a
//   200 without a length is an endpoint failure, never written as the range.
// - Content ranges are parsed strictly and must start at the requested offset.
// - Rate-limit debt is 64-bit (RateLimit).
// - A site given by name whose lookup has not answered yet counts as usable,
//   so an item whose other sites failed waits for it (the lookup is bounded
//   by HostLookupCache); once the name fails to resolve the item fails as
//   with no usable site.
// - Whether a request is outstanding is kept per connection record: a
//   request sent from inside the last body piece leaves the connection
//   looking idle.
//
// Threads: entered from the owner (operations), connection events, the timer
// and work items (scheduling pass, report, idle check). lock_ guards items,
// lists and connection records. The sink is called outside lock_. Under
// lock_ the task calls the scheduler (which never calls back under its own
// lock) and sends on connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/hash_name.h"
#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/tasks/connection_scheduler.h"
#include "updater/engine/tasks/entry_registry.h"
#include "updater/engine/tasks/memory_file_item.h"
#include "updater/engine/tasks/rate_limit.h"
#include "updater/engine/tasks/rate_meter.h"
#include "updater/engine/tasks/task_sink.h"

namespace updater {

inline constexpr int32_t kBatchMaxAttempts = 20;
inline constexpr uint32_t kBatchFailureMarkMs = 600000;
inline constexpr int32_t kBatchMaxConnectionFailures = 20;
inline constexpr uint32_t kBatchRequestTimeoutMs = 30000;
inline constexpr int32_t kBatchDefaultConnections = 10;

enum BatchItemState : int32_t {
    BATCH_WAITING = 1,
    BATCH_RETRY = 2,
    BATCH_ACTIVE = 3,
    BATCH_DONE = 4,
    BATCH_FAILED = 5,
};

// What the engine gives a batch task.
class IBatchTaskHost {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual IEntryRegistry* GetSiteRegistry() = 0;  // the engine's list
    virtual RateLimit* GetHttpDownloadLimit() = 0;
    virtual void AddHttpDownloaded(int64_t bytes) = 0;
    virtual uint32_t GetLogFlags() = 0;
    // The task is going away (its destructor, after its own lock is released).
    virtual void RemoveTask(class IBatchTask* /*task*/) {}
    virtual ~IBatchTaskHost() = default;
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

class BatchTask : public RefObject, public IBatchTask, public IHttpSink {
public:
    BatchTask(IBatchTaskHost* host, ConnectionScheduler* scheduler);

    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }

    // IBatchTask
    void Close() override;
    uint32_t GetLogFlags() override { return logFlags_.load(); }
    void SetLogFlags(uint32_t flags) override { logFlags_ = flags; }
    HRESULT SetSiteRegistry(IEntryRegistry* sites) override;
    HRESULT SetSink(ITaskSink* sink) override;
    int32_t GetConnectionCount() override { return connectionCount_.load(); }
    void SetConnectionCount(int32_t n) override { connectionCount_ = n < 1 ? 1 : n; }
    HRESULT AddFileItem(IMemoryFileItem* item) override;
    HRESULT AddItem(const char* url, const char* path, int64_t size, const uint8_t* md5) override;
    HRESULT RemoveItem(const char* url) override;
    HRESULT GetItemState(const char* url, int32_t* state) override;
    HRESULT GetItemBytes(const char* url, int32_t* bytes) override;
    int32_t GetActiveItems(ByteBuffer& out) override;
    RateLimit* GetDownloadLimit() override;
    HRESULT SetDownloadLimit(RateLimit* limit) override;
    int32_t GetDownloadRate() override { return static_cast<int32_t>(downloadMeter_.Rate()); }
    int64_t GetDownloadedTotal() override { return downloadMeter_.Total(); }
    int32_t GetRequestRate() override { return static_cast<int32_t>(requestMeter_.Rate()); }
    int64_t GetRequestTotal() override { return requestMeter_.Total(); }

    // IHttpSink
    HRESULT OnConnected(HttpConnection* connection) override;
    void OnEnded(HttpConnection* connection) override;
    HRESULT OnResponseHead(HttpConnection* connection) override;
    HRESULT OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) override;

protected:
    ~BatchTask() override;

private:
    struct FailureMark {
        uint32_t ip;
        uint16_t port;
        uint64_t tick;
        HRESULT result;
        int32_t status;
    };
    struct Item {
        int32_t state = BATCH_WAITING;
        HRESULT result = S_OK;
        int32_t attempts = 0;
        int64_t startTime = 0, endTime = 0;
        int32_t size = -1;
        int32_t received = 0;
        bool hasMd5 = false;
        uint8_t md5[kMd5Size] = {};
        RefPtr<IMemoryFileItem> item;
        HttpConnection* connection = nullptr;
        std::vector<FailureMark> failures;
        std::string url;
        std::list<Item*>* list = nullptr;
        std::list<Item*>::iterator at;
    };
    struct Connection {
        HttpConnection* connection;
        Item* item;
        int64_t offset;
        int32_t failures;
        bool awaiting;  // a request is outstanding
    };
    struct UrlHash {
        size_t operator()(const std::string& s) const { return HashName(s.c_str()); }
    };

    static void OnTimer(void* context);
    void OnTick();
    void TickBody();  // under lock_
    void SchedulingPass();
    void SchedulingPassLocked();  // under lock_
    void IdleCheck();
    void Report();
    void QueueReport();
    void QueueSchedulingPass();
    void RegisterNow();  // under lock_
    IEntryRegistry* Sites();
    Connection* FindConnection(HttpConnection* c);
    void MoveTo(Item& r, std::list<Item*>& list);
    void Unlink(Item& r);
    bool Marked(Item& r, uint32_t ip, uint16_t port);  // drops old marks on the way
    bool HasUsableSite(Item& r);
    bool TakeWaiting(Connection& cr);
    HRESULT SendNextRequest(Connection& cr);
    HRESULT HeadOfItem(Connection& cr);
    HRESULT WriteBody(Connection& cr, const char* data, int64_t position, int length);
    HRESULT FinishEmpty(Connection& cr);
    HRESULT EndpointFailed(Connection& cr, HRESULT code);
    void NoteFailure(Item& r, uint32_t ip, uint16_t port, HRESULT code, int32_t status);
    void Requeue(Item& r);
    void Finish(Item& r, int32_t state);  // done or failed: to finished, report queued
    void Detach(Connection& cr);
    HRESULT NextOrRelease(Connection& cr);
    void CountReceived(int64_t bytes);

    RefPtr<IBatchTaskHost> host_;
    RefPtr<ConnectionScheduler> scheduler_;
    CriticalSection lock_;
    QueueTimer timer_;
    IEntryRegistry* ownSites_ = nullptr;  // guarded by lock_
    RefPtr<ITaskSink> sink_;              // guarded by lock_
    std::atomic<uint32_t> logFlags_;
    std::atomic<int32_t> connectionCount_{kBatchDefaultConnections};
    RateMeter downloadMeter_;
    RateMeter requestMeter_;
    std::atomic<RateLimit*> limitOverride_{nullptr};
    std::unordered_map<std::string, std::unique_ptr<Item>, UrlHash> items_;
    std::list<Item*> waiting_, active_, finished_;
    std::atomic<bool> schedulingPass_{false};
    std::atomic<bool> reporting_{false};
    std::vector<Connection> connections_;
    uint64_t lastActivity_ = 0;
    uint64_t lastRegistration_ = 0;
    bool reRegister_ = false;
};

}  // namespace updater
