// Incoming peers through the peer manager: a python3-libtorrent leecher that
// dials the engine's listener is routed to its download by info hash (on a
// work item, well before the 10 s timer), promoted by the download's tick,
// unchoked by its choking pass and served the whole file, with plaintext and
// with libtorrent's default encryption policy (encrypted first, then plain).
// A flood of connects never holds more than the pending cap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "testing/memory_swarm.h"
#include "testing/real_peer.h"
#include "testing/routed_download.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/metainfo.h"
#include "updater/engine/swarm/peer_manager.h"

namespace updater {
namespace {

using testing_support::LibtorrentPeer;
using testing_support::LibtorrentTool;
using testing_support::MemorySwarm;
using testing_support::RoutedDownload;
using testing_support::TorrentFormat;

// Drives a PeerManager on loopback over file data held in memory, first with real leechers and
// then with bare sockets. Both tests wrap a MemorySwarm in a RoutedDownload and register it before
// asking for the listening port, so a download is there when the first connection comes in. The
// serving test calls the download's Tick itself while it polls the leecher. The flood test never
// ticks and reads the manager's counters after each connect. Both unregister the download at the
// end.
constexpr uint32_t kLoopback = 0x7F000001;

// A fixed seed gives the same bytes on every run; the cast keeps the low byte of each 64-bit draw.
std::string RandomBytes(size_t n, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(gen());
    return s;
}

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// content mismatch.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs pred on the calling thread, so pred may also do work, as the one that ticks the download
// does. Only the sleeps count towards timeoutMs; a slow pred makes the real wait longer.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs, int stepMs = 20) {
    for (int waited = 0; waited < timeoutMs; waited += stepMs) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    // Checks once more after the last sleep, so a condition met during that sleep still counts.
    return pred();
}

class PeerManagerPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        dir_ = testing_support::MakeTempFolder("swarm-pm");
        // A fatal failure here keeps the test body from running, so nothing is written to paths
        // built on an empty folder name.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { testing_support::RemoveFolder(dir_); }

    std::string dir_;
};

TEST_F(PeerManagerPeersTest, ALibtorrentLeecherThatDialsInIsRoutedAndServed) {
    if (!LibtorrentTool::Available()) GTEST_SKIP() << "python3-libtorrent is not installed";
    // 4 MiB + 1234 bytes make 64 pieces of 65536 and a last one of 1234, so a short final piece is
    // served too.
    const std::string data = RandomBytes(4u * 1024 * 1024 + 1234, 5);
    std::filesystem::create_directories(dir_ + "/seed");
    std::ofstream(dir_ + "/seed/data.bin", std::ios::binary) << data;
    LibtorrentTool tool;
    std::string error;
    ASSERT_TRUE(tool.CreateTorrent(dir_ + "/seed/data.bin", dir_ + "/data.torrent", 65536,
                                   TorrentFormat::kHybrid, &error))
        << error;
    Metainfo m;
    ASSERT_EQ(m.LoadFile((dir_ + "/data.torrent").c_str()), S_OK);

    for (bool plaintext : {true, false}) {
        SCOPED_TRACE(plaintext ? "plaintext" : "default encryption policy");
        // Each round has its own folder; otherwise the second leecher would find the finished file
        // of the first and have nothing to fetch.
        std::string leech = dir_ + (plaintext ? "/leech-plain" : "/leech-default");
        std::filesystem::create_directories(leech);
        // The info hash comes from the same metainfo the leecher loads, which is what lets its
        // handshake match this download.
        auto swarm = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data, m.PieceLength(), true, m.InfoHash()));
        auto download = RefPtr<RoutedDownload>::Adopt(new RoutedDownload(swarm.get()));
        auto manager = RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback));
        ASSERT_EQ(manager->RegisterSwarm(download.get()), S_OK);
        uint16_t port = manager->ListeningPort();
        ASSERT_NE(port, 0);

        LibtorrentPeer leecher;
        ASSERT_TRUE(leecher.Start(dir_ + "/data.torrent", leech, plaintext, &error)) << error;
        ASSERT_NE(leecher.WaitForPort(30000), 0);
        leecher.ConnectTo(port);
        // Routed on a work item: well inside the manager's 10 s timer period.
        EXPECT_TRUE(WaitFor([&] { return download->Adopted() >= 1; }, 8000));
        LibtorrentPeer::Status status;
        // Every poll also ticks the download, so promotion and choking advance about every 20 ms
        // for as long as the wait lasts. The status lives outside the lambda so that the checks
        // below see the last one read.
        bool done = WaitFor(
            [&] {
                download->Tick(GetTickCount64());
                return leecher.ReadStatus(&status) && status.seeding;
            },
            60000);
        EXPECT_TRUE(done) << "pieces " << status.pieces << ", last disconnect: " << status.lastDisconnect;
        // One dropped connection fails the test even if the leecher dialled again and finished.
        EXPECT_EQ(status.disconnects, 0) << status.lastDisconnect;
        leecher.Stop();
        // Unregistered before it is stopped, so the manager is not left routing peers to a stopped
        // download.
        manager->UnregisterSwarm(download.get());
        download->Stop();
        // Compared inside EXPECT_TRUE so that a mismatch does not print 4 MiB of binary data.
        EXPECT_TRUE(ReadFile(leech + "/data.bin") == data);
    }
}

TEST_F(PeerManagerPeersTest, AFloodOfAThousandConnectsHoldsNoMoreThanThePendingCap) {
    uint8_t hash[kSha1Size];
    std::memset(hash, 0x42, sizeof(hash));
    auto swarm = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(std::string(65536, 'x'), 16384, true, hash));
    auto download = RefPtr<RoutedDownload>::Adopt(new RoutedDownload(swarm.get()));
    auto manager = RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback));
    ASSERT_EQ(manager->RegisterSwarm(download.get()), S_OK);
    uint16_t port = manager->ListeningPort();
    std::vector<int> fds;
    int maxPending = 0;
    for (int i = 0; i < 1000; ++i) {
        int fd = testing_support::ConnectLoopback(port);
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
        // Accepted() > i means that connect number i + 1 has been counted, so the pending count
        // read next already reflects it. The 1 ms step keeps a thousand rounds short.
        ASSERT_TRUE(WaitFor([&] { return manager->Accepted() > i; }, 5000, 1)) << i;
        maxPending = std::max(maxPending, manager->PendingCount());
    }
    // Equality asks for two things: the cap is reached, and no sample goes above it.
    EXPECT_EQ(maxPending, kMaxPendingIncoming);
    // Holds only if no pending slot is freed during the loop, so that each connect past the cap is
    // refused.
    EXPECT_EQ(manager->Refused(), 1000 - kMaxPendingIncoming);
    manager->UnregisterSwarm(download.get());
    // The client sockets are still open here, so the count falls to zero because of the
    // unregistering and not because the clients hung up.
    EXPECT_EQ(manager->PendingCount(), 0);
    for (int fd : fds) close(fd);
}

}  // namespace
}  // namespace updater
