/*
 * Runs real downloads through HttpFileDownload against servers on the loopback address and judges
 * them by the bytes on disk, the part and progress files left behind and the request ranges caught
 * from the debug log. A fixture test publishes content, registers the server's port with the host,
 * then calls NewWorker, Start and WaitDone in that order. Worker events come on other threads, so
 * tests wait for a condition with a deadline before they look at results. HTTP_DONE covers failed
 * downloads too, so Result has to be read after it. The last tests run this program again as a
 * child and kill it in mid-download to check what a later start finds.
 */
#include "updater/engine/tasks/http_file_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "testing/event_log.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

using testing_support::EventLog;
using testing_support::NginxFixture;

// Stands in for the owning task. Poke becomes a "poke" event that tests can wait for, and the log
// is only borrowed, so it must outlive the host and whatever still holds a reference to it.
class TestHost : public RefObject, public IHttpDownloadHost {
public:
    explicit TestHost(EventLog* log) : log_(log), sites_(CreateEntryRegistry()) {}
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    IEntryRegistry* GetSiteRegistry() override { return sites_; }
    RateLimit* GetDownloadLimit() override { return limit.load(); }
    void AddDownloaded(int64_t bytes) override { downloaded += bytes; }
    void Poke() override { log_->Add("poke"); }
    IEntryRegistry* Sites() { return sites_; }

    // Borrowed pointer, atomic because a test changes it while worker threads may be asking for
    // the limit. Whoever sets it must set it back to null before the RateLimit ends.
    std::atomic<RateLimit*> limit{nullptr};
    std::atomic<int64_t> downloaded{0};

private:
    // Private, so a host can't live on the stack and ends through its reference count. It gives
    // back the registry reference obtained in the constructor.
    ~TestHost() override { sites_->Release(); }
    EventLog* log_;
    IEntryRegistry* sites_;
};

// Repeatable pseudo-random bytes: the low byte of each xorshift state, so the same size and seed
// give the same content in the parent and in a later comparison. The start value must not come out
// as zero, since xorshift would then stay at zero and fill the string with zero bytes.
std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

// A missing file reads as an empty string, not as an error; the kill test relies on this to spot a
// child that left no progress record.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// Creates no folders, so tests that write beside the target create "out" first. The temporary
// stream closes at the end of the statement, so the bytes are written out before a server or
// worker reads the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<uint8_t> Md5Of(const std::string& s) {
    std::vector<uint8_t> d(kMd5Size);
    Md5Digest(s.data(), s.size(), d.data());
    return d;
}

// The request lines the worker logged: (offset, length).
class RequestLog {
public:
    RequestLog() {
        // The hook captures this object and is called on whichever thread logs, hence the mutex.
        // It sees request lines only from workers created with kRequestLogFlags.
        SetDebugOutput([this](std::string_view line) {
            long long offset, length;
            // sscanf needs a terminated string, which a string_view doesn't promise, so the line
            // is copied first.
            std::string text(line);
            size_t at = text.find("Request offset: ");
            if (at == std::string::npos) return;
            if (std::sscanf(text.c_str() + at, "Request offset: %lld, length: %lld", &offset, &length) == 2) {
                std::lock_guard<std::mutex> g(mutex_);
                requests_.emplace_back(offset, length);
            }
        });
    }
    // The fixture's worker outlives a RequestLog declared in a test body and may still log, so the
    // hook has to go before the members it writes to.
    ~RequestLog() { SetDebugOutput(nullptr); }
    std::vector<std::pair<int64_t, int64_t>> Requests() {
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mutex_);
        requests_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int64_t, int64_t>> requests_;
};

constexpr uint32_t kRequestLogFlags = LOGF_DEBUG_OUTPUT | LOGF_HTTP_REQUEST;

