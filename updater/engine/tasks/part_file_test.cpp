/*
 * Drives a PartFile through lending, writing, checking and resuming, mainly by comparing its
 * missing block ranges, printed as text, with the expected ones. Blocks are 16384 bytes, so the
 * usual size of 100000 gives blocks 0 to 6, the last holding 1696 bytes. A typical test calls
 * Open, AssignRange for an owner, Write at the offset lent, then Close, and some open the same
 * path again to see what a record or a torrent brings back. The fixture installs a hand-moved
 * clock because saving progress depends on time.
 */
#include "updater/engine/tasks/part_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

constexpr uint64_t kA = 0x7f0000001000;  // owners as wide as a pointer
constexpr uint64_t kB = 0x7f0000002000;
// This is 0x1000, what kA would shrink to if owners were kept or compared in 32 bits; it must
// count as a stranger.
constexpr uint64_t kLowBitsOfA = kA & 0xFFFFFFFF;

// Both ends are inclusive: "0..2A;3..6B;" means A holds blocks 0 to 2 and B 3 to 6. A free range
// has no letter, and an unexpected owner shows as "?", which fails the comparison.
std::string Ranges(const PartFile& p) {
    std::string out;
    for (int i = 0; i < p.RangeCount(); ++i) {
        const RangeEntry& r = p.RangeAt(i);
        out += std::to_string(r.first) + ".." + std::to_string(r.last);
        out += r.owner == kA ? "A" : r.owner == kB ? "B" : r.owner == 0 ? "" : "?";
        out += ";";
    }
    return out;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The i / 251 term stops the pattern from repeating every 256 bytes: at i = 256 the product
    // wraps to 0 in a byte, but the quotient adds 1.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each run is a first block and a count: {{0, 2}, {4, 1}} claims blocks 0, 1 and 4. Runs are
// passed on unchecked, which lets tests compose impossible ones.
std::vector<uint8_t> Record(int64_t size, std::vector<ProgressRun> runs) {
    ByteBuffer b;
    ComposeProgressRecord(size, runs.data(), static_cast<int>(runs.size()), b);
    return std::vector<uint8_t>(b.Begin(), b.End());
}

struct PartFileTest : ::testing::Test {
    void SetUp() override { platform::SetClock(&clock); }
    // Closing can save progress, so it happens while the fake clock is still installed. The clock
    // is a member, so its pointer must be dropped before the fixture dies.
    void TearDown() override {
        part.Close();
        platform::SetClock(nullptr);
    }
    platform::FakeClock clock{(uint64_t{1} << 32) - 5000};
    TempDirForTest dir;
    std::string target = dir / "pkg.bin";
    PartFile part;
};

TEST_F(PartFileTest, RangesAreLentSplitAndJoinedBack) {
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    EXPECT_EQ(Ranges(part), "0..6;");
    EXPECT_EQ(part.BytesMissing(), 100000);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    EXPECT_EQ(off, 0);
    EXPECT_EQ(len, 100000);
    ASSERT_TRUE(part.AssignRange(kB, &off, &len, -1));
    // No range is free, so A's seven blocks are split: A keeps the lower three, and B gets the
    // upper four, starting at 3 * 16384 = 49152.
    EXPECT_EQ(Ranges(part), "0..2A;3..6B;");
    EXPECT_EQ(off, 49152);
    EXPECT_EQ(len, 50848);
    // A non-owner's write changes nothing.
    auto data = Bytes(20000, 1);
    EXPECT_EQ(part.Write(kB, data.data(), 0, 20000, true), UPD_E_REQUEST_MISMATCH);
    EXPECT_EQ(part.Write(kLowBitsOfA, data.data(), 0, 20000, true), UPD_E_REQUEST_MISMATCH);
    EXPECT_EQ(Ranges(part), "0..2A;3..6B;");
    // Releasing the upper half joins it to the lower, which keeps its owner.
    part.ReleaseRangeAt(kB, 49152);
    EXPECT_EQ(Ranges(part), "0..6A;");
}

TEST_F(PartFileTest, AWriteCompletingABlockKeepsTheRestWithItsOwnerAndSaves) {
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    auto data = Bytes(20000, 3);
    ASSERT_EQ(part.Write(kA, data.data(), 0, 20000, true), S_OK);
    // 20000 bytes complete block 0 and reach 3616 bytes into block 1, which stays missing as a
    // whole. The final true lets A keep its range.
    EXPECT_EQ(Ranges(part), "1..6A;");
    EXPECT_EQ(ReadFile(target + ".qx_prog"), Record(100000, {{0, 1}}));
    // Later saves wait a second; Close saves what is left.
    ASSERT_EQ(part.Write(kA, data.data(), 20000, 20000, false), S_OK);
    // The data now reaches 40000, past the end of block 1 at 32768, and the final false frees the
    // rest. The record lags behind because the clock has not moved since the last save.
    EXPECT_EQ(Ranges(part), "2..6;");
    EXPECT_EQ(ReadFile(target + ".qx_prog"), Record(100000, {{0, 1}}));
    clock.Advance(1000);
    ASSERT_TRUE(part.AssignRange(kB, &off, &len, 40000));
    EXPECT_EQ(off, 32768);
    ASSERT_EQ(part.Write(kB, data.data(), 40000, 100, true), S_OK);  // no block completed
    // A second has passed, but without a completed block nothing is saved; block 1 enters the
    // record only through Close.
    EXPECT_EQ(ReadFile(target + ".qx_prog"), Record(100000, {{0, 1}}));
    part.Close();
    EXPECT_EQ(ReadFile(target + ".qx_prog"), Record(100000, {{0, 2}}));
}

TEST_F(PartFileTest, ASingleBlockRangeIsNotSplit) {
    ASSERT_EQ(part.Open(target.c_str(), 16384), S_OK);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    // Splitting works in whole blocks, so a range of one has no upper part to give.
    EXPECT_FALSE(part.AssignRange(kB, &off, &len, -1));
    EXPECT_EQ(Ranges(part), "0..0A;");
    EXPECT_EQ(part.BytesMissing(), 16384);
}

TEST_F(PartFileTest, AWriteRunningIntoARangeLentOnStopsAtItsOwnersEnd) {
    ASSERT_EQ(part.Open(target.c_str(), 65536), S_OK);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    ASSERT_TRUE(part.AssignRange(kB, &off, &len, -1));  // A keeps 0..1
    auto data = Bytes(40000, 5);
    // A was offered all 65536 bytes before the split, so its 40000 run 7232 bytes into B's block
    // 2. Despite the error, the part up to 32768 is stored and counted as done.
    EXPECT_EQ(part.Write(kA, data.data(), 0, 40000, true), UPD_E_REQUEST_MISMATCH);
    EXPECT_EQ(Ranges(part), "2..3B;");
    auto onDisk = ReadFile(target + ".qx_part");
    ASSERT_EQ(onDisk.size(), 65536u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, onDisk.begin()));
    // The source byte here is 5 + 0 + 130 = 135, so a zero shows that it was not stored.
    EXPECT_EQ(onDisk[32768], 0);  // B's bytes were not touched
}

