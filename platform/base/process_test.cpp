/*
 * Runs the process layer against real child processes: starting them, waiting with and without a
 * time limit, ending them and finding them by executable path. Tests share a fixture that gives
 * each one a fresh temporary directory, where copies of sleep serve as programs whose path nothing
 * else on the system uses. Scans and kills by path therefore touch only the test's own children. A
 * new child shows its parent's program until its exec is done, so tests that search by path poll
 * first.
 */
#include "platform/base/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/path.h"

namespace platform {
namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/gh_proc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // A copy of sleep under a product name, as a stand-in for a running client.
    std::string Helper(const std::string& name) {
        std::string path = dir_ + "/" + name;
        // copy_file throws if the target exists, so a test can use each name once. A real copy
        // gives the process its own executable path, which a link to sleep would not.
        std::filesystem::copy_file("/bin/sleep", path);
        return path;
    }
    std::string dir_;
};

TEST_F(ProcessTest, ArgumentsReachTheProgramUnsplitAndExitCodesComeBack) {
    // After the script, sh takes the next argument as $0 and the one after it as $1. Code 7 comes
    // back only if $1 equals the text with its blank, semicolon and $(c) intact; otherwise test
    // fails and the shell exits with 1.
    Process p;
    // The shell here is only the program under test; its argument arrives whole.
    ASSERT_TRUE(p.Spawn("/bin/sh", {"sh", "-c", "test \"$1\" = 'a b;$(c)' && exit 7", "sh", "a b;$(c)"}));
    ASSERT_TRUE(p.Wait(INFINITE));
    EXPECT_EQ(p.ExitCode(), 7u);

    // The script writes to a relative name, so finding the file in dir_ already shows that the
    // child started there; its content confirms it.
    Process q;
    ASSERT_TRUE(q.Spawn("/bin/sh", {"sh", "-c", "pwd > where"}, SpawnOptions{dir_}));
    ASSERT_TRUE(q.Wait(INFINITE));
    EXPECT_EQ(q.ExitCode(), 0u);
    std::string where;
    ASSERT_TRUE(ReadWholeFile(dir_ + "/where", where));
    EXPECT_EQ(where, dir_ + "\n");

    Process r;
    ASSERT_TRUE(r.Spawn("true", {}, SpawnOptions{"", true}));
    ASSERT_TRUE(r.Wait(INFINITE));
    EXPECT_EQ(r.ExitCode(), 0u);
}

TEST_F(ProcessTest, StartFailuresGiveTheReason) {
    // Three obstacles in turn: no file, a file without execute permission, and, after the chmod,
    // an executable file in no known program format.
    ASSERT_TRUE(WriteWholeFile(dir_ + "/text.exe", "not a program\n"));
    int err = 0;
    Process p;
    EXPECT_FALSE(p.Spawn(dir_ + "/missing.exe", {}, {}, &err));
    EXPECT_EQ(err, ENOENT);
    EXPECT_FALSE(p.Spawn(dir_ + "/text.exe", {}, {}, &err));
    EXPECT_EQ(err, EACCES);
    ASSERT_EQ(chmod((dir_ + "/text.exe").c_str(), 0755), 0);
    EXPECT_FALSE(p.Spawn(dir_ + "/text.exe", {}, {}, &err));
    EXPECT_EQ(err, ENOEXEC);
    EXPECT_FALSE(p.IsValid());
}

TEST_F(ProcessTest, WaitTimesOutOnThePlatformClockAndTerminateSetsTheCode) {
    Process p;
    ASSERT_TRUE(p.Spawn("/bin/sleep", {"sleep", "60"}));
    EXPECT_FALSE(p.Wait(0));
    EXPECT_EQ(p.ExitCode(), STILL_ACTIVE);
    {
        // The fake clock lives only in this block, so the INFINITE wait after it runs on the
        // normal clock again.
        ScopedFakeClock clock;
        const uint64_t start = clock->NowMs();
        std::atomic<bool> done{false};
        // Wait blocks until the clock moves, so it needs its own thread while this one advances
        // time in steps of 10. The waiter may read its start time after some steps have passed,
        // hence at least 3000 and not exactly 3000.
        std::thread waiter([&] {
            EXPECT_FALSE(p.Wait(3000));
            done = true;
        });
        while (!done) {
            clock->Advance(10);
            std::this_thread::yield();
        }
        waiter.join();
        EXPECT_GE(clock->NowMs() - start, 3000u);
    }
    // A Unix exit status carries only eight bits, so a code this large has to be remembered by the
    // Process object.
    ASSERT_TRUE(p.Terminate(20120315));
    ASSERT_TRUE(p.Wait(INFINITE));
    EXPECT_EQ(p.ExitCode(), 20120315u);
}