// Member order matters: members are destroyed in reverse, so the log, declared first, outlives the
// host that points to it, and |target| can be built from |dir|.
struct HttpDownloadTest : ::testing::Test {
    void SetUp() override {
        WsaLibrary::Start();
        scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler->Start(), S_OK);
        host = RefPtr<TestHost>::Adopt(new TestHost(&log));
    }
    // The worker is stopped before its reference is dropped and before the scheduler shuts down.
    // The wait for a count of 1, the fixture's own reference, shows that nobody else still holds
    // the scheduler when the fixture's members go away.
    void TearDown() override {
        if (worker) worker->Stop();
        worker.Reset();
        scheduler->Shutdown();
        EXPECT_TRUE(log.WaitUntil([&] { return scheduler->RefCount() == 1; }, 10000));
    }
    // |extra| is nginx server configuration and must be added before the start. False makes the
    // calling test skip itself, so a machine without a usable nginx reports no failure.
    bool StartNginx(NginxFixture& n, const std::string& extra = "") {
        n.AddServerConfig(extra);
        return n.Start();
    }
    // Stops the previous worker first, so two workers never run on the same target. The poke count
    // is taken afterwards as the base for WaitDone, which then isn't satisfied by pokes of an
    // earlier download.
    void NewWorker(uint32_t flags = kRequestLogFlags) {
        if (worker) worker->Stop();
        worker = RefPtr<HttpFileDownload>::Adopt(new HttpFileDownload(host.get(), scheduler.get(), flags));
        pokesBefore = log.Count("poke");
    }
    // The state is set before the host is poked, so seeing HTTP_DONE doesn't mean the poke has
    // arrived. Waiting for both, with 5 more seconds for the poke, also proves that the owner gets
    // told.
    bool WaitDone(int timeoutMs = 30000) {
        return log.WaitUntil([&] { return worker->State() == HTTP_DONE; }, timeoutMs) &&
               log.WaitFor("poke", pokesBefore + 1, 5000);
    }

    EventLog log;
    TempDirForTest dir;
    // The "out" folder doesn't exist at first. Tests that don't create it themselves also check
    // that the download does.
    std::string target = dir / "out/pkg.bin";
    RefPtr<ConnectionScheduler> scheduler;
    RefPtr<TestHost> host;
    RefPtr<HttpFileDownload> worker;
    int pokesBefore = 0;
};

TEST_F(HttpDownloadTest, AKnownSizeComesFromTwoSitesWholeAndChecked) {
    NginxFixture a, b;
    // The odd 123 bytes make the size 3145851, no multiple of a power-of-two block size, so the
    // short last block is covered as well.
    std::string content = Pattern(3 * 1024 * 1024 + 123, 1);
    WriteFile(a.Root() + "/pkg.bin", content);
    WriteFile(b.Root() + "/pkg.bin", content);
    if (!StartNginx(a) || !StartNginx(b)) GTEST_SKIP() << a.Error() << b.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    host->Sites()->Set("localhost", b.Port(), 0, 0);  // resolved on the pool
    std::filesystem::create_directories(dir / "out");
    RequestLog requests;
    NewWorker();
    auto md5 = Md5Of(content);
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), md5.data()),
              S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content) << "size " << ReadFile(target).size();
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_part"));
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_prog"));
    EXPECT_GE(log.Count("poke"), 1);
    // A lower bound, not an exact count, so a range fetched twice doesn't fail the test.
    EXPECT_GE(host->downloaded.load(), static_cast<int64_t>(content.size()));
    for (auto& [offset, length] : requests.Requests()) EXPECT_LE(length, kMaxRangeRequest);
    // Done before: the same start again needs no site at all.
    NewWorker();
    // S_FALSE comes from the finished target matching both size and MD5. The state is read
    // straight after Start, with no wait, because nothing is left to do in the background.
    EXPECT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), md5.data()),
              S_FALSE);
    EXPECT_EQ(worker->State(), HTTP_DONE);
}

