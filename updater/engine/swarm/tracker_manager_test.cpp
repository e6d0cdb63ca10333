/*
 * Runs a real TrackerManager against a loopback UDP socket that plays the tracker. The tests
 * request an announce for a fake download, read the datagrams that arrive, in some cases answer
 * them by hand, and then check the candidates handed back, the next announce time, the event field
 * or the log. The manager's time comes from a fake clock, so intervals pass through Advance
 * followed by OnTick, while the datagrams travel in real time and have to be waited for.
 * ReceivePairFromManager must run before AnswerAnnounce, because it records the port that answers
 * go to.
 */
#include "updater/engine/swarm/tracker_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "testing/real_peer.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/peer_manager.h"
#include "updater/engine/tasks/entry_registry.h"

namespace updater {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Reads four big-endian bytes. The cast to uint8_t comes first because a signed char such as 0xE2
// would otherwise widen to a negative number and spoil the higher bytes.
uint32_t Get32(const std::string& s, size_t at) {
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}
// The inverse of Get32: 1800 is 0x708 and becomes the bytes 00 00 07 08.
std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

// A download as the tracker manager sees it: figures in, candidates out.
class FakeDownload : public IAnnounceTarget {
public:
    // The object is a fixture member, so the counts are kept for checking and reaching zero
    // deletes nothing.
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    void GetAnnounceData(AnnounceData* d) override {
        std::lock_guard<std::mutex> g(mutex);
        *d = data;
    }
    void AddCandidates(const TrackerPeer* peers, int count) override {
        std::lock_guard<std::mutex> g(mutex);
        // One call gives one line, so the size of candidates counts batches and not peers. A call
        // with no peers would still add an empty line, which is why an empty list proves that no
        // call was made.
        std::string line;
        for (int i = 0; i < count; ++i) {
            uint32_t ip = ntohl(peers[i].ip);
            line += (i ? " " : "") + std::to_string(ip >> 24) + "." + std::to_string(ip & 255) + ":" +
                    std::to_string(ntohs(peers[i].port));
        }
        candidates.push_back(line);
    }
    std::vector<std::string> Candidates() {
        std::lock_guard<std::mutex> g(mutex);
        return candidates;
    }
    // Guards data and candidates, since the manager may call in from another thread while the test
    // reads.
    std::mutex mutex;
    AnnounceData data;
    std::vector<std::string> candidates;
    // Starts at 1 for the fixture's own hold; TearDown expects to find that value again.
    std::atomic<LONG> refs{1};
};

class TrackerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        platform::SetClock(&clock_);
        SetDebugOutput([this](std::string_view line) {
            std::lock_guard<std::mutex> g(logMutex_);
            log_.emplace_back(line);
        });
        // The tracker socket is opened before the registry is filled, because its port is part of
        // the site entry.
        tracker_ = testing_support::UdpLoopback(&trackerPort_);
        ASSERT_GE(tracker_, 0);
        sites_ = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
        sites_->Set("127.0.0.1", 0, trackerPort_, 6881);
        TrackerManagerConfig config;
        config.sites = sites_.get();
        config.listenPort = 7000;
        config.logFlags = LOGF_DEBUG_OUTPUT | LOGF_TRACKER;
        manager_ = RefPtr<TrackerManager>::Adopt(new TrackerManager(config));
        std::memset(download_.data.infoHash, 0x11, kSha1Size);
        download_.data.left = 100;
        download_.data.logFlags = config.logFlags;
    }
    void TearDown() override {
        // The manager is shut down and let go before the count is checked, so a reference it still
        // held on the download would show up as a value above 1.
        manager_->Shutdown();
        manager_.Reset();
        close(tracker_);
        EXPECT_EQ(download_.refs.load(), 1);
        // The output callback captures this and the clock is a member, so both hooks are cleared
        // before the fixture is destroyed.
        SetDebugOutput(nullptr);
        platform::SetClock(nullptr);
    }
    std::string Receive() {
        std::string d;
        EXPECT_TRUE(testing_support::ReceiveDatagram(tracker_, &d, 5000));
        return d;
    }
    // Reads the announce and the connect of one UDP announce; the announce.
    std::string ReceivePair() {
        std::string a = Receive();
        std::string b = Receive();
        // Tells the two apart by size, an announce being 100 bytes and a connect 16, so their
        // order of arrival does not matter.
        return a.size() == 100 ? a : b;
    }
    // True when nothing arrives within 100 ms of real time; the fake clock plays no part here.
    bool Quiet() {
        std::string d;
        return !testing_support::ReceiveDatagram(tracker_, &d, 100);
    }
    void AnswerAnnounce(const std::string& announce, int peers, uint32_t interval) {
        // Bytes 12 to 15 of the announce are its transaction id, which has to be echoed for the
        // reply to be matched. After the interval come 0 leechers and 1 seeder.
        std::string d = Be32(1) + announce.substr(12, 4) + Be32(interval) + Be32(0) + Be32(1);
        // Peer i is 10.0.0.i, port 0x1AE2 or 6882. The explicit length of 3 keeps the zero bytes,
        // at which a plain C string would end.
        for (int i = 0; i < peers; ++i) d += std::string("\x0A\0\0", 3) + static_cast<char>(i) + "\x1A\xE2";
        ASSERT_TRUE(testing_support::SendDatagram(tracker_, udpPortOfManager_, d));
    }
    // The manager's socket is opened on the first announce; its port is the
    // sender's of what arrived.
    std::string ReceivePairFromManager() {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        std::string out;
        for (int i = 0; i < 2; ++i) {
            char buf[2048];
            pollfd p{tracker_, POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 5000), 1);
            ssize_t n = recvfrom(tracker_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
            udpPortOfManager_ = ntohs(from.sin_port);
            // A connect is read but not kept. If no announce arrives, the result stays empty and
            // the caller's size check fails.
            if (n == 100) out.assign(buf, 100);
        }
        return out;
    }
    // Polls in real time because replies are handled on another thread: 2500 rounds of 2 ms give
    // about five seconds.
    bool WaitCandidates(size_t n, int rounds = 2500) {
        for (int i = 0; i < rounds; ++i) {
            if (download_.Candidates().size() >= n) return true;
            usleep(2000);
        }
        return false;
    }
    int LogCount(const std::string& text) {
        std::lock_guard<std::mutex> g(logMutex_);
        int n = 0;
        // Adds one for each line that contains the text, however often it occurs within that line.
        for (const std::string& l : log_) n += l.find(text) != std::string::npos;
        return n;
    }

    // Starts 5 seconds below 2^32 ms, so that a tick cut to 32 bits would wrap during the longer
    // tests.
    platform::FakeClock clock_{(uint64_t{1} << 32) - 5000};
    std::mutex logMutex_;
    std::vector<std::string> log_;
    int tracker_ = -1;
    uint16_t trackerPort_ = 0;
    uint16_t udpPortOfManager_ = 0;
    RefPtr<IEntryRegistry> sites_;
    RefPtr<TrackerManager> manager_;
    FakeDownload download_;
};

