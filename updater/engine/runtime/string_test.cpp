/*
 * Pins down the string's growth steps, the survival of its text across reallocation, and
 * operations whose source is the string itself. Starting from an exact capacity forces a
 * reallocation at a known moment, while reserving room first forces the opposite case, where
 * reading and writing share one block.
 */
#include "updater/engine/runtime/string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace updater {
namespace {

TEST(String, EmptyAndNull) {
    String s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Raw(), nullptr);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Capacity(), 0);
    String t(static_cast<const char*>(nullptr));
    EXPECT_TRUE(t.IsEmpty());
    s = "abc";
    s.Assign("x", 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_NE(s.Raw(), nullptr) << "emptying keeps the block";
}

TEST(String, LeftAndRight) {
    String s("abc");
    EXPECT_TRUE(s.Left(-5).IsEmpty());
    EXPECT_EQ(s.Left(3), "abc");
    EXPECT_EQ(s.Left(10), "abc");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_TRUE(s.Right(-1).IsEmpty());
    EXPECT_EQ(s.Right(1), "c");
    EXPECT_EQ(s.Right(7), "abc");
}

TEST(String, GrowthRule) {
    // Row by row: 600 doubles to 1200; 2000 is past 1024 and gains 1024; 10000 exceeds 3024 and is
    // taken as asked; an empty string gets exactly 5; 1024 itself still doubles.
    struct {
        int capacity, request, expected;
    } cases[] = {{600, 1000, 1200}, {2000, 2500, 3024}, {2000, 10000, 10000}, {0, 5, 5}, {1024, 1025, 2048}};
    for (auto& c : cases) {
        String s;
        // Reserve on a new string gives exactly the asked capacity, which sets up each row.
        s.Reserve(c.capacity);
        ASSERT_EQ(s.Capacity(), c.capacity);
        s.Reserve(c.request);
        EXPECT_EQ(s.Capacity(), c.expected) << c.capacity << " -> " << c.request;
        EXPECT_EQ(s.Text()[s.Capacity()], '\0');
    }
    String s("keep");
    s.Reserve(3);
    // The first block is exactly 4, and Reserve(3) does not shrink it.
    EXPECT_EQ(s.Capacity(), 4) << "enough room changes nothing";
    s.Reserve(100);
    EXPECT_EQ(s, "keep");
}

TEST(String, AppendOfItsOwnText) {
    String s("abcdef");
    ASSERT_EQ(s.Capacity(), 6);
    s.Append(s.Raw(), s.Length());  // needs a larger block, which may move
    EXPECT_EQ(s, "abcdefabcdef");
    s.Append(s.Raw() + 3, 3);
    EXPECT_EQ(s, "abcdefabcdefdef");
    // Growing by small appends of the tail, many times, across reallocations.
    String t("xy");
    // Each round doubles the text, so 2 characters become 2 << 12 = 8192 after 12 rounds.
    for (int i = 0; i < 12; ++i) t.Append(t.Raw(), t.Length());
    EXPECT_EQ(t.Length(), 2 << 12);
    EXPECT_EQ(t.Right(4), "xyxy");
    // Assign from inside itself.
    String u("hello world");
    u.Assign(u.Raw() + 6, 5);
    EXPECT_EQ(u, "world");
}

TEST(String, FormatOfItsOwnTextWhileGrowing) {
    String s("abcdef");
    ASSERT_EQ(s.Capacity(), 6);
    s.AppendFormat("-%s-%s", s.Text(), s.Text());  // needs a larger block, which may move
    EXPECT_EQ(s, "abcdef-abcdef-abcdef");
    String big("x");
    // One x and 300 digits make 301 characters, ending in 001; appending them again gives 602 and
    // takes the heap path, since 301 does not fit 256.
    big.AppendFormat("%0*d", 300, 1);
    big.AppendFormat("%s", big.Text());  // past the small stack buffer
    EXPECT_EQ(big.Length(), 602);
    EXPECT_EQ(big.Right(3), "001");
    // No growth: formatting in place would overwrite the text it reads.
    String t;
    t.Reserve(64);
    t = "ab";
    t.AppendFormat("%s%s", t.Text(), t.Text());
    EXPECT_EQ(t, "ababab");
}

TEST(String, BufferAndLength) {
    String s;
    char* p = s.GetBuffer(10);
    std::strcpy(p, "abc");
    // strcpy does not touch the stored length, so -1 has to find the 3 characters by their NUL.
    EXPECT_EQ(s.SetLength(-1), 3);
    EXPECT_EQ(s, "abc");
    EXPECT_GE(s.Capacity(), 10);
    s.SetLength(1);
    EXPECT_EQ(s, "a");
}

TEST(String, FormatsConcatenatesCopies) {
    String s("n=");
    s.AppendFormat("%d/%s", 42, "x");
    EXPECT_EQ(s, "n=42/x");
    // An empty result appends nothing, and the length stays 6.
    s.AppendFormat("%s", "");
    EXPECT_EQ(s.Length(), 6);
    String big;
    big.AppendFormat("%0*d", 5000, 7);
    EXPECT_EQ(big.Length(), 5000);
    EXPECT_EQ(big.Right(2), "07");

    String c;
    c.Concat("ab", 2, "cde", 3);
    EXPECT_EQ(c, "abcde");
    EXPECT_EQ(c + "/f", "abcde/f");
    String copy(c);
    EXPECT_NE(copy.Raw(), c.Raw()) << "copies never share";
    copy += "!";
    EXPECT_EQ(c, "abcde");
    copy = copy;  // self-assignment keeps the text
    EXPECT_EQ(copy, "abcde!");
    String chars;
    for (char ch : {'a', 'b', 'c'}) chars.AppendChar(ch);
    EXPECT_EQ(chars, "abc");
}

}  // namespace
}  // namespace updater
