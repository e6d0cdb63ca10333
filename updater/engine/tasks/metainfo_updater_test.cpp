/*
 * Runs the metainfo updater over loopback sockets against scripted servers, and in one case
 * against nginx, and checks what it asks for, which replies it accepts and what its host is told.
 * Test bodies and updater meet in one event log: Probe records the updater's answer to a reply
 * head, TestHost records what is handed over, and the tests wait for those entries before looking
 * further. Sites and the held copy are set up before the updater starts. The last fixture replaces
 * the clock, so that minutes of timeouts and request cycles pass in moments.
 */
#include "updater/engine/tasks/metainfo_updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"
#include "updater/engine/runtime/digest.h"

namespace updater {
namespace {

using testing_support::CloseConnection;
using testing_support::EventLog;
using testing_support::Hex;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

// The buffer takes 32 hex digits and the terminating zero that the conversion to std::string
// relies on.
std::string Md5HexOf(const std::string& s) {
    char hex[33];
    Md5Hex(s.data(), s.size(), hex);
    return hex;
}

// A download that holds |held| (empty: nothing) and answers every reply
// with |answer|.
class TestHost : public RefObject, public IMetainfoHost {
public:
    // The host owns the registry reference created here and gives it up in its destructor. The log
    // is only borrowed and has to outlive the host.
    explicit TestHost(EventLog* log) : log_(log), sites_(CreateEntryRegistry()) {}
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    IEntryRegistry* GetSiteRegistry() override { return sites_; }
    uint32_t GetLogFlags() override { return 0; }
    bool GetHeldMetainfo(int32_t* length, char md5Hex[33]) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (held_.empty()) return false;
        *length = static_cast<int32_t>(held_.size());
        Md5Hex(held_.data(), held_.size(), md5Hex);
        return true;
    }
    HRESULT OnMetainfo(MetainfoUpdater*, const uint8_t* body, uint32_t length) override {
        std::string bytes(reinterpret_cast<const char*>(body), length);
        {
            std::lock_guard<std::mutex> g(mutex_);
            bodies_.push_back(bytes);
        }
        // Logged after the body is stored and the lock dropped, so a test that has waited for this
        // entry finds the body in Bodies().
        log_->Add(length == 0 ? "not modified" : "downloaded " + std::to_string(length));
        return answer.load();
    }
    void Hold(const std::string& bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        held_ = bytes;
    }
    std::vector<std::string> Bodies() {
        std::lock_guard<std::mutex> g(mutex_);
        return bodies_;
    }
    IEntryRegistry* Sites() { return sites_; }
    std::atomic<HRESULT> answer{S_OK};

private:
    ~TestHost() override { sites_->Release(); }
    EventLog* log_;
    IEntryRegistry* sites_;
    std::mutex mutex_;
    std::string held_;
    std::vector<std::string> bodies_;
};

// Records what the updater answers each response with, and can shift the
// offset of the first body piece (a gap the wire itself never makes).
class Probe : public MetainfoUpdater {
public:
    Probe(IMetainfoHost* host, ConnectionScheduler* scheduler, const char* url, EventLog* log)
        : MetainfoUpdater(host, scheduler, url), log_(log) {}
    HRESULT OnResponseHead(HttpConnection* c) override {
        HRESULT hr = MetainfoUpdater::OnResponseHead(c);
        log_->Add("head " + std::to_string(c->Header().StatusCode()) + " " + Hex(hr));
        return hr;
    }
    HRESULT OnBody(HttpConnection* c, const char* data, int64_t offset, int length) override {
        // The exchange clears the flag while reading it, so one piece is shifted and the later
        // ones keep their true offsets.
        if (gap.exchange(false)) offset += 1;
        HRESULT hr = MetainfoUpdater::OnBody(c, data, offset, length);
        // Accepted pieces are not logged, because how many pieces a body arrives in depends on the
        // network and no test could count on it.
        if (Failed(hr)) log_->Add("body " + Hex(hr));
        return hr;
    }
    std::atomic<bool> gap{false};

private:
    EventLog* log_;
};

// Ends with the blank line that closes a head, so a body can be appended directly. Content-Length
// is written for 200 alone, and an empty |md5| leaves the digest line out.
std::string Head(int status, int64_t length, const std::string& md5 = "") {
    std::string h = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Modified") + "\r\n";
    if (!md5.empty()) h += "Content-MD5: " + md5 + "\r\n";
    if (status == 200) h += "Content-Length: " + std::to_string(length) + "\r\n";
    return h + "\r\n";
}

struct UpdaterTest : ::testing::Test {
    void SetUp() override {
        WsaLibrary::Start();
        scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler->Start(), S_OK);
        host = RefPtr<TestHost>::Adopt(new TestHost(&log));
    }
    void TearDown() override {
        if (updater) updater->Stop();
        updater.Reset();
        scheduler->Shutdown();
        // The count falls to 1, the fixture's own reference, once everything else has let go of
        // the scheduler. Waiting for that keeps late work from touching the host and log while the
        // fixture is destroyed.
        EXPECT_TRUE(log.WaitUntil([&] { return scheduler->RefCount() == 1; }, 10000));
    }
    void StartUpdater(const char* url = "/pkg/a.bin") {
        // The assignment drops the fixture's reference to an earlier probe, so a test that starts
        // twice stops the first one beforehand.
        updater = RefPtr<Probe>::Adopt(new Probe(host.get(), scheduler.get(), url, &log));
        ASSERT_EQ(updater->Start(), S_OK);
    }
    std::string HeadEvent(int status, HRESULT hr) { return "head " + std::to_string(status) + " " + Hex(hr); }

