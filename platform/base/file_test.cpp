/*
 * Exercises whole-file, positioned and mapped access against real files. The fixture gives every
 * test its own folder and removes it afterwards, so tests may reuse names and count entries.
 * Contents are chosen so that a wrong offset shows up as wrong text.
 */
#include "platform/base/file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(FileTest, AtomicReplaceLeavesNoTemporaryAndKeepsContent) {
    const std::string p = dir_ + "/state.ini";
    ASSERT_TRUE(WriteWholeFile(p, "old"));
    ASSERT_TRUE(ReplaceFileAtomic(p, "new content"));
    std::string got;
    ASSERT_TRUE(ReadWholeFile(p, got));
    EXPECT_EQ(got, "new content");
    int entries = 0;
    // Counts what the folder holds: one entry means the temporary was renamed, not left behind.
    for (auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(FileTest, FailuresReportErrno) {
    std::string got;
    int err = 0;
    EXPECT_FALSE(ReadWholeFile(dir_ + "/missing", got, &err));
    EXPECT_EQ(err, ENOENT);
    // The temporary is created in the target's folder, so a missing folder already fails at that
    // open with ENOENT.
    EXPECT_FALSE(ReplaceFileAtomic(dir_ + "/no/such/dir/f", "x", &err));
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(FileSize(dir_ + "/missing"), -1);
}

TEST_F(FileTest, PositionedIoAndMappedView) {
    const std::string p = dir_ + "/data.bin";
    File f;
    ASSERT_TRUE(f.Open(p, File::kRead | File::kWrite | File::kCreate));
    // Writing at 4 first leaves a gap of four bytes that the next write fills, so order of writing
    // does not matter.
    ASSERT_TRUE(f.WriteAt(4, "tail", 4));
    ASSERT_TRUE(f.WriteAt(0, "head", 4));
    char buf[8];
    // The file has 8 bytes, so a request for 8 from offset 2 yields the 6 that remain.
    ASSERT_EQ(f.ReadAt(2, buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "adtail");
    f.Close();
    MappedView v;
    ASSERT_TRUE(v.Open(p));
    EXPECT_EQ(v.View(), "headtail");
    ASSERT_TRUE(WriteWholeFile(p, ""));
    MappedView empty;
    ASSERT_TRUE(empty.Open(p));
    EXPECT_EQ(empty.Size(), 0u);
}

TEST_F(FileTest, RangeViewsStartOnAPageAndPointAtTheirOffset) {
    const std::string p = dir_ + "/range.bin";
    std::string data(3 * PageSize() + 100, '\0');
    // A repeating alphabet makes the byte at offset i predictable: offset 5 holds 'f'.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(WriteWholeFile(p, data));
    File f;
    ASSERT_TRUE(f.Open(p, File::kRead));
    struct {
        uint64_t offset;
        // In turn: the file's start, an offset 7 bytes into the second page, a page-aligned start
        // running exactly to the end, and the last byte alone.
        size_t length;
    } ranges[] = {{0, 10}, {PageSize() + 7, 500}, {2 * PageSize(), PageSize() + 100}, {data.size() - 1, 1}};
    for (auto& r : ranges) {
        FileRangeView v;
        ASSERT_TRUE(v.Map(f, r.offset, r.length)) << r.offset;
        // Taking the lead off Data() must give the page-aligned address where the mapping begins.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.Data() - r.offset % PageSize()) % PageSize(), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Data()), v.Size()),
                  data.substr(r.offset, r.length));
    }
    FileRangeView v;
    ASSERT_TRUE(v.Map(f, 5, 3));
    f.Close();
    FileRangeView moved = std::move(v);
    EXPECT_FALSE(v.IsMapped());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved.Data()), 3), "fgh") << "valid after the close";
    ASSERT_TRUE(f.Open(p, File::kRead));
    int err = 0;
    // One byte is left at this offset, so two are refused. Map drops the old view before checking,
    // hence moved is unmapped afterwards.
    EXPECT_FALSE(moved.Map(f, data.size() - 1, 2, &err)) << "past the end";
    EXPECT_EQ(err, EINVAL);
    EXPECT_FALSE(moved.IsMapped());
    EXPECT_FALSE(moved.Map(f, 0, 0)) << "empty";
}

TEST_F(FileTest, MakeDirectoriesCreatesParents) {
    ASSERT_TRUE(MakeDirectories(dir_ + "/a/b/c"));
    EXPECT_TRUE(IsDirectory(dir_ + "/a/b/c"));
    ASSERT_TRUE(WriteWholeFile(dir_ + "/f", "x"));
    int err = 0;
    // mkdir on "f" gives EEXIST, which is tolerated, and the step below it then fails because "f"
    // is a plain file.
    EXPECT_FALSE(MakeDirectories(dir_ + "/f/g", &err));
}

}  // namespace
}  // namespace platform
