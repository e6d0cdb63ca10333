/*
 * Checks the version reader against the built programs, against stamped and damaged copies, and
 * against records made in memory. The fixture gives each test a temporary folder for its copies
 * and removes it afterwards. QueryString goes the way a caller does: the size first, then the
 * block, then one value out of it. Tests that read or stamp our programs need those programs and
 * version_stamp in the deliverables folder beforehand; the record test at the end calls the
 * builder and parsers directly and touches no file.
 */
#include "platform/base/version_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/process.h"
#include "testing/updater_folder.h"

namespace platform {
namespace {

std::string BinDir() {
    return testing_support::DeliverablesDir();
}

class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/gh_ver_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Set only once the folder exists. If mkdtemp fails, the assertion leaves SetUp with dir_
        // empty, and TearDown, which still runs, then removes nothing.
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // Runs the stamping tool; true when it succeeded.
    bool Stamp(const std::string& from, const std::string& to, std::vector<std::string> settings) {
        // The first element is the program's own name by convention; the file to run goes to Spawn
        // separately as a full path.
        std::vector<std::string> argv{"version_stamp", from, to};
        argv.insert(argv.end(), settings.begin(), settings.end());
        Process p;
        if (!p.Spawn(BinDir() + "/version_stamp", argv)) return false;
        // The order matters: the exit code is asked for only after the wait has succeeded.
        return p.Wait(INFINITE) && p.ExitCode() == 0;
    }
    std::string dir_;
};

// Each step that fails returns its own text in angle brackets, so a failed comparison in a test
// shows how far the lookup came.
std::string QueryString(const std::string& path, const char* key) {
    // Starts at 1 so that the check below proves the call wrote the 0. The check stands before the
    // size test, so it covers failed lookups too.
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return "<no record>";
    std::vector<char> block(size);
    if (!GetFileVersionInfo(path.c_str(), 0, size, block.data())) return "<unreadable>";
    void* value = nullptr;
    UINT len = 0;
    // Language 0x0804 and code page 0x04b0 are joined as eight hex digits, giving for example
    // "\StringFileInfo\080404b0\InternalName".
    std::string sub = std::string("\\StringFileInfo\\080404b0\\") + key;
    if (!VerQueryValue(block.data(), sub.c_str(), &value, &len)) return "<missing>";
    EXPECT_EQ(len, std::strlen(static_cast<char*>(value)) + 1);
    // The value points into the local block, so it is copied into the returned string before the
    // block is freed.
    return static_cast<char*>(value);
}

TEST_F(VersionInfoTest, OurProgramsCarryTheirRecordInBothVersionForms) {
    const std::string updater = BinDir() + "/Vormi8Updater.exe";
    EXPECT_EQ(QueryString(updater, "InternalName"), "Vormi8Updater");
    EXPECT_EQ(QueryString(updater, "OriginalFilename"), "Vormi8Updater.exe");
    // Strings come back as they were written: dotted here, with commas and spaces for Quelmo.exe
    // below.
    EXPECT_EQ(QueryString(updater, "ProductVersion"), "1.0.0.0");
    EXPECT_EQ(QueryString(BinDir() + "/Quelmo.exe", "ProductVersion"), "1, 0, 0, 0");
    EXPECT_EQ(QueryString(BinDir() + "/RoomPanes.dll", "InternalName"), "RoomPanes");
    EXPECT_EQ(QueryString(BinDir() + "/HallHost.dll", "ProductVersion"), "1, 0, 0, 0");
    EXPECT_EQ(QueryString(BinDir() + "/Update.exe", "FileVersion"), "1, 0, 0, 0");
}

TEST_F(VersionInfoTest, TheBlockGivesFixedInformationAndTranslation) {
    const std::string updater = BinDir() + "/Vormi8Updater.exe";
    DWORD size = GetFileVersionInfoSize(updater.c_str(), nullptr);
    // Has to stop the test on 0, because size - 1 below would wrap round to the largest DWORD.
    ASSERT_GT(size, 0u);
    std::vector<char> small(size - 1);
    EXPECT_FALSE(GetFileVersionInfo(updater.c_str(), 0, size - 1, small.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfo(updater.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The major number is in the high 16 bits and the minor in the low 16, so 1.0 reads as
    // 0x00010000.
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    ASSERT_EQ(len, 4u);
    WORD pair[2];
    // Copied out because the value is a bare pointer into a char block; the language comes first,
    // then the code page.
    std::memcpy(pair, value, 4);
    EXPECT_EQ(pair[0], 0x0804);
    EXPECT_EQ(pair[1], 0x04b0);
    // Three near misses that must fail: an existing key under another language (0409), a key the
    // record does not hold, and "Internal", which is only the beginning of InternalName and shows
    // that keys match as a whole.
    EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904b0\\InternalName", &value, &len));
    EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\080404b0\\Comments", &value, &len));
    EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\080404b0\\Internal", &value, &len));
}

TEST_F(VersionInfoTest, AStampedCopyCarriesTheNewStringsAndStillRuns) {
    const std::string copy = dir_ + "/Vormi8Updater.exe";
    ASSERT_TRUE(
        Stamp(BinDir() + "/Vormi8Updater.exe", copy, {"ProductVersion=1.0.2.3", "InternalName=Other"}));
    EXPECT_EQ(QueryString(copy, "ProductVersion"), "1.0.2.3");
    EXPECT_EQ(QueryString(copy, "InternalName"), "Other");
    // This key was not among the settings, so it has to carry over from the source's record.
    EXPECT_EQ(QueryString(copy, "OriginalFilename"), "Vormi8Updater.exe");
    // Looks at the execute permission, which the stamped copy must have; the copy is not started.
    EXPECT_EQ(access(copy.c_str(), X_OK), 0);
    // Strings that cannot fit the record are refused and leave no stamp.
    EXPECT_FALSE(
        Stamp(BinDir() + "/Vormi8Updater.exe", dir_ + "/big", {"Comments=" + std::string(600, 'x')}));
}

TEST_F(VersionInfoTest, FilesWithoutARecordGiveTheirReason) {
    const std::string text = dir_ + "/notes.txt";
    ASSERT_TRUE(WriteWholeFile(text, "plain text, no program"));
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {dir_ + "/missing.exe", ERROR_FILE_NOT_FOUND},
        {text, ERROR_BAD_FORMAT},
        {"/bin/sleep", ERROR_RESOURCE_DATA_NOT_FOUND},  // an ELF file that is not ours
        {dir_, ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a code left by the case before cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSize(c.path.c_str(), nullptr), 0u) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

// Damaged copies: cut at many lengths and with the section table moved past
// the end; the reader refuses each without reading out of bounds.
TEST_F(VersionInfoTest, DamagedFilesAreRefusedWithinTheirBounds) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(BinDir() + "/Vormi8Updater.exe", bytes));
    uint64_t offset = 0;
    uint32_t size = 0;
    // The record's place is needed twice below: to cut the file inside the record and to spoil its
    // first byte.
    ASSERT_TRUE(FindVersionSection(BinDir() + "/Vormi8Updater.exe", &offset, &size));
    const std::string path = dir_ + "/damaged";
    // The cuts include an empty file, the bare ELF magic, and both sides of the 64-byte ELF
    // header. The cut at offset + 10 keeps the record's 8-byte magic and two of the four bytes of
    // its size field.
    for (size_t cut : {size_t{0}, size_t{4}, size_t{63}, size_t{64}, static_cast<size_t>(offset + 10),
                       bytes.size() / 2, bytes.size() - 1}) {
        ASSERT_TRUE(WriteWholeFile(path, std::string_view(bytes).substr(0, cut)));
        EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u) << cut;
    }
    std::string moved = bytes;
    const uint64_t far = bytes.size() + 100;
    // Only the section table's position changes, to 100 bytes past the end; header and contents
    // stay intact, so it is this bound that has to stop the reader.
    std::memcpy(moved.data() + 0x28, &far, sizeof far);  // e_shoff
    ASSERT_TRUE(WriteWholeFile(path, moved));
    EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u);
    std::string badRecord = bytes;
    // Turns the 'G' of the magic into 'X'. The section itself can still be found, so the error is
    // that of a missing record and not ERROR_BAD_FORMAT.
    badRecord[offset] = 'X';
    ASSERT_TRUE(WriteWholeFile(path, badRecord));
    EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST(VersionRecordTest, RecordsRoundTripAndMalformedOnesAreRefused) {
    VersionRecord r;
    r.Set("ProductVersion", "1, 2, 3, 4");
    r.Set("InternalName", "Quelmo");
    std::string block;
    ASSERT_TRUE(BuildVersionRecord(r, &block));
    ASSERT_EQ(block.size(), kVersionRecordSize);
    VersionRecord back;
    ASSERT_TRUE(ParseVersionRecord(block.data(), block.size(), &back));
    EXPECT_EQ(*back.Find("InternalName"), "Quelmo");
    // The language was never set on r, so this is the default, carried through the block.
    EXPECT_EQ(back.language, 0x0804);

    std::string noEnd = block;
    // Fills all 496 bytes after the header, which leaves no NUL and so no end to the first string.
    std::memset(noEnd.data() + kVersionRecordHeader, 'a', kVersionRecordSize - kVersionRecordHeader);
    EXPECT_FALSE(ParseVersionRecord(noEnd.data(), noEnd.size(), &back));
    std::string noEquals = block;
    // Relies on ProductVersion being set first and so leading the strings: its 14 letters put the
    // '=' at byte 16 + 14 = 30 of the block.
    noEquals[kVersionRecordHeader + 14] = '-';  // "ProductVersion=" loses its '='
    EXPECT_FALSE(ParseVersionRecord(noEquals.data(), noEquals.size(), &back));
    EXPECT_FALSE(ParseVersionRecord(block.data(), kVersionRecordHeader - 1, &back));
    EXPECT_FALSE(ParseVersionRecord(block.data(), 100, &back));  // shorter than it says

    VersionRecord bad;
    // The explicit length of 3 keeps the inner NUL; without it the string would end at "a" and be
    // valid.
    bad.Set("Key", std::string("a\0b", 3));
    EXPECT_FALSE(BuildVersionRecord(bad, &block));

    uint16_t n[4];
    ASSERT_TRUE(ParseVersionNumbers("1, 0, 0, 5", n));
    EXPECT_EQ(n[3], 5);
    ASSERT_TRUE(ParseVersionNumbers("12.3", n));
    EXPECT_EQ(n[0], 12);
    EXPECT_EQ(n[1], 3);
    EXPECT_EQ(n[2], 0);
    // A text without digits is refused, not read as 0.0.0.0.
    EXPECT_FALSE(ParseVersionNumbers("none", n));
}

}  // namespace
}  // namespace platform
