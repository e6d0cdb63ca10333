/*
 * Checks the start-up in two layers: the decision functions get plain values, then InitInstance
 * and its steps run against temporary folders, child processes and a lock file. TestApp records
 * the overridable steps in call order and replaces the dialog and the crash filter, so a start
 * returns instead of blocking. AppStartTest keeps the program folder apart from the current
 * folder, so a file taken from the wrong one shows in the results. Both folders are process-wide
 * settings, which TearDown puts back for the next test.
 */
#include "client/core/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/ui/message_box.h"

namespace {

// --- decisions

TEST(StartDecisions, LauncherHandOff) {
    // With switch 0 only the word in its exact case, anywhere in the text, stops the hand-off; a
    // switch other than 0, negative values included, stops it without the word.
    const struct {
        int switchValue;
        const char* commandLine;
        bool handOff;
    } cases[] = {
        {0, "/opt/hall/Quelmo.exe", true},
        {0, "/opt/hall/Quelmo.exe launcherCall", false},
        {0, "/opt/launcherCall/Quelmo.exe", false},  // also inside the program path
        {0, "/opt/hall/Quelmo.exe xlauncherCallx", false},
        {0, "/opt/hall/Quelmo.exe LauncherCall", true},
        {0, "/opt/hall/Quelmo.exe launchercall", true},
        {1, "/opt/hall/Quelmo.exe", false},
        {-3, "/opt/hall/Quelmo.exe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsLauncherHandOff(c.switchValue, c.commandLine), c.handOff)
            << c.switchValue << " " << c.commandLine;
    }
}

TEST(StartDecisions, ScreenWidth) {
    // Nothing is trimmed or read as a number: a blank on either side of 800 gives 1024, and so
    // does 640.
    const struct {
        const char* value;
        int width;
    } cases[] = {{"800", 800}, {"800 ", 1024}, {" 800", 1024}, {"1024", 1024}, {"", 1024}, {"640", 1024}};
    for (const auto& c : cases) EXPECT_EQ(ScreenWidthFromSetting(c.value), c.width) << '"' << c.value << '"';
}

TEST(StartDecisions, AdapterAddressIsTheLastWhoseFirstByteIsNotZero) {
    // The first byte alone disqualifies this adapter; its other five bytes are set.
    const platform::AdapterAddress zero{"eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    const platform::AdapterAddress two{"eth1", {0x02, 0xab, 0xcd, 0xef, 0x01, 0xff}};
    const platform::AdapterAddress other{"wlan0", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
    EXPECT_EQ(ChooseMacAddress({zero, two}), "02-AB-CD-EF-01-FF");
    EXPECT_EQ(ChooseMacAddress({two, zero}), "02-AB-CD-EF-01-FF");
    EXPECT_EQ(ChooseMacAddress({zero}), "");
    EXPECT_EQ(ChooseMacAddress({}), "");
    EXPECT_EQ(ChooseMacAddress({other, zero, two}), "02-AB-CD-EF-01-FF");
    // Both adapters qualify here, so their order decides: the case above has the same two the
    // other way round and gives the other address.
    EXPECT_EQ(ChooseMacAddress({two, other}), "10-20-30-40-50-60");

    // Six pairs of digits and five dashes make 17 characters, and the terminating null makes 18.
    char buf[18] = "unchanged";
    GetMacAddress(buf);  // the machine's own: either an address or untouched
    const std::string got = buf;
    EXPECT_TRUE(got == "unchanged" || (got.size() == 17 && got[2] == '-')) << got;
}

TEST(StartDecisions, NewerClientIsMatchedByItsExactName) {
    auto entry = [](const char* name) { return platform::ProcessEntry{1, 0, "", name}; };
    EXPECT_TRUE(IsNewClientRunning({entry("bash"), entry("新Vormi游戏.exe")}));
    // One letter's case in the name or in the extension is enough to miss; there is no case
    // folding.
    EXPECT_FALSE(
        IsNewClientRunning({entry("新vormi游戏.exe"), entry("新Vormi游戏.EXE"), entry("Quelmo.exe")}));
    EXPECT_FALSE(IsNewClientRunning({}));
}

TEST(StartDecisions, AppPathsAreBesideTheProgram) {
    platform::OverrideProgramDir("/opt/hall");
    // The leading separator is dropped and backslashes turn into slashes, so both spellings give
    // one path.
    EXPECT_EQ(MakeAppPath("\\userinfo.ini"), "/opt/hall/userinfo.ini");
    EXPECT_EQ(MakeAppPath("userinfo.ini"), "/opt/hall/userinfo.ini");
    EXPECT_EQ(MakeAppPath("games\\Chess.dll"), "/opt/hall/games/Chess.dll");
    // The override would otherwise reach the tests that run later in this process.
    platform::OverrideProgramDir("");
}

// --- the sequence

class TestApp : public CGameClientApp {
public:
    using CGameClientApp::CGameClientApp;
    using CGameClientApp::SetInstanceName;
    using CGameClientApp::SetRunningCopyPath;
    std::vector<std::string> calls;

protected:
    void ShowMessage(const CString& text) override {
        // Recorded before the base class runs, which then really shows the box; the last test
        // catches it there.
        calls.push_back("message:" + text.str());
        CGameClientApp::ShowMessage(text);
    }
    // Returning at once stands for a dialog that has ended, so InitInstance comes back to the
    // test.
    void RunMainDialog() override { calls.push_back("dialog"); }
    void InstallCrashFilter() override { calls.push_back("crash"); }
    bool StartLauncher() override {
        calls.push_back("launcher");
        // The base class starts a real program, so the tests can check which launcher ran and in
        // which folder.
        return CGameClientApp::StartLauncher();
    }
};

using Calls = std::vector<std::string>;

// Waits, bounded, for another process to create |path|.
bool WaitForFile(const std::string& path) {
    // 2000 rounds of 5 ms give the other process at least 10 seconds.
    for (int i = 0; i < 2000; ++i) {
        if (platform::FileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each test gets a fresh folder with "prog" as the program folder and "start" as the current one.
class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/gh_start_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        prog_ = root_ + "/prog";
        start_ = root_ + "/start";
        ASSERT_TRUE(platform::MakeDirectories(prog_));
        ASSERT_TRUE(platform::MakeDirectories(start_));
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(start_.c_str()), 0);
        platform::OverrideProgramDir(prog_);
        // The process id keeps test runs side by side from fighting over one lock, and all of them
        // away from the real "GameClient" lock.
        instanceName_ = "gh-test-start-" + std::to_string(getpid());
    }
    void TearDown() override {
        platform::OverrideProgramDir("");
        // Leaves the temporary tree before it is deleted; a later getcwd would fail in a removed
        // folder.
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
        platform::NamedMutex m;
        if (m.Open(instanceName_)) ::unlink(m.FilePath().c_str());
        std::filesystem::remove_all(root_);
    }
    void WriteIni(const std::string& dir, const std::string& text) {
        // A failed ASSERT leaves only this helper: the test is marked as failed but runs on.
        ASSERT_TRUE(platform::WriteWholeFile(dir + "/userinfo.ini", text));
    }
    void WriteScript(const std::string& path, const std::string& body) {
        ASSERT_TRUE(platform::WriteWholeFile(path, "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    // A copy of a system program under another name, as a stand-in for a
    // running client.
    std::string Helper(const std::string& dir, const std::string& name, const char* program) {
        // ASSERT macros need a void function, and this one returns the path, hence EXPECT.
        EXPECT_TRUE(platform::MakeDirectories(dir));
        std::string path = dir + "/" + name;
        // Without an overwrite option copy_file throws when the target exists, so each call needs
        // its own folder or name.
        std::filesystem::copy_file(program, platform::OsPath(path));
        return path;
    }

    std::string root_, prog_, start_, cwd_, instanceName_;
};

TEST_F(AppStartTest, HandsOverToTheLauncherBesideTheProgramOnly) {
    // The start folder's switch and launcher are not the program's.
    WriteIni(start_, "[OLDUPDATE]\nSWITCH=1\n");
    WriteScript(start_ + "/Launcher.exe", "echo planted > " + root_ + "/planted");
    // The script writes to "tmp" and then renames it, so "launched" appears only with its whole
    // content and WaitForFile cannot catch it half written.
    WriteScript(prog_ + "/Launcher.exe",
                "pwd > " + root_ + "/tmp && mv " + root_ + "/tmp " + root_ + "/launched");
    {
        StructGlobal g;
        TestApp app(g);
        // Both conditions of the hand-off hold: the program folder has no ini yet, and the capital
        // L keeps the word from matching.
        app.SetCommandLine({prog_ + "/Quelmo.exe", "LauncherCall"});
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.GetExitCode(), CGameClientApp::kExitLauncher);
        // Neither "crash" nor "dialog" follows, so the hand-off comes before those steps and ends
        // the start.
        EXPECT_EQ(app.calls, Calls{"launcher"});
        EXPECT_EQ(g.screenWidth.load(), 0);
        ASSERT_TRUE(WaitForFile(root_ + "/launched"));
        std::string where;
        ASSERT_TRUE(platform::ReadWholeFile(root_ + "/launched", where));
        EXPECT_EQ(where, prog_ + "\n");  // started in the program folder
        EXPECT_FALSE(platform::FileExists(root_ + "/planted"));
    }
    {
        // A missing launcher ends the program all the same.
        std::filesystem::remove(prog_ + "/Launcher.exe");
        StructGlobal g;
        TestApp app(g);
        app.SetCommandLine({prog_ + "/Quelmo.exe"});
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.GetExitCode(), CGameClientApp::kExitLauncher);
    }
    {
        // The switch beside the program lets it go on.
        WriteIni(prog_, "[OLDUPDATE]\nSWITCH=1\n[test]\ntest=x\n");
        StructGlobal g;
        // No instance name is set here: the [test] entry keeps this start away from the
        // single-instance lock.
        TestApp app(g);
        app.SetCommandLine({prog_ + "/Quelmo.exe"});
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.GetExitCode(), CGameClientApp::kExitNormal);
        EXPECT_EQ(app.calls, (Calls{"crash", "dialog"}));
    }
}

TEST_F(AppStartTest, RunsTheStepsInOrderAndReadsTheFilesBesideTheProgram) {
    // The two ini files differ in width, so 800 can only come from the program folder.
    WriteIni(prog_, "[test]\ntest=x\n[GameSetInfo]\nScreenSize_new=800\n");
    WriteIni(start_, "[GameSetInfo]\nScreenSize_new=1024\n");
    ListFileContents list;
    list.servers.push_back(MakeServerLineRecord(300, "10.3.0.1", "a"));
    list.servers.push_back(MakeServerLineRecord(301, "10.3.0.2", "b"));
    ASSERT_TRUE(WriteListFile(prog_ + "/list.dll", list));

    StructGlobal g;
    TestApp app(g);
    // The ini has no SWITCH, so it is the word inside the program path that prevents the hand-off.
    app.SetCommandLine({"/opt/launcherCall/Quelmo.exe"});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.GetExitCode(), CGameClientApp::kExitNormal);
    EXPECT_EQ(app.calls, (Calls{"crash", "dialog"}));
    EXPECT_EQ(g.screenWidth.load(), 800);
    EXPECT_EQ(g.gameKinds.GetServerCount(), 2);
    // Kind 30012 leads to the entry made with 300, and the answer carries a port that the record
    // was not given.
    EXPECT_EQ(g.gameKinds.GetKindName(30012), "10.3.0.1/15168");
    EXPECT_EQ(g_strAppDir, prog_.c_str());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), prog_);
    EXPECT_FALSE(app.HoldsInstanceLock());  // the test switch skips the lock

    // Modules load from the program folder, which stays current.
    ASSERT_EQ(chdir(start_.c_str()), 0);
    EXPECT_EQ(LoadGameDll("\\games\\Missing.dll"), nullptr);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The module was missing, yet the folder changed: a failed load moves the current folder too.
    EXPECT_EQ(std::string(cwd), prog_);

    // No ini and no list beside the program: 1024 wide, built-in servers.
    std::filesystem::remove(prog_ + "/userinfo.ini");
    std::filesystem::remove(prog_ + "/list.dll");
    app.ReadScreenSize();
    EXPECT_EQ(g.screenWidth.load(), 1024);
    EXPECT_TRUE(app.LoadServerList());
    // Four and not six: the built-in servers replace the two read from the list before.
    EXPECT_EQ(g.gameKinds.GetServerCount(), 4);
}

TEST_F(AppStartTest, TheInstanceLockIsHeldByOneProcessAtATime) {
    // One pipe brings the child's answer back; the other only keeps the child alive until the
    // parent closes it.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the child kept its own copy of this write end, its read below would never see the end
        // of the pipe.
        close(toChild[1]);
        close(fromChild[0]);
        StructGlobal g;
        TestApp app(g);
        app.SetInstanceName(instanceName_);
        char result = app.CheckSingleInstance() ? 'y' : 'n';
        (void)!write(fromChild[1], &result, 1);
        // Blocks with the lock held until the parent closes its end.
        char c;
        (void)!read(toChild[0], &c, 1);
        // Skips the destructors and the test framework's own ending in the forked child, so the
        // lock goes with the process.
        _exit(0);
    }
    close(toChild[0]);
    // With this copy closed, the read below returns 0 instead of hanging if the child dies without
    // answering.
    close(fromChild[1]);
    char result = 0;
    ASSERT_EQ(read(fromChild[0], &result, 1), 1);
    EXPECT_EQ(result, 'y');

