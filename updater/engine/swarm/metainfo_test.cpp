/*
 * Checks the metainfo parser with hand-built bencoded texts and real files in a temporary
 * directory. Small helpers write strings, integers and a whole single-file metainfo, and the cases
 * vary one property at a time. Results are compared by exact error code, which also fixes which
 * check answers first. The running example is 100,000 bytes in pieces of 16,384, which needs 7
 * hashes of 20 bytes.
 */
#include "updater/engine/swarm/metainfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

// Writes the length, a colon and the bytes: "info" becomes "4:info".
std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// Takes digits as text and doesn't check them: "16384" becomes "i16384e".
std::string Int(const std::string& digits) {
    return "i" + digits + "e";
}

std::string Int(int64_t v) {
    return Int(std::to_string(v));
}

// A single-file metainfo; |extraTop| goes in front of "info".
std::string SingleFile(const std::string& pieceLength, int64_t length, size_t hashes,
                       const std::string& extraTop = "") {
    // The info keys stand in sorted order, as bencoded dictionaries require. The final "ee" closes
    // the info dictionary and then the outer one. The hashes are plain 'h' bytes, since the parser
    // has no data to compare them with.
    return "d" + extraTop + Str("info") + "d" + Str("length") + Int(length) + Str("name") + Str("data.bin") +
           Str("piece length") + Int(pieceLength) + Str("pieces") + Str(std::string(hashes * 20, 'h')) + "ee";
}

std::string SingleFile(int64_t pieceLength, int64_t length, size_t hashes) {
    return SingleFile(std::to_string(pieceLength), length, hashes);
}

// Uses Parse and not LoadBuffer, so the piece hashes of |m| point into |s| and may not be read
// once |s| is gone.
HRESULT ParseText(const std::string& s, Metainfo* m) {
    return m->Parse(s.data(), s.size());
}

TEST(Metainfo, ASingleFileGivesItsValues) {
    const std::string s = SingleFile("16384", 100000, 7, Str("encoding") + Str("UTF-8"));
    Metainfo m;
    ASSERT_EQ(m.LoadBuffer(s.data(), static_cast<int64_t>(s.size())), S_OK);
    EXPECT_EQ(m.PieceLength(), 16384);
    EXPECT_EQ(m.PieceCount(), 7);
    EXPECT_EQ(m.TotalSize(), 100000);
    EXPECT_EQ(m.FileCount(), 1);
    EXPECT_TRUE(m.IsUtf8());
    EXPECT_EQ(m.PieceSize(0), 16384);
    // Six full pieces cover 98,304 bytes, which leaves 1,696 for the last.
    EXPECT_EQ(m.PieceSize(6), 100000 - 6 * 16384);
    // The hashes point into the own copy, not into the caller's bytes.
    ASSERT_NE(m.Buffer(), nullptr);
    // Together the two bounds place all 140 hash bytes inside the buffer.
    EXPECT_GE(m.PieceHashes(), m.Buffer());
    EXPECT_LE(m.PieceHashes() + 7 * 20, m.Buffer() + m.BufferLength());
    EXPECT_EQ(m.PieceHashes()[0], 'h');
}

struct ParseCase {
    const char* name;
    std::string text;
    HRESULT result;
};

