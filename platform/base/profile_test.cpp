/*
 * Exercises the ini calls through real files in a temporary directory, and the document class
 * directly where a C string cannot carry the input. The fixture's helpers write a whole file, read
 * it back raw, or read one value or name list through the public call. Most tests put a text in
 * place, make a call and compare either the value read or the exact bytes of the file, since
 * writing must leave other lines alone. Further tests cover refused input, failed writes,
 * concurrent writers and damaged text.
 */
#include "platform/base/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/file.h"

namespace platform {
namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_ini_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Only the path is set here; the file does not exist until a test calls Put or writes
        // through the API.
        ini_ = dir_ + "/userinfo.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Replaces the whole file, so a loop can call it for each case without leftovers.
    void Put(const std::string& text) { ASSERT_TRUE(WriteWholeFile(ini_, text)); }
    std::string Text() {
        std::string s;
        EXPECT_TRUE(ReadWholeFile(ini_, s));
        return s;
    }
    std::string Get(const char* section, const char* key, const char* def = "") {
        char buf[260];
        GetPrivateProfileString(section, key, def, buf, sizeof buf, ini_.c_str());
        return buf;
    }
    // A double-NUL list as a vector.
    std::vector<std::string> List(const char* section) {
        char buf[1024];
        DWORD n = GetPrivateProfileString(section, nullptr, "", buf, sizeof buf, ini_.c_str());
        std::vector<std::string> out;
        // The returned length counts the NUL after each name but not the final one. For one, two
        // and three it is 4 + 4 + 6 = 14, and i goes 0, 4, 8 and stops at 14.
        for (DWORD i = 0; i < n; i += static_cast<DWORD>(out.back().size()) + 1) out.emplace_back(buf + i);
        return out;
    }

    std::string dir_;
    std::string ini_;
};

TEST_F(ProfileTest, NamesIgnoreAsciiCaseButNotDoubleByteTrailBytes) {
    // 0x81 0x41 and 0x81 0x61 are two different characters whose trail bytes
    // happen to be 'A' and 'a'.
    Put("[TEST]\r\nTEST=x\r\n[GameSetInfo]\r\nScreenSize_new=800\r\n[\x81\x41]\r\nk=upper\r\n[\x81\x61]\r\nk="
        "lower\r\n");
    EXPECT_EQ(Get("test", "test"), "x");
    EXPECT_EQ(Get("gamesetinfo", "SCREENSIZE_NEW"), "800");
    EXPECT_EQ(Get("\x81\x41", "k"), "upper");
    EXPECT_EQ(Get("\x81\x61", "k"), "lower");
    ASSERT_TRUE(WritePrivateProfileString("test", "test", "y", ini_.c_str()));
    // "[TEST]" and its CRLF take 8 bytes, so the changed key sits directly below its header and
    // nothing was added in front of it.
    EXPECT_EQ(Text().find("TEST=y\r\n"), 8u) << Text();  // one key, spelling kept
}

TEST_F(ProfileTest, DefaultsForMissingFileSectionOrKey) {
    EXPECT_EQ(Get("OLDUPDATE", "SWITCH", "dflt  "), "dflt");  // no file; trailing blanks of the default go
    EXPECT_EQ(GetPrivateProfileInt("OLDUPDATE", "SWITCH", 0, ini_.c_str()), 0u);
    Put("[a]\nk=1\n");
    EXPECT_EQ(Get("b", "k", "d"), "d");
    // A null default reads as an empty string.
    EXPECT_EQ(Get("a", "z", nullptr), "");
    EXPECT_EQ(GetPrivateProfileInt("a", "z", 7, ini_.c_str()), 7u);
}

TEST_F(ProfileTest, ValuesAreTrimmedAndUnquoted) {
    // "noequals" has no '=' and "=orphan" has no key, so neither appears in the list below, and
    // the repeated key is listed once.
    Put("; comment\n  [ sec ]  \n  key  =  some value  \nq1=\"  quoted  \"\nq2='x'\nmixed=\"x'\n"
        "empty=\nnoequals\nkey=second\n=orphan\n");
    EXPECT_EQ(Get("sec", "key"), "some value");  // the first of two wins
    EXPECT_EQ(Get("sec", "q1"), "  quoted  ");
    EXPECT_EQ(Get("sec", "q2"), "x");
    EXPECT_EQ(Get("sec", "mixed"), "\"x'");
    // The key exists, so its empty value is returned and the default "d" is not used.
    EXPECT_EQ(Get("sec", "empty", "d"), "");
    EXPECT_EQ(Get("sec", "noequals", "d"), "d");
    EXPECT_EQ(List("sec"), (std::vector<std::string>{"key", "q1", "q2", "mixed", "empty"}));
}

