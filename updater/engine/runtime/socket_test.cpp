/*
 * Drives real TCP connections over loopback and checks what a connection and a listener report.
 * Callbacks write short text events to a shared log; a test acts, waits for the exact event text,
 * and then reads states, counters or recorded data. The fixture supplies the listening descriptor
 * and the peer end, while the listener test turns the roles round and connects plain sockets to
 * the class under test. Settings of the probe that steer its first callback have to be made before
 * the connection opens.
 */
#include "updater/engine/runtime/socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/real_peer.h"

namespace updater {
namespace {

using testing_support::EventLog;
using testing_support::Hex;

constexpr uint32_t kLoopback = 0x7F000001;

// Records every event; OnData keeps or holds as the test asks.
class Probe : public SocketConnection {
public:
    explicit Probe(EventLog* log) : log_(log) {}

    // The return value decides whether the connection goes on: false ends it, and the refusal test
    // expects no closed event then.
    bool OnConnected(HRESULT result) override {
        log_->Add("connected " + Hex(result));
        return acceptConnect;
    }
    void OnClosed(HRESULT reason) override { log_->Add("closed " + Hex(reason)); }
    // Three answers steer the receive: -1 holds the buffer until the test calls Receive, length
    // keeps every byte so the next call sees them again with more behind, and 0 consumes them all.
    // The logged number is the running total in received, not the size of this piece, so a wait
    // for the total works however the stream was split.
    int OnData(char* data, int length) override {
        capacities.push_back(ReceiveCapacity());
        // Moves the fake clock before the buffer is prepared for the next receive.
        if (uint64_t ms = advanceMs.exchange(0)) clock->Advance(ms);
        if (holdNext) {
            holdNext = false;
            heldAt = data;
            heldLength = length;
            log_->Add("held");
            return -1;
        }
        if (keepUntil > 0 && length < keepUntil) return length;  // keep everything
        received.append(data, static_cast<size_t>(length));
        log_->Add("data " + std::to_string(received.size()));
        return 0;
    }
    // The event reads user1, length, bytes: "sent 999 13 13" is the send tagged 999, with 13 bytes
    // asked and 13 reported.
    void OnSent(const char*, int length, int32_t user1, int32_t, uint32_t bytes) override {
        log_->Add("sent " + std::to_string(user1) + " " + std::to_string(length) + " " +
                  std::to_string(bytes));
    }

    bool acceptConnect = true;
    // Below this many bytes OnData keeps the data; 0 consumes each delivery. Atomic because a test
    // changes it while the connection is open.
    std::atomic<int> keepUntil{0};
    // Taken with exchange(0), so one setting moves the clock for one delivery; clock has to be set
    // first.
    std::atomic<uint64_t> advanceMs{0};
    platform::FakeClock* clock = nullptr;
    bool holdNext = false;
    char* heldAt = nullptr;
    int heldLength = 0;
    std::string received;
    std::vector<uint32_t> capacities;

private:
    // Not owned: callbacks write here, so a test waits for the closing event or for Pending() to
    // reach 0 before it returns and the log goes away.
    EventLog* log_;
};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        listenFd_ = testing_support::ListenLoopback(&port_);
        ASSERT_GE(listenFd_, 0);
    }
    void TearDown() override {
        if (peer_ >= 0) close(peer_);
        if (listenFd_ >= 0) close(listenFd_);
    }
    // Connects |probe| to the loopback peer and accepts its connection.
    void Open(Probe* probe) {
        ASSERT_EQ(probe->ConnectTo(kLoopback, port_), S_OK);
        peer_ = testing_support::AcceptWithin(listenFd_, 5000);
        ASSERT_GE(peer_, 0);
        ASSERT_TRUE(log_.WaitFor("connected 00000000"));
        ASSERT_EQ(probe->State(), SOCKET_OPEN);
    }

