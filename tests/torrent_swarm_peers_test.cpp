// The swarm against real peers on loopback: three python3-libtorrent seeders
// found through opentracker plus a transmission seeder the swarm dials, for a
// v1 and a hybrid metainfo, then a libtorrent leecher served by the swarm;
// nginx as the only HTTP seed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/base/clock.h"
#include "testing/nginx_fixture.h"
#include "testing/opentracker_fixture.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/http_tracker.h"
#include "updater/engine/swarm/torrent_swarm.h"

namespace updater {
namespace {

using testing_support::AnnounceSeeder;
using testing_support::ReadFileBytes;
using testing_support::Sha256Bytes;

using testing_support::LibtorrentPeer;
using testing_support::LibtorrentTool;
using testing_support::PatternBytes;
using testing_support::SwarmHostForTest;
using testing_support::TorrentFormat;

// Runs a TorrentSwarm against real peer, tracker and web server programs and compares the finished
// file with the source. The fixture owns the scheduler, peer manager and tracker manager; Parts
// builds the last two for a swarm, and Start launches whatever swarm_ holds. In the first test
// peers reach the swarm through tracker announces and through candidates added by hand, and once
// complete the same swarm serves a leecher through the peer manager's listener. The second test
// gives the swarm neither manager, which leaves HTTP as its only source. Shutdown goes from the
// swarm down to the scheduler, so that no part outlives one it uses.
constexpr uint32_t kLoopback = 0x7F000001;

class SwarmPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        dir_ = testing_support::MakeTempFolder("tswarm");
        ASSERT_FALSE(dir_.empty());
        host_ = RefPtr<SwarmHostForTest>::Adopt(new SwarmHostForTest());
        scheduler_ = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler_->Start(), S_OK);
    }
    // Also runs after an assertion has ended a test halfway, so parts that may not have been
    // created, or were already reset by the test, are checked first. The swarm goes first because
    // it uses the others, and the scheduler last because the swarm and the trackers share it.
    void TearDown() override {
        if (swarm_) swarm_->Reset();
        swarm_.Reset();
        if (trackers_) trackers_->Shutdown();
        if (peers_) peers_->StopAll();
        scheduler_->Shutdown();
        testing_support::RemoveFolder(dir_);
    }
    // The engine's shared parts on loopback; |trackerPort| 0: no trackers.
    TorrentSwarmParts Parts(uint16_t trackerPort) {
        // Picked once and used twice: the peer manager listens on this port and the tracker
        // manager is told the same one as its listen port. If they differed, other peers would be
        // sent to a port where nothing listens.
        uint16_t listen = testing_support::FreeLoopbackPort();
        peers_ = RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback, listen));
        TorrentSwarmParts parts;
        parts.peerManager = peers_;
        parts.scheduler = scheduler_;
        parts.localIp = kLoopback;
        std::memcpy(parts.peerId, "-QX0002-tswarmpeers0", kPeerIdSize);
        if (trackerPort) {
            trackerSites_ = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
            trackerSites_->Set("127.0.0.1", trackerPort, trackerPort, 0);
            TrackerManagerConfig config;
            // The config takes plain pointers; the registry and the scheduler are held by the
            // fixture, so both stay alive while the tracker manager runs.
            config.sites = trackerSites_.get();
            config.scheduler = scheduler_.get();
            config.listenPort = listen;
            trackers_ = RefPtr<TrackerManager>::Adopt(new TrackerManager(config));
            // The function returns a value, and gtest's ASSERT macros work only in functions
            // returning void, hence EXPECT.
            EXPECT_EQ(trackers_->StartTimer(), S_OK);
            parts.trackerManager = trackers_;
        }
        return parts;
    }
    // swarm_ must be set before this is called. The start structure only borrows the metainfo and
    // the path; both callers keep them in locals that last through the download.
    HRESULT Start(const Metainfo& meta, const std::string& target) {
        TorrentSwarmStart s;
        s.metainfo = &meta;
        s.path = target.c_str();
        s.url = "/data.bin";
        // Setting TSWARM_LOG in the environment turns the swarm's log flags on for a manual run.
        if (getenv("TSWARM_LOG")) s.logFlags = 0x200007FF;
        return swarm_->Restart(s);
    }

    std::string dir_;
    RefPtr<SwarmHostForTest> host_;
    RefPtr<ConnectionScheduler> scheduler_;
    RefPtr<PeerManager> peers_;
    RefPtr<IEntryRegistry> trackerSites_;
    RefPtr<TrackerManager> trackers_;
    RefPtr<TorrentSwarm> swarm_;
};

