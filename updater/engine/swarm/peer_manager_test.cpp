/*
 * Drives the peer manager over real loopback sockets: port selection, routing by info hash,
 * shutdown, the pending limit and the handshake time-out. The fixture builds one in-memory swarm,
 * a download around it and a manager on a free port range. Socket work finishes on pool threads,
 * so tests poll with WaitFor or wait for end of file before they check. The clock fixture swaps in
 * a fake clock and calls the tick by hand.
 */
#include "updater/engine/swarm/peer_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "testing/real_peer.h"
#include "testing/routed_download.h"
#include "updater/engine/swarm/peer_wire.h"

namespace updater {
namespace {

using testing_support::MemorySwarm;
using testing_support::RoutedDownload;

constexpr uint32_t kLoopback = 0x7F000001;
// The fixture's data is three such pieces, 98304 bytes.
constexpr int32_t kPieceLength = 32768;

// Polls real time for socket work done on pool threads.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 5000) {
    // Counts only the sleeps, so slow predicates stretch the limit; the default allows 1000
    // checks, plus a last one after the loop.
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

std::string Handshake(const uint8_t* infoHash) {
    uint8_t h[kHandshakeSize];
    BuildHandshake(infoHash, reinterpret_cast<const uint8_t*>("-XX0001-abcdefghijkl"), h);
    // Built with an explicit size because the handshake is binary and may contain zero bytes.
    return std::string(reinterpret_cast<char*>(h), sizeof(h));
}

// Listens on 127.0.0.1:|port|, as another program holding it would; -1 when taken.
int HoldPort(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    // Listening as well as binding makes the port count as taken for the manager. On success the
    // caller must close the descriptor to free it.
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 5) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A first port with ten free loopback ports after it (none is held).
uint16_t FreeRange() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Below the system's ephemeral range, so no outgoing connect takes one.
        uint16_t base = static_cast<uint16_t>(20000 + (testing_support::FreeLoopbackPort() % 12000));
        bool free = true;
        // Stops at the first taken port and starts over with another base. Each probe socket is
        // closed at once, so the manager can bind the port later.
        for (int i = 0; i < kListenPortCount && free; ++i) {
            int fd = HoldPort(static_cast<uint16_t>(base + i));
            free = fd >= 0;
            if (fd >= 0) close(fd);
        }
        if (free) return base;
    }
    // Zero means fifty bases failed; callers that need a range check for it.
    return 0;
}

class PeerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        // The same hash goes to the swarm and into the test's handshakes, which is what makes
        // routing match.
        std::memset(infoHash_, 0x5A, sizeof(infoHash_));
        std::string data(3 * kPieceLength, 'd');
        swarm_ = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data, kPieceLength, true, infoHash_));
        download_ = RefPtr<RoutedDownload>::Adopt(new RoutedDownload(swarm_.get()));
        manager_ = RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback, FreeRange()));
    }
    void TearDown() override {
        // The manager lets go of its connections and its reference to the download before the
        // download itself stops.
        manager_->StopAll();
        download_->Stop();
        for (int fd : fds_) close(fd);
    }
    int Connect() {
        int fd = testing_support::ConnectLoopback(manager_->ListeningPort());
        // Recorded so the peer's end stays open until TearDown; an early close would end the
        // pending connection.
        if (fd >= 0) fds_.push_back(fd);
        return fd;
    }

    uint8_t infoHash_[kSha1Size];
    RefPtr<MemorySwarm> swarm_;
    RefPtr<RoutedDownload> download_;
    RefPtr<PeerManager> manager_;
    std::vector<int> fds_;
};

TEST_F(PeerManagerTest, WithoutADownloadAnIncomingConnectionIsRefusedAtOnce) {
    // Calls Listen directly instead of RegisterSwarm, so the listener runs with an empty swarm
    // list and CreateConnection refuses. The port comes from Address(), because ListeningPort is
    // set only by StartListening.
    ASSERT_EQ(manager_->Listen(kLoopback, 0, 5), S_OK);
    int fd = testing_support::ConnectLoopback(manager_->Address().port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(testing_support::WaitForEof(fd, 5000));
    EXPECT_EQ(manager_->Refused(), 1);
    EXPECT_EQ(manager_->PendingCount(), 0);
    close(fd);
    manager_->Stop(true);
}

TEST_F(PeerManagerTest, ListeningSkipsPortsInUseAndFallsBackToASystemPort) {
    // No port, some ports and the whole range taken: with 3 held the manager must land on base +
    // 3, with 10 held on a port outside the range.
    for (int taken : {0, 3, kListenPortCount}) {
        SCOPED_TRACE(taken);
        uint16_t base = FreeRange();
        ASSERT_NE(base, 0);
        std::vector<int> held;
        for (int i = 0; i < taken; ++i) {
            int fd = HoldPort(static_cast<uint16_t>(base + i));
            ASSERT_GE(fd, 0);
            held.push_back(fd);
        }
        auto manager = RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback, base));
        ASSERT_EQ(manager->RegisterSwarm(download_.get()), S_OK);
        uint16_t port = manager->ListeningPort();
        if (taken < kListenPortCount)
            EXPECT_EQ(port, base + taken);
        else
            EXPECT_TRUE(port != 0 && (port < base || port >= base + kListenPortCount)) << port;
        manager->UnregisterSwarm(download_.get());
        EXPECT_EQ(manager->ListeningPort(), 0);
        for (int fd : held) close(fd);
    }
}

