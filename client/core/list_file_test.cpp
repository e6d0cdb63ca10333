/*
 * Exercises the list.dll code in both directions: records are built, encoded, written to disk and
 * read back, then compared as raw bytes. The fixture gives each test a temporary folder of its own
 * and a path in it where nothing exists yet, so a test decides what the reader finds there.
 * Damaged input goes through ParseListFile in memory and through ReadListFile on disk, and both
 * must report the same status. Rejected input must also leave the caller's list, or the file
 * already on disk, as it was.
 */
#include "client/core/list_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "platform/base/file.h"

namespace {

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/gh_list_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/list.dll";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Values sit at the edges of their fields: 65535 fills a uint16_t, 255 a uint8_t, and minCoins
    // is negative to show that the sign survives. The second room has empty texts and zeros
    // throughout apart from its id.
    static ListFileContents Sample() {
        ListFileContents c;
        c.version = 42;
        c.servers.push_back(MakeServerLineRecord(100, "10.1.2.3", "电信一线"));
        c.servers.push_back(MakeServerLineRecord(65535, "192.168.100.200", "网通"));
        RoomRecord r = MakeRoomRecord(10001, "新手房间", 3, "象棋");
        r.valueA = 7;
        r.valueB = 65535;
        r.minCoins = -5;
        r.valueC = 123456;
        r.roomType = 2;
        r.roomFlag = 255;
        c.rooms.push_back(r);
        c.rooms.push_back(MakeRoomRecord(10002, "", 0, ""));
        return c;
    }
    static ListFileHeader Header(int32_t n, int32_t m) { return ListFileHeader{1, 20, n, 20 + 66 * n, m}; }
    // Gives the header alone. A case that wants its counts honoured has to append the records
    // itself.
    static std::string HeaderBytes(int32_t n, int32_t m) {
        ListFileHeader h = Header(n, m);
        return std::string(reinterpret_cast<const char*>(&h), sizeof h);
    }

    std::string dir_;
    std::string path_;
};

TEST_F(ListFileTest, RoundTripKeepsEveryRecordAndFillsTheHeader) {
    const ListFileContents in = Sample();
    ASSERT_TRUE(WriteListFile(path_, in));
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path_, bytes));
    // 20 + 132 + 232 = 384 bytes, so the file has no gap between the parts and nothing after the
    // last room.
    ASSERT_EQ(bytes.size(), 20u + 2 * 66 + 2 * 116);
    ListFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.version, 42);
    EXPECT_EQ(h.headerSize, 20);
    EXPECT_EQ(h.serverCount, 2);
    EXPECT_EQ(h.roomOffset, 152);
    EXPECT_EQ(h.roomCount, 2);

    ListFileContents out;
    ListReadResult r = ReadListFile(path_, &out);
    ASSERT_EQ(r.status, ListReadStatus::kOk) << r.message;
    EXPECT_EQ(out.version, 42);
    ASSERT_EQ(out.servers.size(), 2u);
    ASSERT_EQ(out.rooms.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // memcmp also covers the bytes behind each NUL and the padding. That works because the
        // Make functions zero the whole record before filling it.
        EXPECT_EQ(std::memcmp(&out.servers[i], &in.servers[i], sizeof(ServerLineRecord)), 0) << i;
        EXPECT_EQ(std::memcmp(&out.rooms[i], &in.rooms[i], sizeof(RoomRecord)), 0) << i;
    }
    EXPECT_EQ(ListText(out.rooms[0].roomName, 64), "新手房间");
    EXPECT_EQ(out.servers[1].lineId, 65535);
    EXPECT_EQ(out.rooms[0].minCoins, -5);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// The encoder's output and the size computed from a header alone must agree: 20 + 2 * 66 = 152,
// with no bytes added for the empty room list.
TEST_F(ListFileTest, TwoServersAndNoRoomsMakeA152ByteFile) {
    ListFileContents c;
    c.servers.push_back(MakeServerLineRecord(1, "1.1.1.1", "a"));
    c.servers.push_back(MakeServerLineRecord(2, "2.2.2.2", "b"));
    std::string bytes;
    ASSERT_TRUE(EncodeListFile(c, &bytes));
    EXPECT_EQ(bytes.size(), 152u);
    EXPECT_EQ(ListFileSize(Header(2, 0)), 152);
}

