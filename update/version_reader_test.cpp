// The installed version of a file comes from its version record, read from
// its bytes: stamped copies of our own program, and files that must fail.
#include "update/version_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/path.h"
#include "platform/base/process.h"
#include "testing/updater_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(VersionValue, DigitsAtTheirPositions) {
    struct Case {
        const char* file;
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"Quelmo.exe", "1, 0, 0, 5", true, 1005}, {"Quelmo.exe", "2, 3, 1, 7", true, 2317},
        {"Launcher.exe", "1.0.2.3", true, 1023},  {"Vormi8Updater.exe", "1.0.2.3", true, 1023},
        {"Quelmo.exe", "1.0.2.3", false, 0},      {"Quelmo.exe", "1, 0, 0", false, 0},
        {"Quelmo.exe", "1, a, 0, 5", false, 0},   {"Launcher.exe", "1.0.2", false, 0},
        {"launcher.exe", "1.0.2.3", false, 0},    {"Quelmo.exe", "", false, 0},
    };
    for (const Case& c : cases) {
        int v = -1;
        EXPECT_EQ(VersionValueOf(c.file, c.text, &v), c.ok) << c.file << " " << c.text;
        // The value is compared only on success, since a failed call leaves the output as it was.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Gives each test an empty program folder of its own, so that records resolve to files the test
// has just made.
class VersionReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gh_verread_" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
    }
    void TearDown() override {
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    // Runs the version_stamp tool on Update.exe to write a copy called |name| with the given
    // ProductVersion. False when the tool cannot be started or exits with a code other than 0.
    bool Stamp(const std::string& name, const std::string& version) {
        const std::string bin = testing_support::DeliverablesDir();
        platform::Process p;
        if (!p.Spawn(bin + "/version_stamp", {"version_stamp", bin + "/Update.exe", (dir_ / name).string(),
                                              "ProductVersion=" + version}))
            return false;
        // The wait matters: the caller reads the stamped file straight afterwards.
        return p.Wait(INFINITE) && p.ExitCode() == 0;
    }
    static UpdateFileRecord Record(const char* name) {
        UpdateFileRecord r;
        // A leading separator as in a real list entry, which LocalPathOfRecord strips.
        r.folder = "\\";
        r.fileName = name;
        return r;
    }
    fs::path dir_;
};

TEST_F(VersionReaderTest, StampedCopiesReadTheirVersion) {
    ASSERT_TRUE(Stamp("Quelmo.exe", "2, 3, 1, 7"));
    ASSERT_TRUE(Stamp("Launcher.exe", "1.0.2.3"));
    // One reader serves both files, which also shows that nothing from the first read spoils the
    // second. The texts give 2317 and 1023, split into 23 and 17, and 10 and 23.
    CVersionReader reader;
    FileVersionRecord v;
    ASSERT_TRUE(reader.ReadVersion(Record("Quelmo.exe"), &v));
    EXPECT_EQ(v.productVersion, "2, 3, 1, 7");
    EXPECT_EQ(v.major, 23);
    EXPECT_EQ(v.minor, 17);
    ASSERT_TRUE(reader.ReadVersion(Record("Launcher.exe"), &v));
    EXPECT_EQ(v.major, 10);
    EXPECT_EQ(v.minor, 23);
}

TEST_F(VersionReaderTest, FilesWithoutAReadableVersionFail) {
    ASSERT_TRUE(Stamp("Letters.exe", "a, b, c, d"));
    std::ofstream(dir_ / "data.dll") << "not a program";
    CVersionReader reader;
    FileVersionRecord v;
    // Three different points of failure: a version record whose text has no digits, a file without
    // a version record, and no file.
    for (const char* name : {"Letters.exe", "data.dll", "missing.dll"})
        EXPECT_FALSE(reader.ReadVersion(Record(name), &v)) << name;
    UpdateFileRecord outside = Record("x");
    // The parent folder is refused while the path is resolved, before a file is looked for.
    outside.folder = "\\..\\";
    EXPECT_FALSE(reader.ReadVersion(outside, &v));
}

}  // namespace
