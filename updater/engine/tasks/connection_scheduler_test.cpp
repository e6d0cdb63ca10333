/*
 * Drives the scheduler with sockets on loopback addresses and a fake clock, so waits of a minute
 * pass in moments of real time. Sinks write what they are told to a shared log; a test registers
 * them, advances the clock in timer ticks and then reads the log and the endpoint counters.
 * Callbacks arrive from other threads, so a test waits for a log line or a counter before checking
 * what follows from it. The fixture holds the clock, the log, a started scheduler and an empty
 * site registry, and its teardown depends on the order in which these go.
 */
#include "updater/engine/tasks/connection_scheduler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"

namespace updater {
namespace {

using testing_support::EventLog;

// A listening socket on 127.0.0.|host|; the kernel completes connects from
// its backlog, so nothing needs to accept.
class Listener {
public:
    explicit Listener(int host) : ip_(0x7F000000u | static_cast<uint32_t>(host)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(ip_);
        socklen_t len = sizeof(a);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            port_ = 0;
        else
            port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    uint32_t Ip() const { return ip_; }
    uint16_t Port() const { return port_; }
    std::string Name() const { return "127.0.0." + std::to_string(ip_ & 0xFF); }

private:
    uint32_t ip_;
    int fd_;
    uint16_t port_ = 0;
};

// The reference calls of IHttpSink are forwarded to the one count in RefObject, and the private
// destructor leaves Destroy as the way to delete a sink. The log is held as a plain pointer and
// must outlive the sink.
class TestSink : public RefObject, public IHttpSink {
public:
    TestSink(EventLog* log, std::string name) : log_(log), name_(std::move(name)) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    HRESULT OnConnected(HttpConnection* c) override {
        log_->Add(name_ + " connected " + std::to_string(c->Port()));
        // The default sendTo of 0 matches no connected port, so a sink sends nothing unless a test
        // asks for it. Set it before Register, because this may run on another thread as soon as
        // the sink is registered.
        if (sendTo != c->Port()) return S_OK;
        HRESULT hr = c->SendGet("/never-answered");
        log_->Add(name_ + " sent");
        return hr;
    }
    void OnEnded(HttpConnection*) override { log_->Add(name_ + " ended"); }
    HRESULT OnResponseHead(HttpConnection*) override { return S_OK; }
    HRESULT OnBody(HttpConnection*, const char*, int64_t, int) override { return S_OK; }
    uint16_t sendTo = 0;  // the port whose connection gets a request

private:
    ~TestSink() override = default;
    EventLog* log_;
    std::string name_;
};

struct SchedulerTest : ::testing::Test {
    void SetUp() override {
        WsaLibrary::Start();
        // The fake clock is installed before the scheduler exists, so the scheduler never mixes
        // real and fake times.
        platform::SetClock(&clock);
        scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler->Start(), S_OK);
        sites = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
    }
    void TearDown() override {
        scheduler->Shutdown();
        // Every connection holds the scheduler; the last one gone, no sink call is left.
        EXPECT_TRUE(WaitFor([&] { return scheduler->RefCount() == 1; }));
        // The clock is taken away only after the scheduler is gone, since its timer and
        // connections may read the time until then.
        scheduler.Reset();
        platform::SetClock(nullptr);
    }
    RefPtr<TestSink> Sink(const std::string& name) {
        return RefPtr<TestSink>::Adopt(new TestSink(&log, name));
    }
    EndpointInfo Info(const Listener& l) { return scheduler->GetEndpointInfo(l.Ip(), l.Port()); }
    // Moves the fake time by |ms| in ticks, giving each tick a moment to run.
    void Tick(uint64_t ms) {
        // Time moves in whole ticks, so |ms| is rounded up: 700 would advance the clock by 1000.
        for (uint64_t done = 0; done < ms; done += kSchedulerTickMs) {
            clock.Advance(kSchedulerTickMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool WaitFor(const std::function<bool()>& done) { return log.WaitUntil(done, 5000); }
    // Ticks until |done| holds; returns the fake time that took.
    uint64_t TickUntil(const std::function<bool()>& done, uint64_t limitMs) {
        uint64_t spent = 0;
        while (spent < limitMs) {
            // Time advances before the condition is looked at, so the result is at least 500 and
            // is a multiple of 500. When the condition never holds, the result is the limit
            // rounded up to a tick, which callers catch with their upper bounds.
            Tick(kSchedulerTickMs);
            spent += kSchedulerTickMs;
            if (log.WaitUntil(done, 20)) break;
        }
        return spent;
    }

    // The clock starts 5000 ms below 2^32, so the tenth tick reaches the point where a 32-bit tick
    // count would wrap to 0. Tests that run longer than five fake seconds cross it.
    platform::FakeClock clock{(uint64_t{1} << 32) - 5000};
    EventLog log;
    RefPtr<ConnectionScheduler> scheduler;
    RefPtr<IEntryRegistry> sites;
};

TEST_F(SchedulerTest, ARequesterGetsOneConnectionPerEndpointUpToWhatItWants) {
    Listener a(1), b(2), c(3);
    sites->Set(a.Name().c_str(), a.Port(), 0, 0);
    sites->Set(b.Name().c_str(), b.Port(), 0, 0);
    auto sink = Sink("r");
    ASSERT_EQ(scheduler->Register(sink.get(), sites.get(), 3), S_OK);
    ASSERT_TRUE(log.WaitFor("r connected " + std::to_string(a.Port())));
    ASSERT_TRUE(log.WaitFor("r connected " + std::to_string(b.Port())));
    sites->Set(c.Name().c_str(), c.Port(), 0, 0);
    // Registering again with the same count has to add only the new site. The count of 3 was not
    // reached with two endpoints, and attempts staying at 1 for the first two shows that their
    // connections were kept.
    ASSERT_EQ(scheduler->Register(sink.get(), sites.get(), 3), S_OK);
    ASSERT_TRUE(log.WaitFor("r connected " + std::to_string(c.Port())));
    for (const Listener* l : {&a, &b, &c}) {
        EXPECT_EQ(Info(*l).bound, 1);
        EXPECT_EQ(Info(*l).attempts, 1);
        EXPECT_EQ(scheduler->GetEndpointState(l->Ip(), l->Port()), 1);
    }
}

TEST_F(SchedulerTest, ASecondRequesterWaitsASecondAndAReturnedConnectionIsReused) {
    Listener a(1);
    sites->Set(a.Name().c_str(), a.Port(), 0, 0);
    auto r1 = Sink("r1"), r2 = Sink("r2"), r3 = Sink("r3");
    ASSERT_EQ(scheduler->Register(r1.get(), sites.get(), 1), S_OK);
    ASSERT_TRUE(log.WaitFor("r1 connected " + std::to_string(a.Port())));
    ASSERT_TRUE(WaitFor([&] { return Info(a).connectCount == 1; }));
    ASSERT_EQ(scheduler->Register(r2.get(), sites.get(), 1), S_OK);
    Tick(500);
    EXPECT_EQ(Info(a).attempts, 1);
    // The 500 ms already spent are added, so the bounds are measured from r2's registration. A
    // one-second wait seen through 500 ms ticks ends at 1000 or 1500.
    uint64_t spent = 500 + TickUntil([&] { return Info(a).connectCount == 2; }, 5000);
    EXPECT_GE(spent, 1000u);
    EXPECT_LE(spent, 1500u);
    ASSERT_TRUE(log.WaitFor("r2 connected " + std::to_string(a.Port())));
    EXPECT_EQ(Info(a).attempts, 2);
    scheduler->Unregister(r1.get());
    ASSERT_TRUE(log.WaitFor("r1 ended"));
    EXPECT_EQ(Info(a).idle, 1);
    // The clock stands still from here on, so r3 must be served by the connection r1 gave back.
    // Attempts staying at 2 and idle falling to 0 show that nothing new was opened.
    ASSERT_EQ(scheduler->Register(r3.get(), sites.get(), 1), S_OK);
    ASSERT_TRUE(log.WaitFor("r3 connected " + std::to_string(a.Port())));
    EXPECT_EQ(Info(a).attempts, 2);
    EXPECT_EQ(Info(a).idle, 0);
}

TEST_F(SchedulerTest, ARefusingEndpointIsTriedWithDoublingGapsUpToAMinute) {
    uint16_t closed = testing_support::FreeLoopbackPort();
    sites->Set("127.0.0.1", closed, 0, 0);
    auto r = Sink("r");
    ASSERT_EQ(scheduler->Register(r.get(), sites.get(), 1), S_OK);
    auto attempts = [&] { return scheduler->GetEndpointInfo(0x7F000001, closed).attempts; };
    auto settled = [&] { return scheduler->GetEndpointInfo(0x7F000001, closed).bound == 0; };
    // Both conditions are needed, because bound is also 0 before the first attempt has been made.
    ASSERT_TRUE(WaitFor([&] { return attempts() == 1 && settled(); }));
    EXPECT_EQ(scheduler->GetEndpointState(0x7F000001, closed), 0);
    int n = 1;
    // The first refusal already doubles the initial 1000 ms, so the gaps start at 2000, and the
    // second 64000 shows that the doubling stops there. The 70000 limit leaves room for the
    // longest gap plus one tick.
    for (uint64_t gap : {2000, 4000, 8000, 16000, 32000, 64000, 64000}) {
        uint64_t spent = TickUntil([&] { return attempts() > n; }, 70000);
        ++n;
        EXPECT_EQ(attempts(), n);
        EXPECT_GE(spent, gap);
        EXPECT_LE(spent, gap + kSchedulerTickMs) << "gap " << gap;
        // The refusal must be handled before the clock moves again, or the next gap would be
        // measured while the connection is still bound.
        ASSERT_TRUE(WaitFor(settled));
    }
    EXPECT_EQ(scheduler->GetEndpointState(0x7F000001, closed), 0);
}

TEST_F(SchedulerTest, IdleConnectionsCloseAfterThirtySecondsAloneAndTenWithCompany) {
    Listener a(1);
    sites->Set(a.Name().c_str(), a.Port(), 0, 0);
    auto r1 = Sink("r1"), r2 = Sink("r2");
    ASSERT_EQ(scheduler->Register(r1.get(), sites.get(), 1), S_OK);
    ASSERT_TRUE(WaitFor([&] { return Info(a).connectCount == 1; }));
    ASSERT_EQ(scheduler->Register(r2.get(), sites.get(), 1), S_OK);
    TickUntil([&] { return Info(a).connectCount == 2; }, 5000);
    ASSERT_EQ(Info(a).connectCount, 2);
    // Both connections go idle at the same fake time, because the clock does not move between the
    // two calls. One run of time therefore measures both limits.
    scheduler->Unregister(r1.get());
    scheduler->Unregister(r2.get());
    ASSERT_TRUE(log.WaitFor("r1 ended"));
    ASSERT_TRUE(log.WaitFor("r2 ended"));
    EXPECT_EQ(Info(a).idle, 2);
    // Maintenance runs every 2 to 2.5 s.
    uint64_t first = TickUntil([&] { return Info(a).idle == 1; }, 40000);
    // The upper bound is the 10 s limit plus at most 2.5 s until the next maintenance and one tick
    // of slack. Only one connection may go then, as the other is now alone and falls under the 30
    // s limit.
    EXPECT_GT(first, 10000u);
    EXPECT_LE(first, 13000u);
    // Adding |first| measures the survivor from when it went idle, not from when its companion
    // closed.
    uint64_t last = first + TickUntil([&] { return Info(a).idle == 0; }, 40000);
    EXPECT_GT(last, 30000u);
    EXPECT_LE(last, 33000u);
}

TEST_F(SchedulerTest, UnregisterIdlesHealthyConnectionsAndClosesBusyOnes) {
    Listener a(1), b(2);
    sites->Set(a.Name().c_str(), a.Port(), 0, 0);
    sites->Set(b.Name().c_str(), b.Port(), 0, 0);
    auto r = Sink("r");
    // The listener never answers, so b's connection still has a request outstanding when the
    // requester leaves. Lent out again, it could hand a late answer to the next requester, so it
    // must be neither idle nor bound afterwards.
    r->sendTo = b.Port();
    ASSERT_EQ(scheduler->Register(r.get(), sites.get(), 2), S_OK);
    ASSERT_TRUE(log.WaitFor("r connected " + std::to_string(a.Port())));
    ASSERT_TRUE(log.WaitFor("r sent"));
    scheduler->Unregister(r.get());
    // Both connections must have reported their end before the counters are read.
    ASSERT_TRUE(log.WaitFor("r ended", 2));
    EXPECT_EQ(Info(a).idle, 1);
    EXPECT_EQ(Info(b).idle, 0);
    EXPECT_EQ(Info(b).bound, 0);
}

TEST_F(SchedulerTest, ASiteGivenByNameGetsItsConnectionOnTheNextTicks) {
    Listener a(1);
    sites->Set("localhost", a.Port(), 0, 0);
    auto r = Sink("r");
    ASSERT_EQ(scheduler->Register(r.get(), sites.get(), 1), S_OK);
    // The lookup runs on the pool in real time; a fake second must suffice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The fake clock stood still during the sleep, so the lookup costs no fake time and the bound
    // of 1000 allows two ticks.
    EXPECT_LE(TickUntil([&] { return Info(a).connectCount == 1; }, 5000), 1000u);
    EXPECT_TRUE(log.WaitFor("r connected " + std::to_string(a.Port())));
}

TEST_F(SchedulerTest, ShutdownLetsEveryRequesterGoAndRefusesNewOnes) {
    Listener a(1);
    sites->Set(a.Name().c_str(), a.Port(), 0, 0);
    auto r = Sink("r");
    ASSERT_EQ(scheduler->Register(r.get(), sites.get(), 1), S_OK);
    ASSERT_TRUE(log.WaitFor("r connected " + std::to_string(a.Port())));
    // TearDown calls Shutdown a second time, so this test also needs a repeated call to be
    // harmless.
    scheduler->Shutdown();
    ASSERT_TRUE(log.WaitFor("r ended"));
    // A count of 1 leaves only the test's own reference, so the scheduler and its connections have
    // let go of the sink.
    EXPECT_TRUE(WaitFor([&] { return r->RefCount() == 1; }));
    EXPECT_FALSE(Info(a).known);
    EXPECT_EQ(scheduler->Register(r.get(), sites.get(), 1), UPD_E_NOT_INITIALIZED);
}

// A sink that asks for the same file again after every answer and notes the
// server's connection number of each.
class RepeatSink : public RefObject, public IHttpSink {
public:
    explicit RepeatSink(EventLog* log) : log_(log) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    HRESULT OnConnected(HttpConnection* c) override { return c->SendConditionalGet("/f.txt", nullptr); }
    void OnEnded(HttpConnection*) override {}
    HRESULT OnResponseHead(HttpConnection* c) override {
        const char* conn = c->Header().Field("x-connection");
        // This is the sink's only log entry, so the test can count every event as one answer.
        log_->Add(std::string("conn ") + (conn ? conn : "?"));
        return S_OK;
    }
    HRESULT OnBody(HttpConnection* c, const char*, int64_t offset, int length) override {
        // A body may come in pieces, and only the piece that reaches the content length counts as
        // an answer: for "hello", offset 0 and length 5. One request from OnConnected and 99 from
        // here make 100, and the last answer sends nothing more.
        if (offset + length == c->Header().ContentLength() && ++answers_ < 100)
            return c->SendConditionalGet("/f.txt", nullptr);
        return S_OK;
    }

private:
    ~RepeatSink() override = default;
    EventLog* log_;
    int answers_ = 0;
};

TEST_F(SchedulerTest, SequentialRequestsToNginxShareOneConnection) {
    testing_support::NginxFixture nginx;
    nginx.AddServerConfig("    add_header X-Connection $connection always;\n");
    std::ofstream(nginx.Root() + "/f.txt") << "hello";
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    sites->Set("127.0.0.1", nginx.Port(), 0, 0);
    auto sink = RefPtr<RepeatSink>::Adopt(new RepeatSink(&log));
    // Five connections are wanted but there is one endpoint, which gives a requester at most one,
    // so attempts must stay at 1.
    ASSERT_EQ(scheduler->Register(sink.get(), sites.get(), 5), S_OK);
    ASSERT_TRUE(log.WaitForCount(100, 20000));
    std::set<std::string> connections;
    for (const std::string& e : log.Events()) connections.insert(e);
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_EQ(scheduler->GetEndpointInfo(0x7F000001, nginx.Port()).attempts, 1);
    scheduler->Unregister(sink.get());
}

}  // namespace
}  // namespace updater