TEST_F(HttpDownloadTest, AnUnknownSizeIsProbedWithOneByteThatIsNotWritten) {
    NginxFixture a;
    std::string content = Pattern(100000, 2);
    WriteFile(a.Root() + "/pkg.bin", content);
    WriteFile(a.Root() + "/empty.bin", "");
    if (!StartNginx(a)) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    RequestLog requests;
    NewWorker();
    // With -1 the worker can't ask for the file yet. It first has to learn the total, here 100000,
    // from the answer to its request for byte 0.
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", -1, nullptr), S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content) << "size " << ReadFile(target).size();
    ASSERT_FALSE(requests.Requests().empty());
    // Only the first request is pinned to offset 0, length 1; how the rest is split is left open.
    // The content check above would catch a probe byte that ended up in the wrong place.
    EXPECT_EQ(requests.Requests()[0], std::make_pair(int64_t{0}, int64_t{1}));
    // An empty file answers the probe with 416 "bytes */0".
    std::string empty = dir / "out/empty.bin";
    NewWorker();
    ASSERT_EQ(worker->Start(empty.c_str(), "/empty.bin", -1, nullptr), S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    // Has to stop the test on failure, since file_size throws when the file doesn't exist.
    ASSERT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

TEST_F(HttpDownloadTest, AFinalDigestMismatchFailsAndTheNextStartDownloadsAgain) {
    NginxFixture a;
    std::string content = Pattern(70000, 3);
    WriteFile(a.Root() + "/pkg.bin", content);
    if (!StartNginx(a)) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    auto wrong = Md5Of("something else");
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", 70000, wrong.data()), S_OK);
    // The wait succeeds although the download fails: a wrong digest also ends in HTTP_DONE, and
    // only Result tells the two apart.
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), UPD_E_MD5_MISMATCH);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_prog"));
    // Created after the first download ended, so the requests found at the end belong to the
    // second one. At least one proves that the bytes were fetched again and not taken from the old
    // part file.
    RequestLog requests;
    auto right = Md5Of(content);
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", 70000, right.data()), S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content) << "size " << ReadFile(target).size();
    EXPECT_FALSE(requests.Requests().empty());
}

TEST_F(HttpDownloadTest, EverythingOnDiskCompletesWithoutAnySite) {
    std::string content = Pattern(50000, 4);
    std::filesystem::create_directories(dir / "out");
    {
        // Builds by hand what a crash just before the rename leaves: complete data under the part
        // name. Owner 1 borrows the range before it writes to it, and the scope closes the
        // PartFile before the worker opens the same files.
        PartFile part;
        ASSERT_EQ(part.Open(target.c_str(), 50000), S_OK);
        int64_t offset, length;
        ASSERT_TRUE(part.AssignRange(1, &offset, &length, -1));
        ASSERT_EQ(part.Write(1, content.data(), 0, 50000, false), S_OK);
    }
    // Nothing should be listening on this port, so a worker that needed even one byte from a site
    // could not finish in time.
    host->Sites()->Set("127.0.0.1", testing_support::FreeLoopbackPort(), 0, 0);
    NewWorker();
    auto md5 = Md5Of(content);
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", 50000, md5.data()), S_OK);
    ASSERT_TRUE(WaitDone(10000));
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content) << "size " << ReadFile(target).size();
}

TEST_F(HttpDownloadTest, AStopAndRestartRequestsOnlyTheMissingBlocks) {
    NginxFixture a;
    std::string content = Pattern(2 * 1024 * 1024, 5);
    WriteFile(a.Root() + "/pkg.bin", content);
    // nginx limits the rate per response, here to 1 MiB per second, so the 2 MiB take about two
    // seconds and the stop below lands in mid-stream.
    if (!StartNginx(a, "    limit_rate 1m;\n")) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), nullptr), S_OK);
    ASSERT_TRUE(log.WaitUntil(
        [&] { return worker->BytesLeft() < static_cast<int64_t>(content.size()) - 300000; }, 20000));
    worker->Stop();
    // The blocks the record claims are the source's.
    PodArray<ProgressRun> runs;
    std::string record = ReadFile(target + ".qx_prog");
    ASSERT_TRUE(ReadProgressRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                   static_cast<int64_t>(content.size()), runs));
    ASSERT_GT(runs.Count(), 0);
    std::string data = ReadFile(target + ".qx_part");
    for (int i = 0; i < runs.Count(); ++i) {
        // A run counts blocks, so {first 2, count 3} means blocks 2, 3 and 4: from 2 *
        // kPartBlockSize up to, but not including, 5 * kPartBlockSize. The last block of the file
        // may be short, hence the cap at the content size.
        size_t from = static_cast<size_t>(runs[i].first) * kPartBlockSize;
        size_t to =
            std::min(content.size(), static_cast<size_t>(runs[i].first + runs[i].count) * kPartBlockSize);
        EXPECT_EQ(data.compare(from, to - from, content, from, to - from), 0) << "run " << i;
    }
    RequestLog requests;
    // The same worker is started again, so this also covers Start after Stop on one object, not
    // only a resume by a new one.
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), nullptr), S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content) << "size " << ReadFile(target).size();
    for (auto& [offset, length] : requests.Requests())
        for (int i = 0; i < runs.Count(); ++i) {
            int64_t from = int64_t{runs[i].first} * kPartBlockSize;
            int64_t to = int64_t{runs[i].first + runs[i].count} * kPartBlockSize;
            // Both ranges are half-open, so they are disjoint exactly when one ends at or before
            // the start of the other. The end of a run needs no cap here, as rounding past the end
            // of the file hides no valid request.
            EXPECT_TRUE(offset + length <= from || offset >= to)
                << "asked again for " << offset << "+" << length;
        }
}

