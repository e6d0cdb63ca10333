// The background updater as a real program: copies in temporary program
// folders, one instance per folder, a stale owner taken over, the start-up's
// error file and log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/base/file.h"
#include "testing/updater_folder.h"
#include "updater/service/build_settings.h"

namespace {

using testing_support::UpdaterFolder;

const bool kUnsignedBuild = std::string(GH_UPDATER_SIGNING_KEY).empty();

// Ends a started updater at the end of a test, whatever happened.
struct Running {
    platform::Process process;
    ~Running() {
        if (process.IsValid() && !process.Wait(0)) {
            ::kill(process.Id(), SIGKILL);
            process.Wait(INFINITE);
        }
    }
};

bool ConnectsOnLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Status of a process that ended, as a test compares it: the low byte of the
// code (statuses are 8 bits) or 128 + the signal.
DWORD EndedWith(platform::Process& p, DWORD timeoutMs = 15000) {
    if (!p.Wait(timeoutMs)) return STILL_ACTIVE;
    return p.ExitCode();
}

TEST(UpdaterServiceTest, ASecondCopyExitsWithStatus3AndTouchesNothing) {
    UpdaterFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Install());
    ASSERT_TRUE(platform::WriteWholeFile(folder.File("Vormi8Updater.log"), "\n[old]Start Daemon FAILED"));
    Running first;
    ASSERT_TRUE(folder.Start(&first.process));
    ASSERT_TRUE(folder.WaitForOwner(first.process.Id()));
    updater::SharedStateBlock* b = folder.Block();
    EXPECT_STREQ(b->name, "vormi8updater.exe");
    EXPECT_TRUE(ConnectsOnLoopback(b->port));
    // The successful start removed the log of the earlier run (an unsigned
    // build then says so in a fresh one).
    std::string log;
    for (int i = 0; i < 500; ++i) {
        log.clear();
        platform::ReadWholeFile(folder.File("Vormi8Updater.log"), log);
        const bool noted = !kUnsignedBuild || log.find("Running unsigned") != std::string::npos;
        if (log.find("[old]") == std::string::npos && noted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log.find("[old]"), std::string::npos);

    const std::string earlier = "Updater startup failed with error earlier.";
    ASSERT_TRUE(platform::WriteWholeFile(folder.File("Vormi8Updater_error.log"), earlier));
    Running second;
    ASSERT_TRUE(folder.Start(&second.process));
    EXPECT_EQ(EndedWith(second.process), 3u);  // UPD_E_INSTANCE_RUNNING's low byte
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(folder.File("Vormi8Updater_error.log"), text));
    EXPECT_EQ(text, earlier);
    std::string after;
    platform::ReadWholeFile(folder.File("Vormi8Updater.log"), after);
    EXPECT_EQ(after, log);  // the second copy wrote no line
    EXPECT_EQ(b->pid, static_cast<uint32_t>(first.process.Id()));
    EXPECT_FALSE(first.process.Wait(0));
    // It went on beating through the newcomer's 3 s wait.
    EXPECT_LE(std::time(nullptr) - static_cast<time_t>(std::atomic_ref<uint32_t>(b->heartbeat).load()), 2);
}

TEST(UpdaterServiceTest, CopiesInTwoFoldersBothRun) {
    UpdaterFolder a("hall"), b("hall");
    ASSERT_TRUE(a.Ok() && b.Ok());
    ASSERT_TRUE(a.Install());
    ASSERT_TRUE(b.Install());
    Running one, two;
    ASSERT_TRUE(a.Start(&one.process));
    ASSERT_TRUE(b.Start(&two.process));
    EXPECT_TRUE(a.WaitForOwner(one.process.Id()));
    EXPECT_TRUE(b.WaitForOwner(two.process.Id()));
}

TEST(UpdaterServiceTest, AStoppedOwnerIsEndedAndTheNewcomerTakesTheBlock) {
    UpdaterFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Install());
    Running stale;
    ASSERT_TRUE(folder.Start(&stale.process));
    ASSERT_TRUE(folder.WaitForOwner(stale.process.Id()));
    ASSERT_EQ(::kill(stale.process.Id(), SIGSTOP), 0);
    // The owner holds the lock but no longer beats: wait until its beat is
    // old enough to count as dead (real time: the updater runs the real clock).
    updater::SharedStateBlock* b = folder.Block();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::time(nullptr) - static_cast<time_t>(std::atomic_ref<uint32_t>(b->heartbeat).load()) < 4 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    Running newcomer;
    ASSERT_TRUE(folder.Start(&newcomer.process));
    EXPECT_EQ(EndedWith(stale.process), 128u + SIGKILL);
    ASSERT_TRUE(folder.WaitForOwner(newcomer.process.Id(), 15000));
    EXPECT_EQ(b->alive, 1u);
    EXPECT_STREQ(b->name, "vormi8updater.exe");
    EXPECT_FALSE(newcomer.process.Wait(0));
}

TEST(UpdaterServiceTest, OnlyTheLatestStartFailureStaysInTheErrorFile) {
    UpdaterFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Install());
    ASSERT_TRUE(platform::WriteWholeFile(folder.Root() + "/not-a-folder", "x"));
    // The instance lock cannot be made: first a runtime folder that is
    // missing, then one that is a file.
    const char* runtimes[] = {"/missing-runtime", "/not-a-folder"};
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        Running run;
        ASSERT_TRUE(run.process.Spawn(
            "/usr/bin/env",
            {"env", "XDG_RUNTIME_DIR=" + folder.Root() + runtimes[i], folder.File("Vormi8Updater.exe")}));
        EXPECT_NE(EndedWith(run.process), 0u);
        ASSERT_TRUE(platform::ReadWholeFile(folder.File("Vormi8Updater_error.log"), texts[i]));
    }
    EXPECT_EQ(texts[0].rfind("Updater startup failed with error ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("Updater startup failed with error ", 0), 0u) << texts[1];
    EXPECT_NE(texts[0], texts[1]);
    EXPECT_EQ(texts[1].find('\0'), std::string::npos);
    EXPECT_EQ(texts[1].find(texts[0]), std::string::npos);
}

// Running as Vormi8Updater_old in a folder whose name has a dot: the start
// deletes its own log and nothing cut from the path by hand ("<parent>/hall.log").
TEST(UpdaterServiceTest, TheStartDeletesExactlyItsOwnLog) {
    UpdaterFolder folder("x/hall.d");
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Install("Vormi8Updater_old"));
    ASSERT_TRUE(platform::WriteWholeFile(folder.File("Vormi8Updater_old.log"), "old"));
    ASSERT_TRUE(platform::WriteWholeFile(folder.Root() + "/x/hall.log", "not ours"));
    ASSERT_TRUE(platform::WriteWholeFile(folder.File("Vormi8Updater.log"), "another program's"));
    Running run;
    ASSERT_TRUE(folder.Start(&run.process, "Vormi8Updater_old"));
    ASSERT_TRUE(folder.WaitForOwner(run.process.Id()));
    std::string log = "old";
    for (int i = 0; i < 500 && log.find("old") == 0; ++i) {
        log.clear();
        platform::ReadWholeFile(folder.File("Vormi8Updater_old.log"), log);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(log.find("old"), 0u);
    EXPECT_TRUE(platform::FileExists(folder.Root() + "/x/hall.log"));
    EXPECT_TRUE(platform::FileExists(folder.File("Vormi8Updater.log")));
    EXPECT_STREQ(folder.Block()->name, "vormi8updater_old");
}

}  // namespace
