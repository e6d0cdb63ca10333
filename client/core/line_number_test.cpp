#include "client/core/line_number.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/profile.h"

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

// The readers of numbers from server fields side by side: the line reader
// (handlers, online counts), its wide reading (the relay compares the user id
// field with it, so a value past the int range is nobody's id; ports), and
// the readers these took over from: the ini reader (online counts) and plain
// atoi (ports). They agree but where marked.
TEST(ServerNumbers, TheReadersAgreeButWhereMarked) {
    struct Case {
        const char* text;
        int value;
        long long wide;
        bool atoiAgrees;  // false: atoi wraps what is past the int range
        bool iniAgrees;   // false: the ini reader stops at a line feed
    } cases[] = {
        {"", 0, 0, true, true},
        {"x7", 0, 0, true, true},
        {"15168", 15168, 15168, true, true},
        {" \t\v\f\r+42|9", 42, 42, true, true},
        {"-17x", -17, -17, true, true},
        {"--1", 0, 0, true, true},
        {"\n5", 5, 5, true, false},
        {" \n 5", 5, 5, true, false},
        {"2147483647", INT_MAX, INT_MAX, true, true},
        {"-2147483648", INT_MIN, INT_MIN, true, true},
        {"2147483648", INT_MAX, 2147483648LL, false, true},
        {"4294967297", INT_MAX, 4294967297LL, false, true},
        {"-4294967297", INT_MIN, -4294967297LL, false, true},
        {"99999999999", INT_MAX, 99999999999LL, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineAtoi(std::string_view(c.text)), c.value) << c.text;
        EXPECT_EQ(LineAtoll(c.text), c.wide) << c.text;
        EXPECT_EQ(std::strtoll(c.text, nullptr, 10), c.wide) << c.text;
        EXPECT_EQ(platform::ParseIniInt(c.text) == c.value, c.iniAgrees) << c.text;
        EXPECT_EQ(std::atoi(c.text) == c.value, c.atoiAgrees) << c.text;
    }
}

TEST(LineAtoll, HoldsAtItsRange) {
    EXPECT_EQ(LineAtoll("9223372036854775807"), LLONG_MAX);
    EXPECT_EQ(LineAtoll("9223372036854775808"), LLONG_MAX);
    EXPECT_EQ(LineAtoll("-9223372036854775808"), LLONG_MIN);
    EXPECT_EQ(LineAtoll("-9223372036854775809"), LLONG_MIN);
    EXPECT_EQ(LineAtoll("99999999999999999999999"), LLONG_MAX);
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