// A single-file metainfo of |content| with pieces of |pieceLength| bytes.
std::string TorrentOf(const std::string& content, size_t pieceLength) {
    std::string hashes;
    // The last piece is hashed at its real length. 200000 bytes in pieces of 32768 give seven
    // pieces, the last of 3392 bytes, and so 140 bytes of hashes.
    for (size_t at = 0; at < content.size(); at += pieceLength) {
        uint8_t d[kSha1Size];
        Sha1Digest(content.data() + at, std::min(pieceLength, content.size() - at), d);
        hashes.append(reinterpret_cast<const char*>(d), kSha1Size);
    }
    // Bencoding puts a byte count before each string and needs dictionary keys in sorted order:
    // length, name, piece length, pieces. The prefixes must change with the text, as the 7 does
    // with "pkg.bin". The two closing letters end the info dictionary and the outer one.
    return "d4:infod6:lengthi" + std::to_string(content.size()) + "e4:name7:pkg.bin12:piece lengthi" +
           std::to_string(pieceLength) + "e6:pieces" + std::to_string(hashes.size()) + ":" + hashes + "ee";
}

TEST_F(HttpDownloadTest, APieceFailingTheTorrentsCheckIsDownloadedAgain) {
    NginxFixture a;
    constexpr size_t kPiece = 32768;
    std::string content = Pattern(200000, 8);
    std::string corrupt = content;
    // Byte 65636 lies in piece 2, which spans 65536 to 98303. The XOR with a nonzero value is
    // certain to change it.
    corrupt[2 * kPiece + 100] ^= 0x5A;  // piece 2 only
    WriteFile(a.Root() + "/pkg.bin", corrupt);
    if (!StartNginx(a)) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    std::filesystem::create_directories(dir / "out");
    WriteFile(target + ".torrent", TorrentOf(content, kPiece));
    RequestLog requests;
    NewWorker();
    // No MD5 is given, so the torrent beside the target is the only thing that can notice the bad
    // byte.
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), nullptr), S_OK);
    // The whole file came, piece 2 failed and was asked for again.
    ASSERT_TRUE(log.WaitUntil([&] { return requests.Requests().size() >= 2; }, 20000));
    EXPECT_NE(worker->State(), HTTP_DONE);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The record no longer claims the failed piece.
    PodArray<ProgressRun> runs;
    std::string record = ReadFile(target + ".qx_prog");
    ASSERT_TRUE(ReadProgressRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                   static_cast<int64_t>(content.size()), runs));
    for (int i = 0; i < runs.Count(); ++i) {
        int64_t from = int64_t{runs[i].first} * kPartBlockSize,
                to = from + int64_t{runs[i].count} * kPartBlockSize;
        // A run must end by byte 65536 or begin at 98304 or later; anything between would claim
        // part of the failed piece.
        EXPECT_TRUE(to <= int64_t{2 * kPiece} || from >= int64_t{3 * kPiece}) << "run " << i;
    }
    // The site mends its copy; the next attempt at piece 2 passes.
    WriteFile(a.Root() + "/pkg.tmp", content);
    // The rename swaps the file in one step, so the site serves either the old copy or the mended
    // one, never a half-written file.
    std::filesystem::rename(a.Root() + "/pkg.tmp", a.Root() + "/pkg.bin");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_prog"));
    auto all = requests.Requests();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], std::make_pair(int64_t{0}, static_cast<int64_t>(content.size())));
    // The number of retries depends on when the site was mended, so any count is accepted, but
    // each one must ask for exactly piece 2: offset 65536, length 32768.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i], std::make_pair(int64_t{2 * kPiece}, int64_t{kPiece})) << "request " << i;
}

