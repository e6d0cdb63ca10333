// Recording stand-ins for the download engine, its batch task and its torrent
// tasks, for tests of the update daemon: every call the daemon makes is kept
// as a line ("AddItem /ps/a", "Close 7", ...), results can be scripted, and
// the test plays the engine's events back through the sink.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/tasks/engine_iface.h"

namespace testing_support {

// One log is shared by the engine, its batch task and its torrent tasks, so the lines of all three
// stand in the order in which they were added.
class CallLog {
public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    // Matches the whole line. It searches the copy that Lines() returns, so the lock is not held
    // during the search and is never taken twice.
    bool Has(const std::string& line) {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }
    // Matches the start of a line, unlike Has: "Close " counts both "Close 7" and "Close 12" but
    // not "BatchClose". "Close 1" counts "Close 12" too, so a full line is not always an exact
    // match here.
    int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& l : Lines()) n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_);
        lines_.clear();
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

// A torrent task that downloads nothing. The test writes the public fields to choose what the
// daemon reads, and uses |sink| to send events. The log belongs to the engine, so the task must
// not be called after the engine is gone.
class FakeTorrentTask : public updater::RefObject, public updater::ITorrentTask {
public:
    explicit FakeTorrentTask(CallLog* log) : log_(log) {}
    // Destroy, AddRef and Release come from both bases; these three forward to RefObject so that
    // one count serves both.
    void Destroy() override { RefObject::Destroy(); }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void Close() override {
        // Logs the tag as it is now: a task that was closed before SetTag logs "Close 0".
        log_->Add("Close " + std::to_string(tag));
        state = updater::TASK_IDLE;
    }
    uint32_t GetLogFlags() override { return 0; }
    void SetLogFlags(uint32_t) override {}
    HRESULT SetSiteRegistry(updater::IEntryRegistry* sites) override {
        log_->Add(std::string("SetSiteRegistry ") + (sites ? "list" : "null"));
        return updater::S_OK;
    }
    HRESULT SetSink(updater::ITaskSink* s) override {
        // Kept as a plain pointer with no reference taken, so the sink must outlive the events a
        // test sends through it.
        sink = s;
        return updater::S_OK;
    }
    HRESULT Start(const char* url, const char*, int64_t, const uint8_t*) override {
        log_->Add(std::string("Start ") + url);
        // The state changes whatever |startResult| holds; a test that scripts a failing start
        // still sees TASK_BT until Stop or Close.
        state = updater::TASK_BT;
        return startResult;
    }
    HRESULT StartWithMetainfo(const char*, const char*, const uint8_t*, uint32_t) override {
        return updater::E_NOTIMPL;
    }
    void Stop() override { state = updater::TASK_IDLE; }
    void SetTag(int32_t t) override { tag = t; }
    int32_t GetTag() override { return tag; }
    int32_t IsIdle() override { return state == updater::TASK_IDLE; }
    int32_t GetState() override { return state; }
    HRESULT GetResult() override { return 0; }
    int32_t GetOptions() override { return options; }
    HRESULT SetOptions(int32_t o) override {
        options = o;
        log_->Add("SetOptions " + std::to_string(o));
        return updater::S_OK;
    }
    int32_t GetStartTime() override { return 0; }
    // No method here sets TASK_DONE; a test writes |state| itself to make the download complete.
    int32_t IsComplete() override { return state == updater::TASK_DONE; }
    const char* GetUrl() override { return nullptr; }
    const char* GetPath() override { return nullptr; }
    int64_t GetTotalSize() override { return 0; }
    int64_t GetBytesDone() override { return bytesDone; }
    float GetProgress() override { return 0; }
    int64_t GetBytesLeft() override { return 0; }
    updater::RateLimit* GetDownloadLimit() override { return nullptr; }
    HRESULT SetDownloadLimit(updater::RateLimit*) override { return updater::S_OK; }
    // Differs from the upload rate of 22, so a test can tell if the two were swapped.
    int32_t GetDownloadRate() override { return 11; }
    int64_t GetDownloadedTotal() override { return 0; }
    updater::RateLimit* GetUploadLimit() override { return nullptr; }
    HRESULT SetUploadLimit(updater::RateLimit*) override { return updater::S_OK; }
    int32_t GetUploadRate() override { return 22; }
    int64_t GetUploadedTotal() override { return 0; }
    int32_t GetPeers(void*, int32_t) override { return 0; }

