/*
 * Answers from the set count before touching the bitmap: with no bits or all bits set the pointer
 * is null, so reads of it come after those two cases are ruled out. Set allocates it on the first
 * bit and frees it on the last, while Load goes straight from wire bytes to the right state. Spare
 * bits stay zero in a held bitmap, so whole bytes and words can be counted and compared unmasked.
 */
#include "updater/engine/swarm/piece_bitfield.h"

#include <bit>
#include <cstring>

namespace updater {
namespace {

// The bits of the last byte that stand for pieces.
uint8_t LastByteMask(int32_t bitCount) {
    // For 10 bits rest is 2, 0xFF00 >> 2 is 0x3FC0 and the cast keeps 0xC0. A rest of 0 needs its
    // own case, as the shift would leave 0x00.
    int rest = bitCount % 8;
    return rest == 0 ? 0xFF : static_cast<uint8_t>(0xFF00 >> rest);
}

uint64_t LoadWord(const uint8_t* p) {
    // memcpy allows any alignment. Byte order does not matter, since words are only counted or
    // tested for nonzero.
    uint64_t w;
    std::memcpy(&w, p, sizeof(w));
    return w;
}

}  // namespace

void PieceBitfield::Reset(int32_t bitCount) {
    bitmap_.reset();
    bitCount_ = bitCount > 0 ? bitCount : 0;
    setCount_ = 0;
}

bool PieceBitfield::Has(int32_t index) const {
    // As unsigned, a negative index becomes huge, so one comparison rejects both ends.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(bitCount_) || setCount_ == 0) return false;
    if (setCount_ >= bitCount_) return true;
    return (bitmap_[static_cast<size_t>(index) / 8] & (0x80 >> (index % 8))) != 0;
}

bool PieceBitfield::Set(int32_t index) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(bitCount_) || IsFull() || Has(index))
        return false;
    if (!bitmap_) {
        size_t bytes = static_cast<size_t>(ByteCount());
        bitmap_.reset(new uint8_t[bytes]);
        std::memset(bitmap_.get(), 0, bytes);
    }
    bitmap_[static_cast<size_t>(index) / 8] |= static_cast<uint8_t>(0x80 >> (index % 8));
    // With a single bit, the bitmap is allocated and freed within the same call.
    if (++setCount_ == bitCount_) bitmap_.reset();
    return true;
}

int32_t PieceBitfield::Pack(uint8_t* buffer) const {
    if (bitCount_ <= 0 || bitCount_ > kMaxPackedBits) return 0;
    int32_t bytes = ByteCount();
    if (setCount_ == 0) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
    } else if (IsFull()) {
        std::memset(buffer, 0xFF, static_cast<size_t>(bytes));
        buffer[bytes - 1] = LastByteMask(bitCount_);
    } else {
        std::memcpy(buffer, bitmap_.get(), static_cast<size_t>(bytes));
    }
    return bytes;
}

bool PieceBitfield::HasSpareBitsSet(int32_t bitCount, const uint8_t* bytes) {
    if (bitCount <= 0) return false;
    return (bytes[ByteCount(bitCount) - 1] & static_cast<uint8_t>(~LastByteMask(bitCount))) != 0;
}

void PieceBitfield::Load(int32_t bitCount, const uint8_t* bytes) {
    Reset(bitCount);
    if (bitCount_ == 0) return;
    size_t n = static_cast<size_t>(ByteCount());
    bitmap_.reset(new uint8_t[n]);
    std::memcpy(bitmap_.get(), bytes, n);
    // Must come before counting: 0xFF 0x3F for 10 bits becomes 0xFF 0x00 and counts 8, not 14.
    bitmap_[n - 1] &= LastByteMask(bitCount_);
    int64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) count += std::popcount(LoadWord(bitmap_.get() + i));
    for (; i < n; ++i) count += std::popcount(static_cast<unsigned>(bitmap_[i]));
    setCount_ = static_cast<int32_t>(count);
    if (setCount_ == 0 || setCount_ == bitCount_) bitmap_.reset();
}

bool PieceBitfield::HasPieceMissingIn(const PieceBitfield& other) const {
    if (setCount_ == 0) return false;
    if (other.IsFull()) return false;
    // This side has a bit and the other lacks one, so if either is at its extreme the answer is
    // yes.
    if (IsFull() || other.setCount_ == 0) return true;
    // Both hold bitmaps; spare bits are zero in both.
    size_t n = static_cast<size_t>(ByteCount() < other.ByteCount() ? ByteCount() : other.ByteCount());
    const uint8_t* a = bitmap_.get();
    const uint8_t* b = other.bitmap_.get();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (LoadWord(a + i) & ~LoadWord(b + i)) return true;
    }
    for (; i < n; ++i) {
        if (a[i] & ~b[i]) return true;
    }
    return false;
}

}  // namespace updater
