// Loading a peer's bitfield from arbitrary bytes: only real pieces count, the
// packed form is the input with its spare bits cleared, and the comparison
// agrees with a bit-by-bit one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "updater/engine/swarm/piece_bitfield.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks how many bits of the rest are pieces.
    size_t bytes = (size - 1) / 2;
    if (bytes == 0) return 0;
    int32_t bits = static_cast<int32_t>(bytes * 8 - data[0] % 8);
    const uint8_t* mine = data + 1;
    const uint8_t* theirs = data + 1 + bytes;
    updater::PieceBitfield a, b;
    a.Load(bits, mine);
    b.Load(bits, theirs);
    Check(a.BitCount() == bits && a.SetCount() >= 0 && a.SetCount() <= bits);
    Check(a.HoldsBitmap() == (!a.IsEmpty() && !a.IsFull()));
    std::vector<uint8_t> packed(bytes);
    Check(a.Pack(packed.data()) == static_cast<int32_t>(bytes));
    int32_t counted = 0;
    bool missing = false;
    for (int32_t i = 0; i < bits; ++i) {
        bool has = (mine[i / 8] & (0x80 >> (i % 8))) != 0;
        Check(a.Has(i) == has);
        Check(((packed[static_cast<size_t>(i / 8)] & (0x80 >> (i % 8))) != 0) == has);
        counted += has ? 1 : 0;
        if (has && !b.Has(i)) missing = true;
    }
    Check(counted == a.SetCount());
    Check(!updater::PieceBitfield::HasSpareBitsSet(bits, packed.data()));
    Check(a.HasPieceMissingIn(b) == missing);
    return 0;
}
