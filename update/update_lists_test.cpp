// The update lists: the record grammar, the list file container and its
// bounded reader, the version order and the confinement of listed paths.
#include "update/update_lists.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/path.h"

namespace {

TEST(UpdateListGrammar, RecordsEndAtTheFirstEmptyOne) {
    struct Case {
        const char* text;
        // One star at the start or end adds no record. In "x**y" the empty record between the
        // stars ends the list, so "y" is never reached.
        size_t records;
    } cases[] = {{"", 0}, {"a/b/c*", 1}, {"*a/b/c*d/e/f", 2}, {"x**y", 1}, {"x*y*z", 3}};
    for (const Case& c : cases) EXPECT_EQ(ParseUpdateFileList(c.text).size(), c.records) << c.text;
}

TEST(UpdateListGrammar, FileRecordFieldsAndVersionSplit) {
    // The doubled backslashes are C++ escapes, so the first folder is a single backslash. The
    // first record fills six fields, the second stops after its version, and the third stops after
    // its name.
    const auto records = ParseUpdateFileList("0/\\/Quelmo.exe/1005/0/1*7/\\g\\/m.dll/99*3/f/n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].owner, 0);
    EXPECT_EQ(records[0].folder, "\\");
    EXPECT_EQ(records[0].fileName, "Quelmo.exe");
    EXPECT_EQ(records[0].major, 10);
    EXPECT_EQ(records[0].minor, 5);
    EXPECT_EQ(records[0].forced, 1);
    EXPECT_EQ(records[1].major, 0);
    EXPECT_EQ(records[1].minor, 99);
    EXPECT_EQ(records[2].checkKind, 0);  // missing fields are 0
}

TEST(UpdateListGrammar, ServerPortKeepsItsLow16Bits) {
    // Backslashes stay part of the address because only "/" separates fields. The port is the
    // fifth field, and the "x/y" and "0/0" before it are not read. 70000 is 0x11170, whose low 16
    // bits are 0x1170 = 4464.
    const auto servers = ParseUpdateServerList("host\\\\sub\\\\/Main/x/y/70000*h2/Two/0/0/8080");
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].address, "host\\\\sub\\\\");
    EXPECT_EQ(servers[0].label, "Main");
    EXPECT_EQ(servers[0].port, 4464);
    EXPECT_EQ(servers[1].port, 8080);
}

TEST(UpdateListFile, EmptyTextIsFiveBytes) {
    // Four length bytes holding 1, then the NUL. The explicit size of 5 is needed because a string
    // built from the bare literal would stop at its first zero byte.
    EXPECT_EQ(EncodeListFile(""), std::string("\x01\x00\x00\x00\x00", 5));
    CString text;
    ASSERT_TRUE(DecodeListFile(EncodeListFile("a/b*c"), &text));
    EXPECT_EQ(text, "a/b*c");
}

TEST(UpdateListFile, LengthFieldsThatTheFileCannotHoldAreAMissingList) {
    // In order: a length of 0, a huge length with 3 bytes behind it, a length of 5 with only 2
    // bytes, and a file too short for the length field. The literals are split because a hex
    // escape swallows the hex digits after it, so "\x00ab" would be read as one character.
    const std::string cases[] = {std::string("\x00\x00\x00\x00", 4),
                                 std::string("\xFF\xFF\xFF\xFF"
                                             "abc",
                                             7),
                                 std::string("\x05\x00\x00\x00"
                                             "ab",
                                             6),
                                 std::string("\x01\x00", 2)};
    // A null output is allowed, since the decoder only stores the text when there is somewhere to
    // put it.
    for (const std::string& bytes : cases) EXPECT_FALSE(DecodeListFile(bytes, nullptr));
    CString text;
    // The length of 5 fits exactly: 9 bytes less the 4 of the length field. The rejection
    // therefore starts one above this, and "cd" is dropped by the NUL and not by the length.
    ASSERT_TRUE(DecodeListFile(std::string("\x05\x00\x00\x00"
                                           "ab\0cd",
                                           9),
                               &text));
    EXPECT_EQ(text, "ab");  // up to the first NUL within L
}

TEST(UpdateVersionOrder, ComparesMajorThenMinor) {
    struct Case {
        // Listed major and minor, then installed major and minor. The second and third cases have
        // a minor that points the other way, so they fail if minor is weighed before major has
        // been found equal.
        int lm, ln, im, in;
        bool newer;
    } cases[] = {{10, 5, 10, 7, false},
                 {11, 0, 10, 9, true},
                 {10, 5, 11, 2, false},
                 {10, 5, 10, 5, false},
                 {10, 6, 10, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.lm, c.ln, c.im, c.in), c.newer)
            << c.lm << "." << c.ln << " vs " << c.im << "." << c.in;
}

TEST(UpdateListPaths, ListedPathsStayInTheProgramFolder) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("gh_lists_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // LocalPathOfRecord asks for the program folder on each call, so the override has to be set
    // before the loop.
    platform::OverrideProgramDir(dir.string());
    struct Case {
        const char* folder;
        const char* name;
        bool inside;
    } cases[] = {{"\\", "Quelmo.exe", true},
                 {"\\sub\\", "a.dll", true},
                 {"\\..\\..\\", "x", false},
                 {"\\", "..\\x", false},
                 {"", "", false}};
    for (const Case& c : cases) {
        UpdateFileRecord r;
        r.folder = c.folder;
        r.fileName = c.name;
        std::string out;
        // EXPECT instead of ASSERT: a failing case must not leave the test before the cleanup at
        // its end.
        EXPECT_EQ(LocalPathOfRecord(r, &out), c.inside) << c.folder << c.name;
        if (c.inside) {
            // rfind with position 0 tests for a prefix: the result must begin with the program
            // folder.
            EXPECT_EQ(out.rfind(dir.string(), 0), 0u) << out;
        }
    }
    platform::OverrideProgramDir("");
    std::filesystem::remove_all(dir);
}

}  // namespace
