/*
 * Exercises BatchTask over loopback sockets, with nginx for ordinary sites and scripted servers
 * where the exact bytes matter. The fixture owns a scheduler, a host that lends the site list and
 * an optional rate limit, and a sink. Results arrive asynchronously: the sink stores the code
 * under the item's URL, then adds an "event" to the log, and a test waits for a number of events
 * before it reads codes or files. Tests on the clock fixture also move fake time and hold back
 * name lookups, so that the ten-minute mark passes quickly.
 */
#include "updater/engine/tasks/batch_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/thread/pool.h"
#include "testing/event_log.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

using testing_support::EventLog;
using testing_support::NginxFixture;

// Stands in for the engine. It owns one registry reference, given back in the destructor, while
// limit is a borrowed pointer: a test that sets it has to clear it before the RateLimit goes away.
class Host : public RefObject, public IBatchTaskHost {
public:
    Host() : sites_(CreateEntryRegistry()) {}
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    IEntryRegistry* GetSiteRegistry() override { return sites_; }
    RateLimit* GetHttpDownloadLimit() override { return limit; }
    void AddHttpDownloaded(int64_t bytes) override { downloaded += bytes; }
    uint32_t GetLogFlags() override { return 0; }
    IEntryRegistry* Sites() { return sites_; }
    RateLimit* limit = nullptr;
    std::atomic<int64_t> downloaded{0};

private:
    ~Host() override { sites_->Release(); }
    IEntryRegistry* sites_;
};

// Keeps the last code per URL, so a second report for a URL replaces the first; tests that reuse a
// URL tell the reports apart by the number of events.
class Sink : public RefObject, public ITaskSink {
public:
    explicit Sink(EventLog* log) : log_(log) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void OnTaskEvent(void*, const char* text, HRESULT result) override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            results_[text] = result;
        }
        // Added after the code is stored, so a test woken by the count finds the code in place.
        // Being outside mutex_, it does not make the woken thread wait for the lock in ResultOf.
        log_->Add("event");
    }
    HRESULT ResultOf(const std::string& url) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = results_.find(url);
        // 1 is neither S_OK nor a failure code, so a URL that was not reported cannot pass for a
        // result the tests expect.
        return it == results_.end() ? 1 : it->second;
    }

private:
    ~Sink() override = default;
    EventLog* log_;
    std::mutex mutex_;
    std::map<std::string, HRESULT> results_;
};

// Text(3, 1) is "bip": 0 + 1, 7 + 1 and 14 + 1 modulo 26 give 1, 8 and 15. Seeds that differ by 26
// give the same letters, so the first test varies the length too and keeps its files distinct.
std::string Text(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return s;
}
// A file that cannot be opened reads as an empty string, so tests that expect an empty file check
// file_size instead.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// The temporary stream closes at the end of the statement, so the bytes are written out before a
// server is asked for them.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::vector<uint8_t> Md5Of(const std::string& s) {
    std::vector<uint8_t> d(kMd5Size);
    Md5Digest(s.data(), s.size(), d.data());
    return d;
}

struct BatchTest : ::testing::Test {
    void SetUp() override {
        WsaLibrary::Start();
        // The scheduler and the host must exist before NewTask, which hands both to the task.
        scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler->Start(), S_OK);
        host = RefPtr<Host>::Adopt(new Host());
        sink = RefPtr<Sink>::Adopt(new Sink(&log));
        NewTask();
    }
    void TearDown() override {
        task->Close();
        task.Reset();
        scheduler->Shutdown();
        // Work still on its way out may hold the scheduler for a moment. Waiting until the
        // fixture's reference is the last one keeps it from running on into the next test.
        EXPECT_TRUE(log.WaitUntil([&] { return scheduler->RefCount() == 1; }, 10000));
    }
    // Replaces the task but keeps the scheduler, host, sink and log, so event counts run on and a
    // loop over cases has to count from where the last one stopped. A task closed by a test is
    // closed again here or in TearDown, so Close has to bear a second call.
    void NewTask() {
        if (task) task->Close();
        task = RefPtr<BatchTask>::Adopt(new BatchTask(host.get(), scheduler.get()));
        task->SetSink(sink.get());
    }

    EventLog log;
    TempDirForTest dir;
    RefPtr<ConnectionScheduler> scheduler;
    RefPtr<Host> host;
    RefPtr<Sink> sink;
    RefPtr<BatchTask> task;
};