TEST_F(HttpDownloadTest, ATorrentOfAnotherSizeIsNotUsedToCheck) {
    NginxFixture a;
    std::string content = Pattern(70000, 9);
    WriteFile(a.Root() + "/pkg.bin", content);
    if (!StartNginx(a)) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    std::filesystem::create_directories(dir / "out");
    // The torrent describes 70001 bytes against the 70000 expected. If it were used, its last
    // piece would never match, the piece would be fetched over and over, and WaitDone would run
    // out of time.
    WriteFile(target + ".torrent", TorrentOf(content + "x", 32768));
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), nullptr), S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content);
}

TEST_F(HttpDownloadTest, ALimitSetMidStreamCutsTheLongRangeIntoBudgetedPieces) {
    NginxFixture a;
    std::string content = Pattern(3 * 1024 * 1024, 6);
    WriteFile(a.Root() + "/pkg.bin", content);
    if (!StartNginx(a, "    limit_rate 2m;\n")) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    RequestLog requests;
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), nullptr), S_OK);
    // The limit must arrive while the body is still flowing, so the test waits until over 100000
    // bytes are in; at 2 MiB per second the whole takes about a second and a half.
    ASSERT_TRUE(log.WaitUntil(
        [&] { return worker->BytesLeft() < static_cast<int64_t>(content.size()) - 100000; }, 20000));
    // With no limit and a size far below kMaxRangeRequest, one request covers the whole file. This
    // is the long range that the limit must cut short.
    ASSERT_EQ(requests.Requests().size(), 1u);
    EXPECT_EQ(requests.Requests()[0].second, static_cast<int64_t>(content.size()));
    RateLimit limit(64 * 1024 * 1024, 64 * 1024 * 1024);  // active, yet not slowing the test
    host->limit = &limit;
    ASSERT_TRUE(WaitDone());
    // |limit| ends with this test body, but the fixture stops the worker only later, in TearDown,
    // so the pointer is withdrawn first.
    host->limit = nullptr;
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content) << "size " << ReadFile(target).size();
    auto all = requests.Requests();
    ASSERT_GT(all.size(), 2u);
    // Request 0 went out before the limit existed and is left out; those after it must fit into
    // one rate block.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i].second, kRateBlockSize) << "request " << i;
}

TEST_F(HttpDownloadTest, ASiteAnsweringRangesWithTheWholeFileWritesNothing) {
    NginxFixture a;
    std::string content = Pattern(100000, 7);
    WriteFile(a.Root() + "/pkg.bin", content);
    // With max_ranges 0 nginx ignores the Range header and answers 200 with the whole body, which
    // a worker must not store as if it were the range.
    if (!StartNginx(a, "    max_ranges 0;\n")) GTEST_SKIP() << a.Error();
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    RequestLog requests;
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", 100000, nullptr), S_OK);
    ASSERT_TRUE(log.WaitUntil([&] { return !requests.Requests().empty(); }, 10000));
    // The endpoint is dropped for this worker until it registers again.
    EXPECT_FALSE(log.WaitUntil([&] { return worker->State() == HTTP_DONE; }, 1500));
    EXPECT_EQ(worker->BytesLeft(), 100000);
    // Refusing the head comes before any write, so not even an empty part file may appear.
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_part"));
    EXPECT_EQ(requests.Requests().size(), 1u);
}

TEST_F(HttpDownloadTest, ASiteWithAnotherFileOfTheNameGivesNoByte) {
    NginxFixture right, wrong;
    std::string content = Pattern(600000, 9);
    WriteFile(right.Root() + "/pkg.bin", content);
    // The expected size is 600000 and this site's Content-Range says 700000, so its answers are
    // refused by their total. The other seed makes the content differ as well, so bytes taken from
    // here would show in the final comparison.
    WriteFile(wrong.Root() + "/pkg.bin", Pattern(700000, 10));
    if (!StartNginx(right) || !StartNginx(wrong)) GTEST_SKIP() << right.Error() << wrong.Error();
    host->Sites()->Set("127.0.0.1", wrong.Port(), 0, 0);
    host->Sites()->Set("localhost", right.Port(), 0, 0);
    std::filesystem::create_directories(dir / "out");
    NewWorker();
    ASSERT_EQ(worker->Start(target.c_str(), "/pkg.bin", static_cast<int64_t>(content.size()), nullptr), S_OK);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(worker->Result(), S_OK);
    EXPECT_TRUE(ReadFile(target) == content);
}

