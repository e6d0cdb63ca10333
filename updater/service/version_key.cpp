/*
 * Converts between packed version keys and their eight-digit text, and compares strings byte by
 * byte.
 */
#include "updater/service/version_key.h"

namespace updater {

String FormatVersionKey(uint32_t key) {
    String s;
    // Key 0x0C031201 holds 12, 3, 18 and 1 and gives "12031801".
    s.AppendFormat("%02u%02u%02u%02u", key >> 24, (key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
    return s;
}

uint32_t ParseVersionKey(const char* text) {
    if (!text) return 0;
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i) {
        const char hi = text[2 * i];
        // A NUL fails the digit test too, so a short text returns here before anything past its
        // end is read.
        if (hi < '0' || hi > '9') return 0;
        const char lo = text[2 * i + 1];
        if (lo < '0' || lo > '9') return 0;
        key = key << 8 | static_cast<uint32_t>((hi - '0') * 10 + (lo - '0'));
    }
    const char after = text[8];
    if (after != 0 && after != ' ' && after != '-' && after != '.' && after != '_') return 0;
    return key;
}

int CompareText(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    // A prefix sorts before the longer text, since its NUL is the smaller byte.
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

}  // namespace updater
