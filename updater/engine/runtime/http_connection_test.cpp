/*
 * Runs HttpConnection against a scripted server on the loopback address and checks what goes over
 * the wire, what reaches the sink and whether the connection survives. A fake scheduler lends a
 * sink to the connection, the sink sends the request, and what happens is recorded in an EventLog
 * as short texts such as "body 60+40", meaning offset 60 and length 40. Events arrive
 * asynchronously, so the tests wait for a text or a state before they compare anything. A
 * connection is closed and its pending operations have run out before the scheduler and sink it
 * uses go away.
 */
#include "updater/engine/runtime/http_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/base/clock.h"
#include "platform/thread/pool.h"
#include "testing/event_log.h"
#include "testing/http_fakes.h"
#include "testing/http_script_server.h"

namespace updater {
namespace {

using testing_support::CloseConnection;
using testing_support::EventLog;
using testing_support::FakeScheduler;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::RecordingSink;
using testing_support::SendBytes;

constexpr uint32_t kLoopback = 0x7F000001;

// The log is declared first and therefore destroyed last, because the scheduler and the sink keep
// a pointer to it.
class HttpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        ASSERT_TRUE(server_.Ok());
        scheduler_ = RefPtr<FakeScheduler>::Adopt(new FakeScheduler(&log_));
        sink_ = RefPtr<RecordingSink>::Adopt(new RecordingSink(&log_));
        scheduler_->Lend(sink_.get());
    }
    // Closing is not enough: operations still pending may call into the scheduler or the sink, so
    // the count must reach zero before the reference is dropped. This covers just the connection
    // in conn_; a test that replaces an unfinished one has to drain the old one itself.
    void TearDown() override {
        if (conn_) {
            conn_->Close();
            EXPECT_TRUE(log_.WaitUntil([&] { return conn_->Pending() == 0; }));
            conn_.Reset();
        }
        scheduler_->Lend(nullptr);
    }
    // Replaces conn_, so a previous connection should be closed and drained, or held elsewhere,
    // before this is called again. The sink must already be lent and its answers set, since
    // ScheduleNext starts the work.
    void Start(uint32_t ip, uint16_t port) {
        conn_ = RefPtr<HttpConnection>::Adopt(new HttpConnection(scheduler_.get(), ip, port));
        conn_->ScheduleNext();
    }
    void Start() { Start(kLoopback, server_.Port()); }

    EventLog log_;
    HttpScriptServer server_;
    RefPtr<FakeScheduler> scheduler_;
    RefPtr<RecordingSink> sink_;
    RefPtr<HttpConnection> conn_;
};

TEST_F(HttpConnectionTest, ThroughAProxyTheRequestNamesTheSiteInFull) {
    scheduler_->proxy = {kLoopback, server_.Port()};
    for (uint16_t sitePort : {8080, 80}) {
        server_.AddConnection({ReadRequest()});
        Start(0x0A010203, sitePort);
        // The server counts requests over the whole test, so the second pass waits for two.
        ASSERT_TRUE(server_.WaitForRequests(sitePort == 8080 ? 1 : 2));
        std::string req = server_.Requests().back();
        std::string host = sitePort == 8080 ? "10.1.2.3:8080" : "10.1.2.3";
        EXPECT_EQ(req.substr(0, req.find("\r\n")), "GET http://" + host + "/file.bin HTTP/1.1");
        EXPECT_NE(req.find("\r\nHost: " + host + "\r\n"), std::string::npos) << req;
        EXPECT_NE(req.find("\r\nUser-Agent: Dunmar\r\n"), std::string::npos);
        EXPECT_EQ(req.find("if-none-match-md5"), std::string::npos);
        // The next pass overwrites conn_, and TearDown would then see the last connection alone.
        conn_->Close();
        ASSERT_TRUE(log_.WaitUntil([&] { return conn_->Pending() == 0; }));
    }
}