TEST_F(BatchTest, ManySmallFilesComeFromTwoSitesAllCorrect) {
    NginxFixture a, b;
    for (int i = 0; i < 200; ++i) {
        std::string name = "/f" + std::to_string(i) + ".txt";
        WriteFile(a.Root() + name, Text(1000 + i * 20, i));
        WriteFile(b.Root() + name, Text(1000 + i * 20, i));
    }
    if (!a.Start() || !b.Start()) GTEST_SKIP() << a.Error() << b.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    host->Sites()->Set("localhost", b.Port(), 0, 0);
    for (int i = 0; i < 200; ++i) {
        std::string name = "/f" + std::to_string(i) + ".txt";
        std::string content = Text(1000 + i * 20, i);
        auto md5 = Md5Of(content);
        // The index runs through the mixes of known facts: item 0 has a size and no MD5, item 1 an
        // MD5 and no size, item 2 both, item 3 neither.
        ASSERT_EQ(task->AddItem(name.c_str(), (dir / ("out" + name)).c_str(), i % 2 ? -1 : content.size(),
                                i % 3 ? md5.data() : nullptr),
                  S_OK);
    }
    // Failed items raise events as well, so the count alone proves nothing and the codes are
    // checked one by one.
    ASSERT_TRUE(log.WaitFor("event", 200, 30000));
    for (int i = 0; i < 200; ++i) {
        std::string name = "/f" + std::to_string(i) + ".txt";
        EXPECT_EQ(sink->ResultOf(name), S_OK) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the name and not kilobytes of
        // text.
        EXPECT_TRUE(ReadFile(dir / ("out" + name)) == Text(1000 + i * 20, i)) << name;
    }
    // The files add up to 598,000 bytes: 200 times 1000, plus 20 times 19,900.
    EXPECT_GT(task->GetDownloadedTotal(), 200 * 1000);
}

TEST_F(BatchTest, SiteAnswersEndWithTheirOwnCodes) {
    NginxFixture a;
    WriteFile(a.Root() + "/ok.txt", "fine");
    WriteFile(a.Root() + "/empty.txt", "");
    auto md5 = Md5Of("fine");
    char hex[33];
    DigestToHex(md5.data(), kMd5Size, hex);
    // nginx exposes the request header If-Match-MD5 as $http_if_match_md5. The guard accepts the
    // digest of "fine", while the item carries that of "other", which is what the file really
    // holds: the failure can come from the 412 alone and not from a check of the content.
    a.AddServerConfig(std::string("    location /guarded/ { if ($http_if_match_md5 != \"") + hex +
                      "\") { return 412; } }\n");
    std::filesystem::create_directories(a.Root() + "/guarded");
    WriteFile(a.Root() + "/guarded/g.txt", "other");
    if (!a.Start()) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    auto other = Md5Of("other");
    ASSERT_EQ(task->AddItem("/missing.txt", (dir / "m").c_str(), -1, nullptr), S_OK);
    ASSERT_EQ(task->AddItem("/guarded/g.txt", (dir / "g").c_str(), -1, other.data()), S_OK);
    ASSERT_EQ(task->AddItem("/empty.txt", (dir / "e").c_str(), -1, nullptr), S_OK);
    ASSERT_EQ(task->AddItem("/ok.txt", (dir / "ok").c_str(), 4, md5.data()), S_OK);
    ASSERT_TRUE(log.WaitFor("event", 4, 20000));
    EXPECT_EQ(sink->ResultOf("/missing.txt"), UPD_E_HTTP_NOT_FOUND);
    EXPECT_EQ(sink->ResultOf("/guarded/g.txt"), UPD_E_HTTP_PRECONDITION);
    EXPECT_EQ(sink->ResultOf("/empty.txt"), S_OK);
    EXPECT_EQ(sink->ResultOf("/ok.txt"), S_OK);
    // A failed item must leave no target file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "m"));
    EXPECT_FALSE(std::filesystem::exists(dir / "g"));
    EXPECT_EQ(std::filesystem::file_size(dir / "e"), 0u);
    // The same file again: done before, and no request.
    ASSERT_EQ(task->AddItem("/ok.txt", (dir / "ok").c_str(), 4, md5.data()), S_OK);
    ASSERT_TRUE(log.WaitFor("event", 5, 10000));
    EXPECT_EQ(sink->ResultOf("/ok.txt"), UPD_E_DONE_BEFORE);
}