TEST_F(PartFileTest, MarkDoneCutsRangesAndFreesTheUpperParts) {
    ASSERT_EQ(part.Open(target.c_str(), 20 * 16384), S_OK);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    // The cases build on one another, each starting from the ranges the previous one left. In the
    // third, only the part above block 0 remains, so A's hold ends, whereas a Write leaves that
    // part with its owner.
    struct Case {
        int32_t first, count;
        const char* ranges;
    } cases[] = {
        {5, 3, "0..4A;8..19;"},         // the lower part keeps its owner
        {2, 1, "0..1A;3..4;8..19;"},    // the part above a cut is free
        {0, 1, "1..1;3..4;8..19;"},     //
        {4, 5, "1..1;3..3;9..19;"},     // across a gap
        {-1, 5, "1..1;3..3;9..19;"},    // negative first: nothing
        {18, 100, "1..1;3..3;9..17;"},  // cut at the last block
        {0, 0, "1..1;3..3;9..17;"},     //
        {0, 20, ""},
    };
    for (const Case& c : cases) {
        part.MarkDone(c.first, c.count);
        EXPECT_EQ(Ranges(part), c.ranges) << c.first << "+" << c.count;
    }
}

TEST_F(PartFileTest, BytesMissingCountsTheShortLastBlockOnlyWhenItIsMissing) {
    ASSERT_EQ(part.Open(target.c_str(), 32768), S_OK);
    EXPECT_EQ(part.BytesMissing(), 32768);
    part.Close();
    ASSERT_EQ(part.Open((dir / "b").c_str(), 40000), S_OK);
    // Block 2 holds 40000 - 32768 = 7232 bytes, so marking it must take off that much, not 16384.
    part.MarkDone(2, 1);
    EXPECT_EQ(part.BytesMissing(), 32768);
    part.MarkDone(0, 1);
    part.ResetRanges();
    EXPECT_EQ(part.BytesMissing(), 40000);
}