TEST_F(HttpConnectionTest, ConditionalGetCarriesTheDigestAndKeepAliveReusesTheConnection) {
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    // Both exchanges are scripted on one connection, so a client that reconnected would find no
    // answer prepared for it.
    server_.AddConnection({ReadRequest(), SendBytes(response), ReadRequest(), SendBytes(response)});
    sink_->send = [](HttpConnection* c) {
        return c->SendConditionalGet("/f", "0123456789abcdef0123456789abcdef");
    };
    Start();
    ASSERT_TRUE(log_.WaitFor("body 0+3"));
    // The body event is logged while the response is still being handled; the return to idle is a
    // separate step that has to be awaited before the connection can be lent again.
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->RequestStateNow() == REQUEST_IDLE; }));
    std::string req = server_.Requests().at(0);
    EXPECT_NE(req.find("\r\nif-none-match-md5: 0123456789abcdef0123456789abcdef\r\n"), std::string::npos);
    EXPECT_NE(req.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos);
    EXPECT_NE(req.find("\r\nAccept: */*\r\n"), std::string::npos);

    // The sink lets go; a new borrower reuses the open connection at once.
    scheduler_->Lend(nullptr);
    conn_->ScheduleNext();
    ASSERT_TRUE(log_.WaitFor("sink ended"));
    scheduler_->Lend(sink_.get());
    conn_->ScheduleNext();
    // The second occurrence is awaited, as the first response left the same text in the log.
    ASSERT_TRUE(log_.WaitFor("body 0+3", 2));
    // One accepted socket with two sinks served and two requests sent is the proof of reuse. The
    // same sink object counts twice because it was lent twice.
    EXPECT_EQ(server_.Accepted(), 1);
    EXPECT_EQ(conn_->SinksServed(), 2);
    EXPECT_EQ(conn_->RequestsSent(), 2);
    EXPECT_EQ(conn_->ResponsesReceived(), 2);
    EXPECT_EQ(log_.Count("noted"), 1);
}

TEST_F(HttpConnectionTest, AHeadSplitOverThreeReceivesIsParsedOnce) {
    // The first cut falls inside a field name and the second just before the empty line, so
    // neither of the first two pieces completes the head. The parser starts again from the status
    // line each time, yet the sink may hear of the head once.
    server_.AddConnection({ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nConte"), Hold(),
                           SendBytes("nt-Length: 100\r\n"), Hold(), SendBytes("\r\n" + std::string(60, 'a')),
                           Hold(), SendBytes(std::string(40, 'b'))});
    Start();
    ASSERT_TRUE(server_.WaitForRequests(1));
    // Two releases let out the rest of the head and the first 60 body bytes. The third Hold keeps
    // back the last 40, so the state between two body pieces can be observed.
    server_.Release();
    server_.Release();
    ASSERT_TRUE(log_.WaitFor("head 200"));
    ASSERT_TRUE(log_.WaitFor("body 0+60"));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->RequestStateNow() == REQUEST_BODY; }));
    server_.Release();
    ASSERT_TRUE(log_.WaitFor("body 60+40"));
    EXPECT_EQ(log_.Count("head 200"), 1);
    EXPECT_EQ(sink_->Body(), std::string(60, 'a') + std::string(40, 'b'));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->RequestStateNow() == REQUEST_IDLE; }));
}

TEST_F(HttpConnectionTest, AHeadThatNeverEndsEndsTheConnection) {
    // Each filler line is 52 bytes, so the loop stops at 17 + 481 * 52 = 25029 bytes, without the
    // empty line that would end the head.
    std::string endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() < 25000) endless += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    server_.AddConnection({ReadRequest(), SendBytes(endless)});
    Start();
    ASSERT_TRUE(log_.WaitFor("connection ended"));
    EXPECT_TRUE(server_.WaitForPeerClose(0));
    EXPECT_EQ(log_.Count("head 200"), 0);
    EXPECT_EQ(conn_->RequestResult(), UPD_E_HTTP_PARSE);
}