TEST_F(BatchTest, AFileMissingOnOneSiteComesFromTheOther) {
    NginxFixture a, b;
    // Site a has no such file and answers 404. Which site is asked first is left open; either way
    // the item has to end with the bytes of b.
    WriteFile(b.Root() + "/only-b.txt", "from b");
    if (!a.Start() || !b.Start()) GTEST_SKIP() << a.Error() << b.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    // The other site by name (the list is keyed by name): the item waits for its lookup.
    host->Sites()->Set("localhost", b.Port(), 0, 0);
    ASSERT_EQ(task->AddItem("/only-b.txt", (dir / "b").c_str(), -1, nullptr), S_OK);
    ASSERT_TRUE(log.WaitFor("event", 1, 20000));
    EXPECT_EQ(sink->ResultOf("/only-b.txt"), S_OK);
    EXPECT_EQ(ReadFile(dir / "b"), "from b");
}

TEST_F(BatchTest, HostileAnswersEndTheItemWithAClearCodeAndWriteNothing) {
    const std::string body(40000, 'q');
    // Builds a 206 head for the bytes first to last inclusive: 0 to 16383 gives a length of 16384.
    // Header lines in extra bring their own line ends, and the final one closes the head.
    auto partial = [](int64_t first, int64_t last, int64_t total, const std::string& extra) {
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
               std::to_string(last) + "/" + std::to_string(total) +
               "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n" + extra + "\r\n";
    };
    // In the first case the 16 KiB requests make the second one start at 16384, where a 200
    // carrying the body from byte 0 would be written at the wrong place. The third case announces
    // 50000 bytes for an item added with 40000. The digest in the last has 31 digits instead of
    // 32.
    struct Case {
        const char* name;
        bool limited;  // requests of 16 KiB
        std::vector<testing_support::ScriptStep> script;
        HRESULT result;
    } cases[] = {
        {"200 to a later range",
         true,
         {testing_support::ReadRequest(),
          testing_support::SendBytes(partial(0, 16383, 40000, "") + body.substr(0, 16384)),
          testing_support::ReadRequest(),
          testing_support::SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" + body)},
         UPD_E_HTTP_UNEXPECTED},
        {"chunked 200",
         false,
         {testing_support::ReadRequest(),
          testing_support::SendBytes(
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nqqqqq\r\n0\r\n\r\n")},
         UPD_E_HTTP_UNEXPECTED},
        {"wrong total",
         false,
         {testing_support::ReadRequest(), testing_support::SendBytes(partial(0, 39999, 50000, "") + body)},
         UPD_E_SIZE_MISMATCH},
        {"short digest",
         false,
         {testing_support::ReadRequest(),
          testing_support::SendBytes(
              partial(0, 39999, 40000, "Content-MD5: 0123456789012345678901234567890\r\n") + body)},
         UPD_E_MD5_INVALID},
    };
    for (Case& c : cases) {
        testing_support::HttpScriptServer server;
        ASSERT_TRUE(server.Ok());
        server.AddConnection(c.script);
        // The rates are too high to slow the test; what counts is that a limit is present, which
        // makes the task ask in pieces.
        RateLimit limit(100000000, 100000000);
        host->limit = c.limited ? &limit : nullptr;
        // Setting the same name again replaces the port of the previous case's server.
        host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
        NewTask();
        // The URL is the same in each case, so reading the code before one more event has come
        // would return the previous case's result.
        int events = log.Count("event");
        std::string path = dir / "hostile.bin";
        ASSERT_EQ(task->AddItem("/h.bin", path.c_str(), 40000, nullptr), S_OK);
        ASSERT_TRUE(log.WaitFor("event", events + 1, 10000)) << c.name;
        // With a single site on the list, its first failure leaves no usable site, and the code of
        // that failure becomes the item's.
        EXPECT_EQ(sink->ResultOf("/h.bin"), c.result) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        // The limit is a local of this pass, so the host has to let go of it before the pass ends.
        host->limit = nullptr;
    }
}

TEST_F(BatchTest, AnEmptyFileAnsweredWith416Completes) {
    testing_support::HttpScriptServer server;
    server.AddConnection(
        {testing_support::ReadRequest(),
         testing_support::SendBytes("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes "
                                    "*/0\r\nContent-Length: 0\r\n\r\n")});
    host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
    ASSERT_EQ(task->AddItem("/e.bin", (dir / "e.bin").c_str(), -1, nullptr), S_OK);
    ASSERT_TRUE(log.WaitFor("event", 1, 10000));
    EXPECT_EQ(sink->ResultOf("/e.bin"), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir / "e.bin"), 0u);
}

TEST_F(BatchTest, ActiveItemsAndRemovalAreSeenByTheOwner) {
    testing_support::HttpScriptServer server;
    // Of the 100 announced bytes 30 arrive, then the connection is held, which keeps the item
    // active during the checks below.
    server.AddConnection(
        {testing_support::ReadRequest(),
         testing_support::SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(30, 'x')),
         testing_support::Hold()});
    host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
    ASSERT_EQ(task->AddItem("/slow.bin", (dir / "slow").c_str(), -1, nullptr), S_OK);
    int32_t bytes = 0;
    ASSERT_TRUE(
        log.WaitUntil([&] { return task->GetItemBytes("/slow.bin", &bytes) == S_OK && bytes == 30; }));
    int32_t state = 0;
    EXPECT_EQ(task->GetItemState("/slow.bin", &state), S_OK);
    EXPECT_EQ(state, BATCH_ACTIVE);
    // The URL alone identifies an item; another target path does not make it a new one.
    EXPECT_EQ(task->AddItem("/slow.bin", (dir / "again").c_str(), -1, nullptr), UPD_E_TASK_EXISTS);
    // The limit cannot be changed while the item is there. The same call succeeds after
    // RemoveItem.
    EXPECT_EQ(task->SetDownloadLimit(nullptr), UPD_E_WRONG_STATE);
    ByteBuffer list;
    ASSERT_EQ(task->GetActiveItems(list), 1);
    // One record: the size at offset 0, the received count at 4, then the URL with its closing
    // zero, 8 + 10 = 18 bytes. Both counts fit in one byte, so looking at the first, lowest byte
    // of each is enough.
    ASSERT_EQ(list.Size(), 8u + sizeof("/slow.bin"));
    EXPECT_EQ(list.Begin()[0], 100);
    EXPECT_EQ(list.Begin()[4], 30);
    EXPECT_STREQ(reinterpret_cast<const char*>(list.Begin() + 8), "/slow.bin");
    EXPECT_EQ(task->RemoveItem("/slow.bin"), S_OK);
    // Removal forgets the item at once, although the server has not finished its response.
    EXPECT_EQ(task->RemoveItem("/slow.bin"), UPD_E_TASK_NOT_FOUND);
    EXPECT_EQ(task->GetItemState("/slow.bin", &state), UPD_E_TASK_NOT_FOUND);
    EXPECT_EQ(task->SetDownloadLimit(nullptr), S_OK);
    server.Release();
}

// ---------------------------------------------------------------------------
// Time-outs of items, on the fake clock. Names are looked up by a resolver
// the test holds: "localhost" stays unanswered until the test opens it.

class HeldResolver {
public:
    // Replaces the resolver behind the shared lookup cache, so two of these must not overlap. The
    // callback keeps a bare pointer to this object, which therefore has to outlive the lookups.
    explicit HeldResolver(std::map<std::string, uint32_t> answers) : answers_(std::move(answers)) {
        HostLookupCache::Get().SetResolverForTest([this](const std::string& name) { return Resolve(name); });
    }
    // Opening first lets blocked lookups return; otherwise the wait for queued work could last
    // until Resolve gives up. The callback is taken out while this object still exists.
    ~HeldResolver() {
        Open();
        platform::WaitForQueuedWork();
        HostLookupCache::Get().SetResolverForTest(nullptr);
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_);
        held_ = false;
        cv_.notify_all();
    }

private:
    uint32_t Resolve(const std::string& name) {
        std::unique_lock<std::mutex> lk(m_);
        // Waits in real time, which the fake clock does not move, and goes on after 30 s even if
        // nobody calls Open. The condition is checked under m_, so an Open that came earlier is
        // not missed.
        cv_.wait_for(lk, std::chrono::seconds(30), [&] { return !held_; });
        auto it = answers_.find(name);
        // The scheduler's AddSites treats 0xFFFFFFFF as a name without an address.
        return it == answers_.end() ? 0xFFFFFFFFu : it->second;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, uint32_t> answers_;
    bool held_ = true;
};

std::string Reply404() {
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}
std::string Reply200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct BatchClockTest : BatchTest {
    // Moves the fake time in 1 s steps, giving the timers a moment after each.
    void Advance(uint64_t ms) {
        // Rounds up to whole seconds: 2500 takes three steps.
        for (uint64_t done = 0; done < ms; done += 1000) {
            clock->Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Waits for the |n|th sink event while the fake time moves on.
    bool WaitForEvents(int n, int timeoutMs = 20000) {
        // A round waits up to 20 ms of real time and adds 500 ms of fake time, so the default of
        // 20000 allows 1000 rounds, or 500 s on the fake clock.
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (log.WaitFor("event", n, 20)) return true;
            clock->Advance(500);
        }
        // An event caused by the last step still counts.
        return log.WaitFor("event", n, 0);
    }
    int32_t StateOf(const char* url) {
        // 0 is none of the BatchItemState values, which run from 1 to 5.
        int32_t state = 0;
        (void)task->GetItemState(url, &state);
        return state;
    }

    platform::ScopedFakeClock clock;  // installed before the scheduler starts
};

// The other site is a name still being looked up when the first site fails
// the item: the item waits for the answer instead of ending at once.
TEST_F(BatchClockTest, AnItemWaitsForANamedSiteUntilItsLookupAnswers) {
    struct Case {
        const char* name;
        bool resolves;
        HRESULT result;
    } cases[] = {{"the name resolves", true, S_OK},
                 {"the name does not resolve", false, UPD_E_HTTP_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewTask();
        int events = log.Count("event");
        testing_support::HttpScriptServer a, b;
        a.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Reply404())});
        b.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Reply200("from b"))});
        std::map<std::string, uint32_t> answers;
        if (c.resolves) answers["localhost"] = 0x7F000001u;
        // Set before the name enters the site list, so that its lookup ends up here. With no
        // answers stored, opening it makes the lookup fail.
        HeldResolver resolver(answers);
        // Drops the entries of the previous case, whose servers are gone.
        host->Sites()->Clear();
        host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
        host->Sites()->Set("localhost", b.Port(), 0, 0);
        std::string path = dir / (std::string("named") + (c.resolves ? "1" : "0"));
        ASSERT_EQ(task->AddItem("/n.txt", path.c_str(), -1, nullptr), S_OK);
        ASSERT_TRUE(a.WaitForRequests(1));
        ASSERT_TRUE(log.WaitUntil([&] { return StateOf("/n.txt") == BATCH_RETRY; }, 5000));
        Advance(5000);  // scheduling passes while the lookup runs
        // If an unanswered name did not count as a usable site, the item would have ended by now
        // with the 404.
        EXPECT_EQ(StateOf("/n.txt"), BATCH_RETRY);
        EXPECT_EQ(log.Count("event"), events);
        resolver.Open();
        // Fake time has to go on after the answer, since the scheduler looks at unresolved names
        // again at growing intervals and is not told when a lookup ends.
        ASSERT_TRUE(WaitForEvents(events + 1));
        // When the name fails, the item reports the 404 of site a, not a code for the lookup.
        EXPECT_EQ(sink->ResultOf("/n.txt"), c.result);
        EXPECT_EQ(std::filesystem::exists(path), c.resolves);
        if (c.resolves) {
            EXPECT_EQ(ReadFile(path), "from b");
        }
        EXPECT_EQ(b.Requests().size(), c.resolves ? 1u : 0u);
        // The servers and the resolver go away with this pass, so the task is closed while they
        // still exist.
        task->Close();
    }
}

