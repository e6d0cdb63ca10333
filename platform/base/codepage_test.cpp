#include "platform/base/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Codepage, RoundTripsChineseText) {
    // The literal is stored in CP936 by the compiler.
    const std::string cp936 = "宋体abc";
    ASSERT_EQ(cp936.size(), 7u);
    const std::string utf8 = Cp936ToUtf8(cp936);
    EXPECT_EQ(utf8, std::string(u8"宋体abc", u8"宋体abc" + 9));
    EXPECT_EQ(Utf8ToCp936(utf8), cp936);
    EXPECT_EQ(Cp936ToUtf32(cp936), std::u32string(U"宋体abc"));
}

TEST(Codepage, BadBytesAreReplacedNotDropped) {
    EXPECT_EQ(Cp936ToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Cp936ToUtf8("a\xB0"), "a\xEF\xBF\xBD");  // cut-off double-byte character
    EXPECT_EQ(Utf8ToCp936("x\xF0\x9F\x98\x80y"), "x?y");  // no CP936 form
    EXPECT_EQ(Utf8ToCp936("x\xC3"), "x?");
}

}  // namespace
}  // namespace platform
