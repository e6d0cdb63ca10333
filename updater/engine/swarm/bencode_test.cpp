/*
 * Checks the bencode scanner with short literal inputs, from the length of single elements to path
 * lookups, integer ranges, the list walk and the info hash. Tables of cases carry a name or the
 * digits themselves, which a failed check prints. Many inputs are malformed or hold the wanted key
 * in the wrong place, since refusing those matters as much as reading good ones.
 */
#include "updater/engine/swarm/bencode.h"

#include <gtest/gtest.h>

#include <string>

namespace updater {
namespace {

// Passes the exact size of the text, so the scanner has to stop by its length and not by the NUL
// that std::string keeps behind it.
int Kind(const std::string& s, size_t* length = nullptr) {
    size_t n = 0;
    int k = ElementLength(s.data(), s.size(), &n);
    if (length) *length = n;
    return k;
}

struct ElementCase {
    const char* name;
    std::string text;
    int kind;
    // The whole element without any bytes that follow it, and 0 for malformed text.
    size_t length;
};

TEST(Bencode, ElementsAreMeasuredByTheNarrowSyntax) {
    const std::string digits64(64, '7');
    // The depth limit counts lists and dictionaries together: in the last case 63 lists and one
    // dictionary make 64 levels, and 63 + 8 + 63 bytes make 134.
    const ElementCase cases[] = {
        {"integer", "i42e", kBencodeInteger, 4},
        {"leading zeros", "i0003e", kBencodeInteger, 6},
        {"no digits", "ie", kBencodeInteger, 2},
        {"minus sign", "i-3e", kBencodeMalformed, 0},
        {"64 digits", "i" + digits64 + "e", kBencodeInteger, 66},
        {"65 digits", "i" + digits64 + "7e", kBencodeMalformed, 0},
        {"unterminated integer", "i12", kBencodeMalformed, 0},
        {"string", "3:abcXYZ", kBencodeString, 5},
        {"empty string", "0:", kBencodeString, 2},
        {"string past the end", "5:abc", kBencodeMalformed, 0},
        {"length of 65 digits", "0" + digits64 + ":", kBencodeMalformed, 0},
        {"huge length", "99999999999999999999999:x", kBencodeMalformed, 0},
        {"other first byte", "x", kBencodeMalformed, 0},
        {"empty input", "", kBencodeMalformed, 0},
        {"list", "li1e2:abe", kBencodeList, 9},
        {"dictionary", "d1:ai1e1:bli2eee", kBencodeDictionary, 16},
        {"integer key", "di1ei2ee", kBencodeMalformed, 0},
        {"key without value", "d1:ae", kBencodeMalformed, 0},
        {"open list", "li1e", kBencodeMalformed, 0},
        {"64 levels", std::string(64, 'l') + std::string(64, 'e'), kBencodeList, 128},
        {"65 levels", std::string(65, 'l') + std::string(65, 'e'), kBencodeMalformed, 0},
        {"64 levels of dictionaries", std::string(63, 'l') + "d1:ai1ee" + std::string(63, 'e'), kBencodeList,
         134},
    };
    for (const ElementCase& c : cases) {
        // Starts at a value no case expects, so a malformed element must really set the length to
        // 0.
        size_t n = 99;
        EXPECT_EQ(Kind(c.text, &n), c.kind) << c.name;
        EXPECT_EQ(n, c.length) << c.name;
    }
}

TEST(Bencode, ADepthBombIsRefusedWithoutRecursion) {
    // Four million open lists; the scan gives up at the 65th 'l' and never sees the rest.
    const std::string bomb(4 * 1024 * 1024, 'l');
    EXPECT_EQ(Kind(bomb), kBencodeMalformed);
    // Each dictionary here is the value of the key before it, so the nesting grows through values
    // instead of list items.
    const std::string dicts = [] {
        std::string s;
        for (int i = 0; i < 200000; ++i) s += "d1:a";
        return s;
    }();
    EXPECT_EQ(Kind(dicts), kBencodeMalformed);
    const uint8_t* v = nullptr;
    size_t n = 0;
    // A lookup measures the top-level element before it compares keys, so it meets the same limit.
    EXPECT_EQ(BencodeFind(bomb.data(), bomb.size(), "info", &v, &n), kBencodeMalformed);
}

TEST(Bencode, PathsFindNestedValuesByExactKeys) {
    const std::string s = "d8:announce3:url4:infod6:lengthi0003e12:piece lengthi16384eee";
    const char* text = nullptr;
    size_t textLength = 0;
    ASSERT_TRUE(BencodeGetString(s.data(), s.size(), "announce", &text, &textLength));
    EXPECT_EQ(std::string(text, textLength), "url");
    int64_t v = 0;
    ASSERT_TRUE(BencodeGetInt64(s.data(), s.size(), "info/length", &v));
    // The value is stored as "i0003e", and leading zeros do not change it.
    EXPECT_EQ(v, 3);
    int32_t pl = 0;
    ASSERT_TRUE(BencodeGetInt(s.data(), s.size(), "info/piece length", &pl));
    EXPECT_EQ(pl, 16384);
    // Prefixes, case and wrong kinds do not match.
    EXPECT_FALSE(BencodeGetInt64(s.data(), s.size(), "info/len", &v));
    EXPECT_FALSE(BencodeGetInt64(s.data(), s.size(), "Info/length", &v));
    EXPECT_FALSE(BencodeGetString(s.data(), s.size(), "info/length", &text, &textLength));
    EXPECT_FALSE(BencodeGetInt64(s.data(), s.size(), "announce/x", &v));
    const uint8_t* raw = nullptr;
    size_t rawLength = 0;
    EXPECT_EQ(BencodeFind(s.data(), s.size(), "info", &raw, &rawLength), kBencodeDictionary);
    // The raw value keeps its own 'd' and 'e', whereas BencodeGetString leaves out the length and
    // the colon.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), rawLength),
              "d6:lengthi0003e12:piece lengthi16384ee");
}

TEST(Bencode, AnIntegerKeyMakesALookupFail) {
    // The pair "a" is sound and comes first, but the integer key after it makes the whole
    // dictionary malformed, so not even "a" is found.
    const std::string s = "d1:ai1ei2e1:be";
    int64_t v = 0;
    EXPECT_FALSE(BencodeGetInt64(s.data(), s.size(), "a", &v));
    EXPECT_EQ(BencodeFind(s.data(), s.size(), "a", nullptr, nullptr), kBencodeMalformed);
}

TEST(Bencode, ALookupStaysInsideTheValueItsKeyMatched) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        // "pieces" after the info dictionary, in the same top-level dictionary.
        {"later pair", "d4:infod6:lengthi1ee6:pieces3:abce"},
        // ... in a later top-level dictionary.
        {"later dictionary", "d4:infod6:lengthi1eeed6:pieces3:abce"},
        // ... in a second "info" key: the first match decides.
        {"duplicate key", "d4:infod6:lengthi1ee4:infod6:pieces3:abcee"},
        // ... inside a list that follows inside "info".
        {"inside a list", "d4:infold6:pieces3:abceeee"},
    };
    // In each text "pieces" exists, but not as a key directly inside the first "info" value.
    for (const Case& c : cases) {
        const char* text = nullptr;
        size_t n = 0;
        EXPECT_FALSE(BencodeGetString(c.text.data(), c.text.size(), "info/pieces", &text, &n)) << c.name;
    }
    // The same pair in its proper place is found, so the refusals above come from where it stood
    // and not from how it was written.
    const std::string ok = "d4:infod6:pieces3:abcee";
    const char* text = nullptr;
    size_t n = 0;
    EXPECT_TRUE(BencodeGetString(ok.data(), ok.size(), "info/pieces", &text, &n));
}

