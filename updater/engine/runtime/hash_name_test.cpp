#include "updater/engine/runtime/hash_name.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(HashNameTest, PairsOfBytesAreShiftedByTheirIndex) {
    struct Case {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {nullptr, 0}, {"", 0}, {"a", 0x61}, {"abc", 0x62a7}, {"abcd", 0xaaa7},
    };
    for (const Case& c : cases) EXPECT_EQ(HashName(c.text), c.hash) << (c.text ? c.text : "(null)");
    // Shifts wrap after 16 pairs: pair 16 is not shifted at all.
    char text[35] = {};
    for (int i = 0; i < 34; i += 2) text[i] = 0x01, text[i + 1] = 0x02;
    uint32_t expected = 0;
    for (uint32_t i = 0; i < 17; ++i) expected ^= 0x0201u << (i & 15);
    EXPECT_EQ(HashName(text), expected);
    // High bytes count as unsigned.
    EXPECT_EQ(HashName("\xB0\xA1"), 0xA1B0u);
}

}  // namespace
}  // namespace updater