    EventLog log_;
    int listenFd_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

TEST_F(SocketTest, RefusedConnectReportsTheFoldedErrorAndNoClose) {
    uint16_t unused = testing_support::FreeLoopbackPort();
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    // S_OK means the connect was started; the refusal arrives through OnConnected as 0x4C9, which
    // is 1225, the Win32 code for a refused connection.
    ASSERT_EQ(p->ConnectTo(kLoopback, unused), S_OK);
    ASSERT_TRUE(log_.WaitFor("connected 800704C9"));
    ASSERT_TRUE(log_.WaitUntil([&] { return p->Pending() == 0; }));
    EXPECT_EQ(p->State(), SOCKET_CLOSED);
    EXPECT_EQ(p->Pending(), 0);
    EXPECT_TRUE(log_.WaitUntil([&] { return p->RefCount() == 1; }));  // the connect item let go too
    EXPECT_EQ(log_.Count("closed 00000000"), 0);
    EXPECT_EQ(p->Connect(nullptr, nullptr), E_INVALIDARG);
    SocketAddress a{kLoopback, unused};
    EXPECT_EQ(p->Connect(&a, nullptr), E_ACCESSDENIED);  // never reused after the end
}

TEST_F(SocketTest, CloseResultsFollowTheState) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    EXPECT_EQ(p->Close(), S_FALSE);  // idle
    EXPECT_EQ(p->Send("x", 1, 0, 0, 0), E_FAIL);
    Open(p.get());
    EXPECT_EQ(p->Send("x", 0, 0, 0, 0), S_FALSE);
    EXPECT_EQ(p->Close(), S_OK);
    EXPECT_EQ(p->Close(), S_FALSE);
    // The outstanding receive completes as aborted and delivers the end once.
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
    // 0x3E3 is 995, the Win32 code for an aborted operation. The event can come before the last
    // pending count is dropped, hence the second wait.
    ASSERT_TRUE(log_.WaitUntil([&] { return p->Pending() == 0; }));
    EXPECT_EQ(p->State(), SOCKET_CLOSED);
    EXPECT_EQ(p->Pending(), 0);
    EXPECT_TRUE(testing_support::WaitForEof(peer_, 5000));  // the descriptor was closed
    EXPECT_EQ(log_.Events().size(), 2u);                    // connected, closed
}

TEST_F(SocketTest, OrderlyCloseByThePeerDeliversZeroOnce) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    Open(p.get());
    ASSERT_TRUE(testing_support::WriteAll(peer_, "hello"));
    ASSERT_TRUE(log_.WaitFor("data 5"));
    close(peer_);
    peer_ = -1;
    ASSERT_TRUE(log_.WaitFor("closed 00000000"));
    ASSERT_TRUE(log_.WaitUntil([&] { return p->Pending() == 0; }));
    EXPECT_EQ(p->Pending(), 0);
    EXPECT_EQ(p->Close(), S_FALSE);
    EXPECT_EQ(log_.Count("closed 00000000"), 1);
    EXPECT_EQ(p->received, "hello");
}

TEST_F(SocketTest, QueuedSendsArriveWholeAndInOrder) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    Open(p.get());
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        // The buffer lives for one round, so a plain Send has to copy the bytes before it returns.
        char line[32];
        int n = std::snprintf(line, sizeof(line), "message %04d\n", i);
        expected.append(line, static_cast<size_t>(n));
        // Only the last send asks for a notification, which keeps the log to one line. Each
        // message is 13 bytes: 7 letters, a space, 4 digits and the newline.
        ASSERT_EQ(p->Send(line, n, i, 0, i == 999 ? SEND_NOTIFY : 0), S_OK);
    }
    std::string got;
    ASSERT_TRUE(testing_support::ReadExactly(peer_, expected.size(), &got, 10000));
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(log_.WaitFor("sent 999 13 13"));
    // A large send in place: the caller's buffer, the whole of it.
    std::string big(3 << 20, 'z');
    // With SEND_NO_COPY, big has to stay alive and unchanged until the sent event; 3 << 20 is the
    // 3145728 in that event.
    ASSERT_EQ(p->Send(big.data(), static_cast<int>(big.size()), 7, 0, SEND_NO_COPY | SEND_NOTIFY), S_OK);
    got.clear();
    ASSERT_TRUE(testing_support::ReadExactly(peer_, big.size(), &got, 10000));
    EXPECT_EQ(got, big);
    ASSERT_TRUE(log_.WaitFor("sent 7 3145728 3145728"));
    // A context the caller filled itself.
    char* data = AllocSendContext(4);
    std::memcpy(data, "ctx!", 4);
    ASSERT_EQ(p->Send(data, 4, 8, 0, SEND_IN_CONTEXT | SEND_OWNED | SEND_NOTIFY), S_OK);
    got.clear();
    ASSERT_TRUE(testing_support::ReadExactly(peer_, 4, &got, 5000));
    EXPECT_EQ(got, "ctx!");
    ASSERT_TRUE(log_.WaitFor("sent 8 4 4"));
    p->Close();
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
}

TEST_F(SocketTest, KeptDataGrowsTheBufferByDoubling) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    // Set before Open so the first delivery already keeps. 20000 bytes exceed 8136 and 16328 but
    // fit 32712, so two doublings are needed before OnData consumes the lot. Each capacity is a
    // power of two less 56: 8192, 16384, 32768.
    p->keepUntil = 20000;
    Open(p.get());
    std::string message(20000, 'm');
    ASSERT_TRUE(testing_support::WriteAll(peer_, message));
    ASSERT_TRUE(log_.WaitFor("data 20000"));
    EXPECT_EQ(p->received, message);
    EXPECT_EQ(p->capacities.front(), 8136u);
    EXPECT_NE(std::find(p->capacities.begin(), p->capacities.end(), 16328u), p->capacities.end());
    EXPECT_EQ(p->capacities.back(), 32712u);
    p->Close();
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
}

