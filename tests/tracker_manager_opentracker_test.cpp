// The tracker manager against opentracker: over UDP (connect, then announce)
// without ever asking for HTTP connections, and over HTTP through the
// connection scheduler once a silent UDP port has switched UDP off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "testing/opentracker_fixture.h"
#include "testing/real_peer.h"
#include "updater/engine/swarm/http_tracker.h"
#include "updater/engine/swarm/tracker_manager.h"
#include "updater/engine/tasks/connection_scheduler.h"
#include "updater/engine/tasks/entry_registry.h"

namespace updater {
namespace {

// The same 20 bytes go to the tracker's Start, to Download and to PlainAnnounce, which puts the
// seeder, the probe and the manager's download into one swarm.
const std::string kHash(20, '\x5A');

// The announce target handed to the manager. The fixture owns it as a plain member, so Release
// only counts down and never deletes. The count starts at 1 for the fixture itself, and TearDown
// compares it with 1 again to see that each reference taken was given back.
class Download : public IAnnounceTarget {
public:
    // Copies kSha1Size bytes from |peerId|, so the string must have at least that many:
    // "-QX0100-leecherleech" is 8 + 12 = 20. A non-zero |left| announces a download that is not
    // finished.
    explicit Download(const char* peerId) {
        std::memcpy(data.infoHash, kHash.data(), kSha1Size);
        std::memcpy(data.peerId, peerId, kSha1Size);
        data.left = 1000;
    }
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    void GetAnnounceData(AnnounceData* d) override { *d = data; }
    void AddCandidates(const TrackerPeer* peers, int count) override {
        std::lock_guard<std::mutex> g(mutex);
        // Peers carry their port in network order; it is stored in host order so that Heard can
        // compare it with plain numbers such as 45001.
        for (int i = 0; i < count; ++i) ports.push_back(ntohs(peers[i].port));
    }
    // Polls for |port| with 2 ms pauses: 2500 rounds are about 5 s, 50 rounds about 100 ms. The
    // lock is dropped before each sleep, or AddCandidates could hardly get in. Ports are never
    // cleared, so one that came before the call counts too.
    bool Heard(uint16_t port, int rounds = 2500) {
        for (int i = 0; i < rounds; ++i) {
            {
                std::lock_guard<std::mutex> g(mutex);
                for (uint16_t p : ports) {
                    if (p == port) return true;
                }
            }
            usleep(2000);
        }
        return false;
    }
    AnnounceData data;
    std::mutex mutex;
    std::vector<uint16_t> ports;
    std::atomic<LONG> refs{1};
};

// One plain HTTP announce for the test torrent; the peers' ports it returns.
std::vector<uint16_t> PlainAnnounce(uint16_t trackerPort, const char* peerId, uint16_t peerPort,
                                    int64_t left) {
    AnnounceData d;
    std::memcpy(d.infoHash, kHash.data(), kSha1Size);
    std::memcpy(d.peerId, peerId, kSha1Size);
    d.left = left;
    AnnounceParams p{&d, 1, AnnounceEvent::kStarted, 0, peerPort};
    char path[kAnnouncePathSize];
    std::vector<uint16_t> ports;
    // Each failure from here on returns an empty list, which SeedPeer takes as "not seen yet" and
    // tries again.
    if (BuildHttpAnnouncePath(p, path, sizeof(path)) < 0) return ports;
    int fd = testing_support::ConnectLoopback(trackerPort);
    if (fd < 0) return ports;
    testing_support::WriteAll(fd, std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
    std::string all, chunk;
    // HTTP/1.0 without keep-alive lets the tracker close after its answer, so reading byte by byte
    // until a read fails collects the whole reply without looking at its length.
    while (testing_support::ReadExactly(fd, 1, &chunk, 2000)) {
        all += chunk;
        chunk.clear();
    }
    close(fd);
    size_t body = all.find("\r\n\r\n");
    HttpAnnounceReply reply;
    // The npos test has to come first: body + 4 would wrap around and point at the wrong bytes.
    if (body == std::string::npos ||
        Failed(ParseHttpAnnounceReply(all.data() + body + 4, all.size() - body - 4, &reply))) {
        return ports;
    }
    for (const TrackerPeer& peer : reply.peers) ports.push_back(ntohs(peer.port));
    return ports;
}

// Puts a seeder into the swarm and waits until another announce sees it.
bool SeedPeer(uint16_t trackerPort, uint16_t peerPort) {
    for (int i = 0; i < 50; ++i) {
        // |left| of 0 makes this peer a seeder. It announces again in every round, at most 50 with
        // 20 ms between them.
        PlainAnnounce(trackerPort, "-QX0100-seedseedseed", peerPort, 0);
        // The probe joins the swarm as well, on port 45009, so later replies may name it too; the
        // tests look for 45001 alone.
        for (uint16_t p : PlainAnnounce(trackerPort, "-QX0100-probeprobepr", 45009, 10)) {
            if (p == peerPort) return true;
        }
        usleep(20000);
    }
    return false;
}

class TrackerManagerOpentrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        // A skip returns from SetUp at once and leaves the pointers below empty. TearDown still
        // runs then, which is why it tests them first.
        if (!tracker_.Start({kHash})) GTEST_SKIP() << tracker_.Error();
        ASSERT_TRUE(SeedPeer(tracker_.Port(), 45001));
        // The fake clock goes in before the scheduler and the manager are made, so neither starts
        // out on real time.
        platform::SetClock(&clock_);
        scheduler_ = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler_->Start(), S_OK);
        sites_ = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
    }
    // The manager goes first because it was given a bare pointer to the scheduler. The clock is
    // taken out only after both are gone, and before the fixture destroys clock_.
    void TearDown() override {
        if (manager_) manager_->Shutdown();
        manager_.Reset();
        if (scheduler_) scheduler_->Shutdown();
        scheduler_.Reset();
        platform::SetClock(nullptr);
        EXPECT_EQ(download_.refs.load(), 1);
    }
    // Not part of SetUp, because each test first enters its own tracker ports in sites_. The
    // config holds bare pointers, so sites_ and scheduler_ must outlive the manager.
    void MakeManager() {
        TrackerManagerConfig config;
        config.sites = sites_.get();
        config.scheduler = scheduler_.get();
        config.listenPort = 45002;
        manager_ = RefPtr<TrackerManager>::Adopt(new TrackerManager(config));
    }

