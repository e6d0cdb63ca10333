/*
 * Checks the URL coding functions against literal texts and against each other. Decoding goes
 * through a helper that hands UrlDecode a writable copy, the encoders are judged by the bytes left
 * in a ByteBuffer, and a round trip over the byte values 1 to 255 closes the set.
 */
#include "updater/engine/runtime/url_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

// The result is built from the returned length, not up to the first NUL, so "%00b" keeps both of
// its bytes.
std::string Decode(std::string text, int* count = nullptr) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    int n = UrlDecode(buf.data(), count);
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf.data(), static_cast<size_t>(n));
}

TEST(UrlDecode, Cases) {
    struct {
        const char* in;
        std::string out;
        int count;
    } cases[] = {
        {"a%41+b%4", std::string("aA b"), 2},  // the cut escape is dropped
        {"%zz", std::string("\xFF"), 1},
        {"%z1", std::string("\xF1"), 1},
        {"%1z", std::string("\xFF"), 1},
        {"%", std::string(""), 0},
        {"x%", std::string("x"), 0},
        {"%2f%2F", std::string("//"), 2},
        {"%00b", std::string("\0b", 2), 1},
        {"plain", std::string("plain"), 0},
        {"", std::string(""), 0},
    };
    for (auto& c : cases) {
        // No decode yields -1, so a count that was never written fails the comparison.
        int count = -1;
        EXPECT_EQ(Decode(c.in, &count), c.out) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
    EXPECT_EQ(UrlDecode(nullptr), 0);
}

TEST(SplitQuery, ItemsNamesAndValues) {
    // Six items, of which "=2" has no name and is dropped, leaving five.
    char text[] = "a=1&=2&b&c=x%3Dy+z&d%20e=&f=%";
    NameValueList list;
    SplitQuery(list, text);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_STREQ(list[0].name, "a");
    EXPECT_STREQ(list[0].value, "1");
    EXPECT_EQ(list[0].extra, 1);
    EXPECT_STREQ(list[1].name, "b");
    EXPECT_STREQ(list[1].value, "");
    EXPECT_EQ(list[1].extra, 0);
    EXPECT_STREQ(list.Find("c"), "x=y z");
    // "x%3Dy+z" has 7 characters and decodes to the 5 of "x=y z".
    EXPECT_EQ(list[2].extra, 5);
    EXPECT_STREQ(list.Find("d e"), "");
    // The value is a cut escape and becomes empty, but the item stays because its name is not.
    EXPECT_STREQ(list.Find("f"), "");

    char empty[] = "";
    NameValueList none;
    SplitQuery(none, empty);
    EXPECT_EQ(none.Count(), 0);
}

TEST(UrlEncode, BytesAndTexts) {
    char enc[4];
    EXPECT_EQ(PercentEncodeByte('a', enc), 1);
    EXPECT_STREQ(enc, "a");
    for (int b = 0; b < 256; ++b) {
        bool escaped =
            b <= 0x20 || b >= 0x7F || std::string("#%&+/=?").find(static_cast<char>(b)) != std::string::npos;
        EXPECT_EQ(PercentEncodeByte(static_cast<uint8_t>(b), enc), escaped ? 3 : 1) << b;
    }
    EXPECT_EQ(PercentEncodeByte(0xAB, enc), 3);
    EXPECT_STREQ(enc, "%AB") << "upper-case digits";

    ByteBuffer b;
    // 1 + 3 + 1 + 3 + 1 bytes, as the blank and the slash take three each.
    EXPECT_EQ(UrlEncode(b, "a b/c", false), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Begin()), b.Size()), "a%20b%2Fc");
    b.Rewind();
    UrlEncode(b, "a b/c", true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Begin()), b.Size()), "a%20b/c");
    // The buffer still holds the text before, so 0 shows that appended bytes are counted, not the
    // buffer's size.
    EXPECT_EQ(UrlEncode(b, nullptr, true), 0u);
    b.Rewind();
    const uint8_t hash[] = {0x00, 0x12, 'A', 0xFF};
    EXPECT_EQ(UrlEncodeBytes(b, hash, sizeof hash), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Begin()), b.Size()), "%00%12A%FF");

    // Encoding then decoding gives the bytes back.
    b.Rewind();
    std::string all;
    // Starts at 1 because UrlEncode stops at a NUL.
    for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
    UrlEncode(b, all.c_str(), false);
    EXPECT_EQ(Decode(std::string(reinterpret_cast<char*>(b.Begin()), b.Size())), all);
}

}  // namespace
}  // namespace updater