TEST_F(SocketTest, AConsumedStreamThatFillsTheBufferGrowsItUpToTheStreamSize) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    Open(p.get());
    // OnData consumes every piece, so growth here is not driven by kept bytes. The largest size
    // expected is 262144 - 56 = 262088.
    const std::string stream(4 << 20, 's');
    ASSERT_TRUE(testing_support::WriteAll(peer_, stream));
    ASSERT_TRUE(log_.WaitFor("data " + std::to_string(stream.size())));
    EXPECT_EQ(p->received.size(), stream.size());
    EXPECT_EQ(p->capacities.front(), 8136u);
    EXPECT_EQ(*std::max_element(p->capacities.begin(), p->capacities.end()), 262088u);
    p->Close();
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
}

TEST_F(SocketTest, ABufferIdleBelowItsSizeShrinksAfterTheWindowButNotBelowTheFirstSize) {
    platform::ScopedFakeClock clock;
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    p->clock = &*clock;
    p->keepUntil = 20000;
    Open(p.get());
    ASSERT_TRUE(testing_support::WriteAll(peer_, std::string(20000, 'm')));
    ASSERT_TRUE(log_.WaitFor("data 20000"));
    EXPECT_EQ(p->ReceiveCapacity(), 32712u);
    p->keepUntil = 0;
    // The first window saw 20000 bytes in a 32712-byte buffer: that one stays.
    p->advanceMs = 10001;
    // The advance is set before the write because the delivery it triggers reads it.
    ASSERT_TRUE(testing_support::WriteAll(peer_, "a"));
    ASSERT_TRUE(log_.WaitFor("data 20001"));
    // The next window saw a single byte: back to the first size, not below.
    p->advanceMs = 10001;
    ASSERT_TRUE(testing_support::WriteAll(peer_, "b"));
    ASSERT_TRUE(log_.WaitFor("data 20002"));
    ASSERT_TRUE(testing_support::WriteAll(peer_, "c"));
    ASSERT_TRUE(log_.WaitFor("data 20003"));
    // The delivery of "b" still recorded the large size, since OnData notes the capacity before it
    // moves the clock; "c" is the first to see 8136.
    EXPECT_EQ(p->capacities[p->capacities.size() - 2], 32712u);
    EXPECT_EQ(p->capacities.back(), 8136u);
    p->Close();
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
}

TEST_F(SocketTest, AHeldBufferWaitsForReceive) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    p->holdNext = true;
    Open(p.get());
    ASSERT_TRUE(testing_support::WriteAll(peer_, "first"));
    ASSERT_TRUE(log_.WaitFor("held"));
    ASSERT_TRUE(testing_support::WriteAll(peer_, "second"));
    // Nothing more comes while the buffer is held, and the connection lives.
    EXPECT_FALSE(log_.WaitUntil([&] { return !p->received.empty(); }, 200));
    EXPECT_EQ(p->State(), SOCKET_OPEN);
    EXPECT_EQ(p->Pending(), 1);
    ASSERT_EQ(p->heldLength, 5);
    // Handing back the pointer OnData got, with 5, keeps "first" in the buffer, so the next
    // delivery holds both words: 5 + 6 = 11 bytes.
    ASSERT_EQ(p->Receive(p->heldAt, 5), S_OK);  // keep all five
    ASSERT_TRUE(log_.WaitFor("data 11"));
    EXPECT_EQ(p->received, "firstsecond");
    p->Close();
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
}

TEST_F(SocketTest, RefusingTheConnectClosesWithoutOnClosed) {
    RefPtr<Probe> p = RefPtr<Probe>::Adopt(new Probe(&log_));
    p->acceptConnect = false;
    ASSERT_EQ(p->ConnectTo(kLoopback, port_), S_OK);
    peer_ = testing_support::AcceptWithin(listenFd_, 5000);
    ASSERT_TRUE(log_.WaitFor("connected 00000000"));
    EXPECT_TRUE(testing_support::WaitForEof(peer_, 5000));
    ASSERT_TRUE(log_.WaitUntil([&] { return p->Pending() == 0; }));
    EXPECT_EQ(p->State(), SOCKET_CLOSED);
    EXPECT_EQ(log_.Events().size(), 1u);
}