// A site that failed an item is not asked for it again for ten minutes; the
// item meanwhile waits for a named site whose lookup does not answer.
TEST_F(BatchClockTest, ASiteThatFailedAnItemIsAskedForItAgainOnlyAfterTenMinutes) {
    testing_support::HttpScriptServer a;
    a.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Reply404()),
                     testing_support::ReadRequest(), testing_support::SendBytes(Reply200("again"))});
    // The first connection may be dropped during the ten minutes, so the second request can come
    // over it or over a new one; the spare scripts give the same answer.
    for (int i = 0; i < 40; ++i)
        a.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Reply200("again"))});
    HeldResolver resolver({});
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    // Flipping the lowest bit gives some other port, 50000 becoming 50001. It must not be 0, or
    // the scheduler would skip the site.
    host->Sites()->Set("localhost", a.Port() ^ 1, 0, 0);
    std::string path = dir / "later.txt";
    ASSERT_EQ(task->AddItem("/later.txt", path.c_str(), -1, nullptr), S_OK);
    ASSERT_TRUE(a.WaitForRequests(1));
    ASSERT_TRUE(log.WaitUntil([&] { return StateOf("/later.txt") == BATCH_RETRY; }, 5000));
    // Stops two seconds short of 600,000 ms. The 598 steps have to finish within the 30 s of real
    // time that Resolve waits, or the name would count as failed and end the item early.
    Advance(kBatchFailureMarkMs - 2000);
    EXPECT_EQ(a.Requests().size(), 1u);
    EXPECT_EQ(StateOf("/later.txt"), BATCH_RETRY);
    EXPECT_EQ(log.Count("event"), 0);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(sink->ResultOf("/later.txt"), S_OK);
    EXPECT_EQ(ReadFile(path), "again");
    EXPECT_EQ(a.Requests().size(), 2u);
}

