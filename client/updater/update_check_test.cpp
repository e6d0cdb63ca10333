// The update manager's lists, version check and hand-over: lists written
// whole and kept, modes from stamped copies of a real program, and the start
// of a stand-in update program that records its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/updater/update_manager.h"
#include "platform/base/path.h"
#include "platform/base/process.h"
#include "platform/ui/message_box.h"
#include "testing/updater_folder.h"
#include "update/build_settings.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the zero bytes of the list files as they are; a file that cannot be opened
// gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side out of each other's folder, and
        // remove_all drops what an earlier run with the same id left behind.
        dir_ = fs::temp_directory_path() / ("gh_updcheck_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game7");
        platform::OverrideProgramDir(dir_.string());
    }
    void TearDown() override {
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    // A copy of a real program of ours with |version| as its product version.
    void Stamp(const std::string& relative, const std::string& version) {
        const std::string bin = testing_support::DeliverablesDir();
        platform::Process p;
        // The asserts need a function that returns void, which is why the stamping reports nothing
        // back to its caller.
        ASSERT_TRUE(p.Spawn(
            bin + "/version_stamp",
            {"version_stamp", bin + "/Update.exe", (dir_ / relative).string(), "ProductVersion=" + version}));
        ASSERT_TRUE(p.Wait(INFINITE));
        ASSERT_EQ(p.ExitCode(), 0u);
    }
    fs::path dir_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(UpdateCheckTest, WritersWriteTheWholeListAndKeepItsRecords) {
    CUpdateManager m;
    m.WriteUpdateList("");
    // The length 5 is given because the literal holds zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(Slurp(dir_ / "Update.data"), std::string("\x01\x00\x00\x00\x00", 5));
    EXPECT_TRUE(m.Files().empty());
    // Names are compared with their case, so "coretables.dll" is kept while "CoreTables.dll" and
    // "AltCoreTables.dll" are dropped: one record of three stays.
    const CString list =
        "0/\\/CoreTables.dll/100/0/0*0/\\/coretables.dll/100/0/0*0/\\/AltCoreTables.dll/1/0/0";
    m.WriteUpdateList(list);
    m.WriteUpdateList("3/\\/a.dll/1/0/0");  // a second list is appended
    const auto files = m.Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].fileName, "coretables.dll");
    EXPECT_EQ(files[1].fileName, "a.dll");
    // The list text starts at byte 4. The file holds the second list alone, though the records of
    // both lists stay in memory.
    EXPECT_EQ(Slurp(dir_ / "Update.data").substr(4, 3), "3/\\");
    m.WriteUpdateServerList("h/One/0/0/70000");
    m.WriteUpdateServerList("h2/Two/0/0/80");
    ASSERT_EQ(m.Servers().size(), 2u);
    // The port keeps 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(m.Servers()[0].port, 4464);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(UpdateCheckTest, AListThatCannotBeWrittenIsReportedAndNotKept) {
    // This folder is never made, so both writes fail and each writer shows one box and returns
    // before it parses its list.
    platform::OverrideProgramDir((dir_ / "missing").string());
    CUpdateManager m;
    m.WriteUpdateList("0/\\/a.dll/1/0/0");
    m.WriteUpdateServerList("h/One/0/0/80");
    ASSERT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "不能写入更新数据！");
    EXPECT_TRUE(m.Files().empty());
    EXPECT_TRUE(m.Servers().empty());
}

TEST_F(UpdateCheckTest, ModesFollowTheInstalledVersions) {
    Stamp("Quelmo.exe", "1, 0, 0, 5");   // 10.5
    Stamp("Update.exe", "1, 0, 0, 5");   // 10.5
    Stamp("game7/g.dll", "1, 1, 0, 2");  // 11.2
    // A record reads owner/folder/file/version/check kind/forced, with '*' between records. The
    // version is major times 100 plus minor: 1006 is 10.6, newer than the installed 10.5 by its
    // minor part, which gives mode 2.
    struct Case {
        const char* list;
        int game;
        int mode;
        size_t pending;
    } cases[] = {
        {"0/\\/Quelmo.exe/1006/0/0", 0, 2, 0},  // the client: left to the update program
        {"0/\\/Quelmo.exe/1006/0/0*0/\\/Update.exe/1006/0/0", 0, 2, 1},  // only Update.exe is fetched here
        {"7/\\game7\\/g.dll/1005/0/0", 7, 0, 0},  // 10.5 listed, 11.2 installed: current
        {"7/\\game7\\/g.dll/1102/0/1", 7, 1, 1},  // forced, though current
        {"7/\\game7\\/anything/0/2/0", 7, 0, 0},  // presence of the folder only
        {"7/\\nofolder\\/x/0/2/0", 7, 1, 1},
        {"7/\\game7\\/g.dll/1203/0/0", 7, 1, 1},     // a newer major forces
        {"7/\\game7\\/missing.dll/1/0/0", 7, 1, 1},  // no version: forced
        {"7/\\game7\\/g.dll/1102/0/0", 8, 0, 0},     // no record for the game
    };
    // Lists add up within one manager, so each case needs a fresh one.
    for (const Case& c : cases) {
        CUpdateManager m;
        m.WriteUpdateList(c.list);
        EXPECT_EQ(m.CheckUpdates(c.game), c.mode) << c.list;
        EXPECT_EQ(m.GetPendingCount(), static_cast<int>(c.pending)) << c.list;
    }
}

TEST_F(UpdateCheckTest, AForcedCheckDoesNotCarryIntoTheNext) {
    Stamp("game7/g.dll", "1, 1, 0, 2");
    CUpdateManager m;
    m.WriteUpdateList("5/\\/none.dll/1/0/0*7/\\game7\\/g.dll/1103/0/0");
    // none.dll has no version to read, which forces mode 1. Game 7 then compares 11.3 with 11.2,
    // the same major, and must give 2; a mode left over from game 5 would hold it at 1.
    EXPECT_EQ(m.CheckUpdates(5), 1);
    EXPECT_EQ(m.CheckUpdates(7), 2);
    EXPECT_EQ(m.CheckUpdates(9), 0);
}

TEST_F(UpdateCheckTest, TheUpdateProgramGetsTheTokenUnlessWeWereStartedWithIt) {
    const fs::path script = dir_ / "Update.exe";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is started.
    std::ofstream(script) << "#!/bin/sh\necho \"$0|$*\" > \"" << (dir_ / "argv.txt").string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    CUpdateManager m;
    m.SetCommandLineForTests(GH_LAUNCH_TOKEN);
    EXPECT_TRUE(m.StartUpdateProgram());
    m.SetCommandLineForTests("");
    EXPECT_TRUE(m.StartUpdateProgram());
    // StartUpdateProgram does not wait for the new process, so its output is polled for, at most
    // 500 times 10 ms.
    for (int i = 0; i < 500 && !fs::exists(dir_ / "argv.txt"); ++i) ::usleep(10000);
    std::string argv = Slurp(dir_ / "argv.txt");
    EXPECT_EQ(argv, script.string() + "|" GH_LAUNCH_TOKEN "\n");
    // With the program gone the start itself fails, which is the one case here that shows a box.
    fs::remove(script);
    EXPECT_FALSE(m.StartUpdateProgram());
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "更新文件不存在，请您到我公司网站\t\n" GH_MAKER_SITE "下载新版本！");
}

}  // namespace