// Takes one announce through its whole cycle. The next one must be absent at 1799 s and present at
// exactly 1800 s, which pins the due time to the interval in the reply.
TEST_F(TrackerManagerTest, AUdpReplyGivesPeersAndSitesAndSetsTheNextAnnounceAtTheInterval) {
    manager_->RequestAnnounce(&download_);
    std::string announce = ReceivePairFromManager();
    ASSERT_EQ(announce.size(), 100u);
    EXPECT_EQ(Get32(announce, 80), 2u);  // started
    EXPECT_EQ(Get32(announce, 88), manager_->KeyOf(&download_));
    EXPECT_NE(manager_->KeyOf(&download_), 0u);
    EXPECT_EQ(Get32(announce, 84), 0u);
    AnswerAnnounce(announce, 2, 1800);
    ASSERT_TRUE(WaitCandidates(1));
    // The registry's site comes last, in network byte order.
    EXPECT_EQ(download_.Candidates()[0], "10.0:6882 10.1:6882 127.1:6881");
    EXPECT_EQ(manager_->NextAnnounceIn(&download_), 1800000);
    EXPECT_FALSE(manager_->RegisteredForHttp());

    // Across the 32-bit wrap of the tick, at the tracker's interval, without an event.
    clock_.Advance(1799000);
    manager_->OnTick();
    EXPECT_TRUE(Quiet());
    clock_.Advance(1000);
    manager_->OnTick();
    std::string again = Receive();
    // The connect was left unanswered, so no connection id is cached and the second announce is
    // again sent as a pair. The announce may be either datagram.
    if (again.size() != 100) again = Receive();
    EXPECT_EQ(Get32(again, 80), 0u);
    EXPECT_TRUE(manager_->UsesUdp());
    EXPECT_EQ(LogCount("BT-TRACKER - UDP Announce interval:1800s, seeders:1, leechers:0, peers:2"), 1);
}