TEST_F(ListFileTest, LongTextsAreCutToTheirFieldsOnCharacterBoundaries) {
    // The last byte of a field is kept for the NUL, so 70 characters become 63 in a 64-byte field
    // and 40 become 31 in a 32-byte one.
    RoomRecord r = MakeRoomRecord(10001, std::string(70, 'x'), 1, std::string(40, 'g'));
    EXPECT_EQ(ListText(r.roomName, 64), std::string(63, 'x'));
    EXPECT_EQ(r.roomName[63], '\0');
    EXPECT_EQ(ListText(r.gameName, 32), std::string(31, 'g'));

    // 35 two-byte characters: the 32nd would need bytes 62 and 63, so the
    // text stops after 31 whole characters.
    std::string wide;
    for (int i = 0; i < 35; ++i) wide += "房";
    r = MakeRoomRecord(10001, wide, 1, "");
    EXPECT_EQ(ListText(r.roomName, 64), wide.substr(0, 62));

    // The one-byte 'a' moves the pairs to odd offsets: 1 + 15 * 2 = 31 bytes fit exactly before
    // the NUL, so here the cut needs no extra byte dropped. The label is just as long as its field
    // and still loses one character.
    ServerLineRecord s = MakeServerLineRecord(1, "a" + wide, std::string(32, 'l'));
    EXPECT_EQ(ListText(s.address, 32), ("a" + wide).substr(0, 31));
    EXPECT_EQ(ListText(s.label, 32), std::string(31, 'l'));
}

// A field filled to its last byte is accepted by the parser, and ListText has to stop at the
// width. The label follows the address directly, so a read that looked only for a NUL would run
// from one into the other.
TEST_F(ListFileTest, TextsWithoutATerminatorAreTakenAtTheirWidth) {
    std::string bytes = HeaderBytes(1, 0);
    ServerLineRecord s;
    std::memset(&s, 'A', sizeof s);
    // Set after the memset, which has overwritten the id as well.
    s.lineId = 7;
    bytes.append(reinterpret_cast<const char*>(&s), sizeof s);
    ListFileContents out;
    ASSERT_EQ(ParseListFile(bytes, &out).status, ListReadStatus::kOk);
    EXPECT_EQ(ListText(out.servers[0].address, 32), std::string(32, 'A'));
    EXPECT_EQ(ListText(out.servers[0].label, 32), std::string(32, 'A'));
}

