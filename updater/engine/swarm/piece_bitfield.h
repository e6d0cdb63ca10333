// Which pieces one side has: the download's own pieces, or what a peer
// announced. Bit i lies in byte i / 8 under the mask 0x80 >> (i % 8), as on the
// wire. The bitmap is held only while some but not all bits are set, so a new
// download, a seed and a peer that is a seed cost no memory.
//
// Where this differs from a plain copy of the wire bytes: Load clears the
// spare bits after the last piece, so a peer's padding never counts as pieces
// (a peer lacking pieces would otherwise pass for a seed), and Pack always
// sends them as zero. Has and Set ignore indexes outside the bit count.
//
// Threads: none of its own; the owner (the swarm or one connection) guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace updater {

// Bit counts above this are not packed: their byte count would not fit.
inline constexpr int32_t kMaxPackedBits = 2147483640;

class PieceBitfield {
public:
    PieceBitfield() = default;
    PieceBitfield(const PieceBitfield&) = delete;
    PieceBitfield& operator=(const PieceBitfield&) = delete;

    // |bitCount| bits, none set; frees the bitmap.
    void Reset(int32_t bitCount);
    bool Has(int32_t index) const;
    // True when the bit was clear and is now set.
    bool Set(int32_t index);
    // Writes ByteCount() bytes and returns that length; 0 (nothing written)
    // for no bits or more than kMaxPackedBits.
    int32_t Pack(uint8_t* buffer) const;
    // Takes ByteCount(bitCount) bytes as the bitmap, spare bits cleared.
    void Load(int32_t bitCount, const uint8_t* bytes);
    // True when this has a bit that |other| lacks. Both have the same count.
    bool HasPieceMissingIn(const PieceBitfield& other) const;

    int32_t BitCount() const { return bitCount_; }
    int32_t SetCount() const { return setCount_; }
    bool IsEmpty() const { return setCount_ == 0; }
    bool IsFull() const { return bitCount_ > 0 && setCount_ >= bitCount_; }
    // True while a bitmap is held (some but not all bits set).
    bool HoldsBitmap() const { return bitmap_ != nullptr; }
    int32_t ByteCount() const { return ByteCount(bitCount_); }
    static int32_t ByteCount(int32_t bitCount) {
        return bitCount > 0 ? static_cast<int32_t>((static_cast<int64_t>(bitCount) + 7) / 8) : 0;
    }
    // True when |bytes| (ByteCount(bitCount) of them) has a bit set after the
    // last piece: such a bitfield is malformed on the wire.
    static bool HasSpareBitsSet(int32_t bitCount, const uint8_t* bytes);

private:
    int32_t bitCount_ = 0;
    int32_t setCount_ = 0;
    std::unique_ptr<uint8_t[]> bitmap_;
};

}  // namespace updater