TEST_F(HttpDownloadTest, HostileAnswersAreRefusedAndWriteNothing) {
    const std::string body(1000, 'x');
    const std::string hex = "0123456789abcdef0123456789abcdef";
    // Content-Length follows the payload, so a case is wrong only in the field it names. |extra|
    // must be whole header lines, each with its own line end, because the blank line follows
    // directly.
    auto partial = [&](const std::string& range, const std::string& extra, const std::string& payload) {
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: " + range +
               "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" + extra + "\r\n" + payload;
    };
    struct Case {
        const char* name;
        std::string answer;
        bool completes;
    } cases[] = {
        {"200 to a range", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body, false},
        {"other total", partial("bytes 0-999/2000", "", body), false},
        {"other range", partial("bytes 1-999/1000", "", body.substr(1)), false},
        {"loose range", partial("bytes 0-999/1000x", "", body), false},
        {"wrong digest", partial("bytes 0-999/1000", "Content-MD5: " + hex + "\r\n", body), false},
        {"chunked",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\n"
         "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" +
             body + "\r\n0\r\n\r\n",
         false},
        {"base64 digest is ignored",
         partial("bytes 0-999/1000", "Content-MD5: ZmFrZWZha2VmYWtlZmFrZQ==\r\n", body), true},
    };
    // The right digest of the body is given to every case, so a refusal comes from the answer's
    // form or headers and not from the final file check.
    auto md5 = Md5Of(body);
    for (const Case& c : cases) {
        testing_support::HttpScriptServer server;
        ASSERT_TRUE(server.Ok());
        server.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(c.answer)});
        host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
        std::string path = dir / "h.bin";
        // Left over from an earlier case, these files could complete the download without a
        // request or upset the checks for missing files. Removing a file that isn't there is no
        // error.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".qx_part");
        std::filesystem::remove(path + ".qx_prog");
        NewWorker();
        ASSERT_EQ(worker->Start(path.c_str(), "/h.bin", 1000, md5.data()), S_OK) << c.name;
        ASSERT_TRUE(server.WaitForRequests(1)) << c.name;
        // The range in the header is inclusive, so 1000 bytes from offset 0 are asked for as
        // 0-999.
        EXPECT_NE(server.Requests()[0].find("\r\nRange: bytes=0-999\r\n"), std::string::npos);
        if (c.completes) {
            ASSERT_TRUE(WaitDone(10000)) << c.name;
            EXPECT_EQ(worker->Result(), S_OK) << c.name;
            EXPECT_TRUE(ReadFile(path) == body) << c.name;
        } else {
            // The endpoint is given up for this worker: its connection is no longer bound.
            EXPECT_TRUE(log.WaitUntil(
                [&] { return scheduler->GetEndpointInfo(0x7F000001, server.Port()).bound == 0; }, 5000))
                << c.name;
            EXPECT_NE(worker->State(), HTTP_DONE) << c.name;
            EXPECT_FALSE(std::filesystem::exists(path + ".qx_part")) << c.name;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        }
        worker->Stop();
    }
}

