/*
 * Runs a real DownloadEngine through its public interface, with a new engine on loopback for each
 * test. Creating a task is what starts the shared parts, so the tests make tasks, call Shutdown
 * and then look at what is left: cleared meters and limits, null getters, and managers that are
 * stopped but still answer the test's own references. Several tests rely on one rule: the limits
 * and the site registry can change only while no task is alive, so they are set before the first
 * task or after the last one has gone. The last test downloads a file from a local nginx.
 */
#include "updater/engine/tasks/download_engine.h"
#include "updater/engine/tasks/engine_iface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/nginx_fixture.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

using testing_support::EventLog;

constexpr uint32_t kLoopback = 0x7F000001;

struct EngineTest : ::testing::Test {
    void SetUp() override {
        WsaLibrary::Start();
        engine = new DownloadEngine(EngineNetwork{kLoopback, kFirstListenPort, kLoopback});
        ASSERT_NE(engine, nullptr);
    }
    // Also runs for tests that never made a task, so Shutdown has to cope with an engine that was
    // never started.
    void TearDown() override {
        engine->Shutdown();
        engine->Release();
    }
    // The caller owns the returned reference and must release it, or the engine stays busy. EXPECT
    // is used because gtest's ASSERT macros work only in functions that return void.
    IBatchTask* NewTask() {
        IBatchTask* task = nullptr;
        EXPECT_EQ(engine->CreateBatchTask(&task), S_OK);
        return task;
    }
    DownloadEngine* engine = nullptr;
};

TEST_F(EngineTest, TheFirstTaskStartsTheSharedPartsAndShutdownClearsMetersAndLimits) {
    EXPECT_FALSE(engine->IsStarted());
    RateLimit limit(1000, 2000);
    // Both limits go in before the first task; once a task is alive the setter refuses, as checked
    // below.
    ASSERT_EQ(engine->SetHttpDownloadLimit(&limit), S_OK);
    ASSERT_EQ(engine->SetUploadLimit(&limit), S_OK);
    IBatchTask* a = NewTask();
    EXPECT_TRUE(engine->IsStarted());
    IBatchTask* b = NewTask();
    EXPECT_EQ(a->GetDownloadLimit(), &limit);  // a task without its own limit uses the engine's
    engine->AddHttpDownloaded(5000);
    EXPECT_EQ(engine->GetHttpDownloadTotal(), 5000);
    // Busy while tasks live.
    EXPECT_EQ(engine->SetHttpDownloadLimit(nullptr), UPD_E_DOWNLOAD_BUSY);
    EXPECT_EQ(engine->SetSiteRegistry(nullptr), UPD_E_DOWNLOAD_BUSY);
    // Both tasks are still alive here, so this covers a Shutdown in the middle of use.
    engine->Shutdown();
    EXPECT_FALSE(engine->IsStarted());
    EXPECT_EQ(engine->GetHttpDownloadTotal(), 0);
    EXPECT_EQ(engine->GetHttpDownloadRate(), 0);
    EXPECT_EQ(engine->GetHttpDownloadLimit(), nullptr);
    EXPECT_EQ(engine->GetUploadLimit(), nullptr);
    // A task that outlives the shutdown keeps working against a stopped scheduler.
    EXPECT_EQ(a->AddItem("/x", "/nonexistent-dir/x", 10, nullptr), S_OK);
    a->Close();
    a->Release();
    // Busy depends on live tasks, not on whether the engine is started: b still exists, so the
    // setter refuses even after Shutdown.
    EXPECT_EQ(engine->SetHttpDownloadLimit(&limit), UPD_E_DOWNLOAD_BUSY);
    b->Release();
    // Work items of the tasks may hold them a moment longer.
    EventLog log;
    // The condition does the setting itself, so the wait ends with the limit in place.
    EXPECT_TRUE(log.WaitUntil([&] { return engine->SetHttpDownloadLimit(&limit) == S_OK; }));
    IBatchTask* c = NewTask();
    EXPECT_TRUE(engine->IsStarted());
    c->Release();
}

