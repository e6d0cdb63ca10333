/*
 * Runs the copy on real files in a fresh temporary folder per test. One test follows a successful
 * overwrite through content, mode and leftovers; the other tries three failing copies on one
 * target and then checks that its content survived.
 */
#include "platform/base/file_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/find_file.h"

namespace platform {
namespace {

class FileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/gh_copy_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(FileCopyTest, ACopyReplacesTheTargetAndKeepsTheModeBits) {
    const std::string from = dir_ + "/prog";
    const std::string to = dir_ + "/prog_bak";
    // Larger than the 65536-byte copy buffer: three full reads and a fourth of 3392 bytes.
    std::string big(200000, 'z');
    ASSERT_TRUE(WriteWholeFile(from, big));
    // 0750 differs from the mode a newly written file gets, so the check below shows the bits were
    // copied.
    ASSERT_EQ(chmod(from.c_str(), 0750), 0);
    ASSERT_TRUE(WriteWholeFile(to, "old and longer than nothing"));
    ASSERT_TRUE(CopyFile(from.c_str(), to.c_str(), FALSE));
    std::string back;
    ASSERT_TRUE(ReadWholeFile(to, back));
    EXPECT_EQ(back, big);
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // No temporary file is left beside it.
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(dir_ + "/*", &entries));
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(FileCopyTest, FailuresLeaveTheTargetAsItWas) {
    const std::string to = dir_ + "/target";
    ASSERT_TRUE(WriteWholeFile(to, "kept"));
    ASSERT_TRUE(WriteWholeFile(dir_ + "/src", "new"));
    EXPECT_FALSE(CopyFile((dir_ + "/src").c_str(), to.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(CopyFile((dir_ + "/missing").c_str(), to.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    int err = 0;
    // A folder as source is refused before any temporary is made.
    EXPECT_FALSE(CopyFileOver(dir_, to, &err));
    EXPECT_EQ(err, EISDIR);
    std::string back;
    ASSERT_TRUE(ReadWholeFile(to, back));
    EXPECT_EQ(back, "kept");
}

}  // namespace
}  // namespace platform