TEST(HttpDownloadTimeoutTest, ARequestUnansweredForSixteenSecondsClosesItsConnection) {
    WsaLibrary::Start();
    // Starts 5000 ms before 2^32, so the clock passes that value during the 16-second wait, and a
    // time cut to 32 bits would wrap in the middle of it.
    platform::FakeClock clock((uint64_t{1} << 32) - 5000);
    // Set before the scheduler and worker exist, so the times they take come from the fake clock
    // from the start.
    platform::SetClock(&clock);
    EventLog log;
    TempDirForTest dir;
    {
        testing_support::HttpScriptServer server;
        // The script reads the request and sends nothing, so the connection stays open until the
        // worker gives up.
        server.AddConnection({testing_support::ReadRequest()});
        auto scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler->Start(), S_OK);
        auto host = RefPtr<TestHost>::Adopt(new TestHost(&log));
        host->Sites()->Set("127.0.0.1", server.Port(), 0, 0);
        auto worker = RefPtr<HttpFileDownload>::Adopt(new HttpFileDownload(host.get(), scheduler.get(), 0));
        std::string path = dir / "t.bin";
        ASSERT_EQ(worker->Start(path.c_str(), "/t.bin", 1000, nullptr), S_OK);
        ASSERT_TRUE(server.WaitForRequests(1));
        // Moves the clock in steps of 500 ms with a short real pause after each, so timers and
        // pool threads can run in between. 15000 ms take 30 steps; one big jump would skip the
        // ticks on the way.
        auto advance = [&](uint64_t ms) {
            for (uint64_t done = 0; done < ms; done += 500) {
                clock.Advance(500);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        // After 15 seconds the 16-second limit isn't reached and the connection must still be
        // open; two more make 17 and it must close.
        advance(15000);
        EXPECT_FALSE(server.WaitForPeerClose(0, 50));
        advance(2000);
        EXPECT_TRUE(server.WaitForPeerClose(0, 5000));
        EXPECT_EQ(worker->BytesLeft(), 1000);
        worker->Stop();
        scheduler->Shutdown();
    }
    // |clock| is a local, so it is withdrawn before it ends, and only after the block above has
    // destroyed the objects that read it.
    platform::SetClock(nullptr);
}

// Covers both edges of the rule: 0-0 is one valid byte, while 0-100 of 100 is refused because the
// last byte can be at most 99. The twenty nines don't fit into 64 bits and must fail instead of
// wrapping. A null text, a missing header, must fail too.
TEST(ContentRangeTest, OnlyStrictFormsAreRead) {
    struct Case {
        const char* text;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 0-0/100", true, 0, 0, 100},  {"bytes 16384-32767/100000", true, 16384, 32767, 100000},
        {"bytes */0", true, -1, -1, 0},      {"bytes 5-4/100", false, 0, 0, 0},
        {"bytes 0-100/100", false, 0, 0, 0}, {"bytes 0-1/100 ", false, 0, 0, 0},
        {"bytes -1-2/100", false, 0, 0, 0},  {"bytes 0-99999999999999999999/100", false, 0, 0, 0},
        {"bytes 0-1/", false, 0, 0, 0},      {"items 0-1/100", false, 0, 0, 0},
        {nullptr, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t first = 0, last = 0, total = 0;
        EXPECT_EQ(ParseContentRange(c.text, &first, &last, &total), c.ok) << (c.text ? c.text : "(null)");
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(total, c.total);
        }
    }
}

}  // namespace
}  // namespace updater