TEST_F(EngineTest, TheFirstTaskMakesTheManagersOnceAndShutdownLeavesThemStoppedNotNull) {
    EXPECT_FALSE(engine->GetPeerManager());
    EXPECT_FALSE(engine->GetTrackerManager());
    EXPECT_FALSE(engine->GetSendQueuePool());
    IBatchTask* a = NewTask();
    // These references keep the first set alive past Shutdown, so the test can question the
    // stopped objects and later compare their addresses with those of the new set.
    RefPtr<PeerManager> peers = engine->GetPeerManager();
    RefPtr<TrackerManager> trackers = engine->GetTrackerManager();
    RefPtr<ConnectionScheduler> scheduler = engine->Scheduler();
    ASSERT_TRUE(peers && trackers && scheduler);
    // The engine holds a reference to the pool that SendQueuePool() hands out, not a pool of its
    // own.
    EXPECT_EQ(engine->GetSendQueuePool().get(), SendQueuePool().get());
    IBatchTask* b = NewTask();
    // A second task reuses the running set rather than building another.
    EXPECT_EQ(engine->GetPeerManager().get(), peers.get());
    EXPECT_EQ(engine->GetTrackerManager().get(), trackers.get());
    EXPECT_EQ(engine->Scheduler().get(), scheduler.get());
    EXPECT_EQ(peers->ListeningPort(), 0);  // nothing listens before a swarm registers
    // A connection's queue made while the engine runs frees after Shutdown.
    auto queue = std::make_unique<PeerMessageQueue>();
    ASSERT_TRUE(queue->PushHave(7));
    engine->Shutdown();
    EXPECT_FALSE(engine->GetPeerManager());
    EXPECT_FALSE(engine->GetTrackerManager());
    EXPECT_FALSE(engine->Scheduler());
    EXPECT_FALSE(engine->GetSendQueuePool());
    // What live tasks hold is stopped, and still answers.
    EXPECT_EQ(trackers->RowCount(), 0);
    EXPECT_EQ(trackers->HeldConnections(), 0);
    EXPECT_FALSE(trackers->RegisteredForHttp());
    EXPECT_EQ(peers->SwarmCount(), 0);
    EXPECT_EQ(peers->ListeningPort(), 0);
    queue.reset();
    EXPECT_EQ(a->AddItem("/x", "/nonexistent-dir/x", 10, nullptr), S_OK);
    a->Close();
    b->Close();
    a->Release();
    b->Release();
    // A new task starts a new set.
    IBatchTask* c = NewTask();
    ASSERT_TRUE(engine->GetPeerManager());
    // The old manager is still held by this test, so a new one cannot land on the same address and
    // make this check fail by chance.
    EXPECT_NE(engine->GetTrackerManager().get(), trackers.get());
    c->Close();
    c->Release();
}

TEST_F(EngineTest, AProxyIsTakenOnlyWhole) {
    struct Case {
        const char* text;
        HRESULT result;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:8080", S_OK, 0x7F000001, 8080},
        {"127.0.0.1:65535", E_INVALIDARG, 0x7F000001, 8080},  // the old proxy stays
        {"127.0.0.1:0", E_INVALIDARG, 0x7F000001, 8080},
        {"0.0.0.0:80", E_INVALIDARG, 0x7F000001, 8080},
        {"10.0.0.2:3128", S_OK, 0x0A000002, 3128},
        {"", S_OK, 0, 0},
        {nullptr, S_OK, 0, 0},
    };
    for (const Case& c : cases) {
        // A null text is replaced before printing, since streaming a null char pointer is
        // undefined.
        EXPECT_EQ(engine->SetProxy(c.text), c.result) << (c.text ? c.text : "(null)");
        EXPECT_EQ(engine->Proxy().ip, c.ip) << (c.text ? c.text : "(null)");
        EXPECT_EQ(engine->Proxy().port, c.port) << (c.text ? c.text : "(null)");
    }
}

TEST_F(EngineTest, LogFlagsReachTasksThatStillFollowTheEngine) {
    engine->SetLogFlags(LOGF_FILE | LOGF_HTTP_TASK);
    IBatchTask* follows = NewTask();
    IBatchTask* own = NewTask();
    // Setting a task's own flags ends its following of the engine, so the next engine change
    // reaches only the other task.
    own->SetLogFlags(LOGF_DEBUG_OUTPUT);
    engine->SetLogFlags(LOGF_FILE | LOGF_HTTP_REQUEST);
    EXPECT_EQ(follows->GetLogFlags(), LOGF_FILE | LOGF_HTTP_REQUEST);
    EXPECT_EQ(own->GetLogFlags(), LOGF_DEBUG_OUTPUT);
    follows->Release();
    own->Release();
}