TEST_F(PartFileTest, AResumeTakesTheBlocksOfTheRecord) {
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    auto data = Bytes(100000, 9);
    ASSERT_EQ(part.Write(kA, data.data(), 0, 50000, true), S_OK);
    part.Close();
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    // The 50000 bytes completed blocks 0 to 2, up to 49152; the 848 in block 3 are not recorded
    // and must be fetched again.
    EXPECT_EQ(Ranges(part), "3..6;");
    ASSERT_TRUE(part.AssignRange(kB, &off, &len, -1));
    EXPECT_EQ(off, 49152);
    ASSERT_EQ(part.Write(kB, data.data() + off, off, static_cast<int32_t>(len), false), S_OK);
    EXPECT_EQ(part.RangeCount(), 0);
    uint8_t md5[kMd5Size];
    Md5Digest(data.data(), data.size(), md5);
    EXPECT_EQ(part.CheckMd5(md5), S_OK);
    md5[0] ^= 1;
    EXPECT_EQ(part.CheckMd5(md5), UPD_E_MD5_MISMATCH);
}

// A single-file metainfo of |content| with pieces of |pieceLength| bytes.
std::string TorrentOf(const std::vector<uint8_t>& content, size_t pieceLength) {
    std::string hashes;
    for (size_t at = 0; at < content.size(); at += pieceLength) {
        uint8_t d[kSha1Size];
        Sha1Digest(content.data() + at, std::min(pieceLength, content.size() - at), d);
        hashes.append(reinterpret_cast<const char*>(d), kSha1Size);
    }
    // In bencoding a string follows its length, a number stands between i and e, and dictionary
    // keys are sorted. Four pieces of 20 hash bytes give "pieces80:" before the raw digests.
    return "d4:infod6:lengthi" + std::to_string(content.size()) + "e4:name1:x12:piece lengthi" +
           std::to_string(pieceLength) + "e6:pieces" + std::to_string(hashes.size()) + ":" + hashes + "ee";
}

