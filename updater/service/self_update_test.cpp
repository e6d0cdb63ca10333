/*
 * Checks self-update and autostart on a copy of the updater in a temporary folder, which the app
 * object takes for its own program. UpdateSelf gets a digest, finds the file in that folder and
 * passes it to the install step; the tests then compare the result code and the folder's contents.
 * The update cases all end before a new program starts, because a successful install terminates
 * the calling process.
 */
#include "updater/service/self_update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/find_file.h"
#include "platform/base/machine.h"
#include "platform/base/process.h"
#include "platform/base/signature.h"
#include "testing/updater_folder.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/process_utils.h"
#include "updater/service/updater_app.h"

namespace updater {
namespace {

bool Stamp(const std::string& from, const std::string& to, const std::string& setting) {
    platform::Process p;
    if (!p.Spawn(testing_support::DeliverablesDir() + "/version_stamp", {"version_stamp", from, to, setting}))
        return false;
    return p.Wait(INFINITE) && p.ExitCode() == 0;
}

// The folder's files and their contents, for "nothing changed".
std::string Snapshot(const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    platform::ListFolder(folder + "/*", &entries);
    std::string out;
    for (const auto& e : entries) {
        std::string data;
        platform::ReadWholeFile(folder + "/" + e.name, data);
        // Names go in beside the content hashes, so an added, removed or renamed file shows as
        // well. std::hash need only agree within one run, where both snapshots are taken.
        out += e.name + ":" + std::to_string(std::hash<std::string>()(data)) + "\n";
    }
    return out;
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        updater_ = dir_ / "Vormi8Updater.exe";
        ASSERT_TRUE(
            platform::CopyFileOver(testing_support::DeliverablesDir() + "/Vormi8Updater.exe", updater_));
        app_ = std::make_unique<UpdaterApp>(updater_.c_str());
        // Open splits the path into the program folder and name that UpdateSelf works with; both
        // are empty before it. The qualified call bypasses virtual dispatch and runs the guard's
        // part alone.
        ASSERT_EQ(app_->InstanceGuard::Open(), S_OK);
        ASSERT_TRUE(platform::MakeSigningKeyPair(public_, secret_));
        platform::OverrideAutostartDir(autostart_.Path());
    }
    void TearDown() override {
        // The app goes first, while the redirected directories still apply to whatever it closes.
        app_.reset();
        platform::OverrideAutostartDir("");
        unsetenv("XDG_RUNTIME_DIR");
    }
    void Sign(const std::string& path, bool good) {
        std::string data;
        ASSERT_TRUE(platform::ReadWholeFile(path, data));
        uint8_t sig[64];
        ASSERT_TRUE(platform::SignDetached(data.data(), data.size(), secret_, sig));
        // One flipped bit keeps the signature at 64 bytes, so it passes the size test and fails in
        // the verification itself.
        if (!good) sig[0] ^= 1;
        ASSERT_TRUE(platform::WriteWholeFile(path + ".sig", std::string(reinterpret_cast<char*>(sig), 64)));
    }