TEST_F(PeerManagerTest, AHandshakeIsRoutedByInfoHashAndAnUnknownOneIsDropped) {
    ASSERT_EQ(manager_->RegisterSwarm(download_.get()), S_OK);
    // The repeat must not add a second entry.
    ASSERT_EQ(manager_->RegisterSwarm(download_.get()), S_OK);
    EXPECT_EQ(manager_->SwarmCount(), 1);
    uint8_t other[kSha1Size];
    std::memset(other, 0x77, sizeof(other));
    int unknown = Connect();
    ASSERT_TRUE(testing_support::WriteAll(unknown, Handshake(other)));
    EXPECT_TRUE(testing_support::WaitForEof(unknown, 5000));

    int known = Connect();
    ASSERT_TRUE(testing_support::WriteAll(known, Handshake(infoHash_)));
    std::string answer;
    ASSERT_TRUE(testing_support::ReadExactly(known, kHandshakeSize, &answer, 5000))
        << "routed without the timer";
    // The info hash follows 1 length byte, 19 protocol bytes and 8 reserved bytes, so it starts at
    // offset 28.
    EXPECT_EQ(answer.substr(28, 20), std::string(reinterpret_cast<char*>(infoHash_), 20));
    EXPECT_TRUE(WaitFor([&] { return download_->Adopted() == 1 && manager_->PendingCount() == 0; }));
    // The download's tick promotes it once its own handshake write has completed.
    EXPECT_TRUE(WaitFor([&] {
        download_->Tick(GetTickCount64());
        return download_->Peers() == 1;
    }));
}

TEST_F(PeerManagerTest, TheLastUnregisterStopsListeningAndReleasesPendingConnections) {
    ASSERT_EQ(manager_->RegisterSwarm(download_.get()), S_OK);
    int fd = Connect();
    ASSERT_GE(fd, 0);
    // A connect can return before the accept has been handled, so the test waits for the pending
    // entry. The peer sends nothing, which keeps it there.
    ASSERT_TRUE(WaitFor([&] { return manager_->PendingCount() == 1; }));
    uint16_t port = manager_->ListeningPort();
    manager_->UnregisterSwarm(download_.get());
    EXPECT_EQ(manager_->ListeningPort(), 0);
    EXPECT_EQ(manager_->PendingCount(), 0);
    EXPECT_EQ(manager_->SwarmCount(), 0);
    EXPECT_TRUE(testing_support::WaitForEof(fd, 5000));
    EXPECT_EQ(manager_->State(), LISTENER_IDLE) << "nothing listens on " << port << " any more";
}

TEST_F(PeerManagerTest, PendingIncomingConnectionsAreCapped) {
    ASSERT_EQ(manager_->RegisterSwarm(download_.get()), S_OK);
    // One at a time, so the short backlog never drops a connect.
    for (int i = 0; i < kMaxPendingIncoming + 20; ++i) {
        ASSERT_GE(Connect(), 0);
        // Connect number i, counted from zero, must bring the accept count to i + 1 before the
        // next one starts.
        ASSERT_TRUE(WaitFor([&] { return manager_->Accepted() > i; }));
    }
    // Of the 220 silent peers 200 fill the list and the remaining 20 are refused.
    EXPECT_EQ(manager_->PendingCount(), kMaxPendingIncoming);
    EXPECT_GE(manager_->Refused(), 20);
}

// The fake clock outlives the test: pool timers may still wait on it.
class PeerManagerClockTest : public PeerManagerTest {
protected:
    void SetUp() override {
        // Starts 5 seconds before the 32-bit millisecond boundary, so the 40 second wait crosses
        // it and a truncated tick count would show.
        static platform::FakeClock* clock = new platform::FakeClock((1ull << 32) - 5000);
        clock_ = clock;
        // Set before the base SetUp, so the manager and its connections see fake time from the
        // start; TearDown undoes this in the opposite order.
        platform::SetClock(clock_);
        PeerManagerTest::SetUp();
    }
    void TearDown() override {
        PeerManagerTest::TearDown();
        platform::SetClock(nullptr);
    }
    platform::FakeClock* clock_ = nullptr;
};

TEST_F(PeerManagerClockTest, ASilentPeerIsDroppedOnTheFirstTickAfterFortySeconds) {
    ASSERT_EQ(manager_->RegisterSwarm(download_.get()), S_OK);
    int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return manager_->PendingCount() == 1; }));
    // At 39999 ms the peer is still within the limit; one more millisecond makes the age 40000,
    // which the comparison counts as expired.
    clock_->Advance(kIncomingHandshakeLimitMs - 1);
    manager_->OnTimer();
    EXPECT_EQ(manager_->PendingCount(), 1);
    clock_->Advance(1);
    manager_->OnTimer();
    EXPECT_EQ(manager_->PendingCount(), 0);
    EXPECT_TRUE(testing_support::WaitForEof(fd, 5000));
}

}  // namespace
}  // namespace updater