TEST_F(ListFileTest, DamagedFilesAreRefusedWithTheReason) {
    std::string valid;
    ASSERT_TRUE(EncodeListFile(Sample(), &valid));
    // Counts are judged before the length: 10001 rooms with no records behind the header is
    // kRefused, not kTruncated. The 101 server lines do have all their bytes, so only the count
    // can be the reason. In the garbage case both counts read as -1. The case at the limits is 20
    // + 6600 + 1160000 bytes long and must pass.
    struct Case {
        const char* what;
        std::string bytes;
        ListReadStatus status;
    } cases[] = {
        {"empty", "", ListReadStatus::kTruncated},
        {"half a header", valid.substr(0, 19), ListReadStatus::kTruncated},
        {"cut in a server line", valid.substr(0, 20 + 66 + 10), ListReadStatus::kTruncated},
        {"cut in the last room", valid.substr(0, valid.size() - 1), ListReadStatus::kTruncated},
        {"101 server lines", HeaderBytes(101, 0) + std::string(101 * 66, '\0'), ListReadStatus::kRefused},
        {"10001 rooms", HeaderBytes(0, 10001), ListReadStatus::kRefused},
        {"negative servers", HeaderBytes(-1, 0), ListReadStatus::kRefused},
        {"negative rooms", HeaderBytes(0, INT32_MIN), ListReadStatus::kRefused},
        {"garbage", std::string(500, '\xFF'), ListReadStatus::kRefused},
        {"limits exactly", HeaderBytes(100, 10000) + std::string(100 * 66 + 10000 * 116, '\0'),
         ListReadStatus::kOk},
        {"bytes after the rooms", valid + "trailing", ListReadStatus::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListFileContents out;
        // A value that differs from the default 0, so that a parser which reset the list before
        // failing would be noticed too.
        out.version = -7;
        ListReadResult parsed = ParseListFile(c.bytes, &out);
        EXPECT_EQ(parsed.status, c.status);
        if (c.status != ListReadStatus::kOk) {
            EXPECT_FALSE(parsed.message.empty());
            EXPECT_EQ(out.version, -7);  // untouched
        }
        ASSERT_TRUE(platform::WriteWholeFile(path_, c.bytes));
        // The list may already be filled by the parse above, so only the status of the disk read
        // is compared.
        EXPECT_EQ(ReadListFile(path_, &out).status, c.status);
    }
}

TEST_F(ListFileTest, TheReaderStopsWhereTheHeaderSaysAndMissingFilesAreMissing) {
    ListFileContents out;
    EXPECT_EQ(ReadListFile(path_, &out).status, ListReadStatus::kMissing);
    // On Linux a directory can be opened for reading and only the read itself fails, yet the
    // reader must still report kMissing.
    std::filesystem::create_directory(path_);
    EXPECT_EQ(ReadListFile(path_, &out).status, ListReadStatus::kMissing);
    // The directory has to go before a file can be written under the same name.
    std::filesystem::remove(path_);

    // A valid list followed by megabytes of junk reads as the list.
    std::string bytes;
    ASSERT_TRUE(EncodeListFile(Sample(), &bytes));
    bytes.append(8 << 20, '\x5A');
    ASSERT_TRUE(platform::WriteWholeFile(path_, bytes));
    ASSERT_EQ(ReadListFile(path_, &out).status, ListReadStatus::kOk);
    EXPECT_EQ(out.rooms.size(), 2u);
}

// Both limits are passed by exactly one, 101 and 10001. EINVAL reports the refused list, and the
// earlier file must keep its bytes through both attempts.
TEST_F(ListFileTest, AListTooLongForAReaderIsNotWrittenAndTheOldFileStays) {
    ASSERT_TRUE(WriteListFile(path_, Sample()));
    std::string before;
    ASSERT_TRUE(platform::ReadWholeFile(path_, before));

    ListFileContents big;
    big.servers.resize(101, MakeServerLineRecord(1, "1.1.1.1", ""));
    int err = 0;
    EXPECT_FALSE(WriteListFile(path_, big, &err));
    EXPECT_EQ(err, EINVAL);
    // Without this the second refusal could still come from the servers and would prove nothing
    // about the rooms.
    big.servers.clear();
    big.rooms.resize(10001, MakeRoomRecord(10001, "", 0, ""));
    EXPECT_FALSE(WriteListFile(path_, big, &err));

    std::string after;
    ASSERT_TRUE(platform::ReadWholeFile(path_, after));
    EXPECT_EQ(before, after);
}

// The writer does not trust the records it is given: it ends each text with a NUL, so 64 Q's
// become 63, and zeroes the padding. The parser, in contrast, keeps a full-width text as it
// stands.
TEST_F(ListFileTest, TheWriterCleansFieldsItIsGiven) {
    ListFileContents c;
    RoomRecord r;
    std::memset(&r, 'Q', sizeof r);  // no terminators, junk padding
    c.rooms.push_back(r);
    std::string bytes;
    ASSERT_TRUE(EncodeListFile(c, &bytes));
    ListFileContents out;
    ASSERT_EQ(ParseListFile(bytes, &out).status, ListReadStatus::kOk);
    EXPECT_EQ(ListText(out.rooms[0].roomName, 64), std::string(63, 'Q'));
    EXPECT_EQ(ListText(out.rooms[0].gameName, 32), std::string(31, 'Q'));
    EXPECT_EQ(out.rooms[0].padding[0], 0);
    EXPECT_EQ(out.rooms[0].padding[1], 0);
}

TEST_F(ListFileTest, TheTextFormReadsBackAndNamesTheBadLine) {
    const ListFileContents in = Sample();
    // The comment line ends in CRLF and a blank line follows, so both kinds of skipped line and
    // both line ends are met before the first record.
    const std::string text = "# hall\r\n\n" + FormatListDescription(in);
    ListFileContents out;
    std::string error;
    ASSERT_TRUE(ParseListDescription(text, &out, &error)) << error;
    std::string a, b;
    // Comparing the encoded bytes covers every field of the records and the version in one step.
    ASSERT_TRUE(EncodeListFile(in, &a));
    ASSERT_TRUE(EncodeListFile(out, &b));
    EXPECT_EQ(a, b);

    // Each entry breaks one rule: 65536 and 256 are one past their field's type, a room line has
    // one value too few, and "rooms" must not pass for "room". The entry with a leading line break
    // shows that skipped lines still count in the reported number.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"version|x", "line 1: version"},
        {"server|1|1.1.1.1", "line 1: server"},
        {"\nserver|65536|1.1.1.1|a", "line 2: line id"},
        {"room|10001|n|1|g|1|2|3|4|5|256", "line 1: a room value"},
        {"room|10001|n|1|g|1|2|3|4|5", "line 1: room"},
        {"room|10001|n|-1|g|1|2|3|4|5|6", "line 1: ids"},
        {"rooms|1", "line 1: unknown record"},
    };
    for (const auto& c : bad) {
        ListFileContents keep;
        keep.version = 99;
        EXPECT_FALSE(ParseListDescription(c.text, &keep, &error)) << c.text;
        // rfind from position 0 can match only at the start, so the message needs to begin with
        // the expected text and may go on with details.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(keep.version, 99);
    }
    std::string many;
    for (int i = 0; i < 101; ++i) many += "server|1|1.1.1.1|a\n";
    EXPECT_FALSE(ParseListDescription(many, &out, &error));
    EXPECT_EQ(error, "line 101: more than 100 server lines");
}

}  // namespace
