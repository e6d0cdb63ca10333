#include "updater/engine/tasks/torrent_task.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/task_event_sink.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/engine/tasks/part_file.h"

namespace updater {
namespace {

using testing_support::ReadFileBytes;
using testing_support::Sha256Bytes;
using testing_support::WriteFileBytes;

using testing_support::EventLog;
using testing_support::NginxFixture;

constexpr uint32_t kLoopback = 0x7F000001;

std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

using Sink = testing_support::TaskEventSink;

TEST(PeerRecordTest, RecordsAreZeroFilledWithAddressAndPortInNetworkOrder) {
    PeerInfo peer;
    std::memset(&peer, 0xEE, sizeof(peer));  // what the record must not show
    peer.ip = 0x7F000002;
    peer.port = 6881;
    std::memcpy(peer.peerId, "-XX0100-abcdefghijkl", kPeerIdSize);
    peer.connectedAt = 1700000000;
    peer.havePercent = 50.0f;
    peer.reserved = 0;
    peer.downloadLastSecond = 1000;
    peer.uploadLastSecond = 2000;
    peer.downloadTotal = int64_t{5} << 32;
    peer.uploadTotal = 7;
    peer.flags = PEERINFO_PEER_CHOKING | PEERINFO_AM_INTERESTED | 0xF0;
    uint8_t out[kPeerRecordSize];
    std::memset(out, 0xCC, sizeof(out));
    WritePeerRecord(peer, out);
    const uint8_t head[6] = {127, 0, 0, 2, 6881 >> 8, 6881 & 0xFF};
    EXPECT_EQ(std::memcmp(out, head, 6), 0);
    EXPECT_EQ(std::memcmp(out + 6, "-XX0100-abcdefghijkl", 20), 0);
    int32_t i32;
    int64_t i64;
    float f;
    std::memcpy(&i32, out + 28, 4);
    EXPECT_EQ(i32, 1700000000);
    std::memcpy(&f, out + 32, 4);
    EXPECT_EQ(f, 50.0f);
    std::memcpy(&i32, out + 40, 4);
    EXPECT_EQ(i32, 1000);
    std::memcpy(&i32, out + 44, 4);
    EXPECT_EQ(i32, 2000);
    std::memcpy(&i64, out + 48, 8);
    EXPECT_EQ(i64, int64_t{5} << 32);
    std::memcpy(&i64, out + 56, 8);
    EXPECT_EQ(i64, 7);
    EXPECT_EQ(out[64], PEERINFO_PEER_CHOKING | PEERINFO_AM_INTERESTED);
    for (int at : {26, 27, 36, 37, 38, 39, 65, 66, 67, 68, 69, 70, 71}) EXPECT_EQ(out[at], 0) << at;
}

// An engine on loopback with its sites on one nginx, a task and its sink.
// The fake clock is installed before anything starts.
struct TaskTest : ::testing::Test {
    void SetUp() override {
        platform::SetClock(&clock);
        WsaLibrary::Start();
        engine = new DownloadEngine(EngineNetwork{kLoopback, testing_support::FreeLoopbackPort(), kLoopback});
        sink = RefPtr<Sink>::Adopt(new Sink(&log));
    }
    void TearDown() override {
        if (task) {
            task->Close();
            task->Release();
        }
        engine->Shutdown();
        engine->Release();
        nginx.Stop();
        platform::SetClock(nullptr);
    }
    bool StartNginx() {
        if (!nginx.Start()) return false;
        auto sites = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
        sites->Set("127.0.0.1", nginx.Port(), 0, 0);
        return Succeeded(engine->SetSiteRegistry(sites.get()));
    }
    void NewTask(int32_t options) {
        ASSERT_EQ(engine->CreateTorrentTask(&task), S_OK);
        task->SetOptions(options);
        task->SetTag(0x1234);
        task->SetSink(sink.get());
    }
    // Puts |data| on the site as |name| and its single-file metainfo beside it.
    void Publish(const std::string& name, const std::string& data, bool withTorrent) {
        WriteFileBytes(nginx.Root() + name, data);
        if (!withTorrent) return;
        std::string error;
        std::string torrent = nginx.Root() + name + ".torrent";
        ASSERT_TRUE(testing_support::MakeTorrentWithMktorrent(nginx.Root() + name, torrent, 15, &error))
            << error;
    }
    // Moves the fake time in 1 s steps, giving the pool a moment after each.
    void Advance(uint64_t ms) {
        for (uint64_t done = 0; done < ms; done += 1000) {
            clock.Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Waits for a sink event while the fake time moves on, so a retry that
    // waits for a scheduler tick (a slow connect on a loaded machine) comes.
    bool WaitForDone(const std::string& event, int times, int timeoutMs = 20000) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (log.WaitFor(event, times, 50)) return true;
            clock.Advance(500);
        }
        return log.WaitFor(event, times, 0);
    }
    // The same while the metainfo comes: 100 ms of fake time a step keeps
    // the wait below the 30 s the fetch may take.
    bool WaitStateAdvancing(int32_t state, int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (log.WaitUntil([&] { return task->GetState() == state; }, 50)) return true;
            clock.Advance(100);
        }
        return task->GetState() == state;
    }
    bool WaitState(int32_t state, int timeoutMs = 20000) {
        return log.WaitUntil([&] { return task->GetState() == state; }, timeoutMs);
    }

