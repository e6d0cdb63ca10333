// The torrent task through the engine against real peers on loopback: the
// metainfo from nginx, three python3-libtorrent seeders found through
// opentracker, the task done once and seeding to a libtorrent leecher.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "testing/event_log.h"
#include "testing/nginx_fixture.h"
#include "testing/opentracker_fixture.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/task_event_sink.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/http_tracker.h"
#include "updater/engine/tasks/torrent_task.h"

namespace updater {
namespace {

using testing_support::AnnounceSeeder;
using testing_support::ReadFileBytes;
using testing_support::Sha256Bytes;

using testing_support::EventLog;
using testing_support::LibtorrentPeer;
using testing_support::LibtorrentTool;
using testing_support::PatternBytes;
using testing_support::TorrentFormat;

// Takes one torrent task through a DownloadEngine, from fetching its metainfo to seeding the
// finished file. The test first puts the file and its metainfo on the web server and announces the
// seeders, then creates the engine, gives it the site registry, and only then creates and starts
// the task. While the task runs, the test polls its state and peer list; the sink records the
// task's events in log_, where the done event is counted. The task stays open after completion so
// that a leecher can download from it.
constexpr uint32_t kLoopback = 0x7F000001;

using Sink = testing_support::TaskEventSink;

// A failed status read counts as not seeding yet. The timeout adds up the sleeps only, so 30000
// means 3000 polls of 10 ms.
bool WaitSeeding(LibtorrentPeer& peer, int timeoutMs) {
    LibtorrentPeer::Status status;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (peer.ReadStatus(&status) && status.seeding) return true;
        usleep(10000);
    }
    return false;
}

class TorrentTaskPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp prevents the test body from running, but gtest still calls TearDown,
        // which therefore checks the task and the engine for null.
        if (!LibtorrentTool::Available()) GTEST_SKIP() << "python3-libtorrent is not installed";
        WsaLibrary::Start();
        dir_ = testing_support::MakeTempFolder("ttask");
        ASSERT_FALSE(dir_.empty());
        sink_ = RefPtr<Sink>::Adopt(new Sink(&log_));
    }
    void TearDown() override {
        // The task is closed and released before the engine that created it is shut down.
        if (task_) {
            task_->Close();
            task_->Release();
        }
        if (engine_) {
            engine_->Shutdown();
            engine_->Release();
        }
        testing_support::RemoveFolder(dir_);
    }
    void MakeEngine() {
        // The peer listener gets a port that was free a moment ago; the leecher later asks the
        // engine's peer manager for it.
        engine_ =
            new DownloadEngine(EngineNetwork{kLoopback, testing_support::FreeLoopbackPort(), kLoopback});
    }
    void NewTask(int32_t options) {
        ASSERT_EQ(engine_->CreateTorrentTask(&task_), S_OK);
        // Options and sink are set between creation and Start, so the task's first event already
        // reaches the log.
        task_->SetOptions(options);
        task_->SetSink(sink_.get());
    }

    std::string dir_;
    // The sink holds a pointer to this log, so the log is declared first and destroyed after
    // sink_.
    EventLog log_;
    RefPtr<Sink> sink_;
    DownloadEngine* engine_ = nullptr;
    ITorrentTask* task_ = nullptr;
};

