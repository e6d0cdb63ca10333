/*
 * Checks the matcher alone on a table of patterns, then the listing functions on real folders. The
 * folder tests create their entries with the file helpers and read them back through the handle
 * functions or ListFolder, comparing names, kinds, sizes and error codes.
 */
#include "platform/base/find_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/base/error.h"
#include "platform/base/file.h"

namespace platform {
namespace {

TEST(WildcardTest, MatchesLikeTheListingsOfTheProduct) {
    // The less obvious rows: "update_" matches because '*' may take nothing, "a.exe.part" fails
    // because the pattern must cover the whole name, and "ab_a" fails because no 'b' ends it.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"update_*", "update_12031800.exe", true},
        {"update_*", "Update_12031800.EXE", true},
        {"update_*", "update_", true},
        {"update_*", "updat", false},
        {"Vormi8Updater*", "vormi8updater_bak", true},
        {"*.exe", "a.exe.part", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "ab_a", false},
        {"*", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_find_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(FindFileTest, ListsMatchingEntriesInNameOrderWithKindAndSize) {
    ASSERT_TRUE(WriteWholeFile(dir_ + "/update_2.exe", "22"));
    // The capital matches the lower-case pattern and also sorts first, though this file is created
    // second.
    ASSERT_TRUE(WriteWholeFile(dir_ + "/Update_1.exe", "1"));
    ASSERT_TRUE(WriteWholeFile(dir_ + "/other", "x"));
    ASSERT_TRUE(MakeDirectories(dir_ + "/update_dir"));

    WIN32_FIND_DATA data;
    // A backslash separator here, while the folder part itself has slashes, so both kinds meet in
    // one pattern.
    HANDLE h = FindFirstFile((dir_ + "\\update_*").c_str(), &data);
    ASSERT_NE(h, reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
    // The first entry arrives with FindFirstFile, so the lists start with it and the loop adds the
    // others.
    std::vector<std::string> names{data.cFileName};
    std::vector<DWORD> attributes{data.dwFileAttributes};
    std::vector<DWORD> sizes{data.nFileSizeLow};
    while (FindNextFile(h, &data)) {
        names.push_back(data.cFileName);
        attributes.push_back(data.dwFileAttributes);
        sizes.push_back(data.nFileSizeLow);
    }
    // Read before FindClose, so the code belongs to the call that ended the loop.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(names, (std::vector<std::string>{"Update_1.exe", "update_2.exe", "update_dir"}));
    EXPECT_EQ(attributes,
              (std::vector<DWORD>{FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY}));
    // Sizes follow name order, not creation order: "Update_1.exe" holds one byte and
    // "update_2.exe" two.
    EXPECT_EQ(sizes[0], 1u);
    EXPECT_EQ(sizes[1], 2u);
}

TEST_F(FindFileTest, NoMatchAndNoFolderAreTold) {
    WIN32_FIND_DATA data;
    // The folder exists but is empty, so the listing succeeds without entries and the code is
    // "file not found"; the missing folder further down gives "path not found".
    EXPECT_EQ(FindFirstFile((dir_ + "/update_*").c_str(), &data),
              reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile((dir_ + "/none/*").c_str(), &data),
              reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The folder part keeps its case: another spelling is another folder.
    ASSERT_TRUE(MakeDirectories(dir_ + "/Hall"));
    ASSERT_TRUE(WriteWholeFile(dir_ + "/Hall/a", ""));
    std::vector<FolderEntry> entries;
    // ASCII case is ignored for the name part alone; the folder is opened as spelled, so this
    // needs a file system that tells case apart.
    EXPECT_FALSE(ListFolder(dir_ + "/hall/*", &entries));
    EXPECT_TRUE(ListFolder(dir_ + "/Hall/*", &entries));
    EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
}  // namespace platform
