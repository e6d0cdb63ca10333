#include "client/core/line_number.h"

#include <gtest/gtest.h>

namespace {

TEST(LineAtoi, ReadsLikeAtoiAndHoldsAtTheRange) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {"  -17x", -17},
        {"+8", 8},
        {"\t\n 5", 5},
        {"01", 1},
        {"- 1", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
        {"12|34", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(LineAtoi(std::string_view(c.text)), c.value) << c.text;
    EXPECT_EQ(FieldInt("Play|1|77", 2, "|"), 77);
    EXPECT_EQ(FieldInt("Play|1", 5, "|"), 0);
}

TEST(SaturatingSums, HoldAtTheRange) {
    EXPECT_EQ(SaturatingAdd(INT_MAX, 1), INT_MAX);
    EXPECT_EQ(SaturatingAdd(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(SaturatingAdd(-5, 3), -2);
    EXPECT_EQ(SaturatingSub(INT_MIN, 1), INT_MIN);
    EXPECT_EQ(SaturatingSub(0, INT_MIN), INT_MAX);
    EXPECT_EQ(SaturatingSub(10, 3), 7);
}

}  // namespace
