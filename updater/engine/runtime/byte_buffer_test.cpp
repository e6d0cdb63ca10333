/*
 * Checks the byte buffer's growth steps, its text and format appends, and its behaviour on a
 * caller's fixed block. The tests look at capacity and content together, because a wrong growth
 * step would otherwise go unnoticed. Two cases need special setups: formatting from the buffer's
 * own bytes while it must grow, and guard bytes behind an external block.
 */
#include "updater/engine/runtime/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace updater {
namespace {

// Built from pointer and size, so NUL bytes inside the content are compared too.
std::string Content(const ByteBuffer& b) {
    return std::string(reinterpret_cast<char*>(b.Begin()), b.Size());
}

TEST(ByteBuffer, GrowthRule) {
    // In order: the minimum step of 4, an eighth of 40, the maximum step of 1024, a request larger
    // than the step (8 + 100), and one that just fits (10 + 30) and so changes nothing.
    struct {
        uint32_t capacity, used, request, expected;
    } cases[] = {{0, 0, 1, 4}, {40, 40, 1, 45}, {16000, 16000, 1, 17024}, {8, 8, 100, 108}, {40, 10, 30, 40}};
    for (auto& c : cases) {
        ByteBuffer b;
        if (c.capacity) b.Reserve(c.capacity);  // from empty this gives exactly the capacity
        ASSERT_EQ(b.Capacity(), c.capacity);
        b.Extend(c.used);
        b.Reserve(c.request);
        EXPECT_EQ(b.Capacity(), c.expected) << c.capacity << "/" << c.used << " + " << c.request;
        EXPECT_EQ(b.Size(), c.used);
    }
}

TEST(ByteBuffer, AppendsTextsAndFormats) {
    ByteBuffer b;
    b.AppendString("GET ");
    b.AppendString(nullptr);
    b.AppendFormat("/%s?%d", "a", 12);
    EXPECT_EQ(Content(b), "GET /a?12");
    uint8_t* end = b.AppendText("x");
    EXPECT_EQ(end, b.End());
    b.AppendText(nullptr);
    // Nine characters of request text, then "x" with its NUL, then the lone NUL for the null text:
    // 12 bytes.
    EXPECT_EQ(b.Size(), 9u + 2 + 1);
    EXPECT_EQ(std::memcmp(b.Begin() + 9, "x\0\0", 3), 0);
    uint8_t* at = b.Append("yz", 2);
    EXPECT_EQ(at, b.End() - 2);
    uint32_t cap = b.Capacity();
    b.Rewind();
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Capacity(), cap) << "rewinding keeps the block";
    // Pads the number to 3000 digits, far beyond the 256 bytes that are formatted on the stack.
    b.AppendFormat("%0*d", 3000, 1);
    EXPECT_EQ(b.Size(), 3000u);
}

TEST(ByteBuffer, FormatOfItsOwnBytesWhileGrowing) {
    // The results are 13 and 1201 characters long, one for the stack path and one for the heap
    // path.
    for (int length : {6, 600}) {
        SCOPED_TRACE(length);
        ByteBuffer b;
        b.Append(std::string(static_cast<size_t>(length), 'a').c_str(), static_cast<uint32_t>(length) + 1);
        // The buffer must be full here, or the format call would not have to grow it.
        ASSERT_EQ(b.Capacity(), b.Size());
        const char* own = reinterpret_cast<const char*>(b.Begin());
        ASSERT_TRUE(b.AppendFormat("%s|%s", own, own));  // grows, and the block may move
        std::string text(static_cast<size_t>(length), 'a');
        EXPECT_EQ(Content(b), text + std::string(1, '\0') + text + "|" + text);
    }
}

TEST(ByteBuffer, ExternalBlockIsNeverOverrun) {
    // Eight usable bytes and four guard bytes, which would show a write past the end.
    uint8_t block[8 + 4];
    std::memset(block, 0xEE, sizeof block);
    ByteBuffer b;
    // Gives the buffer a block of its own first, so that Attach has one to release.
    b.Append("own", 3);
    b.Attach(block, 8, 2);
    EXPECT_TRUE(b.IsExternal());
    EXPECT_EQ(b.Size(), 2u);
    EXPECT_NE(b.Append("abcdef", 6), nullptr) << "exactly fills the block";
    EXPECT_EQ(b.Append("z", 1), nullptr);
    EXPECT_EQ(b.Extend(1), nullptr);
    EXPECT_FALSE(b.AppendFormat("%d", 5));
    EXPECT_EQ(b.Size(), 8u);
    EXPECT_EQ(block[8], 0xEE) << "nothing written past the caller's block";
    b.Rewind();
    EXPECT_TRUE(b.AppendFormat("%s", "12345678")) << "an exact fit needs no room for a NUL";
    EXPECT_EQ(std::memcmp(block, "12345678", 8), 0);
    EXPECT_EQ(block[8], 0xEE);
    // Detaching an external block clears everything and frees nothing.
    b.Attach(nullptr, 0, 0);
    EXPECT_FALSE(b.IsExternal());
    EXPECT_EQ(b.Begin(), nullptr);
    EXPECT_EQ(b.Capacity(), 0u);
    // With an own block, Attach(null) rewinds and keeps it.
    b.Append("abc", 3);
    // The block's address is kept to show that the second detach reuses it instead of allocating
    // again.
    uint8_t* own = b.Begin();
    b.Attach(nullptr, 0, 0);
    EXPECT_EQ(b.Begin(), own);
    EXPECT_EQ(b.Size(), 0u);
}

}  // namespace
}  // namespace updater
