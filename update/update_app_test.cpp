// Which client files the update program takes as outdated: versions as
// tuples, presence for checkKind 2, and never a game's file or Update.exe.
#include "update/update_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/path.h"
#include "platform/base/process.h"
#include "platform/ui/message_box.h"
#include "testing/updater_folder.h"

namespace {

namespace fs = std::filesystem;

// Replaces the dialog by a fixed answer and notes the file names it was given, so the choice of
// files is tested without a window or a download.
class RecordingUpdateApp : public CUpdateApp {
public:
    std::vector<std::string> offered;
    int answer = IDOK;

protected:
    int RunUpdateDialog(std::vector<UpdateFileRecord> pending, std::vector<UpdateServerRecord>) override {
        for (const UpdateFileRecord& r : pending) offered.push_back(r.fileName.str());
        return answer;
    }
};

// Each test gets an empty temporary folder as the program folder, with the process id in its name
// to keep parallel runs apart.
class UpdateAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gh_updapp_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
        // UpdateClientFiles gives up early without a server list, so one is needed even though the
        // dialog that would use it is replaced.
        std::ofstream(dir_ / "UpdateServer.data", std::ios::binary) << EncodeListFile("127.0.0.1/One/0/0/80");
    }
    void TearDown() override {
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    // Runs the version_stamp tool on the built Update.exe to get a file called name with the given
    // ProductVersion.
    void Stamp(const std::string& name, const std::string& version) {
        const std::string bin = testing_support::DeliverablesDir();
        platform::Process p;
        ASSERT_TRUE(p.Spawn(bin + "/version_stamp", {"version_stamp", bin + "/Update.exe",
                                                     (dir_ / name).string(), "ProductVersion=" + version}));
        ASSERT_TRUE(p.Wait(INFINITE));
        ASSERT_EQ(p.ExitCode(), 0u);
    }
    void List(const char* text) {
        std::ofstream(dir_ / "Update.data", std::ios::binary) << EncodeListFile(text);
    }
    fs::path dir_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(UpdateAppTest, OnlyTheClientsOwnOutdatedFilesAreOffered) {
    Stamp("Quelmo.exe", "1, 1, 0, 2");     // 11.2
    Stamp("RoomPanes.dll", "1, 0, 0, 7");  // 10.7
    std::ofstream(dir_ / "data.bin") << "x";
    // Slashes part the fields and a star parts the records. The fourth field is the version, 1005
    // being 10 and 05; the fifth is checkKind.
    List(
        "0/\\/Quelmo.exe/1005/0/0*"     // 10.5 against 11.2: current
        "0/\\/RoomPanes.dll/1100/0/0*"  // 11.0 against 10.7: outdated
        "0/\\/data.bin/9999/2/0*"       // present: current
        "0/\\/missing.dll/1/2/0*"       // absent: outdated
        "0/\\/data.bin/1/0/0*"          // no version record: outdated
        "0/\\/Update.exe/9999/0/0*"     // never the update program itself
        "5/\\/game.dll/9999/0/0");      // never a game's file
    RecordingUpdateApp app;
    EXPECT_TRUE(app.UpdateClientFiles());
    // The order follows the list. data.bin is listed twice and each record is judged alone:
    // presence is enough for the first, but the second asks for a version.
    EXPECT_EQ(app.offered, (std::vector<std::string>{"RoomPanes.dll", "missing.dll", "data.bin"}));
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "游戏更新完毕，点“确定”重新启动游戏!");
}

TEST_F(UpdateAppTest, ACancelledDialogIsAFailedUpdate) {
    // With checkKind 2 and no such file one record is surely pending, so the dialog step is
    // reached.
    List("0/\\/missing.dll/1/2/0");
    RecordingUpdateApp app;
    app.answer = IDCANCEL;
    EXPECT_FALSE(app.UpdateClientFiles());
    ASSERT_EQ(boxes_.Count(), 1u);
    // rfind at position 0 tests for a prefix; the site that follows it comes from a build setting.
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("游戏更新失败！点“确定”退出游戏！\n如果多次更新失败请访问", 0),
              0u);
}

}  // namespace