TEST_F(SwarmPeersTest,
       ThreeLibtorrentSeedersAndTransmissionFillTheFileThenALibtorrentLeecherCompletesFromIt) {
    if (!LibtorrentTool::Available()) GTEST_SKIP() << "python3-libtorrent is not installed";
    struct Case {
        const char* name;
        TorrentFormat format;
    } cases[] = {{"v1", TorrentFormat::kV1Only}, {"hybrid", TorrentFormat::kHybrid}};
    if (getenv("TSWARM_ONE")) cases[1] = cases[0];
    // 24 MiB + 7777 bytes at 262144 per piece make 96 full pieces and a last one of 7777 bytes.
    const std::string data = PatternBytes(24 * 1024 * 1024 + 7777, 17);
    std::filesystem::create_directories(dir_ + "/seed");
    std::ofstream(dir_ + "/seed/data.bin", std::ios::binary) << data;
    LibtorrentTool tool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string torrent = dir_ + "/" + c.name + ".torrent";
        std::string error;
        ASSERT_TRUE(tool.CreateTorrent(dir_ + "/seed/data.bin", torrent, 262144, c.format, &error)) << error;
        Metainfo meta;
        ASSERT_EQ(meta.LoadFile(torrent.c_str()), S_OK);
        testing_support::OpentrackerFixture tracker;
        // The hash is raw binary and may contain zero bytes, so the string is built with an
        // explicit length.
        if (!tracker.Start({std::string(reinterpret_cast<const char*>(meta.InfoHash()), kSha1Size)}))
            GTEST_SKIP() << tracker.Error();
        // transmission checks its data first; it is ready by the time the
        // libtorrent seeders are.
        testing_support::TransmissionSeeder transmission;
        // Transmission is optional: if it does not start, the round goes on with the three
        // libtorrent seeders alone.
        bool withTransmission = transmission.Start(torrent, dir_ + "/seed", &error);
        LibtorrentPeer seeders[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(seeders[i].Start(torrent, dir_ + "/seed", true, &error)) << error;
            uint16_t port = seeders[i].WaitForPort(30000);
            ASSERT_NE(port, 0);
            LibtorrentPeer::Status status;
            for (int k = 0; k < 3000 && !(seeders[i].ReadStatus(&status) && status.seeding); ++k)
                usleep(10000);
            ASSERT_TRUE(status.seeding);
            // Announced only once the seeder has the whole file, and before the swarm exists, so
            // the tracker can already name all three when the swarm first asks.
            AnnounceSeeder(tracker.Port(), meta.InfoHash(), port, i);
        }

        std::string target = dir_ + "/" + c.name + "-data.bin";
        // Parts also fills peers_ and trackers_, which the leecher step and the cleanup below rely
        // on.
        swarm_ = RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host_.get(), Parts(tracker.Port())));
        ASSERT_EQ(Start(meta, target), S_OK);
        if (withTransmission) {
            TrackerPeer t{htonl(kLoopback), htons(transmission.Port())};
            swarm_->AddCandidates(&t, 1);  // transmission drops tracker peers on 127/8: the swarm dials it
        }
        // Each ListPeers call is a snapshot of at most 16 peers, so the ports are gathered over
        // the whole download. All peers share one address, which leaves the port to tell them
        // apart.
        std::set<uint16_t> seen;
        // The poll looks for the name first and counts missing pieces second. In the opposite
        // order the last piece could arrive between the two, and a correct rename would be taken
        // for an early one.
        bool earlyName = false;
        // Normally waits at least 90 s (9000 polls of 10 ms); TSWARM_ONE cuts that to 1000 polls,
        // about 10 s.
        for (int i = 0; i < (getenv("TSWARM_ONE") ? 1000 : 9000) && !swarm_->IsComplete(); ++i) {
            // The target's name appears only once every piece is in.
            if (std::filesystem::exists(target) && swarm_->MissingPieces() > 0) earlyName = true;
            PeerInfo info[16];
            int n = swarm_->ListPeers(info, 16);
            for (int k = 0; k < n; ++k) seen.insert(info[k].port);
            usleep(10000);
        }
        ASSERT_TRUE(swarm_->IsComplete()) << swarm_->MissingPieces() << " pieces missing";
        EXPECT_FALSE(earlyName);
        EXPECT_FALSE(std::filesystem::exists(target + ".qx_part"));
        EXPECT_TRUE(Sha256Bytes(ReadFileBytes(target)) == Sha256Bytes(data));
        EXPECT_EQ(swarm_->HashFailures(), 0);
        // Equality means that no byte was counted as stored twice, even with several seeders
        // offering the same pieces.
        EXPECT_EQ(swarm_->StoredBytes(), static_cast<int64_t>(data.size()));
        EXPECT_GE(seen.size(), 2u);
        // transmission 3.00 cannot open a hybrid metainfo; with a v1 one it is dialled.
        if (withTransmission)
            RecordProperty(std::string("transmission_seen_") + c.name,
                           seen.count(transmission.Port()) ? 1 : 0);
        // All other sources are stopped before the leecher starts, so it can complete only from
        // the swarm.
        for (LibtorrentPeer& s : seeders) s.Stop();
        transmission.Stop();

        // Seeding: a libtorrent leecher that knows only the swarm's listener.
        std::filesystem::create_directories(dir_ + "/leech");
        LibtorrentPeer leecher;
        // The seeders were started with plaintext set to true; false leaves the leecher on
        // libtorrent's default encryption policy.
        ASSERT_TRUE(leecher.Start(torrent, dir_ + "/leech", false, &error)) << error;
        ASSERT_NE(leecher.WaitForPort(30000), 0);
        leecher.ConnectTo(peers_->ListeningPort());
        LibtorrentPeer::Status status;
        for (int i = 0; i < 6000 && !(leecher.ReadStatus(&status) && status.seeding); ++i) usleep(10000);
        EXPECT_TRUE(status.seeding) << status.lastDisconnect;
        leecher.Stop();
        EXPECT_TRUE(Sha256Bytes(ReadFileBytes(dir_ + "/leech/data.bin")) == Sha256Bytes(data));
        // The upload count must cover the whole file, as the swarm was the leecher's only source.
        EXPECT_GE(swarm_->UploadedTotal(), static_cast<int64_t>(data.size()));
        // Both rounds use the same folder name; a leftover file would let the second leecher seed
        // without downloading.
        testing_support::RemoveFolder(dir_ + "/leech");
        // Same order as in TearDown. The next round builds new managers, and the reset pointers
        // make TearDown skip these after the last round.
        swarm_->Reset();
        swarm_.Reset();
        trackers_->Shutdown();
        trackers_.Reset();
        peers_->StopAll();
        peers_.Reset();
    }
}