TEST_F(ProcessTest, ScanFindsProcessesByExecutablePath) {
    const std::vector<ProcessEntry> all = ListProcesses();
    auto self = std::find_if(all.begin(), all.end(), [](const ProcessEntry& e) {
        return e.pid == static_cast<pid_t>(GetCurrentProcessId());
    });
    ASSERT_NE(self, all.end());
    EXPECT_EQ(self->exePath, ProgramPath());
    EXPECT_EQ(self->uid, geteuid());
    EXPECT_EQ(self->name, ProgramPath().substr(ProgramPath().find_last_of('/') + 1));

    const std::string helper = Helper("Quelmo.exe");
    Process p;
    ASSERT_TRUE(p.Spawn(helper, {"Quelmo.exe", "60"}));
    pid_t found = 0;
    for (int i = 0; i < 1000 && found == 0; ++i) found = FindProcessByPath(helper);  // exec may still run
    EXPECT_EQ(found, p.Id());
    // No file has this spelling, so a hit can come only from comparing the path text without
    // regard to case.
    std::string upper = dir_ + "/QUELMO.EXE";
    EXPECT_EQ(FindProcessByPath(upper, false), 0);
    EXPECT_EQ(FindProcessByPath(upper, true), p.Id());
    EXPECT_TRUE(p.Terminate(0));
    EXPECT_TRUE(p.Wait(INFINITE));
}

TEST_F(ProcessTest, KillByPathEndsOnlyThatProgram) {
    const std::string helper = Helper("Quelmo.exe");
    const std::string other = Helper("Other.exe");
    Process a, b, c;
    ASSERT_TRUE(a.Spawn(helper, {"Quelmo.exe", "60"}));
    ASSERT_TRUE(b.Spawn(helper, {"Quelmo.exe", "60"}));
    ASSERT_TRUE(c.Spawn(other, {"Quelmo.exe", "60"}));  // same name on the command line, other file
    while (FindProcessByPath(other) == 0) std::this_thread::yield();
    int killed = 0;
    // Give both copies the time to finish their exec before they are counted.
    for (int i = 0; i < 1000 && killed < 2; ++i) killed += KillProcessesByPath(helper);
    EXPECT_EQ(killed, 2);
    EXPECT_TRUE(a.Wait(INFINITE));
    EXPECT_TRUE(b.Wait(INFINITE));
    EXPECT_FALSE(c.Wait(0));
    EXPECT_TRUE(KillProcess(c.Id()));
    EXPECT_TRUE(c.Wait(INFINITE));
    // To the kill system call, pid 0 means the caller's whole process group, which here would
    // include the test itself.
    EXPECT_FALSE(KillProcess(0));
}

TEST_F(ProcessTest, KillsOfOneUserReportEachProcessAndTheWaitSeesItGone) {
    const std::string helper = Helper("Vormi8Updater.exe");
    Process a, b;
    ASSERT_TRUE(a.Spawn(helper, {"Vormi8Updater.exe", "60"}));
    ASSERT_TRUE(b.Spawn(helper, {"Vormi8Updater.exe", "60"}));
    // Leaves early once both children show the helper's path; if they never do, the size check on
    // the outcomes below fails.
    for (int i = 0; i < 1000; ++i) {
        auto all = ListProcesses();
        int n = 0;
        for (const ProcessEntry& e : all) n += e.exePath == helper;
        if (n == 2) break;
        std::this_thread::yield();
    }
    // Another user's id: refused, and the process lives on.
    int err = 0;
    EXPECT_FALSE(KillProcessOfUser(a.Id(), geteuid() + 1, &err));
    EXPECT_EQ(err, EPERM);
    EXPECT_FALSE(WaitForProcessGone(a.Id(), 30));

    std::vector<KillOutcome> outcomes = KillProcessesByPathEach(helper);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].err, 0);
    EXPECT_EQ(outcomes[1].err, 0);
    // Ended but not yet collected by us, its parent: counts as gone.
    EXPECT_TRUE(WaitForProcessGone(a.Id(), 5000));
    EXPECT_TRUE(WaitForProcessGone(b.Id(), 5000));
    // Waiting collects the ended child and frees its pid. Only then can the next kill report
    // ESRCH, so this must stay after the WaitForProcessGone checks.
    EXPECT_TRUE(a.Wait(INFINITE));
    EXPECT_TRUE(b.Wait(INFINITE));
    EXPECT_FALSE(KillProcessOfUser(a.Id(), geteuid(), &err));
    EXPECT_EQ(err, ESRCH);
}

}  // namespace
}  // namespace platform
