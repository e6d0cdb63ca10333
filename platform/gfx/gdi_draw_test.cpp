/*
 * Checks GDI drawing calls pixel by pixel on small memory bitmaps. A test draws through the DC
 * handle of a BitmapDC and reads the same surface back, either as a row of letters from kLegend or
 * through At and Count. Pens and brushes made by a test are selected out again before they are
 * deleted, while the BitmapDC still exists.
 */
#include <gtest/gtest.h>

#include "platform/gfx/draw_helpers.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/gfx_test_support.h"

namespace platform {
namespace {

using testing::BitmapDC;
using testing::Row;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
const std::vector<std::pair<COLORREF, char>> kLegend = {{kBlack, '.'}, {kRed, 'r'}, {kBlue, 'b'},
                                                        {RGB(255, 255, 255), 'w'}};

TEST(Drawing, RectangleFramesWithThePenAndFillsWithTheBrush) {
    BitmapDC b(6, 5);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    HGDIOBJ op = SelectObject(b.dc(), pen), ob = SelectObject(b.dc(), brush);
    ASSERT_TRUE(Rectangle(b.dc(), 0, 0, 5, 4));
    EXPECT_EQ(Row(b, 0, kLegend), "rrrrr.");
    EXPECT_EQ(Row(b, 1, kLegend), "rbbbr.");
    EXPECT_EQ(Row(b, 3, kLegend), "rrrrr.");
    EXPECT_EQ(Row(b, 4, kLegend), "......");

    // The handle this returns is not needed: op already holds the pen the DC started with.
    SelectObject(b.dc(), GetStockObject(NULL_PEN));
    RECT clear{0, 0, 6, 5};
    FillRect(b.dc(), &clear, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    Rectangle(b.dc(), 0, 0, 5, 4);  // no pen: the fill stops one short
    EXPECT_EQ(Row(b, 0, kLegend), "bbbb..");
    EXPECT_EQ(Row(b, 3, kLegend), "......");
    // Columns 0 to 3 by rows 0 to 2 make 4 x 3 = 12 pixels, so row 3 stays clear as well as column
    // 4.
    EXPECT_EQ(b.Count(kBlue), 12);
    SelectObject(b.dc(), op);
    SelectObject(b.dc(), ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(Drawing, LinesLeaveOutTheEndPointAndXorPensUndoThemselves) {
    BitmapDC b(6, 6);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(b.dc(), pen);
    MoveToEx(b.dc(), 0, 0, nullptr);
    LineTo(b.dc(), 5, 0);
    EXPECT_EQ(Row(b, 0, kLegend), "rrrrr.");
    LineTo(b.dc(), 5, 5);
    EXPECT_EQ(b.At(5, 0), kRed);
    EXPECT_EQ(b.At(5, 4), kRed);
    EXPECT_EQ(b.At(5, 5), kBlack);
    POINT cur;
    GetCurrentPositionEx(b.dc(), &cur);
    EXPECT_EQ(cur.x, 5);
    EXPECT_EQ(cur.y, 5);
    // The line covers (0,5), (1,4), (2,3) and (3,2), and leaves out its end (4,1).
    MoveToEx(b.dc(), 0, 5, nullptr);
    LineTo(b.dc(), 4, 1);  // diagonal: one pixel per step
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.At(i, 5 - i), kRed) << i;
    int before = b.Count(kRed);

    SetROP2(b.dc(), R2_XORPEN);
    MoveToEx(b.dc(), 0, 2, nullptr);
    // Ending at 6 brings column 5 in. Row 2 already has red at (3,2) from the diagonal and at
    // (5,2) from the vertical line, and those two turn black while the other four turn red. The
    // second pass must restore both kinds.
    LineTo(b.dc(), 6, 2);
    EXPECT_EQ(b.At(1, 2), kRed);
    EXPECT_EQ(b.At(5, 2), RGB(0, 0, 0));  // red xor red
    MoveToEx(b.dc(), 0, 2, nullptr);
    LineTo(b.dc(), 6, 2);
    EXPECT_EQ(b.Count(kRed), before);
    SelectObject(b.dc(), old);
    DeleteObject(pen);
}

TEST(Drawing, FillsFramesAndSystemColours) {
    BitmapDC b(8, 8);
    RECT r{1, 1, 7, 7};
    ASSERT_EQ(FillRect(b.dc(), &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1))), 1);
    EXPECT_EQ(b.At(1, 1), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(b.At(0, 0), kBlack);
    ASSERT_EQ(FillRect(b.dc(), &r, GetSysColorBrush(COLOR_WINDOW)), 1);
    EXPECT_EQ(b.At(6, 6), RGB(255, 255, 255));

    RECT edge{0, 0, 8, 8};
    ASSERT_TRUE(DrawEdge(b.dc(), &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_MIDDLE));
    EXPECT_EQ(b.At(0, 0), GetSysColor(COLOR_BTNSHADOW));   // outer top-left
    EXPECT_EQ(b.At(7, 7), GetSysColor(COLOR_BTNHIGHLIGHT));  // outer bottom-right
    EXPECT_EQ(b.At(1, 1), GetSysColor(COLOR_3DDKSHADOW));  // inner top-left
    EXPECT_EQ(b.At(6, 6), GetSysColor(COLOR_3DLIGHT));     // inner bottom-right
    EXPECT_EQ(b.At(3, 3), GetSysColor(COLOR_BTNFACE));
    // Two rings of one pixel each take 2 off every side, so {0,0,8,8} becomes {2,2,6,6}.
    EXPECT_EQ(edge.left, 2);
    EXPECT_EQ(edge.bottom, 6);

    Draw3dRect(b.dc(), 0, 0, 8, 8, kRed, kBlue);
    EXPECT_EQ(b.At(0, 0), kRed);
    EXPECT_EQ(b.At(6, 0), kRed);
    EXPECT_EQ(b.At(7, 0), kBlue);  // the right edge runs the full height
    EXPECT_EQ(b.At(0, 7), kBlue);
    EXPECT_EQ(GetBkColor(b.dc()), kBlue);  // left behind by the solid fills
}

}  // namespace
}  // namespace platform