    StructGlobal g;
    TestApp app(g);
    app.SetInstanceName(instanceName_);
    EXPECT_FALSE(app.CheckSingleInstance());
    EXPECT_FALSE(app.HoldsInstanceLock());

    close(toChild[1]);  // the first copy ends
    int status = 0;
    // The child must be gone before the next attempt, which also shows that the same object can
    // try again after a refusal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(app.CheckSingleInstance());
    EXPECT_TRUE(app.HoldsInstanceLock());
    close(fromChild[0]);
}

TEST_F(AppStartTest, ASecondStartEndsTheRunningCopyAndANewerClientEndsTheStart) {
    WriteIni(prog_, "[OLDUPDATE]\nSWITCH=1\n");
    // Opened only to learn the file's path; the Perl process below is the one that locks it.
    platform::NamedMutex lockFile;
    ASSERT_TRUE(lockFile.Open(instanceName_));

    // The running copy holds the lock; a program of the same name elsewhere
    // is not a copy of ours.
    const std::string copy = Helper(root_ + "/run", "Quelmo.exe", "/usr/bin/perl");
    const std::string stranger = Helper(root_ + "/other", "Quelmo.exe", "/usr/bin/perl");
    platform::Process running, other;
    // The script takes an exclusive lock on the mutex's own file and creates "locked" only
    // afterwards, so waiting for that file proves the lock is held. The 60-second sleep bounds its
    // life if the test stops early.
    ASSERT_TRUE(
        running.Spawn(copy, {copy, "-e",
                             "use Fcntl ':flock'; open(F, '>>', $ARGV[0]) or die; flock(F, LOCK_EX) or die;"
                             "open(M, '>', $ARGV[1]) or die; close M; sleep 60",
                             lockFile.FilePath(), root_ + "/locked"}));
    ASSERT_TRUE(other.Spawn(stranger, {stranger, "-e", "sleep 60"}));
    ASSERT_TRUE(WaitForFile(root_ + "/locked"));

    StructGlobal g;
    TestApp app(g);
    app.SetInstanceName(instanceName_);
    app.SetRunningCopyPath(copy);
    app.SetCommandLine({prog_ + "/Quelmo.exe"});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.calls, (Calls{"crash", "dialog"}));
    // The copy would sleep for 60 seconds, so an end within 10 shows that the start ended it.
    EXPECT_TRUE(running.Wait(10000));
    EXPECT_TRUE(app.HoldsInstanceLock());
    // A wait of 0 only asks: the stranger still runs, because its path differs although its file
    // name is the same.
    EXPECT_FALSE(other.Wait(0));

    // A newer client running: the start ends with its message, also after
    // the running-copy step.
    platform::ui::RecordingMessageBoxes boxes;
    const std::string newer = Helper(root_ + "/new", kNewClientExe, "/bin/sleep");
    platform::Process newClient;
    ASSERT_TRUE(newClient.Spawn(newer, {newer, "60"}));
    StructGlobal g2;
    // The first application object still exists and holds the lock while this second start runs.
    TestApp second(g2);
    second.SetInstanceName(instanceName_);
    second.SetRunningCopyPath(copy);
    second.SetCommandLine({prog_ + "/Quelmo.exe", "launcherCall"});
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.calls, (Calls{"crash", std::string("message:") + kNewClientRunningText}));
    // The player sees it in a message box with the program's title.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kNewClientRunningText);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Quelmo");
    EXPECT_EQ(boxes.Boxes()[0].type, static_cast<UINT>(MB_OK));
    // The width is still 0, so the start ended before the screen size was read.
    EXPECT_EQ(g2.screenWidth.load(), 0);

    // Both helpers must have ended before TearDown deletes the folders they run from.
    newClient.Terminate(0);
    other.Terminate(0);
    EXPECT_TRUE(newClient.Wait(10000));
    EXPECT_TRUE(other.Wait(10000));
}

}  // namespace