TEST_F(TrackerManagerTest, IntervalsAreClampedAndManyPeersComeAlone) {
    manager_->RequestAnnounce(&download_);
    std::string announce = ReceivePairFromManager();
    AnswerAnnounce(announce, 120, 5);
    ASSERT_TRUE(WaitCandidates(1));
    EXPECT_EQ(manager_->NextAnnounceIn(&download_), kIntervalMinS * 1000);
    std::string c = download_.Candidates()[0];
    EXPECT_EQ(std::count(c.begin(), c.end(), ' '), 119);
    EXPECT_EQ(c.find("127."), std::string::npos);
}

// A download the peer manager can hold, so that it listens.
class ListeningDownload : public RoutedSwarm {
public:
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    const uint8_t* RoutedInfoHash() const override { return hash; }
    PeerSwarm* ConnectionSwarm() override { return nullptr; }
    HRESULT AdoptRoutedPeer(PeerConnection*) override { return E_FAIL; }
    uint8_t hash[kSha1Size] = {1};
    std::atomic<LONG> refs{1};
};

// With a peer manager configured, its bound port has to win over listenPort, which is set to 7000
// here so that the two can be told apart.
TEST_F(TrackerManagerTest, TheAnnouncedPortIsTheOneThePeerManagerIsBoundTo) {
    auto peers = RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback, testing_support::FreeLoopbackPort()));
    ListeningDownload listening;
    ASSERT_EQ(peers->RegisterSwarm(&listening), S_OK);
    ASSERT_NE(peers->ListeningPort(), 0);
    manager_->Shutdown();
    TrackerManagerConfig config;
    config.sites = sites_.get();
    config.listenPort = 7000;
    config.peers = peers.get();
    manager_ = RefPtr<TrackerManager>::Adopt(new TrackerManager(config));
    manager_->RequestAnnounce(&download_);
    std::string announce = ReceivePairFromManager();
    ASSERT_EQ(announce.size(), 100u);
    // The port fills bytes 96 and 97, so reading four bytes and shifting right by 16 drops the two
    // bytes after it.
    EXPECT_EQ(Get32(announce, 96) >> 16, peers->ListeningPort());
    // The manager was given a plain pointer to peers, a local of this test, so it is stopped
    // before the peer manager goes.
    manager_->Shutdown();
    peers->StopAll();
}

// The config carries no log flags, so the line can be expected only because SetLogFlags reaches a
// manager that is already built.
TEST_F(TrackerManagerTest, LogFlagsGivenLaterAreFollowed) {
    manager_->Shutdown();
    TrackerManagerConfig config;
    config.sites = sites_.get();
    config.listenPort = 7000;
    manager_ = RefPtr<TrackerManager>::Adopt(new TrackerManager(config));
    manager_->SetLogFlags(LOGF_DEBUG_OUTPUT | LOGF_TRACKER);
    manager_->RequestAnnounce(&download_);
    ReceivePairFromManager();
    clock_.Advance(1501);
    manager_->OnTick();
    EXPECT_EQ(LogCount("BT-TRACKER - UDP Announce Disabled"), 1);
}