namespace updater {
namespace {

// Holds the path of a small configuration file. The parent sets it and the child inherits it
// through the environment.
constexpr const char* kKillConfigVariable = "QX_HTTP_KILL_TEST";

// Runs only as the child of the kill test: downloads until it is killed.
TEST(HttpDownloadKillChild, DISABLED_DownloadUntilKilled) {
    const char* config = std::getenv(kKillConfigVariable);
    // Someone running all disabled tests by hand has no such variable, so the test ends here
    // without a download.
    if (!config) GTEST_SKIP();
    std::ifstream f(config);
    std::string target;
    int port = 0;
    int64_t size = 0;
    // Must match the order in which the parent writes the fields. They are split at white space,
    // so the target path can't contain any.
    f >> target >> port >> size;
    WsaLibrary::Start();
    EventLog log;
    auto scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
    ASSERT_EQ(scheduler->Start(), S_OK);
    auto host = RefPtr<TestHost>::Adopt(new TestHost(&log));
    host->Sites()->Set("127.0.0.1", port, 0, 0);
    auto worker = RefPtr<HttpFileDownload>::Adopt(new HttpFileDownload(host.get(), scheduler.get(), 0));
    // Accepts S_FALSE as well as S_OK, as an earlier child may have finished the file already.
    ASSERT_GE(worker->Start(target.c_str(), "/pkg.bin", size, nullptr), 0);
    log.WaitFor("poke", 1, 60000);  // the parent kills it long before
    worker->Stop();
    scheduler->Shutdown();
}

TEST_F(HttpDownloadTest, KilledDownloadsResumeWithoutACorruptBlock) {
    NginxFixture a;
    const int64_t size = 16 * 1024 * 1024 + 4321;
    std::string content = Pattern(static_cast<size_t>(size), 8);
    WriteFile(a.Root() + "/pkg.bin", content);
    if (!StartNginx(a, "    limit_rate 2m;\n")) GTEST_SKIP() << a.Error();
    std::filesystem::create_directories(dir / "out");
    std::string config = dir / "kill.cfg";
    std::ofstream(config) << target << "\n" << a.Port() << "\n" << size << "\n";
    ::setenv(kKillConfigVariable, config.c_str(), 1);
    // The link names the running test program, so the child is this same binary, limited by the
    // filter to the one download test.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A fixed seed keeps the series of pauses the same from run to run; where a kill lands in the
    // download still varies.
    std::mt19937 random(12345);
    PodArray<ProgressRun> runs;
    int kills = 0, withProgress = 0;
    for (int i = 0; i < 20 && !std::filesystem::exists(target); ++i) {
        platform::Process child;
        ASSERT_TRUE(child.Spawn(self, {self, "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=HttpDownloadKillChild.DISABLED_DownloadUntilKilled"}));
        // Gives 200 to 699 ms of life, so kills fall at different stages, from before the first
        // record to the middle of the data.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 500));
        ASSERT_TRUE(child.Terminate(1));
        // The child must be gone before its files are read and before the next child opens them.
        ASSERT_TRUE(child.Wait(10000));
        ++kills;
        std::string record = ReadFile(target + ".qx_prog");
        // No record yet means that the child died too early, so there is nothing to check. |runs|
        // keeps what the last readable record claimed.
        if (record.empty()) continue;
        // A record on disk is whole and claims only blocks that are the source's.
        ASSERT_TRUE(
            ReadProgressRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), size, runs))
            << "kill " << i;
        std::string data = ReadFile(target + ".qx_part");
        for (int r = 0; r < runs.Count(); ++r) {
            size_t from = static_cast<size_t>(runs[r].first) * kPartBlockSize;
            size_t to =
                std::min(content.size(), static_cast<size_t>(runs[r].first + runs[r].count) * kPartBlockSize);
            // A claimed block must lie wholly inside the part file; a record that got ahead of the
            // data fails here.
            ASSERT_LE(to, data.size());
            ASSERT_EQ(data.compare(from, to - from, content, from, to - from), 0)
                << "kill " << i << " run " << r;
        }
        ++withProgress;
    }
    ::unsetenv(kKillConfigVariable);
    // These two guard against an empty success: the loop must have killed several children, and at
    // least one must have left a record to check.
    EXPECT_GE(kills, 5);
    EXPECT_GE(withProgress, 1);
    // The last resume asks only for what the record does not claim.
    host->Sites()->Set("127.0.0.1", a.Port(), 0, 0);
    RequestLog requests;
    NewWorker();
    ASSERT_GE(worker->Start(target.c_str(), "/pkg.bin", size, nullptr), 0);
    ASSERT_TRUE(WaitDone(60000));
    EXPECT_EQ(worker->Result(), S_OK);
    // |runs| still holds the last record read in the loop, so the requests of this final start are
    // measured against what the killed children had saved.
    for (auto& [offset, length] : requests.Requests())
        for (int r = 0; r < runs.Count(); ++r) {
            int64_t from = int64_t{runs[r].first} * kPartBlockSize;
            int64_t to = int64_t{runs[r].first + runs[r].count} * kPartBlockSize;
            EXPECT_TRUE(offset + length <= from || offset >= to)
                << "asked again for " << offset << "+" << length;
        }
    uint8_t want[kSha256Size], got[kSha256Size];
    Sha256Digest(content.data(), content.size(), want);
    std::string result = ReadFile(target);
    Sha256Digest(result.data(), result.size(), got);
    EXPECT_EQ(std::memcmp(want, got, kSha256Size), 0);
}

}  // namespace
}  // namespace updater
