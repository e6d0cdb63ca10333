#include "shared/protocol/field_splitter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A two-byte character whose trail byte is '|'.
const std::string kPipeTrail = "\x95\x7C";

struct FieldCase {
    std::string source;
    int index;
    const char* separator;
    std::string want;
};

TEST(GetFieldTest, Table) {
    const std::string name = "Ab" + kPipeTrail + "cd";
    const FieldCase cases[] = {
        {"Login|1|23", 0, "|", "Login"},
        {"Login|1|23", 1, "|", "1"},
        {"Login|1|23", 2, "|", "23"},
        {"Login|1|23", 3, "|", ""},
        {"Login|1|23", -1, "|", ""},
        {"|x", 0, "|", "x"},
        {"x|", 1, "|", ""},
        {"x|", 0, "|", "x"},
        {"a||b", 1, "|", ""},
        {"a||b", 2, "|", "b"},
        {"a|b|", 2, "|", ""},
        {"a|b|", 3, "|", ""},
        {"||a", 0, "|", ""},
        {"||a", 1, "|", "a"},
        {"", 0, "|", ""},
        {"", 1, "|", ""},
        {"|", 0, "|", ""},
        {"abc", 0, "|", "abc"},
        {"abc", 1, "|", ""},
        {"a/b*c", 1, "/", "b*c"},
        {"a*b*c", 2, "*", "c"},
        // A longer separator: the search steps one byte past each match.
        {"a##b", 0, "##", "a"},
        {"a##b", 1, "##", "#b"},
        {"##a", 0, "##", "##a"},
        {"##a", 1, "##", ""},
        // An empty separator gives the whole text as field 0.
        {"abc", 0, "", "abc"},
        {"abc", 1, "", ""},
        // A name whose second byte is '|' stays whole.
        {"RoomChat|1|" + name + "|hi", 2, "|", name},
        {"RoomChat|1|" + name + "|hi", 3, "|", "hi"},
        {"RoomChat|1|" + name, 2, "|", name},
        {kPipeTrail + "|x", 0, "|", kPipeTrail},
        {kPipeTrail + "|x", 1, "|", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.want, GetField(CString(c.source), c.index, c.separator).str())
            << "'" << c.source << "' index " << c.index << " at '" << c.separator << "'";
    }
}

TEST(GetFieldTest, LeavesTheSourceAlone) {
    CString line("Move|0|1|2");
    CString copy(line);
    GetField(line, 2, "|");
    GetFieldRange(line, 1, 2, "|");
    CString out[kSplitStringSlots];
    SplitString(line, '|', out);
    EXPECT_EQ(copy, line);
}

struct RangeCase {
    std::string source;
    int first;
    int last;
    const char* separator;
    std::string want;
};

TEST(GetFieldRangeTest, Table) {
    const std::string name = "Ab" + kPipeTrail;
    const RangeCase cases[] = {
        {"a|b|c", 1, -1, "|", "b|c"},
        {"a|b|c", 0, 1, "|", "a|b"},
        {"a|b|c|", 1, 5, "|", "b|c"},
        {"a|b|c", 3, -1, "|", ""},
        {"a|b", 2, 1, "|", ""},
        {"UpdateGame|1|0|a*b*c", 3, -1, "|", "a*b*c"},
        {"A|B", 0, -1, "|", "A|B"},
        {"a|b|c", 1, 1, "|", "b"},
        {"a|b|c", 2, 2, "|", "c"},
        {"a|b|c", -1, 2, "|", ""},
        {"a|b|c", 0, -2, "|", ""},
        {"|a|b", 0, -1, "|", "a|b"},
        {"a||b", 1, 2, "|", "|b"},
        {"abc", 0, -1, "|", "abc"},
        {"", 0, -1, "|", ""},
        {"|", 0, -1, "|", ""},
        // The last field ends in a two-byte character whose trail byte is '|':
        // it is a field of its own, not a separator.
        {"x|" + name, 1, -1, "|", name},
        {"x|" + name, 0, -1, "|", "x|" + name},
        {"x|" + name + "|y", 1, 1, "|", name},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.want, GetFieldRange(CString(c.source), c.first, c.last, c.separator).str())
            << "'" << c.source << "' " << c.first << ".." << c.last;
    }
}

std::string Joined(const CString (&out)[kSplitStringSlots]) {
    std::string r;
    for (const CString& s : out) r += "[" + s.str() + "]";
    return r;
}

TEST(SplitStringTest, TokensDropEmptyFields) {
    CString out[kSplitStringSlots];
    out[5] = "stale";
    SplitString("#a##b#", '#', out);
    std::string want = "[a][b]";
    for (int i = 0; i < 18; ++i) want += "[]";
    EXPECT_EQ(want, Joined(out));

    SplitString("", '#', out);
    for (const CString& s : out) EXPECT_TRUE(s.IsEmpty());

    std::string many;
    for (int i = 1; i <= 25; ++i) many += "i" + std::to_string(i) + "*";
    SplitString(CString(many), '*', out);
    for (int i = 0; i < kSplitStringSlots; ++i) EXPECT_EQ("i" + std::to_string(i + 1), out[i].str());
}

TEST(SplitStringTest, LimitsAndCharacters) {
    CString out[kSplitStringSlots];
    // Only the first 8191 bytes count.
    std::string longText(8190, 'x');
    SplitString(CString(longText + "yz*w"), '*', out);
    EXPECT_EQ(8191, out[0].GetLength());
    EXPECT_TRUE(out[1].IsEmpty());
    // A character cut in two by the limit is dropped whole.
    SplitString(CString(longText + "\xB0\xA1" + "*w"), '*', out);
    EXPECT_EQ(std::string(8190, 'x'), out[0].str());
    // Text after a NUL byte is not looked at.
    SplitString(CString(std::string_view("a*b\0*c", 6)), '*', out);
    EXPECT_EQ("[a][b]", Joined(out).substr(0, 6));
    EXPECT_TRUE(out[2].IsEmpty());
    // A delimiter that is the trail byte of a character does not split it.
    SplitString(CString("a|" + kPipeTrail + "|b"), '|', out);
    EXPECT_EQ("a", out[0].str());
    EXPECT_EQ(kPipeTrail, out[1].str());
    EXPECT_EQ("b", out[2].str());
}

}  // namespace