    int32_t tag = 0;
    int32_t state = updater::TASK_IDLE;
    int32_t options = 3;
    int64_t bytesDone = 0;
    HRESULT startResult = updater::S_OK;
    updater::ITaskSink* sink = nullptr;

private:
    CallLog* log_;
};

// Keeps the accepted items by url so that tests can check what is queued. The lock covers the
// items and the scripted results as AddItem uses them, since the daemon and the test may be on
// different threads.
class FakeBatchTask : public updater::RefObject, public updater::IBatchTask {
public:
    explicit FakeBatchTask(CallLog* log) : log_(log) {}
    void Destroy() override { RefObject::Destroy(); }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void Close() override { log_->Add("BatchClose"); }
    uint32_t GetLogFlags() override { return 0; }
    void SetLogFlags(uint32_t) override {}
    HRESULT SetSiteRegistry(updater::IEntryRegistry*) override {
        log_->Add("BatchSetSiteRegistry");
        return updater::S_OK;
    }
    HRESULT SetSink(updater::ITaskSink* s) override {
        sink = s;
        return updater::S_OK;
    }
    int32_t GetConnectionCount() override { return 10; }
    void SetConnectionCount(int32_t) override {}
    HRESULT AddFileItem(updater::IMemoryFileItem*) override { return updater::E_NOTIMPL; }
    HRESULT AddItem(const char* url, const char* path, int64_t size, const uint8_t* md5) override {
        // Logged before the scripted result is looked at, so refused calls are in the log as well.
        log_->Add(std::string("AddItem ") + url);
        std::lock_guard<std::mutex> g(m_);
        // Each call uses up one scripted result. With {S_OK, E_FAIL} the first call stores its
        // item, the second returns E_FAIL and stores nothing, and the third succeeds because the
        // list is empty. Fill the list before the daemon can call AddItem.
        if (!failNext.empty()) {
            const HRESULT hr = failNext.front();
            failNext.erase(failNext.begin());
            if (hr < 0) return hr;
        }
        // Adding the same url again replaces the earlier item. Of the checksum only its presence
        // is kept, not its bytes.
        items[url] = {path, size, md5 != nullptr};
        return updater::S_OK;
    }
    HRESULT RemoveItem(const char* url) override {
        log_->Add(std::string("RemoveItem ") + url);
        std::lock_guard<std::mutex> g(m_);
        // erase returns the number of items removed, so removing the same url twice gives
        // UPD_E_TASK_NOT_FOUND the second time.
        return items.erase(url) ? updater::S_OK : updater::UPD_E_TASK_NOT_FOUND;
    }
    // Reports every item as not found, even one that HasItem knows, and sets the output to zero so
    // the caller never reads an unset value.
    HRESULT GetItemState(const char*, int32_t* state) override {
        *state = 0;
        return updater::UPD_E_TASK_NOT_FOUND;
    }
    HRESULT GetItemBytes(const char*, int32_t* bytes) override {
        *bytes = 0;
        return updater::UPD_E_TASK_NOT_FOUND;
    }
    int32_t GetActiveItems(updater::ByteBuffer&) override { return 0; }
    updater::RateLimit* GetDownloadLimit() override { return nullptr; }
    HRESULT SetDownloadLimit(updater::RateLimit*) override { return updater::S_OK; }
    int32_t GetDownloadRate() override { return 0; }
    int64_t GetDownloadedTotal() override { return 0; }
    int32_t GetRequestRate() override { return 0; }
    int64_t GetRequestTotal() override { return 0; }

    struct Item {
        std::string path;
        int64_t size = 0;
        bool md5 = false;
    };
    bool HasItem(const std::string& url) {
        std::lock_guard<std::mutex> g(m_);
        return items.count(url) != 0;
    }
    Item ItemOf(const std::string& url) {
        std::lock_guard<std::mutex> g(m_);
        return items[url];
    }
    // Results for the next AddItem calls, in order.
    std::vector<HRESULT> failNext;
    updater::ITaskSink* sink = nullptr;

private:
    std::mutex m_;
    std::map<std::string, Item> items;
    CallLog* log_;
};

