/*
 * Computes a name's hash in a single pass.
 */
#include "updater/engine/runtime/hash_name.h"

namespace updater {

uint32_t HashName(const char* text) {
    if (!text) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t hash = 0;
    for (uint32_t i = 0; p[0] != 0; ++i, p += 2) {
        uint32_t pair = uint32_t{p[0]} | uint32_t{p[1]} << 8;
        hash ^= pair << (i & 15);
        // Another step would pass the NUL: "abc" ends with the pair 0x0063.
        if (p[1] == 0) break;
    }
    return hash;
}

}  // namespace updater
