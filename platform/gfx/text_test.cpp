/*
 * Draws and measures text on small bitmaps and checks where the ink lands. The BoxTextTest cases
 * use box-shaped glyphs of known size, 6 pixels for a single-byte and 12 for a double-byte
 * character, so they can assert exact columns and rows. The RealFontText cases draw with a real
 * face and compare whole pictures, widths or amounts of ink. Lengths passed with the strings count
 * bytes, two for each Chinese character. Within one test the bitmap and the DC settings carry over
 * from step to step, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/draw_helpers.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/gfx_test_support.h"

namespace platform {
namespace {

using testing::BitmapDC;
using testing::ScopedBoxFonts;

// Ink is recognised by exact equality with this colour, so a pixel of an intermediate shade would
// not count.
constexpr COLORREF kInk = RGB(255, 255, 255);
constexpr COLORREF kPaper = RGB(0, 0, 0);

class BoxTextTest : public ::testing::Test {
protected:
    BoxTextTest() : bmp_(120, 60, kPaper) {
        // A negative height asks for the character height rather than the cell height, here 12
        // pixels.
        font_ = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
        old_ = SelectObject(dc(), font_);
        SetTextColor(dc(), kInk);
        SetBkMode(dc(), TRANSPARENT);
    }
    ~BoxTextTest() override {
        // The previous font goes back into the DC first, because a GDI object should not be
        // deleted while it is selected.
        SelectObject(dc(), old_);
        DeleteObject(font_);
    }
    HDC dc() const { return bmp_.dc(); }
    bool Ink(int x, int y) const { return bmp_.At(x, y) == kInk; }
    // Ink columns of row y as a run-length picture, e.g. "0-5,6-11".
    int LastInkColumn(int y) const {
        // Gaps do not matter, since later hits overwrite earlier ones. A row without ink gives -1,
        // which the DT_CALCRECT check relies on.
        int last = -1;
        for (int x = 0; x < bmp_.surface().Width(); ++x)
            if (Ink(x, y)) last = x;
        return last;
    }
    int FirstInkColumn(int y) const {
        for (int x = 0; x < bmp_.surface().Width(); ++x)
            if (Ink(x, y)) return x;
        return -1;
    }
    // Members are constructed in this order and destroyed in reverse, so the box fonts are set up
    // before the DC and before the constructor body creates the font, and outlive both.
    ScopedBoxFonts box_;
    BitmapDC bmp_;
    HFONT font_;
    HGDIOBJ old_;
};

TEST_F(BoxTextTest, MeasuresSingleAndDoubleByteCharacters) {
    SIZE size;
    // Four bytes but three characters: 6 + 6 + 12 = 24.
    ASSERT_TRUE(GetTextExtentPoint32(dc(), "ab中", 4, &size));
    EXPECT_EQ(size.cx, 24);
    EXPECT_EQ(size.cy, 12);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc(), &tm));
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent, 10);
    EXPECT_EQ(tm.tmDescent, 2);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    int fit = 0;
    // One entry for each of the five bytes, though there are only four characters.
    int dx[5];
    ASSERT_TRUE(GetTextExtentExPoint(dc(), "a中bc", 5, 20, &fit, dx, &size));
    EXPECT_EQ(fit, 3);  // "a中" is 18 wide; "a中b" would be 24
    // Entries 1 and 2 belong to the two bytes of one character and share its right edge.
    EXPECT_EQ(dx[1], 18);
    EXPECT_EQ(dx[2], 18);
    // The full width is 6 + 12 + 6 + 6 = 30, reported although only three bytes fit.
    EXPECT_EQ(size.cx, 30);
}

TEST_F(BoxTextTest, DrawTextPlacesLinesByTheFormat) {
    struct Case {
        const char* name;
        UINT format;
        int x;  // first ink column
        int y;  // first ink row
    };
    // The text is 24 by 12 pixels in a rectangle 100 wide and 31 high that starts at (10, 5).
    // Centring therefore begins at 10 + 38 = 48 across and 5 + 9 = 14 down, the half pixel being
    // dropped.
    const Case cases[] = {
        {"left top", DT_SINGLELINE, 10, 5},
        {"centre", DT_SINGLELINE | DT_CENTER, 10 + (100 - 24) / 2, 5},
        {"right", DT_SINGLELINE | DT_RIGHT, 110 - 24, 5},
        {"vertical centre", DT_SINGLELINE | DT_CENTER | DT_VCENTER, 48, 5 + (31 - 12) / 2},
        {"bottom", DT_SINGLELINE | DT_BOTTOM, 10, 36 - 12},
    };
    for (const Case& c : cases) {
        // The bitmap is shared by all cases, so ink of the previous one has to be cleared first.
        RECT all{0, 0, 120, 60};
        FillRect(dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT r{10, 5, 110, 36};
        int h = DrawText(dc(), "abcd", -1, &r, c.format);
        EXPECT_EQ(FirstInkColumn(c.y), c.x) << c.name;
        EXPECT_EQ(LastInkColumn(c.y), c.x + 24 - 2) << c.name;  // each box is one narrower than its advance
        // Together with the next check this pins the box to its 12 rows: blank just above, ink in
        // the last one.
        EXPECT_FALSE(Ink(c.x, c.y - 1)) << c.name;
        EXPECT_TRUE(Ink(c.x, c.y + 11)) << c.name;
        // The expected value runs from the top of the rectangle to the bottom of the text; for
        // "bottom" it is 24 - 5 + 12 = 31, the full height of the rectangle.
        if (c.format & (DT_VCENTER | DT_BOTTOM))
            EXPECT_EQ(h, c.y - 5 + 12) << c.name;
        else
            EXPECT_EQ(h, 12) << c.name;
    }
}

TEST_F(BoxTextTest, EllipsisCutsAtCharacterBoundariesToFitTheRectangle) {
    struct Case {
        const char* text;
        int width;
        int inkEnd;  // one past the last drawn column
    };
    // The dots take 18 pixels. With 40 available, one double-byte character makes 12 + 18 = 30,
    // while two would make 42, so only the first is kept.
    const Case cases[] = {
        {"abcdefghij", 40, 36},  // "abc..."
        {"中文字符", 40, 30},    // "中..."
        {"ab中文", 30, 30},      // "ab...": the double-byte character is not split
        {"abc", 40, 18},         // fits: unchanged
        {"abcdefgh", 20, 18},    // only the dots fit
    };
    for (UINT style : {DT_END_ELLIPSIS, DT_WORD_ELLIPSIS}) {
        for (const Case& c : cases) {
            RECT all{0, 0, 120, 60};
            FillRect(dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            RECT r{0, 0, c.width, 12};
            DrawText(dc(), c.text, -1, &r, DT_SINGLELINE | DT_NOPREFIX | style);
            // The dots are boxes as well, so row 3 crosses them. |inkEnd| is exclusive and the
            // last column of each advance is blank, hence the 2: an end of 36 means ink up to
            // column 34.
            EXPECT_EQ(LastInkColumn(3), c.inkEnd - 2) << c.text << " in " << c.width;
        }
    }
}

TEST_F(BoxTextTest, CalcRectWordBreakAndPrefixes) {
    // The rectangle starts both wider and lower than the text, so the call has to shrink one edge
    // and move the other down.
    RECT r{5, 5, 100, 6};
    EXPECT_EQ(DrawText(dc(), "abcd", 4, &r, DT_SINGLELINE | DT_CALCRECT), 12);
    EXPECT_EQ(r.right, 5 + 24);
    EXPECT_EQ(r.bottom, 5 + 12);
    EXPECT_EQ(LastInkColumn(8), -1) << "DT_CALCRECT draws nothing";

    // Eight characters take 48 of the 50 pixels, but the eighth is a space and is trimmed at the
    // break, leaving 7 * 6 = 42 on the first line.
    RECT wrap{0, 0, 50, 0};
    EXPECT_EQ(DrawText(dc(), "aaa bbb ccc", -1, &wrap, DT_WORDBREAK | DT_CALCRECT), 24);
    EXPECT_EQ(wrap.right, 42);
    // Four double-byte characters fill 48 pixels and a fifth would reach 60, so the text breaks
    // without a space and the other two go to a second line.
    RECT cjk{0, 0, 50, 0};
    EXPECT_EQ(DrawText(dc(), "中文中文中文", -1, &cjk, DT_WORDBREAK | DT_CALCRECT), 24);
    EXPECT_EQ(cjk.right, 48);
    // CR LF counts as one break, so there are three lines of 12. The widest is "three" with 5 * 6
    // = 30.
    RECT lines{0, 0, 100, 0};
    EXPECT_EQ(DrawText(dc(), "one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 36);
    EXPECT_EQ(lines.right, 30);

    // The pair shows as a single '&', which leaves three characters; with DT_NOPREFIX all four are
    // measured.
    RECT p{0, 0, 100, 0};
    DrawText(dc(), "a&&b", -1, &p, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(p.right, 18);
    RECT np{0, 0, 100, 0};
    DrawText(dc(), "a&&b", -1, &np, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(np.right, 24);

    // "&File": the F is underlined one row below the baseline; the '&' is not drawn.
    RECT u{0, 20, 100, 40};
    DrawText(dc(), "x&File", -1, &u, DT_SINGLELINE);
    // Five characters are shown, so the last box starts at column 24 and, being 5 wide, ends at
    // 28.
    EXPECT_EQ(LastInkColumn(25), 4 * 6 + 4);
    EXPECT_TRUE(Ink(6, 20 + 10 + 1));
    // Column 11 is the blank column after the box of the F, so only the underline can put ink
    // there.
    EXPECT_TRUE(Ink(11, 20 + 10 + 1)) << "the underline spans the whole advance";
}

TEST_F(BoxTextTest, BackgroundModesAndAlignment) {
    SetBkMode(dc(), OPAQUE);
    SetBkColor(dc(), RGB(0, 128, 0));
    TextOut(dc(), 2, 2, "a b", 3);
    EXPECT_EQ(bmp_.At(2, 2), kInk);
    EXPECT_EQ(bmp_.At(7, 2), RGB(0, 128, 0));   // the gap after a box
    EXPECT_EQ(bmp_.At(10, 5), RGB(0, 128, 0));  // the space
    EXPECT_EQ(bmp_.At(19, 2), RGB(0, 128, 0));
    // The text is 18 wide and 12 high from (2, 2), so its background covers columns 2 to 19 and
    // rows 2 to 13. Column 20 and row 14 are the first ones outside.
    EXPECT_EQ(bmp_.At(20, 2), kPaper);
    EXPECT_EQ(bmp_.At(2, 14), kPaper);

    SetBkMode(dc(), TRANSPARENT);
    // Half of 12 to the left of 60 is column 54, and an ascent of 10 above 40 is row 30.
    SetTextAlign(dc(), TA_CENTER | TA_BASELINE);
    TextOut(dc(), 60, 40, "ab", 2);  // 12 wide, ascent 10
    EXPECT_EQ(FirstInkColumn(35), 54);
    EXPECT_TRUE(Ink(54, 30));
    EXPECT_FALSE(Ink(54, 29));
    // The alignment persists in the DC, and the calls below expect x and y to name the top-left
    // corner.
    SetTextAlign(dc(), TA_LEFT | TA_TOP);

    RECT r{80, 0, 100, 10};
    // Fills although there is no text and the background mode is transparent, using the background
    // colour still set from the first step.
    ExtTextOut(dc(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    EXPECT_EQ(bmp_.At(85, 5), RGB(0, 128, 0));
    RECT clip{0, 50, 9, 60};
    ExtTextOut(dc(), 0, 50, ETO_CLIPPED, &clip, "abc", 3, nullptr);
    // Unclipped, "abc" would have ink up to column 16. The clip's right edge is exclusive, so the
    // second box, columns 6 to 10, is cut after column 8.
    EXPECT_EQ(LastInkColumn(52), 8);
}

TEST(RealFontText, CjkGlyphsDrawInkAndKeepHalfWidthLatin) {
    // The checks below mean something only with the real face, not with fixed-metric fonts.
    ASSERT_FALSE(FixedMetricFonts());
    BitmapDC b(64, 20, kPaper);
    HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    HFONT bold = CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    HGDIOBJ old = SelectObject(b.dc(), font);
    SIZE size;
    GetTextExtentPoint32(b.dc(), "中a", 3, &size);
    EXPECT_EQ(size.cx, 18);
    EXPECT_EQ(size.cy, 12);
    SetBkMode(b.dc(), TRANSPARENT);
    SetTextColor(b.dc(), kInk);
    TextOut(b.dc(), 0, 0, "中", 2);
    int regular = b.Count(kInk, RECT{0, 0, 16, 20});
    EXPECT_GT(regular, 10);
    // The character is 12 pixels wide; ink from column 16 on would mean that it spills far out of
    // its cell.
    EXPECT_EQ(b.Count(kInk, RECT{16, 0, 64, 20}), 0);
    SelectObject(b.dc(), bold);
    TextOut(b.dc(), 30, 0, "中", 2);
    // The bold copy is drawn at column 30, clear of the regular one. Counting starts two columns
    // earlier so that a slight overhang to the left is included.
    EXPECT_GT(b.Count(kInk, RECT{28, 0, 48, 20}), regular);
    SelectObject(b.dc(), old);
    DeleteObject(font);
    DeleteObject(bold);
}

// The ink of |text| drawn at |px| pixels, one row of the character cell a
// line ('#' ink, '.' paper).
std::vector<std::string> Picture(const char* text, int px) {
    // The bitmap is two ems wide and one em high, so |text| should not be wider than that.
    BitmapDC b(px * 2, px, kPaper);
    HFONT font = CreateFont(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    HGDIOBJ old = SelectObject(b.dc(), font);
    SetBkMode(b.dc(), TRANSPARENT);
    SetTextColor(b.dc(), kInk);
    TextOut(b.dc(), 0, 0, text, static_cast<int>(strlen(text)));
    SIZE size{};
    GetTextExtentPoint32(b.dc(), text, static_cast<int>(strlen(text)), &size);
    SelectObject(b.dc(), old);
    DeleteObject(font);
    std::vector<std::string> rows;
    for (int y = 0; y < px; ++y)
        rows.push_back(testing::Row(b, y, {{kInk, '#'}, {kPaper, '.'}}).substr(0, size.cx));
    return rows;
}

// Ends each row with a line break, so a failed comparison prints as a readable picture.
std::string Joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

// Thin single strokes of the Latin face keep their ink at every size the
// product draws with (a "|" between two pixel columns used to vanish).
TEST(RealFontText, ThinStrokesAreNeverDroppedOut) {
    for (int px : {9, 10, 11, 12, 13, 14, 15, 16, 18}) {
        for (const char* text : {"|", "l", "!", "i", ":"}) {
            const std::string picture = Joined(Picture(text, px));
            EXPECT_NE(picture.find('#'), std::string::npos) << text << " at " << px << " px\n" << picture;
        }
    }
}

// Characters one stroke apart stay apart at the sizes the product's text
// uses (the dialog font is 12 px, captions 14 and 16).
TEST(RealFontText, CharactersOneStrokeApartDrawDifferently) {
    const char* pairs[][2] = {{"电", "中"}, {"通", "证"}, {"来", "冰"}, {"记", "己"}};
    for (int px : {12, 13, 14, 15, 16})
        for (const auto& p : pairs) {
            std::vector<std::string> a = Picture(p[0], px), b = Picture(p[1], px);
            // Compares all rows at once, so a single differing pixel is enough to pass.
            EXPECT_NE(a, b) << p[0] << " and " << p[1] << " at " << px << " px";
            EXPECT_EQ(a[0].size(), static_cast<size_t>(px)) << "a double-byte character is one em wide";
        }
}

// At 12 to 16 px the outlines of the installed face lose strokes (电 loses
// the top of its box at 14 px and reads as 中); the face collection's
// hand-drawn pictures keep every stroke, and they are what is drawn.
TEST(RealFontText, StrikeSizesDrawTheHandDrawnPictures) {
    struct Case {
        int px;
        std::vector<std::string> picture;
    };
    // Each picture has px rows of px characters, because a double-byte cell is as wide as it is
    // high.
    const Case cases[] = {
        {12,
         {".....#......",  //
          ".....#......",  //
          ".#########..",  //
          ".#...#...#..",  //
          ".#########..",  //
          ".#...#...#..",  //
          ".#...#...#..",  //
          ".#########..",  //
          ".....#....#.",  //
          ".....#....#.",  //
          "......#####.",  //
          "............"}},
        {14,
         {".....#........",  //
          ".....#........",  //
          ".##########...",  //
          ".#...#....#...",  //
          ".#...#....#...",  //
          ".##########...",  //
          ".#...#....#...",  //
          ".#...#....#...",  //
          ".##########...",  //
          ".....#......#.",  //
          ".....#......#.",  //
          ".....#......#.",  //
          "......#######.",  //
          ".............."}},
        {16,
         {".......#........",  //
          ".......#........",  //
          ".......#........",  //
          "..###########...",  //
          "..#....#....#...",  //
          "..#....#....#...",  //
          "..#....#....#...",  //
          "..###########...",  //
          "..#....#....#...",  //
          "..#....#....#...",  //
          "..#....#....#...",  //
          "..###########...",  //
          "..#....#....#.#.",  //
          ".......#......#.",  //
          ".......#......#.",  //
          "........#######."}},
    };
    // The whole cell is compared, blank margins included, so a correct shape shifted by one pixel
    // fails as well.
    for (const Case& c : cases) EXPECT_EQ(Joined(Picture("电", c.px)), Joined(c.picture)) << c.px << " px";
}

TEST(RealFontText, SizesWithoutAStrikeDrawOutlinesAndLatinStaysHalfWidth) {
    for (int px : {11, 14, 17, 24}) {
        std::vector<std::string> cjk = Picture("电", px);
        EXPECT_NE(Joined(cjk).find('#'), std::string::npos) << px << " px";
        const int w = static_cast<int>(Picture("W", px)[0].size());
        // The narrowest and widest letters must have the same advance, which is what fixed pitch
        // requires.
        EXPECT_EQ(static_cast<int>(Picture("i", px)[0].size()), w) << px << " px";
        // Half of an odd size is not a whole number, so one pixel of difference is allowed: at 11
        // px a width of 5 or 6 passes.
        EXPECT_NEAR(2 * w, px, 1) << px << " px";
    }
}

// A picture for a person to look at: gfx_sample.png in the build folder.
TEST(RealFontText, WritesASampleDrawing) {
    // Only saving the file is asserted; the look of the drawing itself is not compared with
    // anything.
    BitmapDC b(320, 160, GetSysColor(COLOR_BTNFACE));
    HDC dc = b.dc();
    RECT frame{0, 0, 320, 160};
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
    HFONT caption = CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    HGDIOBJ old = SelectObject(dc, caption);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(125, 46, 4));
    RECT band{10, 4, 310, 24};
    DrawText(dc, "欢迎来到游戏大厅 — 这是一个很长的标题文字", -1, &band,
             DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
    // The stock font replaces the caption font here and needs no deletion of its own.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, RGB(156, 39, 3));
    TextOut(dc, 12, 34, "玩家：张三  Vormi币：12345", static_cast<int>(strlen("玩家：张三  Vormi币：12345")));
    HBRUSH grad = CreateSolidBrush(RGB(230, 230, 250));
    RECT bar{12, 56, 308, 70};
    FillRect(dc, &bar, grad);
    // 148 one-pixel columns cover the left half of the 296-pixel bar. Red falls from 255 to 2 and
    // green from 255 to 148; multiplying before dividing keeps the integer steps even.
    for (int i = 0; i < 148; ++i) {
        RECT step{12 + i, 56, 13 + i, 70};
        HBRUSH s = CreateSolidBrush(RGB(255 - i * 255 / 148, 255 - i * 108 / 148, 0));
        FillRect(dc, &step, s);
        // Each column makes its own brush, so it is released within the loop rather than piling
        // up.
        DeleteObject(s);
    }
    DeleteObject(grad);
    Draw3dRect(dc, 12, 80, 140, 60, RGB(255, 227, 198), RGB(255, 190, 123));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(205, 84, 3));
    HGDIOBJ op = SelectObject(dc, pen);
    // With the null brush, Rectangle draws only its outline and leaves the inside as it was.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 170, 80, 308, 140);
    MoveToEx(dc, 170, 80, nullptr);
    LineTo(dc, 308, 140);
    // Takes the pen out of the DC so that it can be deleted.
    SelectObject(dc, op);
    DeleteObject(pen);
    RECT box{20, 86, 146, 134};
    SetTextColor(dc, RGB(0, 0, 0));
    DrawText(dc, "多行文字会在矩形里自动换行，单词之间 break here", -1, &box, DT_WORDBREAK);
    // |old| is the font the DC had before the caption font, so the DC ends up as it started.
    SelectObject(dc, old);
    DeleteObject(caption);

    // The macro has to be defined by the build as a string literal naming an existing folder, or
    // this does not compile or the save fails.
    const std::string path = std::string(GH_BUILD_DIR) + "/gfx_sample.png";
    std::string error;
    EXPECT_TRUE(SavePng(b.surface(), path, nullptr, &error)) << error;
}

}  // namespace
}  // namespace platform
