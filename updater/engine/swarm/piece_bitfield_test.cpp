/*
 * Drives PieceBitfield through strings of ones and zeros. Draw builds a state with Set, Show reads
 * it back with Has and Packed captures the output of Pack, so the three views are checked against
 * each other. The cases cover empty, partial and full states, since each is stored and answered
 * differently.
 */
#include "updater/engine/swarm/piece_bitfield.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

// "1" for each piece held: "1100" is pieces 0 and 1 of 4.
void Draw(PieceBitfield* b, const std::string& bits) {
    // Resetting first lets one object be drawn on repeatedly, and makes each "1" a newly set bit
    // for the check below.
    b->Reset(static_cast<int32_t>(bits.size()));
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            EXPECT_TRUE(b->Set(static_cast<int32_t>(i)));
        }
    }
}

std::string Show(const PieceBitfield& b) {
    std::string s;
    for (int32_t i = 0; i < b.BitCount(); ++i) s += b.Has(i) ? '1' : '0';
    return s;
}

std::vector<uint8_t> Packed(const PieceBitfield& b) {
    // The extra byte keeps the buffer nonempty even for zero bits. The 0xEE fill exposes a byte
    // that Pack counts but does not write.
    std::vector<uint8_t> out(static_cast<size_t>(b.ByteCount()) + 1, 0xEE);
    out.resize(static_cast<size_t>(b.Pack(out.data())));
    return out;
}

TEST(PieceBitfield, PackWritesTheWireBytesWithZeroSpareBits) {
    PieceBitfield b;
    Draw(&b, "1111111111");
    EXPECT_TRUE(b.IsFull());
    EXPECT_FALSE(b.HoldsBitmap());
    EXPECT_EQ(Packed(b), (std::vector<uint8_t>{0xFF, 0xC0}));
    Draw(&b, "0000000000");
    EXPECT_EQ(Packed(b), (std::vector<uint8_t>{0x00, 0x00}));
    // Pieces 0 and 7 give 0x80 | 0x01 = 0x81; piece 9 is bit 1 of the second byte, 0x40.
    Draw(&b, "1000000101");
    EXPECT_EQ(Packed(b), (std::vector<uint8_t>{0x81, 0x40}));
    Draw(&b, "11111111");
    EXPECT_EQ(Packed(b), (std::vector<uint8_t>{0xFF}));
    b.Reset(0);
    EXPECT_TRUE(Packed(b).empty());
}

TEST(PieceBitfield, SettingEveryBitEndsWithoutABitmap) {
    PieceBitfield b;
    b.Reset(37);
    for (int32_t i = 0; i < 37; ++i) {
        EXPECT_TRUE(b.Set(i));
        EXPECT_FALSE(b.Set(i));
        // The bitmap appears with the first bit and is held through the 36th; setting the 37th, at
        // i = 36, drops it.
        EXPECT_EQ(b.HoldsBitmap(), i < 36);
    }
    EXPECT_EQ(Show(b), std::string(37, '1'));
    EXPECT_EQ(b.SetCount(), 37);
}

TEST(PieceBitfield, IndexesOutsideTheCountAreIgnored) {
    PieceBitfield b;
    Draw(&b, "0100");
    // The first index past the end, then negative and extreme values that would reach far outside
    // the bitmap if let through.
    for (int32_t index : {4, -1, static_cast<int32_t>(0x80000000u), 0x7FFFFFFF}) {
        EXPECT_FALSE(b.Set(index)) << index;
        EXPECT_FALSE(b.Has(index)) << index;
    }
    EXPECT_EQ(Show(b), "0100");
}

TEST(PieceBitfield, LoadCountsOnlyRealPieces) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t bits;
        const char* shown;
        bool full;
        bool empty;
        bool spare;
    } cases[] = {
        {{0xFF, 0xC0}, 10, "1111111111", true, false, false},
        {{0x00, 0x00}, 10, "0000000000", false, true, false},
        // Spare bits set: 10 pieces, not 16, and they never make a seed.
        {{0xFF, 0xFF}, 10, "1111111111", true, false, true},
        {{0xFF, 0x3F}, 10, "1111111100", false, false, true},
        {{0x00, 0x3F}, 10, "0000000000", false, true, true},
        {{0xA5}, 8, "10100101", false, false, false},
    };
    for (const Case& c : cases) {
        PieceBitfield b;
        b.Load(c.bits, c.bytes.data());
        EXPECT_EQ(Show(b), c.shown);
        EXPECT_EQ(b.IsFull(), c.full) << c.shown;
        EXPECT_EQ(b.IsEmpty(), c.empty) << c.shown;
        // Covers Load's choice of storage: it must drop the bitmap when the masked bytes turn out
        // empty or full.
        EXPECT_EQ(b.HoldsBitmap(), !c.full && !c.empty) << c.shown;
        EXPECT_LE(b.SetCount(), c.bits);
        EXPECT_EQ(PieceBitfield::HasSpareBitsSet(c.bits, c.bytes.data()), c.spare) << c.shown;
        // Packed again, the spare bits are zero.
        std::vector<uint8_t> cleared = c.bytes;
        // Works out the mask independently of the class: for 10 bits, 0x3F & 0xC0 leaves 0x00.
        cleared.back() &= static_cast<uint8_t>(c.bits % 8 == 0 ? 0xFF : 0xFF00 >> (c.bits % 8));
        EXPECT_EQ(Packed(b), cleared) << c.shown;
    }
}

TEST(PieceBitfield, HasPieceMissingInComparesTheTwoSides) {
    struct Case {
        const char* mine;
        const char* other;
        bool missing;
    } cases[] = {
        {"0000000000", "0000000000", false},
        {"0000000000", "1010000000", false},  // empty: false against anything
        {"1111111111", "1111111111", false},
        {"1111111111", "1111111110", true},  // full: true against anything not full
        {"1111111111", "0000000000", true},
        {"0100000000", "1111111111", false},
        {"0100000000", "0000000000", true},
        {"0100000000", "0100000000", false},
        {"0100000000", "1011111111", true},
        {"0110000000", "0110000001", false},
    };
    for (const Case& c : cases) {
        PieceBitfield a, b;
        Draw(&a, c.mine);
        Draw(&b, c.other);
        EXPECT_EQ(a.HasPieceMissingIn(b), c.missing) << c.mine << " vs " << c.other;
    }
    // Over many words, the only difference in the last bit.
    PieceBitfield a, b;
    // 131072 bits are 16384 bytes, or 2048 whole words, so the comparison runs entirely in the
    // eight-byte loop.
    a.Reset(131072);
    b.Reset(131072);
    for (int32_t i = 0; i < 131072; i += 3) {
        a.Set(i);
        b.Set(i);
    }
    // The loop above ends at 131070, so this bit is new and lies in the last byte under mask 0x01.
    // One direction must find it there; the other must reach the end and find nothing.
    b.Set(131071);
    EXPECT_FALSE(a.HasPieceMissingIn(b));
    EXPECT_TRUE(b.HasPieceMissingIn(a));
}

}  // namespace
}  // namespace updater