TEST_F(HttpConnectionTest, EveryHeadCountsAgainstTheLimit) {
    // A whole head in one write: exactly at the limit it is taken, one byte more ends the connection.
    for (size_t headSize : {size_t{kMaxResponseHead}, size_t{kMaxResponseHead} + 1, size_t{26000}}) {
        SCOPED_TRACE(headSize);
        // Each size gets its own log, scheduler, sink and server, so the counts of one pass cannot
        // satisfy the waits of the next.
        EventLog log;
        auto scheduler = RefPtr<FakeScheduler>::Adopt(new FakeScheduler(&log));
        auto sink = RefPtr<RecordingSink>::Adopt(new RecordingSink(&log));
        scheduler->Lend(sink.get());
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Filler: ";
        // The 4 stands for the two line ends that close the head. With 46 bytes before the filler,
        // a size of 26000 needs 25950 filler characters: 46 + 25950 + 4.
        head += std::string(headSize - head.size() - 4, 'f') + "\r\n\r\n";
        ASSERT_EQ(head.size(), headSize);
        HttpScriptServer server;
        // The body "ok" follows the head in the same write but is not part of the measured size,
        // so at the limit the extra two bytes must do no harm.
        server.AddConnection({ReadRequest(), SendBytes(head + "ok")});
        auto conn =
            RefPtr<HttpConnection>::Adopt(new HttpConnection(scheduler.get(), kLoopback, server.Port()));
        conn->ScheduleNext();
        if (headSize <= size_t{kMaxResponseHead}) {
            EXPECT_TRUE(log.WaitFor("body 0+2"));
            EXPECT_EQ(conn->RequestResult(), S_OK);
        } else {
            EXPECT_TRUE(log.WaitFor("connection ended"));
            EXPECT_TRUE(server.WaitForPeerClose(0));
            EXPECT_EQ(log.Count("head 200"), 0);
            EXPECT_EQ(conn->RequestResult(), UPD_E_HTTP_PARSE);
        }
        // The objects of this pass are locals that TearDown does not know, so the connection is
        // drained here before they are destroyed.
        conn->Close();
        EXPECT_TRUE(log.WaitUntil([&] { return conn->Pending() == 0; }));
        scheduler->Lend(nullptr);
    }
}

// A sink that, from the last piece of its response, lends the connection to
// the next sink and then takes its time. Each sink serves one connection, so
// two of its calls at once are an overlap.
class HandingOverSink : public RefObject, public IHttpSink {
public:
    HandingOverSink(EventLog* log, std::string name) : log_(log), name_(std::move(name)) {}
    void Destroy() override { delete this; }
    // Both calls forward to the counter in RefObject, so the object has one count whichever base
    // the caller holds.
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }

    HRESULT OnConnected(HttpConnection* c) override {
        // The guard lives until the method returns and so also covers the send; a call that came
        // in on another thread meanwhile would be logged as an overlap.
        Call call(this, "connected");
        return c->SendConditionalGet("/next", nullptr);
    }
    void OnEnded(HttpConnection*) override { Call call(this, "ended"); }
    HRESULT OnResponseHead(HttpConnection* c) override {
        Call call(this, "head " + std::to_string(c->Header().StatusCode()));
        return S_OK;
    }
    HRESULT OnBody(HttpConnection* c, const char*, int64_t offset, int length) override {
        Call call(this, "body " + std::to_string(offset) + "+" + std::to_string(length));
        // True for the piece that reaches the declared length, here 0 + 3 == 3. A sink without a
        // next one keeps the connection.
        if (next && offset + length == c->Header().ContentLength()) {
            // The next sink has to be in place before ScheduleNext, which makes the connection ask
            // for its borrower.
            scheduler->Lend(next);
            c->ScheduleNext();
            // Slow: the hand-over has every chance to run while this call lasts.
            platform::WaitForQueuedWork(2000);
            // Marks the end of the slow call. If the connection ended this sink too early, "ended"
            // would stand before this text in the log.
            log_->Add(name_ + " handed over");
        }
        return S_OK;
    }

    // Plain pointers set by the test, which holds the references; next stays null in the sink that
    // ends the chain.
    FakeScheduler* scheduler = nullptr;
    IHttpSink* next = nullptr;

private:
    // Counts the calls now running in one sink. fetch_add returns the count before the call, so 0
    // means the sink was free and 1 or more means that another call is still inside.
    struct Call {
        Call(HandingOverSink* s, const std::string& what) : s_(s) {
            if (s_->depth_.fetch_add(1) != 0) s_->log_->Add(s_->name_ + " overlap");
            s_->log_->Add(s_->name_ + " " + what);
        }
        ~Call() { s_->depth_.fetch_sub(1); }
        HandingOverSink* s_;
    };
    ~HandingOverSink() override = default;
    EventLog* log_;
    std::string name_;
    // Atomic because overlapping calls, the very thing to be detected, would come from different
    // threads.
    std::atomic<int> depth_{0};
};