TEST_F(SwarmPeersTest, NginxAloneDeliversTheFileWithTheLastShortBlockAskedAtItsTrueLength) {
    testing_support::NginxFixture nginx;
    // 16 × 65536 + 5000 = 1053576 bytes: sixteen full pieces and a last one of 5000 bytes, which
    // is shorter than a single 16 KiB block.
    const std::string data = PatternBytes(16 * 65536 + 5000, 21);
    std::ofstream(nginx.Root() + "/data.bin", std::ios::binary) << data;
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    // The site must be known to the host before the swarm starts, since the start passes only the
    // path /data.bin and no address.
    host_->sites->Set("127.0.0.1", nginx.Port(), 0, 0);
    std::string bytes = testing_support::MakeSingleFileMetainfo(data, 65536);
    Metainfo meta;
    ASSERT_EQ(meta.LoadBuffer(bytes.data(), static_cast<int64_t>(bytes.size())), S_OK);
    // With no peer manager, no tracker manager and no candidates added, every block has to come
    // over HTTP.
    TorrentSwarmParts parts;
    parts.scheduler = scheduler_;
    swarm_ = RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host_.get(), std::move(parts)));
    std::string target = dir_ + "/data.bin";
    ASSERT_EQ(Start(meta, target), S_OK);
    for (int i = 0; i < 3000 && !swarm_->IsComplete(); ++i) usleep(10000);
    ASSERT_TRUE(swarm_->IsComplete()) << swarm_->BlocksStored() << " blocks";
    // nginx cuts a range past the end; such a reply would have been refused.
    EXPECT_TRUE(ReadFileBytes(target) == data);
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_part"));
    // Each full piece holds four 16 KiB blocks, so 16 × 4 = 64, plus one block of 5000 bytes for
    // the last piece: 65.
    EXPECT_EQ(swarm_->BlocksStored(), 16 * 4 + 1);
    // Had the last block been counted at 16384 bytes, this total would exceed the file by 11384.
    EXPECT_EQ(swarm_->StoredBytes(), static_cast<int64_t>(data.size()));
    // The host is poked once for the whole download, not once per block or piece.
    EXPECT_EQ(host_->pokes.load(), 1);
    // Strictly greater: the host's count takes in more than the stored content, and HTTP replies
    // carry headers as well.
    EXPECT_GT(host_->downloaded.load(), static_cast<int64_t>(data.size()));
}

}  // namespace
}  // namespace updater