    platform::FakeClock clock{(uint64_t{1} << 32) - 5000};
    EventLog log;
    TempDirForTest dir;
    NginxFixture nginx;
    DownloadEngine* engine = nullptr;
    RefPtr<Sink> sink;
    ITorrentTask* task = nullptr;
};

TEST_F(TaskTest, AStartWithoutAUsableModeOrTextChangesNothingAndIsNeverReported) {
    struct Case {
        int32_t options;
        const char* url;
        const char* path;
    } cases[] = {
        {0, "/a.bin", "a.bin"},       {OPT_HTTP | OPT_NO_HTTP_START, "/a.bin", "a.bin"},
        {OPT_HTTP, "", "a.bin"},      {OPT_HTTP, "/a.bin", ""},
        {OPT_HTTP, nullptr, "a.bin"},
    };
    NewTask(0);
    for (const Case& c : cases) {
        task->SetOptions(c.options);
        std::string path = c.path && *c.path ? dir / c.path : std::string(c.path ? c.path : "");
        EXPECT_EQ(task->Start(c.url, path.c_str(), 100, nullptr), E_INVALIDARG) << c.options;
        EXPECT_EQ(task->GetState(), TASK_IDLE);
        EXPECT_EQ(task->GetResult(), S_OK);
    }
    Advance(3000);
    EXPECT_EQ(task->GetState(), TASK_IDLE);
    EXPECT_TRUE(log.Events().empty());
}

TEST_F(TaskTest, AnHttpDownloadEndsDoneOnceAndCloseKeepsOnlyTagSinkAndSites) {
    if (!StartNginx()) GTEST_SKIP() << nginx.Error();
    const std::string data = Pattern(300000, 1);
    Publish("/pkg/a.bin", data, false);
    NewTask(OPT_HTTP);
    std::string target = dir / "out/a.bin";
    ASSERT_EQ(task->Start("/pkg/a.bin", target.c_str(), -1, nullptr), S_OK);
    EXPECT_EQ(task->GetState(), TASK_HTTP);
    EXPECT_EQ(task->Start("/pkg/a.bin", target.c_str(), -1, nullptr), UPD_E_WRONG_STATE);
    EXPECT_EQ(task->SetSiteRegistry(nullptr), UPD_E_WRONG_STATE);
    EXPECT_EQ(task->SetDownloadLimit(nullptr), UPD_E_DOWNLOAD_BUSY);
    ASSERT_TRUE(WaitForDone("/pkg/a.bin 00000000", 1));
    EXPECT_EQ(task->GetState(), TASK_DONE);
    EXPECT_EQ(task->IsComplete(), 1);
    EXPECT_EQ(Sha256Bytes(ReadFileBytes(target)), Sha256Bytes(data));
    EXPECT_EQ(task->GetTotalSize(), 300000);  // learned by the worker, copied on a tick
    EXPECT_EQ(task->GetBytesDone(), 300000);
    EXPECT_EQ(task->GetBytesLeft(), 0);
    EXPECT_EQ(task->GetProgress(), 100.0f);
    EXPECT_GE(task->GetDownloadedTotal(), 300000);
    EXPECT_GE(engine->GetHttpDownloadTotal(), 300000);
    EXPECT_EQ(engine->GetBtDownloadTotal(), 0);
    Advance(3000);
    EXPECT_EQ(log.Count("/pkg/a.bin 00000000"), 1);

    task->Close();
    EXPECT_EQ(task->GetTotalSize(), 0);
    EXPECT_EQ(task->GetOptions(), OPT_HTTP | OPT_BT);
    EXPECT_EQ(task->GetState(), TASK_IDLE);
    EXPECT_EQ(task->GetUrl(), nullptr);
    EXPECT_EQ(task->GetTag(), 0x1234);
    EXPECT_EQ(task->GetDownloadedTotal(), 0);
    // The sink stays: a second run is heard too (the target is there already).
    task->SetOptions(OPT_HTTP);
    ASSERT_GE(task->Start("/pkg/a.bin", target.c_str(), 300000, nullptr), 0);
    EXPECT_TRUE(WaitForDone("/pkg/a.bin 00000000", 2));
}

TEST_F(TaskTest, InSwarmModeASecondStartIsRefusedAndTheLimitIsTheSwarms) {
    RateLimit http(1000, 1000), bt(2000, 2000), own(3000, 3000);
    ASSERT_EQ(engine->SetHttpDownloadLimit(&http), S_OK);
    ASSERT_EQ(engine->SetBtDownloadLimit(&bt), S_OK);
    NewTask(OPT_BT);
    EXPECT_EQ(task->GetDownloadLimit(), &http);
    // A metainfo of one piece that no peer or site has: the task stays in swarm mode.
    std::string data = Pattern(40000, 2);
    WriteFileBytes(dir / "src/a.bin", data);
    std::string error;
    ASSERT_TRUE(testing_support::MakeTorrentWithMktorrent(dir / "src/a.bin", dir / "a.torrent", 15, &error))
        << error;
    std::string torrent = ReadFileBytes(dir / "a.torrent");
    std::string target = dir / "a.bin";
    HRESULT hr =
        task->StartWithMetainfo("/a.bin", target.c_str(), reinterpret_cast<const uint8_t*>(torrent.data()),
                                static_cast<uint32_t>(torrent.size()));
    EXPECT_EQ(task->GetState(), TASK_BT) << testing_support::Hex(hr);
    EXPECT_EQ(task->GetTotalSize(), 40000);
    EXPECT_EQ(task->GetDownloadLimit(), &bt);
    EXPECT_EQ(task->SetDownloadLimit(&own), UPD_E_DOWNLOAD_BUSY);
    // A second start is refused and leaves the swarm up.
    EXPECT_EQ(task->Start("/a.bin", target.c_str(), -1, nullptr), UPD_E_WRONG_STATE);
    EXPECT_EQ(task->GetState(), TASK_BT);
    EXPECT_EQ(engine->GetPeerManager()->SwarmCount(), 1);
    EXPECT_EQ(task->GetBytesLeft(), 40000);
    task->Stop();
    EXPECT_EQ(engine->GetPeerManager()->SwarmCount(), 0);
    EXPECT_EQ(task->SetDownloadLimit(&own), S_OK);
    EXPECT_EQ(task->GetDownloadLimit(), &own);
    EXPECT_EQ(task->SetUploadLimit(&own), S_OK);
    EXPECT_EQ(task->GetUploadLimit(), &own);
}

// The site's copy has the held copy's length and no digest: not modified,
// so the swarm starts from the held copy, which is not written again.
TEST_F(TaskTest, AHeldMetainfoThatIsNotModifiedStartsTheSwarmWithoutBeingRewritten) {
    if (!StartNginx()) GTEST_SKIP() << nginx.Error();
    const std::string data = Pattern(100000, 9);
    Publish("/f.bin", data, true);
    std::string target = dir / "f.bin";
    WriteFileBytes(target + ".torrent", ReadFileBytes(nginx.Root() + "/f.bin.torrent"));
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(target + ".torrent", old);
    NewTask(OPT_BT | OPT_LONG_STALL);  // seeds held back: the swarm just waits
    ASSERT_EQ(task->Start("/f.bin", target.c_str(), -1, nullptr), S_OK);
    EXPECT_EQ(task->GetState(), TASK_METAINFO);
    ASSERT_TRUE(WaitStateAdvancing(TASK_BT));
    EXPECT_EQ(task->GetTotalSize(), 100000);
    EXPECT_TRUE(std::filesystem::last_write_time(target + ".torrent") == old);
}

// The site is the only HTTP seed. Every piece matches the metainfo either
// way; the caller's digest decides whether the file is the one asked for.
TEST_F(TaskTest, InSwarmModeTheWholeFileMustMatchTheCallersDigest) {
    if (!StartNginx()) GTEST_SKIP() << nginx.Error();
    const std::string data = Pattern(300000, 8);
    Publish("/e.bin", data, true);
    uint8_t right[kMd5Size], wrong[kMd5Size];
    Md5Digest(data.data(), data.size(), right);
    std::memcpy(wrong, right, kMd5Size);
    wrong[0] ^= 1;
    struct Case {
        const uint8_t* md5;
        int32_t state;
        HRESULT result;
    } cases[] = {{right, TASK_DONE, S_OK}, {wrong, TASK_FAILED, UPD_E_MD5_MISMATCH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        NewTask(OPT_BT);
        std::string target = dir / ("out" + std::to_string(c.state) + "/e.bin");
        ASSERT_EQ(task->Start("/e.bin", target.c_str(), static_cast<int64_t>(data.size()), c.md5), S_OK);
        for (int i = 0; i < 30 && task->GetState() != c.state; ++i) {
            Advance(1000);
            WaitState(c.state, 500);
        }
        ASSERT_EQ(task->GetState(), c.state) << testing_support::Hex(task->GetResult());
        EXPECT_EQ(task->GetResult(), c.result);
        EXPECT_TRUE(log.WaitFor("/e.bin " + testing_support::Hex(c.result), 1, 5000));
        EXPECT_EQ(std::filesystem::exists(target), c.result == S_OK);
        // A metainfo that led to another file is not kept to steer the next start.
        EXPECT_EQ(std::filesystem::exists(target + ".torrent"), c.result == S_OK);
        task->Close();
        task->Release();
        task = nullptr;
    }
}

// mktorrent on a folder makes a metainfo of two files: never usable, whether
// it is given, lies beside the target or comes from the sites.
struct MultiFileTest : TaskTest {
    void SetUp() override {
        TaskTest::SetUp();
        WriteFileBytes(dir / "folder/one.bin", Pattern(20000, 3));
        WriteFileBytes(dir / "folder/two.bin", Pattern(30000, 4));
        std::string error;
        if (!testing_support::MakeTorrentWithMktorrent(dir / "folder", dir / "multi.torrent", 15, &error))
            GTEST_SKIP() << error;
        multi = ReadFileBytes(dir / "multi.torrent");
    }
    std::string multi;
};

TEST_F(MultiFileTest, AGivenMultiFileMetainfoIsRefused) {
    NewTask(OPT_BT);
    std::string target = dir / "a.bin";
    EXPECT_EQ(
        task->StartWithMetainfo("/a.bin", target.c_str(), reinterpret_cast<const uint8_t*>(multi.data()),
                                static_cast<uint32_t>(multi.size())),
        UPD_E_METAINFO);
    EXPECT_EQ(task->GetResult(), UPD_E_METAINFO);
    EXPECT_EQ(task->GetState(), TASK_IDLE);
}

TEST_F(MultiFileTest, AMultiFileMetainfoBesideTheTargetFailsTheStartAndIsReported) {
    NewTask(OPT_BT | OPT_LOCAL_METAINFO | OPT_NO_HTTP_START);
    std::string target = dir / "a.bin";
    WriteFileBytes(target + ".torrent", multi);
    EXPECT_EQ(task->Start("/a.bin", target.c_str(), -1, nullptr), UPD_E_METAINFO);
    Advance(1000);
    EXPECT_TRUE(log.WaitFor("/a.bin " + testing_support::Hex(UPD_E_METAINFO), 1, 5000));
    EXPECT_EQ(task->GetState(), TASK_FAILED);
}

TEST_F(MultiFileTest, AFetchThatBringsNoUsableMetainfoFallsBackToHttpAfterTheStallTime) {
    if (!StartNginx()) GTEST_SKIP() << nginx.Error();
    const std::string data = Pattern(100000, 5);
    Publish("/b.bin", data, false);
    WriteFileBytes(nginx.Root() + "/m.bin.torrent", multi);
    Publish("/m.bin", data, false);
    struct Case {
        const char* url;
        int32_t options;
        int32_t stateAfter;
    } cases[] = {
        {"/b.bin", OPT_BT | OPT_HTTP, TASK_HTTP},  // no .torrent on the site
        {"/m.bin", OPT_BT | OPT_HTTP, TASK_HTTP},  // a multi-file one
        {"/m.bin", OPT_BT, TASK_METAINFO},         // no HTTP mode: it waits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        NewTask(c.options);
        std::string target = dir / ("out" + std::string(c.url));
        ASSERT_EQ(task->Start(c.url, target.c_str(), -1, nullptr), S_OK);
        EXPECT_EQ(task->GetState(), TASK_METAINFO);
        EXPECT_EQ(task->Start(c.url, target.c_str(), -1, nullptr), UPD_E_WRONG_STATE);
        Advance(29000);
        EXPECT_EQ(task->GetState(), TASK_METAINFO);
        Advance(2000);
        EXPECT_TRUE(WaitState(c.stateAfter, 5000));
        if (c.stateAfter == TASK_HTTP) {
            EXPECT_TRUE(WaitForDone(std::string(c.url) + " 00000000", 1));
            EXPECT_EQ(Sha256Bytes(ReadFileBytes(target)), Sha256Bytes(data));
        } else {
            Advance(600000);
            EXPECT_EQ(task->GetState(), TASK_METAINFO);
        }
        task->Close();
        task->Release();
        task = nullptr;
    }
}

// The swarm finds no peer and its seeds fail (the file is not on the site
// yet), so nothing is stored: with HTTP mode allowed the task switches after
// the stall time, and the file, once there, comes over HTTP.
TEST_F(TaskTest, ASwarmThatStoresNothingSwitchesToHttpOnlyWhenAllowed) {
    if (!StartNginx()) GTEST_SKIP() << nginx.Error();
    const std::string data = Pattern(200000, 6);
    std::string error;
    WriteFileBytes(dir / "src/c.bin", data);
    ASSERT_TRUE(testing_support::MakeTorrentWithMktorrent(dir / "src/c.bin", nginx.Root() + "/c.bin.torrent",
                                                          15, &error))
        << error;
    struct Case {
        int32_t options;
        uint64_t quietMs;  // still in swarm mode after this long
        bool switches;
    } cases[] = {
        {OPT_BT | OPT_HTTP, 28000, true},
        {OPT_BT | OPT_HTTP | OPT_LONG_STALL, 598000, true},
        {OPT_BT, 700000, false},
    };
    int done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove(nginx.Root() + "/c.bin");
        NewTask(c.options);
        std::string target = dir / ("out" + std::to_string(c.options) + "/c.bin");
        ASSERT_EQ(task->Start("/c.bin", target.c_str(), static_cast<int64_t>(data.size()), nullptr), S_OK);
        ASSERT_TRUE(WaitStateAdvancing(TASK_BT));
        EXPECT_TRUE(std::filesystem::exists(target + ".torrent"));  // the fetched copy is kept
        Advance(c.quietMs);
        EXPECT_EQ(task->GetState(), TASK_BT);
        EXPECT_EQ(task->GetResult(), S_OK);
        if (!c.switches) {
            EXPECT_TRUE(log.Events().size() == static_cast<size_t>(done));
        } else {
            Advance(4000);
            ASSERT_TRUE(WaitState(TASK_HTTP, 5000));
            WriteFileBytes(nginx.Root() + "/c.bin", data);
            Advance(61000);  // the worker asks the sites again
            ASSERT_TRUE(WaitForDone("/c.bin 00000000", ++done));
            EXPECT_EQ(Sha256Bytes(ReadFileBytes(target)), Sha256Bytes(data));
        }
        task->Close();
        task->Release();
        task = nullptr;
    }
}

// A peer that sends its handshake and a full bitfield and then never
// unchokes: wire bytes come in, no payload is stored, and the stall counts.
TEST_F(TaskTest, APeerThatOnlyShakesHandsDoesNotHoldOffTheSwitchToHttp) {
    const std::string data = Pattern(2 * 1024 * 1024, 7);
    std::string bytes = testing_support::MakeSingleFileMetainfo(data, 262144);
    Metainfo meta;
    ASSERT_EQ(meta.LoadBuffer(bytes.data(), static_cast<int64_t>(bytes.size())), S_OK);
    NewTask(OPT_BT | OPT_HTTP);  // no sites: no seeds, no trackers
    std::string target = dir / "d.bin";
    ASSERT_EQ(
        task->StartWithMetainfo("/d.bin", target.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size())),
        S_OK);
    ASSERT_EQ(task->GetState(), TASK_BT);
    int fd = testing_support::ConnectLoopback(engine->GetPeerManager()->ListeningPort());
    ASSERT_GE(fd, 0);
    std::string handshake = std::string("\x13") + "BitTorrent protocol" + std::string(8, '\0') +
                            std::string(reinterpret_cast<const char*>(meta.InfoHash()), kSha1Size) +
                            "-XX0100-quietpeer000";
    ASSERT_TRUE(testing_support::WriteAll(fd, handshake));
    std::string answer;
    ASSERT_TRUE(testing_support::ReadExactly(fd, 68, &answer, 10000));
    ASSERT_TRUE(testing_support::WriteAll(fd, std::string("\0\0\0\x02\x05\xFF", 6)));
    for (int i = 0; i < 5 && task->GetDownloadedTotal() == 0; ++i) {
        Advance(1000);  // the connection may wait for a tick to be promoted
        log.WaitUntil([&] { return task->GetDownloadedTotal() > 0; }, 1000);
    }
    ASSERT_GT(task->GetDownloadedTotal(), 0);  // the bitfield
    Advance(static_cast<uint64_t>(28 - (clock.UnixSeconds() - task->GetStartTime())) * 1000);
    EXPECT_EQ(task->GetState(), TASK_BT);
    Advance(3000);
    EXPECT_TRUE(WaitState(TASK_HTTP, 5000));
    close(fd);
}