TEST_F(HttpConnectionTest, ASinkHandingOverFromItsLastPieceIsEndedAfterIt) {
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    server_.AddConnection({ReadRequest(), SendBytes(response), ReadRequest(), SendBytes(response)});
    auto second = RefPtr<HandingOverSink>::Adopt(new HandingOverSink(&log_, "B"));
    auto first = RefPtr<HandingOverSink>::Adopt(new HandingOverSink(&log_, "A"));
    first->scheduler = scheduler_.get();
    first->next = second.get();
    scheduler_->Lend(first.get());
    Start();
    ASSERT_TRUE(log_.WaitFor("B body 0+3"));
    // The order is the point of the test: A is ended after its body call has returned, and B is
    // connected after A has ended.
    std::vector<std::string> expected = {"A connected", "A head 200",  "A body 0+3", "A handed over",
                                         "A ended",     "B connected", "B head 200", "B body 0+3"};
    // Keeps the events of the two sinks and drops those of scheduler and connection. An "A
    // overlap" entry also passes this filter and so makes the comparison fail.
    std::vector<std::string> seen;
    for (const std::string& e : log_.Events())
        if (e[0] == 'A' || e[0] == 'B') seen.push_back(e);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(log_.Count("connection ended"), 0) << "the idle keep-alive connection is reused";
    EXPECT_EQ(server_.Accepted(), 1);
    EXPECT_EQ(conn_->SinksServed(), 2);
}

// One scripted response with the events it must cause. The list is compared whole, so an extra
// head or body event fails the case as well.
struct AnswerCase {
    const char* name;
    std::string response;
    std::vector<std::string> events;  // expected in the log, in this order
    bool closes;                      // the connection ends after the response
};

TEST_F(HttpConnectionTest, ResponsesOfEveryKindReachTheSink) {
    // The chunked case shows that offsets count body bytes without the framing: "ok" is 0+2 and
    // "yes" is 2+3. In the pipelined case the second message starts at offset 0 again, and the
    // interim 100 answer must not be reported at all.
    const AnswerCase cases[] = {
        {"404 with a body",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
         {"head 404", "body 0+4"},
         false},
        {"412", "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n", {"head 412"}, false},
        {"416 on an empty file",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: 0\r\n\r\n",
         {"head 416", "range bytes */0"},
         false},
        {"close after",
         "HTTP/1.1 200 OK\r\nconnection: close\r\nContent-Length: 2\r\n\r\nok",
         {"head 200", "body 0+2"},
         true},
        {"Close with a capital",
         "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 2\r\n\r\nok",
         {"head 200", "body 0+2"},
         true},
        {"HTTP/1.0 without keep-alive",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
         {"head 200", "body 0+2"},
         true},
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         {"head 200", "body 0+2"},
         false},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n3\r\nyes\r\n0\r\n\r\n",
         {"head 200", "body 0+2", "body 2+3"},
         false},
        {"pipelined answers",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 206 Partial\r\nContent-Length: 1\r\n\r\nb",
         {"head 200", "body 0+1", "head 206", "body 0+1"},
         false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        auto scheduler = RefPtr<FakeScheduler>::Adopt(new FakeScheduler(&log));
        auto sink = RefPtr<RecordingSink>::Adopt(new RecordingSink(&log));
        scheduler->Lend(sink.get());
        HttpScriptServer server;
        server.AddConnection({ReadRequest(), SendBytes(c.response)});
        auto conn =
            RefPtr<HttpConnection>::Adopt(new HttpConnection(scheduler.get(), kLoopback, server.Port()));
        conn->ScheduleNext();
        // The pipelined case alone ends in "body 0+1" and logs it once per answer, so waiting for
        // the first would compare the list too early.
        ASSERT_TRUE(log.WaitFor(c.events.back(), c.events.back() == "body 0+1" ? 2 : 1));
        // rfind with position 0 tests for a prefix; other entries, such as those about the
        // connection, are left out of the comparison.
        std::vector<std::string> seen;
        for (const std::string& e : log.Events())
            if (e.rfind("head", 0) == 0 || e.rfind("body", 0) == 0 || e.rfind("range", 0) == 0)
                seen.push_back(e);
        EXPECT_EQ(seen, c.events);
        if (c.closes) {
            EXPECT_TRUE(server.WaitForPeerClose(0));
            EXPECT_TRUE(log.WaitFor("connection ended"));
        } else {
            // A response that does not close must leave the connection both idle and open, ready
            // for another request.
            EXPECT_TRUE(log.WaitUntil([&] { return conn->RequestStateNow() == REQUEST_IDLE; }));
            EXPECT_EQ(conn->State(), SOCKET_OPEN);
        }
        conn->Close();
        EXPECT_TRUE(log.WaitUntil([&] { return conn->Pending() == 0; }));
        scheduler->Lend(nullptr);
    }
}

