/*
 * Folds a text into 32 bits, two bytes at a time: "abc" gives 0x6261 ^ (0x0063 << 1) = 0x62A7.
 */
#include "updater/service/hash_name.h"

namespace updater {

uint32_t HashName(const char* text) {
    if (!text) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t hash = 0;
    for (uint32_t i = 0; p[2 * i] != 0; ++i) {
        const uint32_t pair = p[2 * i] | static_cast<uint32_t>(p[2 * i + 1]) << 8;
        hash ^= pair << (i & 15);
        // Without this stop the next pair would be read from beyond the terminator.
        if (p[2 * i + 1] == 0) break;
    }
    return hash;
}

}  // namespace updater