TEST_F(PartFileTest, PiecesFailingTheirHashAreMissingAgain) {
    // Pieces of two blocks, the last one short.
    auto data = Bytes(100000, 3);
    std::string torrent = TorrentOf(data, 32768);
    Metainfo meta;
    ASSERT_EQ(meta.LoadBuffer(torrent.data(), static_cast<int64_t>(torrent.size())), S_OK);
    ASSERT_EQ(meta.PieceCount(), 4);
    auto bad = data;
    bad[100] ^= 1;    // piece 0: blocks 0..1
    bad[70000] ^= 1;  // piece 2: blocks 4..5
    bad[99999] ^= 1;  // piece 3, the short last one: block 6, joined to the above
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    int32_t failed = -1;
    EXPECT_EQ(part.VerifyPieces(meta, &failed), UPD_E_DOWNLOAD_INCOMPLETE);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    ASSERT_EQ(part.Write(kA, bad.data(), 0, 100000, false), S_OK);
    // S_OK means that the check ran, not that the pieces passed; failed tells that. Both blocks of
    // a bad piece become missing, since one hash cannot tell which of them is wrong.
    ASSERT_EQ(part.VerifyPieces(meta, &failed), S_OK);
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(Ranges(part), "0..1;4..6;");
    // The record saved with the check no longer claims those blocks.
    PodArray<ProgressRun> runs;
    auto record = ReadFile(part.ProgressPath().Text());
    ASSERT_TRUE(ReadProgressRecord(record.data(), record.size(), 100000, runs));
    ASSERT_EQ(runs.Count(), 1);
    EXPECT_EQ(runs[0].first, 2);
    EXPECT_EQ(runs[0].count, 2);
    // Downloaded again right, everything passes.
    while (part.AssignRange(kB, &off, &len, -1))
        ASSERT_EQ(part.Write(kB, data.data() + off, off, static_cast<int32_t>(len), false), S_OK);
    ASSERT_EQ(part.VerifyPieces(meta, &failed), S_OK);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(part.RangeCount(), 0);
    // A metainfo of another size checks nothing.
    data.push_back(0);
    std::string other = TorrentOf(data, 16384);
    Metainfo otherMeta;
    ASSERT_EQ(otherMeta.LoadBuffer(other.data(), static_cast<int64_t>(other.size())), S_OK);
    EXPECT_EQ(part.VerifyPieces(otherMeta, &failed), UPD_E_SIZE_INVALID);
    EXPECT_EQ(part.RangeCount(), 0);
}

TEST_F(PartFileTest, ADataFileWithoutARecordRegainsThePiecesOfTheTorrentBesideIt) {
    auto data = Bytes(100000, 4);
    std::string torrent = TorrentOf(data, 32768);
    std::ofstream(target + ".torrent", std::ios::binary) << torrent;
    auto held = data;
    held[40000] ^= 1;    // piece 1 (blocks 2..3) is wrong
    held.resize(90000);  // piece 2 (blocks 4..5) is cut short, piece 3 absent
    WriteFile(target + ".qx_part", held);
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    // Only piece 0 matches its hash, so blocks 0 and 1 are regained, and Open itself saves the
    // record read below.
    EXPECT_EQ(Ranges(part), "2..6;");
    PodArray<ProgressRun> runs;
    auto record = ReadFile(part.ProgressPath().Text());
    ASSERT_TRUE(ReadProgressRecord(record.data(), record.size(), 100000, runs));
    ASSERT_EQ(runs.Count(), 1);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].count, 2);
    // A torrent of another size regains nothing.
    part.Close();
    // The record just saved would supply blocks 0 and 1 again and hide what the torrent does.
    std::filesystem::remove(target + ".qx_prog");
    data.push_back(1);
    std::ofstream(target + ".torrent", std::ios::binary) << TorrentOf(data, 32768);
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    EXPECT_EQ(Ranges(part), "0..6;");
}

TEST_F(PartFileTest, BadRecordsAreIgnoredWhole) {
    auto good = Record(100000, {{0, 2}, {4, 1}});
    auto badCrc = good;
    badCrc[30] ^= 1;
    auto cut = std::vector<uint8_t>(good.begin(), good.end() - 8);
    auto otherSize = Record(200000, {{0, 2}});
    auto magic = good;
    magic[7] = '1';
    // Several cases hold the valid run {0, 2} beside the fault, and not even that may be taken.
    // {6, 2} reaches block 7 where 6 is the last, {0, 3} and {2, 1} share block 2, and 1 +
    // INT32_MAX overflows 32 bits.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"bad crc", badCrc},
        {"cut", cut},
        {"other size", otherSize},
        {"wrong magic", magic},
        {"run outside", Record(100000, {{0, 2}, {6, 2}})},
        {"run out of order", Record(100000, {{4, 1}, {0, 2}})},
        {"overlapping runs", Record(100000, {{0, 3}, {2, 1}})},
        {"empty run", Record(100000, {{0, 2}, {4, 0}})},
        {"negative first", Record(100000, {{-1, 2}})},
        {"overflowing run", Record(100000, {{1, INT32_MAX}})},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
    };
    // Without a data file the record would be dropped for that reason alone, and the cases would
    // prove nothing.
    WriteFile(target + ".qx_part", Bytes(100000, 0));
    for (auto& [name, bytes] : cases) {
        WriteFile(target + ".qx_prog", bytes);
        ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
        EXPECT_EQ(Ranges(part), "0..6;") << name;
        part.Close();
    }
    WriteFile(target + ".qx_prog", good);
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    EXPECT_EQ(Ranges(part), "2..3;5..6;");
}