// Hands out its one batch task and a new torrent task per request, and keeps a reference to each
// of them. Tests can therefore inspect a task after the daemon has released it.
class FakeDownloadEngine : public updater::RefObject, public updater::IDownloadEngine {
public:
    FakeDownloadEngine() : batch(new FakeBatchTask(&log)) {}
    // Gives up only the engine's own references. Tasks point into |log|, which ends with the
    // engine, so other holders must be done with them by now.
    ~FakeDownloadEngine() override {
        for (FakeTorrentTask* t : tasks) t->Release();
        batch->Release();
    }
    void Destroy() override { RefObject::Destroy(); }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void Shutdown() override { log.Add("Shutdown"); }
    HRESULT SetSiteRegistry(updater::IEntryRegistry*) override {
        log.Add("EngineSetSiteRegistry");
        return updater::S_OK;
    }
    const uint8_t* GetPeerId() override { return nullptr; }
    void SetPeerId(const uint8_t*) override {}
    uint32_t GetLogFlags() override { return 0; }
    void SetLogFlags(uint32_t) override {}
    HRESULT SetProxy(const char* text) override {
        // A null text is logged as an empty one, so both give the line "SetProxy " with its
        // trailing space.
        log.Add(std::string("SetProxy ") + (text ? text : ""));
        return updater::S_OK;
    }
    HRESULT CreateTorrentTask(updater::ITorrentTask** task) override {
        // The reference that comes with the new object goes to the caller.
        auto* t = new FakeTorrentTask(&log);
        t->AddRef();  // the engine's own, to inspect later
        // Kept in order of creation: tasks[0] is the first torrent task the daemon asked for.
        tasks.push_back(t);
        *task = t;
        return updater::S_OK;
    }
    HRESULT CreateBatchTask(updater::IBatchTask** task) override {
        // Every call returns the same batch task, with one more reference that the caller has to
        // release.
        batch->AddRef();
        *task = batch;
        return updater::S_OK;
    }
    updater::RateLimit* GetHttpDownloadLimit() override { return httpLimit; }
    // Stores the bare pointer and takes no reference, as the two other limit setters do. The
    // getter returns the same pointer, so a test can compare it with the limit it expects.
    HRESULT SetHttpDownloadLimit(updater::RateLimit* l) override {
        httpLimit = l;
        return updater::S_OK;
    }
    int32_t GetHttpDownloadRate() override { return 0; }
    int64_t GetHttpDownloadTotal() override { return 0; }
    updater::RateLimit* GetBtDownloadLimit() override { return btLimit; }
    HRESULT SetBtDownloadLimit(updater::RateLimit* l) override {
        btLimit = l;
        return updater::S_OK;
    }
    int32_t GetBtDownloadRate() override { return 0; }
    int64_t GetBtDownloadTotal() override { return 0; }
    updater::RateLimit* GetUploadLimit() override { return uploadLimit; }
    HRESULT SetUploadLimit(updater::RateLimit* l) override {
        uploadLimit = l;
        return updater::S_OK;
    }
    int32_t GetUploadRate() override { return 0; }
    int64_t GetUploadTotal() override { return 0; }

    // Declared before |batch|, so it already exists when the constructor passes its address on.
    CallLog log;
    FakeBatchTask* batch;
    std::vector<FakeTorrentTask*> tasks;
    updater::RateLimit* httpLimit = nullptr;
    updater::RateLimit* btLimit = nullptr;
    updater::RateLimit* uploadLimit = nullptr;

    // The engine the next factory call hands out (tests set it).
    static FakeDownloadEngine*& Next() {
        // One variable for the whole program, even though many test files include this header. It
        // is returned by reference so that a test can assign to it: Next() = engine.
        static FakeDownloadEngine* next = nullptr;
        return next;
    }
    // Adds a reference for the caller; the test keeps its own and must release it separately.
    // Returns null when no engine is set. The engine stays in Next(), so a second call hands out
    // the same one.
    static updater::IDownloadEngine* Factory() {
        FakeDownloadEngine* e = Next();
        if (e) e->AddRef();
        return e;
    }
};

}  // namespace testing_support