TEST_F(HttpConnectionTest, AWrongTotalLeavesTheResponseOpenUntilTheClose) {
    // The head promises 100 bytes and the server closes after 50, so the missing half can never
    // arrive.
    server_.AddConnection({ReadRequest(),
                           SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'h')),
                           CloseConnection()});
    Start();
    ASSERT_TRUE(log_.WaitFor("body 0+50"));
    ASSERT_TRUE(log_.WaitFor("connection ended"));
    EXPECT_EQ(conn_->RequestStateNow(), REQUEST_BODY);  // never completed
    EXPECT_EQ(sink_->Body().size(), 50u);
}

TEST_F(HttpConnectionTest, SinkAnswersDecideWhatHappensToTheConnection) {
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
    // REUSE from the head: no body, the connection stays and nothing is reported.
    server_.AddConnection({ReadRequest(), SendBytes(response), ReadRequest(), SendBytes(response)});
    sink_->headAnswer = UPD_E_HTTP_REUSE;
    Start();
    ASSERT_TRUE(log_.WaitFor("head 200"));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->RequestStateNow() == REQUEST_IDLE; }));
    // REUSE is an instruction to the connection rather than an error, so it must not remain as the
    // result of the request.
    EXPECT_EQ(conn_->RequestResult(), S_OK);
    EXPECT_EQ(log_.Count("body 0+4"), 0);
    EXPECT_EQ(conn_->State(), SOCKET_OPEN);

    // Another failure is the sink's failure on this endpoint; the connection stays.
    sink_->headAnswer = S_OK;
    sink_->bodyAnswer = UPD_E_HTTP_UNEXPECTED;
    // Sent straight from the test on the connection that stayed open; it is answered by the second
    // half of the script above.
    ASSERT_EQ(conn_->SendConditionalGet("/again", nullptr), S_OK);
    ASSERT_TRUE(log_.WaitFor("drop endpoint"));
    EXPECT_EQ(conn_->State(), SOCKET_OPEN);

    // RESET closes it.
    RefPtr<HttpConnection> first = conn_;
    conn_.Reset();
    sink_->bodyAnswer = UPD_E_HTTP_RESET;
    server_.AddConnection({ReadRequest(), SendBytes(response)});
    Start();
    // Index 1 is the second connection the server accepted. The unchanged count below shows that
    // RESET closes the connection without dropping the endpoint.
    ASSERT_TRUE(server_.WaitForPeerClose(1));
    EXPECT_EQ(log_.Count("drop endpoint"), 1);
    first->Close();
    EXPECT_TRUE(log_.WaitUntil([&] { return first->Pending() == 0; }));
}

TEST_F(HttpConnectionTest, AStalledServerLeavesTheTimesForTheScheduler) {
    platform::ScopedFakeClock clock;
    server_.AddConnection({ReadRequest(), Hold(), SendBytes("HTTP/1.1 200 OK\r\nContent-Len"), Hold()});
    Start();
    ASSERT_TRUE(server_.WaitForRequests(1));
    uint32_t sent = conn_->LastRequestSent();
    // The clock moves before the server may send, so the partial head is stamped exactly 1000 ms
    // after the request.
    clock->Advance(1000);
    server_.Release();
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->LastDataReceived() == sent + 1000; }));
    // Ten more minutes of silence change neither the stamp nor the state: the connection does not
    // time out by itself but keeps the times from which that can be decided. The total since
    // sending is 1000 + 600000 ms.
    clock->Advance(600000);
    EXPECT_EQ(conn_->LastDataReceived(), sent + 1000);
    EXPECT_EQ(GetTickCount() - conn_->LastRequestSent(), 601000u);
    EXPECT_EQ(conn_->RequestStateNow(), REQUEST_SENT);
    EXPECT_EQ(log_.Count("head 200"), 0);
    // Lets the server script pass its second Hold.
    server_.Release();
}