    testing_support::OpentrackerFixture tracker_;
    // Starts 5000 ms short of 2^32, so a 32-bit millisecond count would wrap during a longer test.
    // The HTTP test can cross that point: 1501 plus up to 12 steps of 1000 is already more than
    // 5000.
    platform::FakeClock clock_{(uint64_t{1} << 32) - 5000};
    RefPtr<ConnectionScheduler> scheduler_;
    RefPtr<IEntryRegistry> sites_;
    RefPtr<TrackerManager> manager_;
    Download download_{"-QX0100-leecherleech"};
};

TEST_F(TrackerManagerOpentrackerTest, UdpAnnouncesGetPeersWithoutHttp) {
    // The first port is for HTTP, the second for UDP; here the tracker serves both under one
    // number.
    sites_->Set("127.0.0.1", tracker_.Port(), tracker_.Port(), 0);
    MakeManager();
    manager_->RequestAnnounce(&download_);
    EXPECT_TRUE(download_.Heard(45001));
    // Further than the 1501 ms that switch UDP off in the next test. The answer has already come
    // here, so the tick must leave UDP on.
    clock_.Advance(2000);
    manager_->OnTick();
    EXPECT_TRUE(manager_->UsesUdp());
    EXPECT_FALSE(manager_->RegisteredForHttp());
}

TEST_F(TrackerManagerOpentrackerTest, SilentUdpFallsBackToHttpAnnounces) {
    uint16_t silentPort = 0;
    // A bound socket that nobody reads: datagrams vanish in it without an error, whereas a closed
    // port could be reported back as unreachable. It stays open until the end of the test.
    int silent = testing_support::UdpLoopback(&silentPort);
    ASSERT_GE(silent, 0);
    sites_->Set("127.0.0.1", tracker_.Port(), silentPort, 0);
    MakeManager();
    manager_->RequestAnnounce(&download_);
    clock_.Advance(1501);
    manager_->OnTick();
    EXPECT_FALSE(manager_->UsesUdp());
    // The retry of the unanswered announce goes over HTTP.
    clock_.Advance(kRetryFirstMs);
    manager_->OnTick();
    EXPECT_TRUE(manager_->RegisteredForHttp());
    // The scheduler may open the connection on one of its own ticks.
    bool heard = false;
    // Two clocks are at work: Heard waits about 100 ms of real time for the network, then the fake
    // clock moves one scheduler tick. Twenty rounds give about 2 s in all.
    for (int i = 0; i < 20 && !heard; ++i) {
        heard = download_.Heard(45001, 50);
        if (!heard) clock_.Advance(kSchedulerTickMs);
    }
    EXPECT_TRUE(heard);

    // With no row left the connections go back about 10 s later.
    manager_->RemoveSwarm(&download_);
    // Twelve steps of 1 s leave some room beyond the 10 s, and the loop ends as soon as the
    // registration is gone.
    for (int i = 0; i < 12 && manager_->RegisteredForHttp(); ++i) {
        clock_.Advance(1000);
        manager_->OnTick();
    }
    EXPECT_FALSE(manager_->RegisteredForHttp());
    EXPECT_EQ(manager_->HeldConnections(), 0);
    close(silent);
}

}  // namespace
}  // namespace updater