// A listener whose factory refuses every other socket.
class ProbeListener : public SocketListener {
public:
    explicit ProbeListener(EventLog* log) : log_(log) {}
    bool CreateConnection(SocketHandle socket, const SocketAddress& local,
                          const SocketAddress& remote) override {
        // The old value is tested: the first call sees 0 and refuses, the second sees 1 and
        // attaches.
        if (calls++ % 2 == 0) {
            log_->Add("refused");
            return false;
        }
        auto* c = new Probe(log_);
        bool ok = Succeeded(c->Attach(std::move(socket), local, remote));
        // Assigned before the event is logged, so a test that has seen "attached" can use last.
        last = RefPtr<Probe>::Adopt(c);
        log_->Add(ok ? "attached" : "attach failed");
        return ok;
    }
    int calls = 0;
    RefPtr<Probe> last;

private:
    EventLog* log_;
};

TEST_F(SocketTest, ListenerAcceptsAndCountsRefusals) {
    RefPtr<ProbeListener> l = RefPtr<ProbeListener>::Adopt(new ProbeListener(&log_));
    // Port 0 lets the system pick one, read back from Address(); an accept target of 0 becomes 1.
    ASSERT_EQ(l->Listen(kLoopback, 0, 0), S_OK);
    EXPECT_EQ(l->AcceptTarget(), 1);
    EXPECT_EQ(l->Outstanding(), 1);
    EXPECT_EQ(l->Listen(kLoopback, 0, 0), E_ACCESSDENIED);
    uint16_t port = l->Address().port;
    ASSERT_NE(port, 0);

    int first = testing_support::ConnectLoopback(port);
    ASSERT_TRUE(log_.WaitFor("refused"));
    EXPECT_TRUE(testing_support::WaitForEof(first, 5000));  // the refused socket is closed
    close(first);
    int second = testing_support::ConnectLoopback(port);
    ASSERT_TRUE(log_.WaitFor("attached"));
    ASSERT_TRUE(testing_support::WriteAll(second, "ping"));
    ASSERT_TRUE(log_.WaitFor("data 4"));
    EXPECT_EQ(l->last->RemoteAddress().ip, kLoopback);
    EXPECT_EQ(l->last->LocalAddress().port, port);
    EXPECT_EQ(l->Accepted(), 2);
    EXPECT_EQ(l->Refused(), 1);
    EXPECT_EQ(l->Outstanding(), 1);  // the context went back to work

    // Stop leaves accepted connections alone: the attached probe reports its close later, when the
    // test closes the far end.
    EXPECT_EQ(l->Stop(true), S_OK);
    EXPECT_EQ(l->State(), LISTENER_IDLE);
    EXPECT_EQ(l->Outstanding(), 0);
    EXPECT_LT(testing_support::ConnectLoopback(port), 0);  // nobody listens any more
    close(second);
    ASSERT_TRUE(log_.WaitFor("closed 00000000"));
    // Idle again: it can start anew, here with the largest accept target.
    ASSERT_EQ(l->Listen("127.0.0.1", 0, 20000), S_OK);
    EXPECT_EQ(l->AcceptTarget(), 10000);
    EXPECT_EQ(l->Outstanding(), 10000);
    EXPECT_EQ(l->Stop(true), S_OK);
}

TEST(SocketAddressTest, FormatsAndResolves) {
    char b[kEndpointTextSize];
    // Addresses are numbers with the first octet on top: 0x0A000102 is 10, 0, 1, 2. The padded
    // form uses three digits per octet and five for the port.
    EXPECT_STREQ(FormatEndpoint(b, 0x0A000102, 80, false), "10.0.1.2:80");
    EXPECT_STREQ(FormatEndpoint(b, 0x0A000102, 80, true), "010.000.001.002:00080");
    EXPECT_STREQ(FormatEndpoint(b, 0xFFFFFFFF, 65535, true), "255.255.255.255:65535");
    EXPECT_STREQ(FormatIpAddress(b, 0xC0A80001, false), "192.168.0.1");
    EXPECT_STREQ(FormatIpAddress(b, 0xC0A80001, true), "192.168.000.001");
    EXPECT_EQ(ResolveHost(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ResolveHost(""), 0xFFFFFFFFu);
    EXPECT_EQ(ResolveHost("1.2.3.4"), 0x01020304u);
    EXPECT_EQ(ResolveHost("localhost"), kLoopback);
    EXPECT_EQ(ResolveHost("no-such-host.invalid"), 0xFFFFFFFFu);
    // A null buffer asks for the count alone. One spare slot gives the next call a real buffer
    // even when no address is found, and shows that spare room is not counted.
    uint32_t all = static_cast<uint32_t>(GetLocalAddresses(nullptr, 0));
    std::vector<uint32_t> some(all + 1);
    EXPECT_EQ(GetLocalAddresses(some.data(), static_cast<int>(all + 1)), static_cast<int>(all));
    for (uint32_t i = 0; i < all; ++i) EXPECT_NE(some[i], kLoopback);
    EXPECT_EQ(GetLocalAddresses(some.data(), 0), 0);
}

}  // namespace
}  // namespace updater