TEST_F(PartFileTest, ARecordWithoutItsDataFileIsDeleted) {
    WriteFile(target + ".qx_prog", Record(100000, {{0, 7}}));
    ASSERT_EQ(part.Open(target.c_str(), 100000), S_OK);
    EXPECT_EQ(Ranges(part), "0..6;");
    EXPECT_FALSE(std::filesystem::exists(target + ".qx_prog"));
}

TEST_F(PartFileTest, SizesAtTheEdges) {
    ASSERT_EQ(part.Open(target.c_str(), 0), S_OK);
    // An empty file is complete from the start, with no block to lend, yet its data file exists
    // and can be renamed below.
    EXPECT_EQ(part.RangeCount(), 0);
    EXPECT_EQ(part.BytesMissing(), 0);
    int64_t off, len;
    EXPECT_FALSE(part.AssignRange(kA, &off, &len, -1));
    uint8_t md5[kMd5Size];
    Md5Digest("", 0, md5);
    EXPECT_EQ(part.CheckMd5(md5), S_OK);
    part.Close();
    EXPECT_EQ(RenamePart((target + ".qx_part").c_str(), target.c_str()), S_OK);
    EXPECT_EQ(std::filesystem::file_size(target), 0u);

    EXPECT_EQ(part.Open((dir / "huge").c_str(), kMaxPartSize + 1), UPD_E_SIZE_INVALID);
    EXPECT_EQ(part.Open((dir / "huge").c_str(), -1), E_INVALIDARG);
    EXPECT_EQ(part.Open("", 10), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(dir / "huge.qx_part"));
}

TEST_F(PartFileTest, CheckMd5ReadsNothingWhileABlockIsMissingAndFailsOnATruncatedFile) {
    ASSERT_EQ(part.Open(target.c_str(), 40000), S_OK);
    uint8_t md5[kMd5Size] = {};
    EXPECT_EQ(part.CheckMd5(md5), UPD_E_DOWNLOAD_INCOMPLETE);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    auto data = Bytes(40000, 2);
    ASSERT_EQ(part.Write(kA, data.data(), 0, 40000, false), S_OK);
    // The file shrinks while part still counts all its blocks as done, so only the check itself
    // can notice.
    std::filesystem::resize_file(target + ".qx_part", 1000);
    EXPECT_EQ(part.CheckMd5(md5), UPD_E_FILE_LENGTH);
}

TEST_F(PartFileTest, ReleaseAllFreesEveryRangeOfTheOwner) {
    ASSERT_EQ(part.Open(target.c_str(), 8 * 16384), S_OK);
    int64_t off, len;
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));
    ASSERT_TRUE(part.AssignRange(kB, &off, &len, -1));  // 0..3A 4..7B
    // With nothing free, the first of two equal ranges is split. A then holds two neighbouring
    // ranges that stay separate until ReleaseAll frees and joins them.
    ASSERT_TRUE(part.AssignRange(kA, &off, &len, -1));  // 0..1A 2..3A 4..7B
    EXPECT_EQ(Ranges(part), "0..1A;2..3A;4..7B;");
    part.ReleaseAll(kA);
    EXPECT_EQ(Ranges(part), "0..3;4..7B;");
    part.ReleaseAll(kB);
    EXPECT_EQ(Ranges(part), "0..7;");
}

}  // namespace
}  // namespace updater