TEST_F(TorrentTaskPeersTest, ThreeSeedersThroughOpentrackerFillTheTaskWhichIsDoneOnceAndKeepsSeeding) {
    // 8 MiB + 4321 bytes at 262144 per piece make 32 full pieces and a last one of 4321 bytes.
    const std::string data = PatternBytes(8 * 1024 * 1024 + 4321, 31);
    std::filesystem::create_directories(dir_ + "/seed");
    std::ofstream(dir_ + "/seed/pkg.bin", std::ios::binary) << data;
    testing_support::NginxFixture nginx;
    std::ofstream(nginx.Root() + "/pkg.bin", std::ios::binary) << data;
    LibtorrentTool tool;
    std::string error;
    // The task is started with /pkg.bin alone; its metainfo lies beside the file under the same
    // name with .torrent added.
    std::string torrent = nginx.Root() + "/pkg.bin.torrent";
    ASSERT_TRUE(tool.CreateTorrent(dir_ + "/seed/pkg.bin", torrent, 262144, TorrentFormat::kV1Only, &error))
        << error;
    // Loaded here only for the info hash, which the tracker and the announces need; the task gets
    // its own copy from nginx.
    Metainfo meta;
    ASSERT_EQ(meta.LoadFile(torrent.c_str()), S_OK);
    testing_support::OpentrackerFixture tracker;
    if (!tracker.Start({std::string(reinterpret_cast<const char*>(meta.InfoHash()), kSha1Size)}))
        GTEST_SKIP() << tracker.Error();
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    LibtorrentPeer seeders[3];
    std::set<uint16_t> seederPorts;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(seeders[i].Start(torrent, dir_ + "/seed", true, &error)) << error;
        uint16_t port = seeders[i].WaitForPort(30000);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(WaitSeeding(seeders[i], 30000));
        // Announced once the seeder is complete and before the engine exists, so the task's first
        // announce can already return all three.
        AnnounceSeeder(tracker.Port(), meta.InfoHash(), port, i);
        seederPorts.insert(port);
    }

    // One site: files from nginx, announces over UDP to opentracker. The
    // long-stall option holds the site back as an HTTP seed, so the pieces
    // come from the seeders.
    MakeEngine();
    auto sites = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
    sites->Set("127.0.0.1", nginx.Port(), tracker.Port(), 0);
    // Set before the task is created, because Start names only a path and the server comes from
    // this registry.
    ASSERT_EQ(engine_->SetSiteRegistry(sites.get()), S_OK);
    NewTask(OPT_BT | OPT_HTTP | OPT_LONG_STALL);
    // The test never creates the out folder; making it is left to the task.
    std::string target = dir_ + "/out/pkg.bin";
    ASSERT_EQ(task_->Start("/pkg.bin", target.c_str(), static_cast<int64_t>(data.size()), nullptr), S_OK);

    std::set<uint16_t> seen;
    bool leftSwarmMode = false;
    for (int i = 0; i < 6000 && task_->GetState() != TASK_DONE; ++i) {
        int32_t state = task_->GetState();
        if (state != TASK_METAINFO && state != TASK_BT) leftSwarmMode = true;
        uint8_t records[8 * kPeerRecordSize];
        int n = task_->GetPeers(records, 8);
        for (int k = 0; k < n; ++k) {
            uint32_t ip;
            uint16_t port;
            std::memcpy(&ip, records + k * kPeerRecordSize, 4);
            std::memcpy(&port, records + k * kPeerRecordSize + 4, 2);
            if (ntohl(ip) == kLoopback) seen.insert(ntohs(port));
        }
        usleep(10000);
    }
    ASSERT_EQ(task_->GetState(), TASK_DONE) << testing_support::Hex(task_->GetResult());
    EXPECT_FALSE(leftSwarmMode);
    EXPECT_TRUE(Sha256Bytes(ReadFileBytes(target)) == Sha256Bytes(data));
    EXPECT_TRUE(std::filesystem::exists(target + ".torrent"));
    int fromSeeders = 0;
    // Adds one for each seen port that belongs to a seeder; other ports do not count.
    for (uint16_t p : seen) fromSeeders += seederPorts.count(p) > 0;
    // One is enough: the list is sampled every 10 ms, so a short connection can fall between two
    // polls.
    EXPECT_GE(fromSeeders, 1);
    EXPECT_EQ(task_->GetBytesDone(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(task_->GetProgress(), 100.0f);
    // nginx holds the same file, so the BT total is what shows that the content came from the
    // peers.
    EXPECT_GE(engine_->GetBtDownloadTotal(), static_cast<int64_t>(data.size()));
    // The event may reach the log a little after the state changes, hence the wait of up to 5 s.
    ASSERT_TRUE(log_.WaitFor("/pkg.bin 00000000", 1, 5000));
    // With the seeders gone, the leecher below can get the file only from the engine.
    for (LibtorrentPeer& s : seeders) s.Stop();

    // Done, and still seeding: a leecher that knows only the engine's listener.
    std::filesystem::create_directories(dir_ + "/leech");
    LibtorrentPeer leecher;
    ASSERT_TRUE(leecher.Start(torrent, dir_ + "/leech", false, &error)) << error;
    ASSERT_NE(leecher.WaitForPort(30000), 0);
    leecher.ConnectTo(engine_->GetPeerManager()->ListeningPort());
    EXPECT_TRUE(WaitSeeding(leecher, 60000));
    leecher.Stop();
    EXPECT_TRUE(Sha256Bytes(ReadFileBytes(dir_ + "/leech/pkg.bin")) == Sha256Bytes(data));
    EXPECT_GE(task_->GetUploadedTotal(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(task_->GetState(), TASK_DONE);
    // Counted again after the upload: serving a leecher must not report the task as done a second
    // time.
    EXPECT_EQ(log_.Count("/pkg.bin 00000000"), 1);
}

}  // namespace
}  // namespace updater