TEST_F(HttpConnectionTest, AWholeBodyComesInOnePieceWhetherSplitOrChunked) {
    sink_->send = [](HttpConnection* c) {
        c->SetWholeBody(true);
        return c->SendConditionalGet("/file.bin", nullptr);
    };
    // The second answer begins in the same write as the last 40 bytes of the first and has no
    // request of its own. It must come out as one piece of 3 + 4 = 7 bytes, with the chunk framing
    // removed.
    server_.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'a')),
         Hold(),
         SendBytes(std::string(40, 'b') + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                          "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n")});
    Start();
    ASSERT_TRUE(server_.WaitForRequests(1));
    server_.Release();
    ASSERT_TRUE(log_.WaitFor("body 0+7"));
    EXPECT_EQ(log_.Count("body 0+100"), 1);
    EXPECT_EQ(log_.Count("head 200"), 2);
    EXPECT_EQ(sink_->Body(), std::string(60, 'a') + std::string(40, 'b') + "abcdefg");
    // The mode belongs to the connection and outlasts the messages it was used for.
    EXPECT_TRUE(conn_->WholeBody());
}

TEST_F(HttpConnectionTest, WholeBodiesHaveABoundOfTheirOwn) {
    sink_->send = [](HttpConnection* c) {
        c->SetWholeBody(true);
        return c->SendConditionalGet("/file.bin", nullptr);
    };
    // Hex 400 is 1024, so each chunk takes 5 + 1024 + 2 = 1031 bytes. The last chunk of size zero
    // is missing on purpose: the connection has to give up on the amount received, not on a
    // finished message.
    std::string bigChunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    while (bigChunks.size() < kMaxResponseHead + kMaxWholeBody + 100)
        bigChunks += "400\r\n" + std::string(1024, 'z') + "\r\n";
    // The first two answers send just three body bytes. One is refused for its declared length and
    // the other because a body that runs to the close has no length to check.
    struct Case {
        const char* name;
        std::string answer;
        HRESULT result;
    } cases[] = {
        {"declared too long", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\nabc",
         UPD_E_HTTP_MESSAGE_TOO_LARGE},
        {"to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", UPD_E_HTTP_MESSAGE_TOO_LARGE},
        {"chunks past the bound", bigChunks, UPD_E_HTTP_MESSAGE_TOO_LARGE},
    };
    // The log is shared by the cases, so each waits for one more end than was counted before it.
    int ended = 0;
    for (const Case& c : cases) {
        server_.AddConnection({ReadRequest(), SendBytes(c.answer), Hold()});
        Start();
        ASSERT_TRUE(log_.WaitFor("connection ended", ++ended)) << c.name;
        EXPECT_EQ(conn_->RequestResult(), c.result) << c.name;
        EXPECT_EQ(log_.Count("head 200"), 0) << c.name;
        server_.Release();
        conn_->Close();
        ASSERT_TRUE(log_.WaitUntil([&] { return conn_->Pending() == 0; }));
        // Counted afresh, since closing the connection may have added an event of its own.
        ended = log_.Count("connection ended");
    }
}

TEST_F(HttpConnectionTest, ARequestWithAControlByteIsNeverSent) {
    // The line break inside the path would start a header line of its own. Composing fails, so
    // nothing is sent and the request state stays idle; the server script accordingly reads no
    // request.
    sink_->send = [](HttpConnection* c) { return c->SendGet("/bad\r\nX-Injected: 1"); };
    server_.AddConnection({Hold()});
    Start();
    ASSERT_TRUE(log_.WaitFor("sink connected"));
    EXPECT_EQ(conn_->RequestsSent(), 0);
    EXPECT_EQ(conn_->RequestStateNow(), REQUEST_IDLE);
    server_.Release();
}

}  // namespace
}  // namespace updater
