#include "platform/base/cstring.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/collections.h"

namespace {

// A two-byte character whose trail byte is '|', and one whose trail byte is 'A'.
constexpr char kPipeTrail[] = "\x95\x7C";
constexpr char kUpperTrail[] = "\xB0\x41";

TEST(CStringTest, BasicsAndConversions) {
    CString s("abc");
    EXPECT_EQ(3, s.GetLength());
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_STREQ("abc", static_cast<const char*>(s));
    EXPECT_EQ('b', s[1]);
    EXPECT_EQ(0, s.GetAt(3));
    EXPECT_EQ(0, s.GetAt(-1));
    s.SetAt(7, 'x');  // ignored
    s.SetAt(0, 'A');
    EXPECT_EQ("Abc", s);
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ("", CString(static_cast<const char*>(nullptr)));
    EXPECT_EQ("xxx", CString('x', 3));
    EXPECT_EQ("", CString('x', -2));
    EXPECT_EQ("ab", CString("abcdef", 2));
}

TEST(CStringTest, EmbeddedNulIsKept) {
    CString s(std::string_view("a\0b", 3));
    EXPECT_EQ(3, s.GetLength());
    EXPECT_NE(s, CString("a"));
    EXPECT_EQ(2, s.Find('b'));
    EXPECT_EQ(1, s.Find(CString(std::string_view("\0", 1))));
    s += CString(std::string_view("\0c", 2));
    EXPECT_EQ(5, s.GetLength());
    EXPECT_EQ(std::string("a\0b\0c", 5), s.str());
}

TEST(CStringTest, ConcatenationAndComparison) {
    CString a("ab");
    CString b = a + "cd" + 'e';
    EXPECT_EQ("abcde", b);
    EXPECT_EQ("xab", 'x' + a);
    EXPECT_EQ("zab", "z" + a);
    a += CString("!");
    EXPECT_EQ("ab!", a);
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE("a" < CString("b"));
    EXPECT_TRUE(CString("b") >= "b");
    EXPECT_TRUE(CString("ab") != "abc");
    EXPECT_TRUE("abc" == CString("abc"));
    // Bytes compare unsigned: a two-byte character sorts after ASCII.
    EXPECT_LT(CString("z").Compare(kUpperTrail), 0);
    EXPECT_EQ(0, CString("HeLLo").CompareNoCase("hello"));
    EXPECT_GT(CString("b").CompareNoCase("A"), 0);
    EXPECT_LT(CString("ab").CompareNoCase("ABC"), 0);
    // The trail byte 'A' of a two-byte character is not a letter.
    std::string lower = std::string("\xB0") + "a";
    EXPECT_NE(0, CString(kUpperTrail).CompareNoCase(lower.c_str()));
}

TEST(CStringTest, ExtractionClamps) {
    CString s("abcdef");
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {s.Mid(2), "cdef"},      {s.Mid(2, 2), "cd"},       {s.Mid(-3, 2), "ab"}, {s.Mid(4, 99), "ef"},
        {s.Mid(6), ""},          {s.Mid(99, 1), ""},        {s.Mid(1, -1), ""},   {s.Left(2), "ab"},
        {s.Left(-1), ""},        {s.Left(99), "abcdef"},    {s.Right(2), "ef"},   {s.Right(-5), ""},
        {s.Right(60), "abcdef"}, {CString().Mid(0, 5), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(CStringTest, SearchSkipsTrailBytes) {
    std::string name = std::string("a") + kPipeTrail + "b|c";  // a 晐 b | c
    CString s(name);
    EXPECT_EQ(4, s.Find('|'));
    EXPECT_EQ(4, s.Find("|"));
    EXPECT_EQ(4, s.Find('|', 2));  // start on the trail byte itself
    EXPECT_EQ(-1, s.Find('|', 5));
    EXPECT_EQ(4, s.ReverseFind('|'));
    EXPECT_EQ(4, s.FindOneOf("|c"));
    EXPECT_EQ(1, s.Find(kPipeTrail));
    // A substring may not start on a trail byte: "|b" occurs only from byte 2.
    EXPECT_EQ(-1, s.Find("|b"));
    // A lone lead byte does not match the first half of a character.
    EXPECT_EQ(-1, s.Find("\x95"));
    EXPECT_EQ(-1, CString(kUpperTrail).Find('A'));
    // A lead byte without a valid trail byte is a character of its own.
    EXPECT_EQ(2, CString("\x95"
                         "0|")
                     .Find('|'));
    EXPECT_EQ(0, CString("\x95"
                         "0|")
                     .Find("\x95"));
    EXPECT_EQ(2, s.Find("", 2));  // an empty text is found at the start position
    EXPECT_EQ(-1, s.Find("", 99));
    EXPECT_EQ(-1, s.Find(static_cast<const char*>(nullptr), 99));
}

TEST(CStringTest, TrailDetectionAfterRunsOfLeadRangeBytes) {
    // Three lead-range bytes then '|': pairs are (81 81) and (81 7C).
    CString odd("\x81\x81\x81|x|");
    EXPECT_EQ(5, odd.Find('|'));
    // Two lead-range bytes then '|': the '|' stands alone.
    CString even("\x81\x81|x");
    EXPECT_EQ(2, even.Find('|'));
    EXPECT_TRUE(platform::IsCp936TrailAt(odd.view(), 3));
    EXPECT_FALSE(platform::IsCp936TrailAt(even.view(), 2));
}

TEST(CStringTest, ChangesKeepTwoByteCharacters) {
    std::string text = std::string("a|") + kPipeTrail + "|b";
    CString r(text);
    EXPECT_EQ(2, r.Replace('|', '/'));
    EXPECT_EQ(std::string("a/") + kPipeTrail + "/b", r.str());
    CString r2(text);
    EXPECT_EQ(2, r2.Replace("|", "||"));
    EXPECT_EQ(std::string("a||") + kPipeTrail + "||b", r2.str());
    EXPECT_EQ(0, r2.Replace("", "x"));
    CString rm(text);
    EXPECT_EQ(2, rm.Remove('|'));
    EXPECT_EQ(std::string("a") + kPipeTrail + "b", rm.str());

    CString up(std::string("ab") + kUpperTrail + "\xB0" + "a");  // a lead byte before 'a' pairs with it
    up.MakeUpper();
    EXPECT_EQ(std::string("AB") + kUpperTrail + "\xB0" + "a", up.str());
    CString low(std::string("AB") + kUpperTrail);
    low.MakeLower();
    EXPECT_EQ(std::string("ab") + kUpperTrail, low.str());

    CString rev(std::string("ab") + kUpperTrail);
    rev.MakeReverse();
    EXPECT_EQ(std::string(kUpperTrail) + "ba", rev.str());
}

TEST(CStringTest, InsertAndDeleteClamp) {
    CString s("abc");
    EXPECT_EQ(4, s.Insert(1, 'x'));
    EXPECT_EQ("axbc", s);
    EXPECT_EQ(6, s.Insert(99, "yz"));
    EXPECT_EQ("axbcyz", s);
    EXPECT_EQ(7, s.Insert(-5, "0"));
    EXPECT_EQ("0axbcyz", s);
    EXPECT_EQ(5, s.Delete(1, 2));
    EXPECT_EQ("0bcyz", s);
    EXPECT_EQ(5, s.Delete(9, 2));
    EXPECT_EQ(3, s.Delete(3, 99));
    EXPECT_EQ("0bc", s);
    EXPECT_EQ(3, s.Delete(0, -1));
}

TEST(CStringTest, TrimAndSpan) {
    CString s(" \t ab c \r\n");
    s.Trim();
    EXPECT_EQ("ab c", s);
    CString t("xxabxx");
    t.TrimLeft('x');
    EXPECT_EQ("abxx", t);
    t.TrimRight("x");
    EXPECT_EQ("ab", t);
    // Trimming 'A' from the right must not cut the trail byte of a character.
    CString d(std::string("A") + kUpperTrail + "AA");
    d.TrimRight('A');
    EXPECT_EQ(std::string("A") + kUpperTrail, d.str());
    d.Trim("A");
    EXPECT_EQ(kUpperTrail, d.str());

    CString n("123abc");
    EXPECT_EQ("123", n.SpanIncluding("0123456789"));
    EXPECT_EQ("123ab", n.SpanExcluding("c"));
    EXPECT_EQ(std::string("a") + kPipeTrail,
              CString(std::string("a") + kPipeTrail + "|b").SpanExcluding("|").str());
}

TEST(CStringTest, FormatAndBuffer) {
    CString s;
    s.Format("Move|0|%d|%d|%s", 12, -3, "x");
    EXPECT_EQ("Move|0|12|-3|x", s);
    s.AppendFormat("|%05d", 42);
    EXPECT_EQ("Move|0|12|-3|x|00042", s);
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
    CString big;
    big.Format("%s", std::string(5000, 'q').c_str());
    EXPECT_EQ(5000, big.GetLength());

    CString b("old");
    char* p = b.GetBuffer(16);
    std::snprintf(p, 17, "%s", "filled in");
    b.ReleaseBuffer();
    EXPECT_EQ("filled in", b);
    p = b.GetBufferSetLength(3);
    p[0] = 'x';
    b.ReleaseBuffer(2);
    EXPECT_EQ("xi", b);
    b.GetBuffer(0);
    b.ReleaseBuffer(99);  // longer than the text: the text stays
    EXPECT_EQ("xi", b);
}

TEST(CollectionsTest, ArrayAndListBasics) {
    CStringArray a;
    a.Add("x");
    a.Add("z");
    a.InsertAt(1, "y");
    EXPECT_EQ(3, a.GetSize());
    EXPECT_EQ("y", a[1]);
    EXPECT_EQ("", a.GetAt(7));
    a.RemoveAt(0, 99);
    EXPECT_TRUE(a.IsEmpty());
    a.RemoveAt(3);  // ignored

    CStringList l;
    l.AddTail("b");
    l.AddHead("a");
    l.AddTail("c");
    EXPECT_EQ(3, l.GetCount());
    std::string joined;
    for (POSITION pos = l.GetHeadPosition(); pos;) joined += l.GetNext(pos).str();
    EXPECT_EQ("abc", joined);
    l.RemoveAt(l.Find("b"));
    EXPECT_EQ("a", l.RemoveHead());
    EXPECT_EQ("c", l.RemoveTail());
    EXPECT_EQ("", l.RemoveHead());
    EXPECT_TRUE(l.IsEmpty());
}

}  // namespace