TEST_F(EngineTest, ANewPeerIdKeepsThePrefix) {
    uint8_t before[kPeerIdSize];
    // GetPeerId returns a pointer into the engine's own array, which SetPeerId overwrites. Without
    // this copy the later comparisons would check the array against itself.
    std::memcpy(before, engine->GetPeerId(), kPeerIdSize);
    EXPECT_EQ(std::memcmp(before, "-QX0002-", 8), 0);
    // The first byte after the 8-byte prefix has its top four bits set: 0xF3 would pass, 0x3F
    // would not.
    EXPECT_EQ(before[8] & 0xF0, 0xF0);
    // Null asks for a newly generated id; a non-null pointer, as below, supplies all the bytes to
    // use.
    engine->SetPeerId(nullptr);
    EXPECT_EQ(std::memcmp(engine->GetPeerId(), "-QX0002-", 8), 0);
    EXPECT_NE(std::memcmp(engine->GetPeerId(), before, kPeerIdSize), 0);
    engine->SetPeerId(before);
    EXPECT_EQ(std::memcmp(engine->GetPeerId(), before, kPeerIdSize), 0);
}

TEST_F(EngineTest, ATorrentTaskStartsIdleAndKeepsTheEngineBusyUntilItGoes) {
    engine->SetLogFlags(LOGF_FILE | LOGF_SWARM);
    ITorrentTask* torrent = nullptr;
    ASSERT_EQ(engine->CreateTorrentTask(&torrent), S_OK);
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(torrent->GetState(), TASK_IDLE);
    EXPECT_EQ(torrent->GetOptions(), OPT_HTTP | OPT_BT);
    EXPECT_EQ(torrent->GetLogFlags(), LOGF_FILE | LOGF_SWARM);
    engine->SetLogFlags(LOGF_FILE | LOGF_TRACKER);
    EXPECT_EQ(torrent->GetLogFlags(), LOGF_FILE | LOGF_TRACKER);
    auto sites = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
    EXPECT_EQ(engine->SetSiteRegistry(sites.get()), UPD_E_DOWNLOAD_BUSY);
    torrent->Close();
    torrent->Release();
    // No waiting loop here: this task was never started, so its last Release is expected to free
    // the engine at once.
    EXPECT_EQ(engine->SetSiteRegistry(sites.get()), S_OK);
    EXPECT_EQ(engine->CreateTorrentTask(nullptr), E_INVALIDARG);
}

// Turns each task event into one log line of text and result, so a success for /a.txt reads
// "/a.txt 0". The log is borrowed and must outlive the sink.
class Sink : public RefObject, public ITaskSink {
public:
    explicit Sink(EventLog* log) : log_(log) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void OnTaskEvent(void*, const char* text, HRESULT result) override {
        log_->Add(std::string(text) + " " + std::to_string(result));
    }

private:
    ~Sink() override = default;
    EventLog* log_;
};

TEST_F(EngineTest, ABatchTaskFetchesFromTheEngineSitesAndCountsOnTheEngineMeter) {
    testing_support::NginxFixture nginx;
    std::ofstream(nginx.Root() + "/a.txt") << std::string(5000, 'a');
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    auto sites = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
    sites->Set("127.0.0.1", nginx.Port(), 0, 0);
    // Has to come before NewTask, because a live task makes the engine refuse a new registry.
    ASSERT_EQ(engine->SetSiteRegistry(sites.get()), S_OK);
    EventLog log;
    auto sink = RefPtr<Sink>::Adopt(new Sink(&log));
    TempDirForTest dir;
    IBatchTask* task = NewTask();
    // Attached before AddItem, so that the item's completion cannot be reported before anyone
    // listens.
    task->SetSink(sink.get());
    ASSERT_EQ(task->AddItem("/a.txt", (dir / "a.txt").c_str(), 5000, nullptr), S_OK);
    EXPECT_TRUE(log.WaitFor("/a.txt 0", 1, 10000));
    EXPECT_GE(engine->GetHttpDownloadTotal(), 5000);
    task->Close();
    task->Release();
}

}  // namespace
}  // namespace updater
