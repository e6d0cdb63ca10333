/*
 * Drives CompletionSocket over real loopback connections and checks the status that each
 * completion reports. Completions arrive on pool threads, so a test passes a Recorder as the
 * context and waits on its log before it asserts. The connect timeout runs on a fake clock; the
 * close test leaves a receive and many sends outstanding; the last test covers address parsing,
 * lookup and the interface list. Recorders and buffers live on the stack, so both socket tests
 * wait for Outstanding() to reach zero before they return.
 */
#include "platform/net/completion_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/thread/timer_queue.h"
#include "testing/event_log.h"
#include "testing/real_peer.h"

namespace platform {
namespace {

using testing_support::EventLog;

constexpr uint32_t kLoopback = 0x7F000001;

// Turns each completion into a "status/bytes" entry: a finished connect logs "0/0", an aborted
// operation "995/0".
struct Recorder {
    EventLog log;
    static void Done(void* context, DWORD status, uint32_t bytes) {
        static_cast<Recorder*>(context)->log.Add(std::to_string(status) + "/" + std::to_string(bytes));
    }
};

// The result of connect is ignored because a non-blocking connect normally returns while still in
// progress. The caller closes the descriptor.
int NonBlockingConnect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    (void)connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return fd;
}

TEST(CompletionSocketTest, ConnectGivesUpAfterTwentyOneSecondsOfTheClock) {
    ScopedFakeClock clock;
    // A listener that never accepts and whose queue is full drops further
    // connection requests, so the connect below stays outstanding.
    uint16_t port = 0;
    int listener = testing_support::ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    // Calling listen again on a listening socket changes its backlog; with 0, a few fillers are
    // enough to fill the queue.
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) fillers.push_back(NonBlockingConnect(port));

    Recorder r;
    DWORD error = 0;
    CompletionSocketPtr s = CompletionSocket::Create(&error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->Connect({kLoopback, port}, &Recorder::Done, &r), 0u);
    EXPECT_FALSE(r.log.WaitForCount(1, 100));
    clock->Advance(kConnectTimeoutMs - 1);
    // Lets a timer that fired too early finish its work first; otherwise the empty log at 20999 ms
    // would prove nothing.
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_TRUE(r.log.Events().empty());
    clock->Advance(1);
    ASSERT_TRUE(r.log.WaitFor("121/0"));  // ERROR_SEM_TIMEOUT
    s->Close();
    ASSERT_TRUE(r.log.WaitUntil([&] { return s->Outstanding() == 0; }));
    for (int fd : fillers) close(fd);
    close(listener);
}

TEST(CompletionSocketTest, CloseAbortsEveryOutstandingOperationOnceAndLaterCallsFail) {
    uint16_t port = 0;
    int listener = testing_support::ListenLoopback(&port);
    Recorder connected, received, sent;
    DWORD error = 0;
    CompletionSocketPtr s = CompletionSocket::Create(&error);
    ASSERT_EQ(s->Connect({kLoopback, port}, &Recorder::Done, &connected), 0u);
    int peer = testing_support::AcceptWithin(listener, 5000);
    ASSERT_TRUE(connected.log.WaitFor("0/0"));
    EXPECT_EQ(s->LocalEndpoint().ip, kLoopback);
    EXPECT_EQ(s->RemoteEndpoint().port, port);

    char buffer[64];
    ASSERT_EQ(s->Receive(buffer, sizeof(buffer), &Recorder::Done, &received), 0u);
    // The refusal comes back from the call itself and logs nothing, which is why one entry is
    // expected in the end.
    EXPECT_EQ(s->Receive(buffer, sizeof(buffer), &Recorder::Done, &received),
              static_cast<DWORD>(WSAEALREADY));
    // Enough sends that some are still queued when the socket closes.
    std::string block(1 << 20, 'q');
    for (int i = 0; i < 16; ++i) ASSERT_EQ(s->Send(block.data(), block.size(), &Recorder::Done, &sent), 0u);
    s->Close();
    s->Close();
    ASSERT_TRUE(received.log.WaitFor("995/0"));
    ASSERT_TRUE(sent.log.WaitForCount(16));
    // How many sends finish before the close depends on the system's buffers, so only the total of
    // 16 and at least one abort are fixed.
    EXPECT_GE(sent.log.Count("995/0"), 1);
    ASSERT_TRUE(received.log.WaitUntil([&] { return s->Outstanding() == 0; }));
    EXPECT_EQ(received.log.Events().size(), 1u);
    EXPECT_EQ(s->Send("x", 1, &Recorder::Done, &sent), static_cast<DWORD>(WSAENOTSOCK));
    EXPECT_TRUE(testing_support::WaitForEof(peer, 5000));  // the descriptor is gone
    close(peer);
    close(listener);
}

TEST(CompletionSocketTest, DottedAddressesAndNames) {
    uint32_t ip = 0;
    EXPECT_TRUE(ParseDottedIpv4("10.1.2.3", &ip));
    // Host byte order puts the first part in the top byte: 10, 1, 2, 3 become 0A, 01, 02, 03.
    EXPECT_EQ(ip, 0x0A010203u);
    EXPECT_FALSE(ParseDottedIpv4("10.1.2", &ip));
    EXPECT_FALSE(ParseDottedIpv4("host.example", &ip));
    EXPECT_TRUE(ResolveHostIpv4("localhost", &ip));
    EXPECT_EQ(ip, kLoopback);
    EXPECT_FALSE(ResolveHostIpv4("", &ip));
    for (uint32_t a : LocalIpv4Addresses()) {
        EXPECT_NE(a, 0u);
        EXPECT_NE(a, kLoopback);
    }
}

}  // namespace
}  // namespace platform