// The local metainfo describes another file of the same size, and the part
// file holds that file: every piece verifies, the caller's digest does not.
// An earlier HTTP run may have left a progress record claiming the first
// half. The fallback must bring the caller's file whole, keeping nothing of
// the swarm's bytes.
TEST_F(TaskTest, AfterADigestMismatchInSwarmModeTheHttpFallbackDownloadsTheWholeFileAfresh) {
    if (!StartNginx()) GTEST_SKIP() << nginx.Error();
    const std::string good = Pattern(300000, 12);
    const std::string other = Pattern(300000, 13);
    Publish("/r.bin", good, false);
    uint8_t md5[kMd5Size];
    Md5Digest(good.data(), good.size(), md5);
    for (bool record : {false, true}) {
        SCOPED_TRACE(record ? "with a progress record" : "without a progress record");
        std::string target = dir / (std::string("out") + (record ? "1" : "0") + "/r.bin");
        WriteFileBytes(target + ".qx_part", other);
        if (record) {
            PartFile part;
            ASSERT_EQ(part.Open(target.c_str(), static_cast<int64_t>(good.size())), S_OK);
            part.MarkDone(0, part.Blocks() / 2);
            ASSERT_EQ(part.SaveProgress(), S_OK);
            part.Close();
        }
        WriteFileBytes(dir / "src/r.bin", other);
        std::string error;
        ASSERT_TRUE(
            testing_support::MakeTorrentWithMktorrent(dir / "src/r.bin", target + ".torrent", 15, &error))
            << error;
        NewTask(OPT_BT | OPT_HTTP | OPT_LOCAL_METAINFO);
        (void)task->Start("/r.bin", target.c_str(), static_cast<int64_t>(good.size()), md5);
        ASSERT_TRUE(WaitForDone("/r.bin 00000000", record ? 2 : 1))
            << testing_support::Hex(task->GetResult());
        EXPECT_EQ(task->GetState(), TASK_DONE);
        EXPECT_TRUE(Sha256Bytes(ReadFileBytes(target)) == Sha256Bytes(good));
        EXPECT_FALSE(std::filesystem::exists(target + ".torrent"));
        EXPECT_FALSE(std::filesystem::exists(target + ".qx_part"));
        EXPECT_FALSE(std::filesystem::exists(target + ".qx_prog"));
        task->Close();
        task->Release();
        task = nullptr;
    }
}

}  // namespace
}  // namespace updater