TEST(Bencode, IntegersOutsideTheirTypeAreRefusedNotCut) {
    // The edges of both types and one past each. 4294983680 is 2^32 + 16384, so cutting it to 32
    // bits would give a believable 16384.
    struct Case {
        const char* digits;
        bool fits64;
        bool fits32;
    } cases[] = {
        {"0", true, true},
        {"2147483647", true, true},
        {"2147483648", true, false},
        {"4294983680", true, false},
        {"9223372036854775807", true, false},
        {"9223372036854775808", false, false},
        {"99999999999999999999", false, false},
    };
    for (const Case& c : cases) {
        const std::string s = std::string("d1:vi") + c.digits + "ee";
        int64_t v64 = -1;
        int32_t v32 = -1;
        EXPECT_EQ(BencodeGetInt64(s.data(), s.size(), "v", &v64), c.fits64) << c.digits;
        EXPECT_EQ(BencodeGetInt(s.data(), s.size(), "v", &v32), c.fits32) << c.digits;
        if (c.fits64) {
            // Comparing as text checks every digit, up to the 19 of the largest 64-bit value.
            EXPECT_EQ(std::to_string(v64), c.digits);
        }
    }
}

TEST(Bencode, NextItemWalksAList) {
    // The cursor goes to 4, 9 and 11 over the three items, then to 12 past the closing 'e', and
    // the X stays unread.
    const std::string s = "li1e3:abcleeX";
    size_t cursor = 0;
    EXPECT_EQ(BencodeNextItem(s.data(), s.size(), &cursor), 3);
    EXPECT_EQ(s.substr(cursor - 3, 3), "i1e");
    EXPECT_EQ(BencodeNextItem(s.data(), s.size(), &cursor), 5);
    EXPECT_EQ(BencodeNextItem(s.data(), s.size(), &cursor), 2);
    EXPECT_EQ(BencodeNextItem(s.data(), s.size(), &cursor), 0);
    EXPECT_EQ(cursor, 12u);

    const std::string notList = "i1e";
    cursor = 0;
    EXPECT_EQ(BencodeNextItem(notList.data(), notList.size(), &cursor), -1);
    // Items in front of the cut are still handed out, so a caller learns only at the end that the
    // list was incomplete.
    const std::string truncated = "li1e";
    cursor = 0;
    EXPECT_EQ(BencodeNextItem(truncated.data(), truncated.size(), &cursor), 3);
    EXPECT_EQ(BencodeNextItem(truncated.data(), truncated.size(), &cursor), -1);
    // The minus sign makes the first item malformed although the list itself opens correctly.
    const std::string badItem = "li-1ee";
    cursor = 0;
    EXPECT_EQ(BencodeNextItem(badItem.data(), badItem.size(), &cursor), -1);
}

TEST(Bencode, TheInfoHashCoversTheRawInfoBytesAsTheyStand) {
    const std::string info = "d1:zi1e1:ai2ee";  // unsorted keys stay as they are
    // The expected digest is taken over info alone, so neither the key in front nor the outer 'e'
    // may enter the hash. Sorting the keys would put "a" before "z" and change it.
    const std::string s = "d4:info" + info + "e";
    uint8_t digest[kSha1Size];
    uint8_t expected[kSha1Size];
    ASSERT_TRUE(BencodeInfoHash(s.data(), s.size(), digest));
    Sha1Digest(info.data(), info.size(), expected);
    EXPECT_EQ(Sha1Compare(digest, expected), 0);
    // This key has the length of "info" and differs in its last letter only, so the bytes have to
    // be compared as well.
    const std::string none = "d4:infx1:ae";
    EXPECT_FALSE(BencodeInfoHash(none.data(), none.size(), digest));
}

}  // namespace
}  // namespace updater
