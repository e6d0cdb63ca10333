// A swarm download from libtorrent seeders killed with SIGKILL ten times at
// random moments: every start finds each piece an earlier run had verified,
// nothing verified is fetched again, and the file ends with the source's
// SHA-256. The download runs in a child process (this program, with the
// child test selected), slowed by a download limit so that kills land
// mid-download.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/torrent_swarm.h"

namespace updater {
namespace {

using testing_support::ReadFileBytes;

using testing_support::LibtorrentPeer;
using testing_support::LibtorrentTool;

// Checks that a partly downloaded file survives sudden kills by running the download in child
// processes of this same test binary. The parent starts the seeders, passes the folder and their
// ports in two environment variables, and runs eleven children one after another in the same
// folder. The children report through two append-only logs: verified.log carries piece numbers
// from one run to the next, and status.log holds the START and DONE lines the parent checks at the
// end. Only the last child's exit code is checked, so the other runs are judged by those logs and
// the finished file.
constexpr uint32_t kLoopback = 0x7F000001;
// With 262144-byte pieces this is 96 full pieces and a last one of 4321 bytes, 97 in all.
constexpr size_t kDataSize = 24 * 1024 * 1024 + 4321;
constexpr int32_t kPieceLength = 262144;

void AppendLine(const std::string& path, const std::string& line) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The line and its newline go out in one write with no user-space buffer, so a line that has
    // been written outlives a SIGKILL of the process.
    std::string l = line + "\n";
    (void)!write(fd, l.data(), l.size());
    close(fd);
}

// The child: one run of the download until it completes or is killed.
TEST(SwarmKillChild, DISABLED_DownloadUntilKilled) {
    const char* dir = getenv("TSWARM_KILL_DIR");
    const char* ports = getenv("TSWARM_KILL_PORTS");
    ASSERT_TRUE(dir && ports);
    WsaLibrary::Start();
    std::string d = dir;
    Metainfo meta;
    ASSERT_EQ(meta.LoadFile((d + "/data.torrent").c_str()), S_OK);
    RefPtr<testing_support::SwarmHostForTest> host =
        RefPtr<testing_support::SwarmHostForTest>::Adopt(new testing_support::SwarmHostForTest());
    RateLimit limit(1536 * 1024, 1536 * 1024);
    host->downloadLimit = &limit;
    TorrentSwarmParts parts;
    // Exactly 20 characters, the length of a BitTorrent peer id; the terminating zero is not
    // copied.
    std::memcpy(parts.peerId, "-QX0002-killchild000", kPeerIdSize);
    RefPtr<TorrentSwarm> swarm = RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host.get(), std::move(parts)));
    std::string target = d + "/data.bin";
    TorrentSwarmStart s;
    s.metainfo = &meta;
    s.path = target.c_str();
    // Must come before the HasPiece checks: no peer has been added yet, so the pieces held right
    // after it can only come from earlier runs.
    ASSERT_EQ(swarm->Restart(s), S_OK);
    // Every piece an earlier run saw verified must be there again.
    std::set<int32_t> verified;
    std::istringstream earlier(ReadFileBytes(d + "/verified.log"));
    int lost = 0;
    for (int32_t i; earlier >> i;) {
        verified.insert(i);
        // Counted and not asserted, so the run goes on and the parent gets the number from the
        // START line.
        if (!swarm->HasPiece(i)) ++lost;
    }
    int64_t left = swarm->BytesLeft();
    // Written before any peer is added, so the byte count is what this run still has to fetch.
    AppendLine(d + "/status.log", "START " + std::to_string(lost) + " " + std::to_string(left));
    std::istringstream list(ports);
    for (int port; list >> port;) {
        // TrackerPeer takes address and port in network byte order; 0x7F000001 is stored as the
        // bytes 127, 0, 0, 1.
        TrackerPeer p{htonl(kLoopback), htons(static_cast<uint16_t>(port))};
        swarm->AddCandidates(&p, 1);
    }
    int32_t count = meta.PieceCount();
    // 12000 rounds of 5 ms give a stuck run at least 60 s before its own assertion fails; the
    // parent waits 120 s for the last child.
    for (int i = 0; i < 12000 && !swarm->IsComplete(); ++i) {
        for (int32_t k = 0; k < count; ++k) {
            // A piece is logged only after the swarm has reported it, so the log may lag behind
            // the swarm but never runs ahead of it. A kill between the two only means that later
            // runs do not check that piece. The set keeps each piece to one line.
            if (!verified.count(k) && swarm->HasPiece(k)) {
                verified.insert(k);
                AppendLine(d + "/verified.log", std::to_string(k));
            }
        }
        usleep(5000);
    }
    ASSERT_TRUE(swarm->IsComplete());
    AppendLine(d + "/status.log", "DONE " + std::to_string(swarm->StoredBytes()));
    swarm->Reset();
}

