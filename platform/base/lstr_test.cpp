#include "platform/base/lstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(LstrcmpTest, OrdersLettersWithoutCaseLowerFirstAndDoubleBytesByCode) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", 0}, {"abc", "ABD", -1}, {"Abc", "abc", 1}, {"abc", "Abc", -1},
        {"ab", "abc", -1}, {"", "a", -1},      {"z", "张三", -1},  // single bytes before double bytes
        {"啊", "张", -1},                                          // CP936 order: B0A1 before D5C5
        {"a1", "a10", -1}, {"b", "aZ", 1},     {nullptr, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(lstrcmpA(c.a, c.b)), c.sign) << (c.a ? c.a : "") << " / " << c.b;
        EXPECT_EQ(Sign(lstrcmpA(c.b, c.a)), -c.sign) << "antisymmetric";
    }
    EXPECT_EQ(lstrcmpiA("ABC", "abc"), 0);
}

TEST(LstrcmpTest, SortsTheSameWhateverTheInputOrder) {
    std::vector<std::string> words{"Bob", "bob", "alice", "张三", "李四", "Alice", "123", "_x", "BOB"};
    std::vector<std::string> a = words, b(words.rbegin(), words.rend());
    auto less = [](const std::string& x, const std::string& y) { return lstrcmpA(x.c_str(), y.c_str()) < 0; };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.front(), "123");
}

}  // namespace