TEST(Metainfo, ParseRefusesWhatItCannotUse) {
    // 60,000 and 40,000 bytes make the same total as the single-file cases, hence the same 140
    // bytes of hashes. The second file has no path, which is accepted because paths are not read.
    const std::string files = Str("files") + "l" + "d" + Str("length") + Int(60000) + Str("path") + "l" +
                              Str("a") + "ee" + "d" + Str("length") + Int(40000) + "e" + "e";
    const std::string multi = "d" + Str("info") + "d" + files + Str("piece length") + Int(16384) +
                              Str("pieces") + Str(std::string(140, 'h')) + "ee";
    // The sum is refused before the hashes are looked at, so the empty "pieces" string plays no
    // part in the result.
    const std::string overflow = "d" + Str("info") + "d" + Str("files") + "l" + "d" + Str("length") +
                                 Int(INT64_MAX) + "e" + "d" + Str("length") + Int(1) + "e" + "e" +
                                 Str("piece length") + Int(16384) + Str("pieces") + Str("") + "ee";
    // Most limits are met with a matching hash count, so that only the limit can refuse the text:
    // 8,192 comes with 13 hashes (12 full pieces and a rest), and 131,073 pieces with as many
    // hashes. 2^32 + 16,384 comes with 7, the right count for 16,384, so a length cut to 32 bits
    // would wrongly pass.
    const ParseCase cases[] = {
        {"16,384", SingleFile(16384, 100000, 7), S_OK},
        {"1,073,741,824", SingleFile(1073741824, 100000, 1), S_OK},
        {"16,385", SingleFile(16385, 100000, 7), UPD_E_PIECE_LENGTH},
        {"8,192", SingleFile(8192, 100000, 13), UPD_E_PIECE_LENGTH},
        {"2,147,483,648", SingleFile(2147483648LL, 100000, 1), UPD_E_PIECE_LENGTH},
        {"2^32 + 16,384", SingleFile(4294983680LL, 100000, 7), UPD_E_PIECE_LENGTH},
        {"piece length as text",
         "d4:infod6:lengthi1e12:piece length5:163846:pieces20:" + std::string(20, 'h') + "ee",
         UPD_E_PIECE_LENGTH},
        {"6 hashes", SingleFile(16384, 100000, 6), UPD_E_METAINFO},
        {"8 hashes", SingleFile(16384, 100000, 8), UPD_E_METAINFO},
        {"131,072 pieces", SingleFile(16384, 131072LL * 16384, 131072), S_OK},
        {"131,073 pieces", SingleFile(16384, 131073LL * 16384, 131073), UPD_E_TOO_MANY_PIECES},
        {"no info", "d4:infx1:ae", UPD_E_METAINFO_PARSE},
        {"not bencode", "hello", UPD_E_METAINFO_PARSE},
        {"length beyond 64 bits", "d4:infod6:lengthi99999999999999999999e12:piece lengthi16384e6:pieces0:ee",
         UPD_E_METAINFO},
        {"pieces not a multiple of 20",
         "d4:infod6:lengthi1e12:piece lengthi16384e6:pieces21:" + std::string(21, 'h') + "ee",
         UPD_E_METAINFO},
        {"no pieces (v2 only)", "d4:infod6:lengthi1e12:piece lengthi16384eee", UPD_E_METAINFO},
        {"pieces after info",
         "d4:infod6:lengthi1e12:piece lengthi16384ee6:pieces20:" + std::string(20, 'h') + "e",
         UPD_E_METAINFO},
        {"piece length after info",
         "d4:infod6:lengthi1e6:pieces20:" + std::string(20, 'h') + "e12:piece lengthi16384ee",
         UPD_E_PIECE_LENGTH},
        {"multi-file", multi, S_OK},
        {"file sum overflows", overflow, UPD_E_METAINFO},
        {"files not a list", "d4:infod5:filesi1e12:piece lengthi16384e6:pieces0:ee", UPD_E_METAINFO},
        {"file without length", "d4:infod5:filesld1:xi1eee12:piece lengthi16384e6:pieces0:ee",
         UPD_E_METAINFO},
    };
    for (const ParseCase& c : cases) {
        Metainfo m;
        HRESULT hr = ParseText(c.text, &m);
        EXPECT_EQ(hr, c.result) << c.name;
        // A refused text must not leave a piece count that a caller could go on to use.
        if (Failed(hr)) {
            EXPECT_EQ(m.PieceCount(), 0) << c.name;
        }
    }
}

TEST(Metainfo, AMultiFileMetainfoGivesOneTotalAndAFileCount) {
    // The empty third file counts as a file but adds nothing to the total, so 7 hashes still fit.
    const std::string s = "d" + Str("info") + "d" + Str("files") + "l" + "d" + Str("length") + Int(60000) +
                          "e" + "d" + Str("length") + Int(40000) + "e" + "d" + Str("length") + Int(0) + "e" +
                          "e" + Str("piece length") + Int(16384) + Str("pieces") +
                          Str(std::string(140, 'h')) + "ee";
    Metainfo m;
    ASSERT_EQ(ParseText(s, &m), S_OK);
    EXPECT_EQ(m.TotalSize(), 100000);
    EXPECT_EQ(m.FileCount(), 3);
    EXPECT_FALSE(m.IsUtf8());
}