TEST(SwarmKillTest, KilledTenTimesTheDownloadResumesWithoutFetchingVerifiedPiecesAgain) {
    if (!LibtorrentTool::Available()) GTEST_SKIP() << "python3-libtorrent is not installed";
    std::string dir = testing_support::MakeTempFolder("tswarm-kill");
    ASSERT_FALSE(dir.empty());
    const std::string data = testing_support::PatternBytes(kDataSize, 99);
    std::filesystem::create_directories(dir + "/seed");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a seeder opens it.
    std::ofstream(dir + "/seed/data.bin", std::ios::binary) << data;
    std::string torrent = testing_support::MakeSingleFileMetainfo(data, kPieceLength);
    std::ofstream(dir + "/data.torrent", std::ios::binary) << torrent;
    LibtorrentPeer seeders[2];
    std::string ports, error;
    for (LibtorrentPeer& seeder : seeders) {
        ASSERT_TRUE(seeder.Start(dir + "/data.torrent", dir + "/seed", true, &error)) << error;
        uint16_t port = seeder.WaitForPort(30000);
        ASSERT_NE(port, 0);
        LibtorrentPeer::Status status;
        // Waits up to about 30 s for the seeder to finish checking its file, so that the children
        // dial peers that already have every piece.
        for (int k = 0; k < 3000 && !(seeder.ReadStatus(&status) && status.seeding); ++k) usleep(10000);
        ASSERT_TRUE(status.seeding);
        ports += std::to_string(port) + " ";
    }
    // The children read both variables with getenv, so they are set before the first spawn and
    // removed after the last.
    setenv("TSWARM_KILL_DIR", dir.c_str(), 1);
    setenv("TSWARM_KILL_PORTS", ports.c_str(), 1);
    // Resolving the link gives the path of the running binary, whatever the working directory or
    // argv[0].
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The DISABLED_ prefix keeps the child test out of normal runs. The filter alone would select
    // it without running it, hence the second flag.
    std::vector<std::string> argv = {self, "--gtest_filter=SwarmKillChild.DISABLED_DownloadUntilKilled",
                                     "--gtest_also_run_disabled_tests"};
    std::mt19937 random(12345);
    int killed = 0;
    for (int run = 0; run < 11; ++run) {
        platform::Process child;
        int err = 0;
        ASSERT_TRUE(child.Spawn(self, argv, {}, &err)) << err;
        bool last = run == 10;
        if (!last) {
            // Kill once the run has started and stored something (or at a random moment).
            int waitMs = 300 + static_cast<int>(random() % 700);
            // The delay lies between 300 and 999 ms. A child that finishes within it is not
            // counted as killed, and the next run then starts on a complete file.
            if (child.Wait(static_cast<DWORD>(waitMs))) continue;  // it completed early
            ASSERT_TRUE(child.Terminate(137));
            // The killed child must be gone before the next one starts, or two processes could
            // write to the same file and logs.
            child.Wait(INFINITE);
            ++killed;
        } else {
            ASSERT_TRUE(child.Wait(120000));
            EXPECT_EQ(child.ExitCode(), 0u);
        }
    }
    for (LibtorrentPeer& s : seeders) s.Stop();
    unsetenv("TSWARM_KILL_DIR");
    unsetenv("TSWARM_KILL_PORTS");
    // Without a minimum number of kills the test could pass without ever having resumed a
    // download.
    EXPECT_GE(killed, 5);
    std::istringstream status(ReadFileBytes(dir + "/status.log"));
    std::string word;
    int starts = 0, dones = 0;
    int64_t lastLeft = -1, stored = -1;
    while (status >> word) {
        if (word == "START") {
            int lost;
            status >> lost >> lastLeft;
            EXPECT_EQ(lost, 0) << "start " << starts;
            ++starts;
        } else if (word == "DONE") {
            status >> stored;
            // A run that completes fetched exactly what was missing when it started.
            EXPECT_EQ(stored, lastLeft);
            ++dones;
        }
    }
    // A child killed before it wrote its START line leaves no trace in the log, so fewer than
    // eleven starts are accepted.
    EXPECT_GE(starts, 3);
    EXPECT_GE(dones, 1);
    uint8_t got[kSha256Size], want[kSha256Size];
    std::string result = ReadFileBytes(dir + "/data.bin");
    Sha256Digest(result.data(), result.size(), got);
    Sha256Digest(data.data(), data.size(), want);
    EXPECT_EQ(std::memcmp(got, want, kSha256Size), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/data.bin.qx_part"));
    testing_support::RemoveFolder(dir);
}

}  // namespace
}  // namespace updater