// Every site fails the item: after its 20th attempt it fails, though one
// site was never asked.
TEST_F(BatchClockTest, TheTwentiethFailedAttemptEndsTheItemEvenWithSitesLeft) {
    std::vector<std::unique_ptr<testing_support::HttpScriptServer>> sites;
    // One site per loopback address: the site list is keyed by name.
    for (uint32_t i = 1; i <= kBatchMaxAttempts + 1; ++i) {
        sites.push_back(std::make_unique<testing_support::HttpScriptServer>(0x7F000000u + i, 0));
        ASSERT_TRUE(sites.back()->Ok());
        sites.back()->AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Reply404())});
        host->Sites()->Set(("127.0.0." + std::to_string(i)).c_str(), sites.back()->Port(), 0, 0);
    }
    ASSERT_EQ(task->AddItem("/nowhere.txt", (dir / "nowhere").c_str(), -1, nullptr), S_OK);
    ASSERT_TRUE(WaitForEvents(1, 30000));
    EXPECT_EQ(sink->ResultOf("/nowhere.txt"), UPD_E_HTTP_NOT_FOUND);
    size_t requests = 0;
    int unasked = 0;
    for (auto& s : sites) {
        requests += s->Requests().size();
        unasked += s->Requests().empty() ? 1 : 0;
    }
    // With one of 21 sites unasked, 20 requests mean that the others were asked exactly once: no
    // site got the item back after failing it.
    EXPECT_EQ(requests, static_cast<size_t>(kBatchMaxAttempts));
    EXPECT_EQ(unasked, 1);
}

}  // namespace
}  // namespace updater