    // Declared first and therefore destroyed last: the host and the probe keep plain pointers to
    // it.
    EventLog log;
    RefPtr<ConnectionScheduler> scheduler;
    RefPtr<TestHost> host;
    RefPtr<Probe> updater;
};

TEST_F(UpdaterTest, RepliesAreTakenOrRefusedByTheirStatusDigestAndLength) {
    const std::string held = "d4:infod6:lengthi5eee";
    const std::string md5 = Md5HexOf(held);
    std::string upper = md5;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The held copy is 21 bytes long, which is why the 200 cases use lengths 21 and 4. Length 21
    // without a digest counts as the held copy, so the head is refused yet the host hears "not
    // modified"; the same length with a digest is downloaded.
    struct Case {
        const char* name;
        bool holds;
        std::string reply;
        int status;
        HRESULT head;
        const char* host;  // what the host hears, "" nothing
    } cases[] = {
        {"304 with nothing held", false, Head(304, 0), 304, UPD_E_HTTP_UNEXPECTED, ""},
        {"304 without a digest", true, Head(304, 0), 304, UPD_E_HTTP_UNEXPECTED, ""},
        {"304 with another digest", true, Head(304, 0, std::string(32, 'a')), 304, UPD_E_HTTP_UNEXPECTED, ""},
        {"304 with the held digest in capitals", true, Head(304, 0, upper), 304, S_OK, "not modified"},
        {"200 of the held length without a digest", true, Head(200, 21) + std::string(21, 'x'), 200,
         UPD_E_HTTP_REUSE, "not modified"},
        {"200 of another length", true, Head(200, 4) + "abcd", 200, S_OK, "downloaded 4"},
        {"200 with a digest and the held length", true, Head(200, 21, md5) + std::string(21, 'y'), 200, S_OK,
         "downloaded 21"},
        {"200 of length 0", false, Head(200, 0), 200, UPD_E_HTTP_UNEXPECTED, ""},
        {"200 one byte over the limit", false, Head(200, kMetainfoBodyLimit + 1), 200, UPD_E_HTTP_UNEXPECTED,
         ""},
        {"200 chunked", false, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         200, UPD_E_HTTP_UNEXPECTED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server;
        server.AddConnection({ReadRequest(), SendBytes(c.reply)});
        // Each case has a server of its own on its own port, so the site of the previous case must
        // go first.
        host->Sites()->Clear();
        host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
        host->Hold(c.holds ? held : "");
        // The log keeps growing over the cases; the count of what the host heard starts from this
        // position.
        size_t before = log.Events().size();
        StartUpdater();
        ASSERT_TRUE(log.WaitFor(HeadEvent(c.status, c.head), 1, 5000));
        if (*c.host) {
            EXPECT_TRUE(log.WaitFor(c.host, 1, 5000));
        }
        ASSERT_TRUE(server.WaitForRequests(1));
        std::string request = server.Requests()[0];
        EXPECT_EQ(request.find("GET /pkg/a.bin.torrent HTTP/1.1\r\n"), 0u) << request;
        // The digest is sent exactly when the host holds a copy, so both its presence and its
        // absence are checked.
        EXPECT_EQ(request.find("if-none-match-md5: " + md5) != std::string::npos, c.holds) << request;
        updater->Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // late pieces of the reply, if any
        std::vector<std::string> events = log.Events();
        int heard = 0;
        for (size_t i = before; i < events.size(); ++i)
            heard += events[i] == "not modified" || events[i].rfind("downloaded", 0) == 0;
        EXPECT_EQ(heard, *c.host ? 1 : 0);
    }
}

TEST_F(UpdaterTest, ABodyOfExactlyTheLimitIsHandedOverWhole) {
    std::string body(kMetainfoBodyLimit, '\0');
    // i * 7 alone repeats every 256 bytes; the added i >> 12 changes the pattern every 4096. Byte
    // 0 is 0 and byte 4096 is 1, so pieces stored in the wrong place show up in the comparison.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + (i >> 12));
    HttpScriptServer server;
    server.AddConnection({ReadRequest(), SendBytes(Head(200, kMetainfoBodyLimit) + body)});
    host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
    StartUpdater();
    ASSERT_TRUE(log.WaitFor("downloaded " + std::to_string(kMetainfoBodyLimit), 1, 10000));
    ASSERT_EQ(host->Bodies().size(), 1u);
    EXPECT_TRUE(host->Bodies()[0] == body);
}

TEST_F(UpdaterTest, ABodyWithAGapIsRefusedAndNothingIsHandedOver) {
    HttpScriptServer server;
    server.AddConnection({ReadRequest(), SendBytes(Head(200, 10) + "0123456789")});
    host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
    // Built by hand instead of through StartUpdater, because the gap has to be set before the
    // first piece can arrive.
    updater = RefPtr<Probe>::Adopt(new Probe(host.get(), scheduler.get(), "/a", &log));
    updater->gap = true;
    ASSERT_EQ(updater->Start(), S_OK);
    EXPECT_TRUE(log.WaitFor("body " + Hex(UPD_E_HTTP_UNEXPECTED), 1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(host->Bodies().empty());
}

TEST_F(UpdaterTest, OfTwoRepliesTheFirstHeadIsServedAndTheSecondAborted) {
    HttpScriptServer first(0x7F000001, 0), second(0x7F000002, 0);
    ASSERT_TRUE(first.Ok() && second.Ok());
    // The first reply stops halfway through its body, so it is still being served when the second
    // head comes in.
    first.AddConnection({ReadRequest(), SendBytes(Head(200, 6) + "abc"), Hold(), SendBytes("def")});
    second.AddConnection({ReadRequest(), Hold(), SendBytes(Head(200, 6) + "uvwxyz")});
    host->Sites()->Set("127.0.0.1", first.Port(), 0, 0);
    host->Sites()->Set("127.0.0.2", second.Port(), 0, 0);
    StartUpdater();
    ASSERT_TRUE(log.WaitFor(HeadEvent(200, S_OK), 1, 5000));
    // The second request must be out before its server is released; otherwise the test would not
    // have two replies competing.
    ASSERT_TRUE(second.WaitForRequests(1));
    second.Release();
    EXPECT_TRUE(log.WaitFor(HeadEvent(200, E_ABORT), 1, 5000));
    first.Release();
    ASSERT_TRUE(log.WaitFor("downloaded 6", 1, 5000));
    EXPECT_EQ(host->Bodies()[0], "abcdef");
}

// nginx sends the sites' digest header and answers a matching
// "if-none-match-md5" with 304, as the update sites do.
TEST_F(UpdaterTest, NginxWithTheSitesDigestConventionAnswersNotModifiedToTheHeldCopy) {
    const std::string torrent =
        "d8:announce0:4:infod6:lengthi70000e4:name1:a12:piece lengthi32768e6:pieces0:ee";
    const std::string md5 = Md5HexOf(torrent);
    testing_support::NginxFixture nginx;
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before nginx serves it.
    std::ofstream(nginx.Root() + "/a.bin.torrent", std::ios::binary) << torrent;
    // nginx adds this header to 304 replies as well as to 200, so both answers carry the digest.
    nginx.AddServerConfig("location = /a.bin.torrent {\n  add_header Content-MD5 " + md5 +
                          ";\n  if ($http_if_none_match_md5 = " + md5 + ") { return 304; }\n}\n");
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    host->Sites()->Set("127.0.0.1", nginx.Port(), 0, 0);

    StartUpdater("/a.bin");  // nothing held: the file comes
    ASSERT_TRUE(log.WaitFor("downloaded " + std::to_string(torrent.size()), 1, 5000));
    EXPECT_EQ(host->Bodies()[0], torrent);
    updater->Stop();

    host->Hold(torrent);
    StartUpdater("/a.bin");
    EXPECT_TRUE(log.WaitFor(HeadEvent(304, S_OK), 1, 5000));
    EXPECT_TRUE(log.WaitFor("not modified", 1, 5000));
}

struct UpdaterClockTest : UpdaterTest {
    void SetUp() override {
        // Installed before the scheduler starts and removed after it has shut down, so its threads
        // see one clock throughout.
        platform::SetClock(&clock);
        UpdaterTest::SetUp();
    }
    void TearDown() override {
        UpdaterTest::TearDown();
        platform::SetClock(nullptr);
    }
    void Advance(uint64_t ms) {
        // Moves in steps of 500 ms with a short real pause after each, which gives the other
        // threads time to act on every step. A value that is no multiple of 500 is rounded up.
        for (uint64_t done = 0; done < ms; done += 500) {
            clock.Advance(500);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Starts 5 seconds below 2^32 ms, so the test crosses the point where a 32-bit tick count
    // would wrap to 0.
    platform::FakeClock clock{(uint64_t{1} << 32) - 5000};
};

TEST_F(UpdaterClockTest, AStalledReplyIsClosedAndTheNextCycleAsksAgainstWhatTheHostHoldsNow) {
    HttpScriptServer server;
    server.AddConnection({ReadRequest(), SendBytes(Head(200, 100) + "partial")});
    server.AddConnection({ReadRequest(), SendBytes(Head(200, 3) + "new")});
    host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
    host->answer = UPD_E_METAINFO;
    StartUpdater();
    ASSERT_TRUE(log.WaitFor(HeadEvent(200, S_OK), 1, 5000));
    // Of 100 promised bytes 7 arrive. The connection must still be open after 58 s and closed
    // after 62 s, which brackets the timeout without depending on its exact moment.
    Advance(58000);
    EXPECT_FALSE(server.WaitForPeerClose(0, 50));
    Advance(4000);
    EXPECT_TRUE(server.WaitForPeerClose(0, 5000));

    // The host refuses the next body and holds another copy by then.
    const std::string now = "d4:infod6:lengthi9eee";
    host->Hold(now);
    // Brings the total to 118 s, just short of the next cycle; the 4 s that follow carry it to 122
    // s, past the 120 s mark.
    Advance(120000 - 62000 - 2000);
    EXPECT_EQ(server.Requests().size(), 1u);
    Advance(4000);
    ASSERT_TRUE(log.WaitFor("downloaded 3", 1, 5000));
    ASSERT_TRUE(server.WaitForRequests(2));
    // The host already holds a copy by now, yet this request carries no digest; only the one after
    // the refused body does.
    EXPECT_EQ(server.Requests()[1].find("if-none-match-md5"), std::string::npos);

    // Refused: the cycle after that asks against the host's copy.
    server.AddConnection({ReadRequest(), SendBytes(Head(304, 0, Md5HexOf(now)))});
    Advance(122000);
    ASSERT_TRUE(server.WaitForRequests(3));
    EXPECT_NE(server.Requests()[2].find("if-none-match-md5: " + Md5HexOf(now)), std::string::npos);
    EXPECT_TRUE(log.WaitFor("not modified", 1, 5000));
}

}  // namespace
}  // namespace updater