TEST(Metainfo, TheUtf8FlagNeedsTheFirstFiveBytes) {
    struct Case {
        const char* encoding;
        bool utf8;
    } cases[] = {{"utf-8", true}, {"UTF-8", true}, {"utf-8x", true}, {"utf8", false}, {"gbk", false}};
    // "utf8" is only four bytes long and fails on its length, while "utf-8x" passes because
    // nothing after the fifth byte is compared. A total of 1 byte needs one hash.
    for (const Case& c : cases) {
        Metainfo m;
        ASSERT_EQ(ParseText(SingleFile("16384", 1, 1, Str("encoding") + Str(c.encoding)), &m), S_OK);
        EXPECT_EQ(m.IsUtf8(), c.utf8) << c.encoding;
    }
}

// A valid metainfo of exactly |size| bytes, padded with a comment.
std::string MetainfoOfSize(size_t size) {
    const std::string info = SingleFile(16384, 100000, 7).substr(1);  // without the leading 'd'
    // Starting from the full size, the first text is too long by the other parts, and each round
    // takes the excess off the pad. For 4,194,304 that excess is 233 bytes; the pad of 4,194,071
    // still has seven digits, so the second round fits.
    size_t pad = size;
    for (int i = 0; i < 4; ++i) {  // the digits of the pad's length settle in a few steps
        size_t made = 1 + Str("comment").size() + std::to_string(pad).size() + 1 + pad + info.size();
        if (made == size) return "d" + Str("comment") + Str(std::string(pad, 'c')) + info;
        pad = pad + size - made;
    }
    // Some sizes can't be reached: when the pad gains a digit, the text grows by two bytes at
    // once. The caller's check of the size catches the empty result.
    return {};
}

TEST(Metainfo, LoadFileKeepsToTheSizeLimit) {
    TempDirForTest dir;
    const std::string atLimit = MetainfoOfSize(4194304);
    ASSERT_EQ(atLimit.size(), 4194304u);
    std::ofstream(dir / "limit.torrent", std::ios::binary) << atLimit;
    std::ofstream(dir / "over.torrent", std::ios::binary) << atLimit << 'x';
    std::ofstream(dir / "empty.torrent", std::ios::binary);
    // Well-formed bencode with an info dictionary, so it gets past the info hash and fails on the
    // missing piece length.
    std::ofstream(dir / "bad.torrent", std::ios::binary) << "d4:infod6:lengthi1eee";

    // One object serves every load, so the failures also show that the buffer of the good load is
    // dropped.
    Metainfo m;
    ASSERT_EQ(m.LoadFile((dir / "limit.torrent").c_str()), S_OK);
    EXPECT_EQ(m.BufferLength(), 4194304u);
    EXPECT_EQ(m.PieceCount(), 7);
    EXPECT_EQ(m.PieceHashes()[0], 'h');

    EXPECT_EQ(m.LoadFile((dir / "over.torrent").c_str()), UPD_E_METAINFO_TOO_LARGE);
    EXPECT_EQ(m.Buffer(), nullptr);
    EXPECT_EQ(m.LoadFile((dir / "empty.torrent").c_str()), UPD_E_METAINFO);
    EXPECT_EQ(m.LoadFile((dir / "bad.torrent").c_str()), UPD_E_PIECE_LENGTH);
    EXPECT_EQ(m.Buffer(), nullptr);
    EXPECT_TRUE(Failed(m.LoadFile((dir / "missing.torrent").c_str())));

    // The length given is one more than the text has, but the limit is checked before a byte is
    // read.
    EXPECT_EQ(m.LoadBuffer(atLimit.data(), 4194305), UPD_E_METAINFO_TOO_LARGE);
    EXPECT_EQ(m.LoadBuffer(atLimit.data(), 0), E_INVALIDARG);
    EXPECT_EQ(m.LoadBuffer(nullptr, 10), E_INVALIDARG);
}

}  // namespace
}  // namespace updater