TEST_F(ProfileTest, IntReadsLikeAtoiAndSaturates) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"", 9},  // empty gives the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Put(std::string("[s]\nv=") + c.value + "\n");
        // The call returns an unsigned value; the cast back to int makes negative results
        // comparable.
        EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("s", "v", 9, ini_.c_str())), c.expected);
    }
}

TEST_F(ProfileTest, CutValuesAndListsKeepTheWindowsLengths) {
    Put("[one]\nk=abcdef\n[two]\n[three]\n");
    char buf[8];
    // Four bytes hold three characters and the NUL; the returned 3 leaves the NUL out.
    EXPECT_EQ(GetPrivateProfileString("one", "k", "", buf, 4, ini_.c_str()), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(List(nullptr), (std::vector<std::string>{"one", "two", "three"}));
    // "one\0two\0three\0\0" cut to 8 bytes: "one\0two" then two NULs.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, 8, ini_.c_str()), 6u);
    EXPECT_EQ(std::string(buf, 8), std::string("one\0tw\0\0", 8));
    // Two bytes have room for the closing NULs only, so no part of "one" is copied and the length
    // is 0.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, 2, ini_.c_str()), 0u);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
}

TEST_F(ProfileTest, WritingKeepsOtherLinesAndPlacesNewKeysInTheirSection) {
    const std::string before = "; kept comment\r\n[A]\r\nx = 1 ; not a comment\r\n\r\n[B]\r\ny=2\r\n";
    Put(before);
    // Lower-case "a" finds [A], and the new key lands below x but above the blank line that
    // separates [B].
    ASSERT_TRUE(WritePrivateProfileString("a", "new", "v", ini_.c_str()));
    EXPECT_EQ(Text(), "; kept comment\r\n[A]\r\nx = 1 ; not a comment\r\nnew=v\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(Get("A", "x"), "1 ; not a comment");
    ASSERT_TRUE(WritePrivateProfileString("C", "z", "3", ini_.c_str()));
    // The new section is two lines of 5 bytes each, so the last 10 bytes are exactly what was
    // appended.
    EXPECT_EQ(Text().substr(Text().size() - 10), "[C]\r\nz=3\r\n");
    ASSERT_TRUE(WritePrivateProfileString("B", "y", nullptr, ini_.c_str()));
    EXPECT_EQ(Get("B", "y", "gone"), "gone");
    // The blank line after [A] belongs to that section and goes with it, while the comment above
    // the header stays.
    ASSERT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, ini_.c_str()));
    EXPECT_EQ(Text(), "; kept comment\r\n[B]\r\n[C]\r\nz=3\r\n");
}

TEST_F(ProfileTest, WritingFollowsTheFileLineEndsAndCreatesFiles) {
    // With no file there is no line end to copy, so CRLF is used; the second half shows LF being
    // copied from the file instead.
    ASSERT_TRUE(WritePrivateProfileString("GameSetInfo", "ScreenSize_new", "800", ini_.c_str()));
    EXPECT_EQ(Text(), "[GameSetInfo]\r\nScreenSize_new=800\r\n");
    Put("[s]\nk=1");  // LF file without a final line end
    ASSERT_TRUE(WritePrivateProfileString("s", "j", "2", ini_.c_str()));
    EXPECT_EQ(Text(), "[s]\nk=1\nj=2\n");
}

TEST_F(ProfileTest, DuplicateSectionsReadAsOneAndDeleteTogether) {
    // [s] and [S] are one section. The a in the second block is hidden by the first one, so a
    // delete that removed only the first match would bring it to light.
    Put("[s]\na=1\n[other]\nb=2\n[S]\nc=3\na=shadowed\n");
    EXPECT_EQ(Get("s", "c"), "3");
    EXPECT_EQ(List("s"), (std::vector<std::string>{"a", "c"}));
    ASSERT_TRUE(WritePrivateProfileString("s", "a", nullptr, ini_.c_str()));
    EXPECT_EQ(Get("s", "a", "none"), "none");  // the shadowed copy went too
    ASSERT_TRUE(WritePrivateProfileString("S", nullptr, nullptr, ini_.c_str()));
    EXPECT_EQ(Text(), "[other]\nb=2\n");
}