    TempDirForTest runtime_;
    TempDirForTest dir_;
    TempDirForTest autostart_;
    std::string updater_;
    std::unique_ptr<UpdaterApp> app_;
    uint8_t public_[32], secret_[64];
};

TEST_F(SelfUpdateTest, TheRunningFileWithTheAnnouncedDigestIsCurrent) {
    uint8_t md5[16];
    ASSERT_EQ(FileMd5(updater_.c_str(), md5, kSelfImageLimit), S_OK);
    const std::string before = Snapshot(dir_.Path());
    // 1 means the match is the running program; InstallSelf returns it before any check, copy or
    // start.
    EXPECT_EQ(app_->UpdateSelf(md5), 1);
    EXPECT_EQ(Snapshot(dir_.Path()), before);
    uint8_t other[16] = {1};
    EXPECT_EQ(app_->UpdateSelf(other), HResultFromWin32(2));
}

TEST_F(SelfUpdateTest, ADownloadThatIsNotOurUpdaterOrIsBadlySignedIsNeverInstalled) {
    // Without this key the build's setting decides, and a build that has none accepts every file,
    // so the badly signed cases would go on to a start.
    app_->SetSigningKey(public_);
    // The name has the prefix the folder search looks for but is not the program's own, so a
    // refused signature also deletes the file.
    const std::string download = dir_ / "Vormi8Updater7.exe";
    struct Case {
        const char* setting;  // null: a plain copy without a record
        bool signature, good;
        HRESULT want;
    } cases[] = {
        {"InternalName=Other", true, true, E_FAIL},
        {"ProductVersion=1.0.0.7", false, false, UPD_E_SIGNATURE},
        {"ProductVersion=1.0.0.7", true, false, UPD_E_SIGNATURE},
    };
    for (const Case& c : cases) {
        // The stamp changes the digest as well; an identical copy would match the running program
        // first and give 1.
        ASSERT_TRUE(Stamp(updater_, download, c.setting));
        if (c.signature) Sign(download, c.good);
        const std::string before = Snapshot(dir_.Path());
        uint8_t md5[16];
        ASSERT_EQ(FileMd5(download.c_str(), md5, kSelfImageLimit), S_OK);
        EXPECT_EQ(app_->UpdateSelf(md5), c.want) << c.setting;
        EXPECT_FALSE(platform::FileExists(dir_ / "Vormi8Updater_old"));
        EXPECT_FALSE(platform::FileExists(dir_ / "Vormi8Updater_bak"));
        if (c.want == UPD_E_SIGNATURE) {
            // The unverified download is gone; the rest stays as it was.
            EXPECT_FALSE(platform::FileExists(download));
        } else {
            EXPECT_EQ(Snapshot(dir_.Path()), before);
        }
        // The E_FAIL case keeps its files; a leftover signature would turn the next case from a
        // missing one into a mismatched one.
        platform::RemoveFile(download);
        platform::RemoveFile(download + ".sig");
    }
}

TEST_F(SelfUpdateTest, OnlyOurElfFilesAreListedWithTheirOwnCase) {
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / "Vormi8UpdaterX.exe", "MZ not ours"));
    ASSERT_TRUE(platform::CopyFileOver(updater_, dir_ / "Vormi8Updater9.exe"));
    std::vector<std::string> list;
    ASSERT_EQ(ListUpdaterFiles(*app_, &list), S_OK);
    // The MZ file has the prefix but no ELF magic and drops out; '.' sorts before '9'.
    EXPECT_EQ(list, (std::vector<std::string>{dir_ / "Vormi8Updater.exe", dir_ / "Vormi8Updater9.exe"}));
}

TEST_F(SelfUpdateTest, TheAutostartEntryIsWrittenWhenMissingOrDifferentAndLeftWhenTheSame) {
    EXPECT_EQ(RunValueNeedsWrite(*app_), 1);
    ASSERT_EQ(WriteRunValue(*app_), S_OK);
    std::string program;
    ASSERT_TRUE(platform::ReadAutorunEntry("Vormi8Updater", &program));
    EXPECT_EQ(program, updater_);
    struct Case {
        std::string entry;
        int needsWrite;
    } cases[] = {
        {dir_.Path() + "/./sub/../Vormi8Updater.exe", 0},
        {dir_.Path() + "/vormi8updater.exe", 1},  // another file on Linux
        {"/elsewhere/Vormi8Updater.exe", 1},
    };
    for (const Case& c : cases) {
        // Written directly, since WriteRunValue stores only our own path. The first entry equals
        // that path once "." is dropped and ".." cancels "sub", which need not exist on disk.
        ASSERT_TRUE(platform::WriteAutorunEntry("Vormi8Updater", c.entry));
        EXPECT_EQ(RunValueNeedsWrite(*app_), c.needsWrite) << c.entry;
    }
    EXPECT_TRUE(IsAutorunEnabled(*app_));
}

}  // namespace
}  // namespace updater