// After 1000 ms without a reply UDP is still in use, and at 1501 ms it is off. The extra tick
// shows that the switch is logged a single time.
TEST_F(TrackerManagerTest, SilentUdpIsSwitchedOffOnce) {
    manager_->RequestAnnounce(&download_);
    ReceivePairFromManager();
    clock_.Advance(1000);
    manager_->OnTick();
    EXPECT_TRUE(manager_->UsesUdp());
    clock_.Advance(501);
    manager_->OnTick();
    EXPECT_FALSE(manager_->UsesUdp());
    manager_->OnTick();
    EXPECT_EQ(LogCount("BT-TRACKER - UDP Announce Disabled"), 1);
    EXPECT_TRUE(download_.Candidates().empty());
}

TEST_F(TrackerManagerTest, AnnouncesWithoutUsefulRepliesBackOffToFiveMinutes) {
    // No peer port: an empty reply leaves nothing to dial.
    sites_->Set("127.0.0.1", 0, trackerPort_, 0);
    manager_->RequestAnnounce(&download_);
    std::string announce = ReceivePairFromManager();
    std::vector<uint64_t> gaps;
    for (int round = 0; round < 7; ++round) {
        int before = LogCount("BT-TRACKER - UDP Announce interval");
        AnswerAnnounce(announce, 0, 1800);
        // Waits for the log line of this reply before moving the clock; otherwise time could
        // advance before the manager has taken the reply in.
        for (int i = 0; i < 2500 && LogCount("BT-TRACKER - UDP Announce interval") == before; ++i)
            usleep(2000);
        uint64_t spent = 0;
        std::string d;
        // Moves one fake second at a time, so the gap is measured to the second. The limit of 400
        // s lies above the longest expected gap of 300 s.
        while (spent < 400000) {
            clock_.Advance(1000);
            spent += 1000;
            manager_->OnTick();
            if (testing_support::ReceiveDatagram(tracker_, &d, 5)) break;
        }
        std::string other;
        // The loop stopped at the first datagram of the pair. The second is read here, so that it
        // is not mistaken for the next round's announce.
        ASSERT_TRUE(testing_support::ReceiveDatagram(tracker_, &other, 1000));
        announce = d.size() == 100 ? d : other;
        gaps.push_back(spent / 1000);
    }
    // The gap doubles from 10 s; after 160 s it would be 320 s, so it is held at 300 s.
    EXPECT_EQ(gaps, (std::vector<uint64_t>{10, 20, 40, 80, 160, 300, 300}));
    EXPECT_TRUE(manager_->UsesUdp());
    EXPECT_TRUE(download_.Candidates().empty());
}

TEST_F(TrackerManagerTest, RemovedRowsSendStoppedAndLateRepliesFindNothing) {
    manager_->RequestAnnounce(&download_);
    std::string announce = ReceivePairFromManager();
    manager_->RemoveSwarm(&download_);
    EXPECT_EQ(manager_->RowCount(), 0);
    std::string stopped = ReceivePair();
    ASSERT_EQ(stopped.size(), 100u);
    EXPECT_EQ(Get32(stopped, 80), 3u);
    // Answers the first announce, whose row is gone by now. The clock has not moved, so age cannot
    // be what turns this reply away.
    AnswerAnnounce(announce, 2, 1800);
    // A short wait of 100 rounds, about 200 ms, because here success means that nothing comes.
    EXPECT_FALSE(WaitCandidates(1, 100));
    EXPECT_EQ(download_.refs.load(), 1);
}

}  // namespace
}  // namespace updater