TEST_F(ProfileTest, TextThatWouldAddLinesIsRefusedAndNothingIsWritten) {
    const std::string before = "[s]\nk=1\n";
    Put(before);
    // Each case would read back as something else if it were stored: an extra line, a header, a
    // comment, a key cut at '=' or a section cut at ']'. The last one has no key at all.
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"s", "k", "1\r\n[evil]\r\nx=y"},
        {"s", "k", "a\rb"},
        {"s", "k", "a\nb"},
        {"s", "a=b", "c"},
        {"s", "[x", "c"},
        {"s", ";x", "c"},
        {"s]x", "k", "c"},
        {"s\n", "k", "c"},
        {"s", "k\r", "c"},
        {"s", "", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, ini_.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(Text(), before);
    }
    // A NUL would end the argument of the C call, so this case goes to Set directly with a length
    // of 3.
    IniDocument doc;
    doc.Parse(before);
    EXPECT_FALSE(doc.Set("s", "k", std::string_view("a\0b", 3)));
    EXPECT_EQ(doc.Serialize(), before);
}

TEST_F(ProfileTest, FailedWritesReportAndKeepTheFile) {
    // Reading reports a missing file, which counts as empty; the failure comes only when the
    // replacement finds no directory to write in.
    const std::string missingDir = dir_ + "/no/such/file.ini";
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", missingDir.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    const std::string folder = dir_ + "/folder.ini";
    ASSERT_TRUE(MakeDirectories(folder));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", folder.c_str()));
    EXPECT_TRUE(IsDirectory(folder));
    // The replacement leaves no temporary file behind.
    Put("[s]\nk=1\n");
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "2", ini_.c_str()));
    // folder.ini and userinfo.ini make two. A leftover temporary file, or a directory created by
    // the failed write above, would make it three.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(ProfileTest, BackslashPathsAndConcurrentWritersLoseNothing) {
    // Names the same file as ini_ with a backslash, so List, which uses the slash form, sees what
    // the threads wrote.
    const std::string winPath = dir_ + "\\userinfo.ini";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; winPath can be
        // captured by reference since all threads are joined before it goes away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_TRUE(WritePrivateProfileString("s", key.c_str(), "v", winPath.c_str()));
            }
        });
    }
    for (auto& th : threads) th.join();
    // 8 threads with 10 different keys each give 80. Each write replaces the whole file, so any
    // overlap between two of them would lose keys.
    EXPECT_EQ(List("s").size(), 80u);
}

TEST(IniDocument, DamagedTextNeverBreaksTheReader) {
    // Unclosed headers, stray CRs, NULs, byte order marks and a half double-byte character.
    // Literals that hold a NUL need an explicit length, or they would be cut there.
    const std::string inputs[] = {
        std::string("[", 1),
        std::string("[\0]\n\0=\0\n", 8),
        "=",
        "[s",
        "[s]\nk",
        "\xEF\xBB\xBF[s]\nk=v",
        std::string("\xFF\xFE[\x81", 5),
        "[s]\r\r\nk=v\r",
        "[s]\nk=\"",
        "\n\n\n[",
    };
    for (const std::string& in : inputs) {
        IniDocument doc;
        doc.Parse(in);
        // Whatever the parser makes of the lines, unchanged text has to come back byte for byte.
        EXPECT_EQ(doc.Serialize(), in);
        (void)doc.Get("s", "k");
        (void)doc.Sections();
        // Setting a key has to work on each of these too. For "[s]\nk" the line k is not a key, so
        // a new "k=v" line is added below it.
        ASSERT_TRUE(doc.Set("s", "k", "v"));
        EXPECT_EQ(doc.Get("s", "k").value_or(""), "v");
    }
    // The mark stands in front of the header; if it were not skipped, the line would not count as
    // a section and k would not be found.
    IniDocument bom;
    bom.Parse("\xEF\xBB\xBF[s]\nk=v\n");
    EXPECT_EQ(bom.Get("s", "k").value_or(""), "v");
}

}  // namespace
}  // namespace platform
