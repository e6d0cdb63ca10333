/*
 * Drives a MemoryFileItem through its life against real files in a temporary folder. The tests
 * cover the size limit, the choice of which existing targets are accepted, empty files, the checks
 * in Append, and what stays on disk when size or digest is wrong. Several tests call Init again on
 * the same item and so rely on it dropping the earlier state.
 */
#include "updater/engine/tasks/memory_file_item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The item is made with new and given up through Release, since its protected destructor rules out
// a plain member. dir has to be declared before target, which is built from it. Only the tests
// that plant an old file create the sub folder themselves.
struct MemoryFileItemTest : ::testing::Test {
    void TearDown() override { item->Release(); }
    std::vector<uint8_t> Md5Of(const std::string& s) {
        std::vector<uint8_t> d(kMd5Size);
        Md5Digest(s.data(), s.size(), d.data());
        return d;
    }
    MemoryFileItem* item = new MemoryFileItem();
    TempDirForTest dir;
    std::string target = dir / "sub/file.txt";
};

TEST_F(MemoryFileItemTest, SizesUpToOneHundredMebibytesAreTaken) {
    EXPECT_EQ(item->Init("/u", target.c_str(), kMaxMemoryItemSize + 1, nullptr), UPD_E_FILE_TOO_LARGE);
    EXPECT_FALSE(item->IsComplete());
    EXPECT_EQ(item->GetExpectedSize(), -1);
    ASSERT_EQ(item->Init("/u", target.c_str(), kMaxMemoryItemSize, nullptr), S_OK);
    // Blocks of 1 MiB make 104857600 / 1048576 = 100 appends, and the last one, at offset 99 MiB,
    // completes the item.
    std::vector<char> block(1 << 20, 'x');
    for (int64_t at = 0; at < kMaxMemoryItemSize; at += block.size())
        ASSERT_EQ(item->Append(block.data(), kMaxMemoryItemSize, at, block.size()), S_OK);
    EXPECT_TRUE(item->IsComplete());
    EXPECT_EQ(item->Finish(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(target), static_cast<uintmax_t>(kMaxMemoryItemSize));
}

TEST_F(MemoryFileItemTest, AnExistingTargetIsAcceptedOnlyWhenWhatIsKnownMatches) {
    struct Case {
        const char* name;
        int64_t size;
        bool withMd5;
        std::string md5Of;
        bool complete;
        bool kept;
    } cases[] = {
        {"size and md5 match", 5, true, "hello", true, true},
        {"size matches", 5, false, "", true, true},
        {"md5 matches", -1, true, "hello", true, true},
        {"wrong size is deleted", 6, true, "hello", false, false},
        {"wrong md5 is left for Finish", 5, true, "world", false, true},
        {"nothing known", -1, false, "", false, true},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(dir / "sub");
        // Written anew each round, because the wrong-size case deletes it. In that case the digest
        // matches, but 5 bytes against an expected 6 is decided first.
        WriteFile(target, "hello");
        auto md5 = Md5Of(c.md5Of);
        ASSERT_EQ(item->Init("/u", target.c_str(), c.size, c.withMd5 ? md5.data() : nullptr), S_OK);
        ASSERT_EQ(item->Prepare(), S_OK) << c.name;
        EXPECT_EQ(item->IsComplete() != 0, c.complete) << c.name;
        EXPECT_EQ(std::filesystem::exists(target), c.kept) << c.name;
        if (c.complete) {
            EXPECT_EQ(item->GetSize(), 5) << c.name;
        }
    }
}

TEST_F(MemoryFileItemTest, EmptyFilesCompleteAtOnce) {
    ASSERT_EQ(item->Init("/u", target.c_str(), 0, nullptr), S_OK);
    ASSERT_EQ(item->Prepare(), S_OK);
    EXPECT_TRUE(item->IsComplete());
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    auto empty = Md5Of("");
    // The empty file from the first part is still there, so Prepare accepts it by its digest and
    // learns the size of 0.
    ASSERT_EQ(item->Init("/u", target.c_str(), -1, empty.data()), S_OK);
    ASSERT_EQ(item->Prepare(), S_OK);
    EXPECT_TRUE(item->IsComplete());
    EXPECT_EQ(item->GetSize(), 0);
    // A 200 answer with length 0 for an unknown size.
    ASSERT_EQ(item->Init("/u", (dir / "e2").c_str(), -1, nullptr), S_OK);
    // Null data is allowed because length is 0, and holding 0 of 0 bytes completes the item.
    ASSERT_EQ(item->Append(nullptr, 0, 0, 0), S_OK);
    EXPECT_TRUE(item->IsComplete());
    EXPECT_EQ(item->Finish(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir / "e2"), 0u);
}

TEST_F(MemoryFileItemTest, AppendsAreCheckedAndAFailedOneKeepsTheBytes) {
    ASSERT_EQ(item->Init("/u", target.c_str(), -1, nullptr), S_OK);
    ASSERT_EQ(item->Append("abc", 10, 0, 3), S_OK);
    struct Case {
        int64_t fileSize, offset, length;
        HRESULT result;
    } cases[] = {
        {10, 2, 3, UPD_E_OFFSET_INVALID}, {10, 4, 3, UPD_E_OFFSET_INVALID},
        {11, 3, 3, UPD_E_SIZE_MISMATCH},  {10, 3, 8, UPD_E_SIZE_INVALID},
        {-1, 3, 1, UPD_E_SIZE_INVALID},   {kMaxMemoryItemSize + 1, 3, 1, UPD_E_FILE_TOO_LARGE},
    };
    // With 3 of 10 bytes held, offset 2 overlaps, offset 4 leaves a gap, and 3 + 8 = 11 runs past
    // the end. The -1 and the oversized total are caught before the comparison with 10, hence
    // their own codes.
    for (const Case& c : cases)
        EXPECT_EQ(item->Append("zzzzzzzz", c.fileSize, c.offset, c.length), c.result)
            << c.offset << "+" << c.length;
    EXPECT_EQ(item->GetBytesHeld(), 3);
    EXPECT_EQ(item->GetBytesLeft(), 7);
    EXPECT_FLOAT_EQ(item->GetProgress(), 30.0f);
    EXPECT_EQ(item->Finish(), UPD_E_INCOMPLETE);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Forgets the total of 10 as well as the 3 bytes, so the full body can be sent from offset 0.
    item->DiscardData();
    EXPECT_EQ(item->GetSize(), -1);
    EXPECT_EQ(item->Append("0123456789", 10, 0, 10), S_OK);
    EXPECT_EQ(item->Finish(), S_OK);
    EXPECT_EQ(ReadFile(target), "0123456789");
}

TEST_F(MemoryFileItemTest, AnExpectedSizeOrDigestThatDiffersLeavesTheTargetAlone) {
    std::filesystem::create_directories(dir / "sub");
    WriteFile(target, "old");
    auto md5 = Md5Of("right");
    ASSERT_EQ(item->Init("/u", target.c_str(), -1, md5.data()), S_OK);
    // Both words have 5 letters, so the append completes the item and only the digest tells them
    // apart.
    ASSERT_EQ(item->Append("wrong", 5, 0, 5), S_OK);
    EXPECT_EQ(item->Finish(), UPD_E_MD5_MISMATCH);
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_EQ(item->Init("/u", target.c_str(), 5, nullptr), S_OK);
    // Here the mismatch already shows in Append, before a byte is kept.
    EXPECT_EQ(item->Append("abcdef", 6, 0, 6), UPD_E_SIZE_MISMATCH);
    EXPECT_EQ(ReadFile(target), "old");
}

}  // namespace
}  // namespace updater
