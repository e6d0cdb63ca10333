/*
 * Draws through the GDI calls on bitmaps a few pixels wide and compares the resulting pixels with
 * values worked out by hand or by small lambdas. The raster and blit tests cover operations,
 * monochrome conversion, scaling, colour keys and overlap; the rest cover clipping, DC origins,
 * saved state and handle lifetime. Each test builds its own DCs and bitmaps, and what they share
 * is the process-wide handle count, which some tests compare before and after. Cleanup follows a
 * fixed order where objects were selected by hand: put the previous object back, then delete the
 * bitmap or brush, then the DC.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/gfx/gdi.h"
#include "platform/gfx/gfx_test_support.h"

namespace platform {
namespace {

using testing::BitmapDC;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

TEST(RasterOps, EachOperationCombinesPatternSourceAndDestination) {
    // Together the three channels contain all eight combinations of pattern, source and
    // destination bits, so a wrong entry in any operation index shows up. Pattern 1, source 1,
    // destination 0 occurs just once, in bit 1 of blue (0xE7, 0x0F, 0x55), so changing these
    // values can quietly lose coverage.
    const COLORREF P = RGB(0x81, 0x18, 0xE7), S = RGB(0xF0, 0xCC, 0x0F), D = RGB(0xAA, 0x3C, 0x55);
    struct Case {
        const char* name;
        DWORD rop;
        std::function<uint32_t(uint32_t, uint32_t, uint32_t)> f;
    };
    // The lambdas state the expected result independently of Rop3. The named operations have their
    // own case there, while the last entry, index 0xE2, goes through the general loop. Working on
    // COLORREF values is fine because bitwise operations treat each channel alone, whatever order
    // the surface stores them in.
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](auto, auto s, auto) { return s; }},
        {"SRCPAINT", SRCPAINT, [](auto, auto s, auto d) { return s | d; }},
        {"SRCAND", SRCAND, [](auto, auto s, auto d) { return s & d; }},
        {"SRCINVERT", SRCINVERT, [](auto, auto s, auto d) { return s ^ d; }},
        {"SRCERASE", SRCERASE, [](auto, auto s, auto d) { return s & ~d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](auto, auto s, auto) { return ~s; }},
        {"NOTSRCERASE", NOTSRCERASE, [](auto, auto s, auto d) { return ~(s | d); }},
        {"MERGECOPY", MERGECOPY, [](auto p, auto s, auto) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](auto, auto s, auto d) { return ~s | d; }},
        {"PATCOPY", PATCOPY, [](auto p, auto, auto) { return p; }},
        {"PATPAINT", PATPAINT, [](auto p, auto s, auto d) { return p | ~s | d; }},
        {"PATINVERT", PATINVERT, [](auto p, auto, auto d) { return p ^ d; }},
        {"DSTINVERT", DSTINVERT, [](auto, auto, auto d) { return ~d; }},
        {"BLACKNESS", BLACKNESS, [](auto, auto, auto) { return 0u; }},
        {"WHITENESS", WHITENESS, [](auto, auto, auto) { return ~0u; }},
        {"DSPDxax", 0x00E20746u, [](auto p, auto s, auto d) { return ((p ^ d) & s) ^ d; }},
    };
    BitmapDC src(4, 1, S);
    for (const Case& c : cases) {
        // A new destination for each case, since its old colour is one of the operands.
        BitmapDC dst(4, 1, D);
        HBRUSH brush = CreateSolidBrush(P);
        HGDIOBJ old = SelectObject(dst.dc(), brush);
        // Paints columns 1 and 2 of 4, leaving columns 0 and 3 as guards for the checks below.
        ASSERT_TRUE(BitBlt(dst.dc(), 1, 0, 2, 1, src.dc(), 0, 0, c.rop)) << c.name;
        SelectObject(dst.dc(), old);
        DeleteObject(brush);
        // Inverting operations set the top byte as well, which is not part of the colour, so it is
        // masked off.
        EXPECT_EQ(dst.At(1, 0), c.f(P, S, D) & 0xFFFFFF) << c.name;
        EXPECT_EQ(dst.At(2, 0), c.f(P, S, D) & 0xFFFFFF) << c.name;
        EXPECT_EQ(dst.At(0, 0), D) << c.name << " wrote outside its rectangle";
        EXPECT_EQ(dst.At(3, 0), D) << c.name << " wrote outside its rectangle";
    }
}

TEST(RasterOps, ColourToMonochromeUsesTheSourceBackgroundColour) {
    BitmapDC src(3, 1, RGB(10, 20, 30));
    src.Set(1, 0, kMagenta);
    HDC mono = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateBitmap(3, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(mono, mask);
    // Pixel 1 is the one magenta pixel, so it alone should match the background and become 1.
    SetBkColor(src.dc(), kMagenta);
    SetBkColor(mono, RGB(1, 2, 3));  // the destination's colours play no part here
    SetTextColor(mono, RGB(4, 5, 6));
    ASSERT_TRUE(BitBlt(mono, 0, 0, 3, 1, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono, 0, 0), kBlack);
    EXPECT_EQ(GetPixel(mono, 1, 0), kWhite);
    EXPECT_EQ(GetPixel(mono, 2, 0), kBlack);
    SelectObject(mono, old);
    DeleteObject(mask);
    DeleteDC(mono);
}

TEST(RasterOps, MonochromeToColourUsesTheDestinationColours) {
    const uint8_t bits[2] = {0xA0, 0x00};  // 1 0 1 0 (rows padded to 16 bits)
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, bits);
    HDC mono = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mono, mask);
    SetBkColor(mono, RGB(0, 255, 0));  // the source's colours must not be used
    SetTextColor(mono, RGB(0, 255, 0));
    BitmapDC dst(4, 1, kBlack);
    // Set bits should come out red and clear bits blue; any green would mean that the source DC's
    // colours were used.
    SetBkColor(dst.dc(), RGB(255, 0, 0));
    SetTextColor(dst.dc(), RGB(0, 0, 255));
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 1, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(dst.At(2, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(3, 0), RGB(0, 0, 255));
    SelectObject(mono, old);
    DeleteObject(mask);
    DeleteDC(mono);
}

// The transparent copy of the skinned windows: a mask made with the key as
// background colour, SRCAND of the mask into the image and the destination,
// then SRCPAINT of the image.
void DrawTransparent(HDC dst, int x, int y, HBITMAP image, RECT r, COLORREF key) {
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC srcDC = CreateCompatibleDC(dst), workDC = CreateCompatibleDC(dst), maskDC = CreateCompatibleDC(dst);
    HBITMAP work = CreateCompatibleBitmap(dst, w, h);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ o1 = SelectObject(srcDC, image), o2 = SelectObject(workDC, work), o3 = SelectObject(maskDC, mask);
    // The image is copied first because the steps below change its pixels, and the caller's bitmap
    // must stay as it is.
    BitBlt(workDC, 0, 0, w, h, srcDC, r.left, r.top, SRCCOPY);
    SetBkColor(workDC, key);
    // Colour to monochrome: with the key as workDC's background, key pixels become 1 in the mask
    // and all others 0.
    BitBlt(maskDC, 0, 0, w, h, workDC, 0, 0, SRCCOPY);
    SetBkColor(workDC, RGB(0, 0, 0));
    SetTextColor(workDC, RGB(255, 255, 255));
    // Monochrome to colour with workDC as destination: 1 becomes black and 0 white. The AND
    // therefore blackens the key pixels and keeps the rest of the image.
    BitBlt(workDC, 0, 0, w, h, maskDC, 0, 0, SRCAND);
    SetBkColor(dst, RGB(255, 255, 255));
    SetTextColor(dst, RGB(0, 0, 0));
    // Here the colours are the other way round, 1 white and 0 black, so the destination survives
    // under the key and is cleared where the image will go.
    BitBlt(dst, x, y, w, h, maskDC, 0, 0, SRCAND);
    // At each pixel one of the two sides is now black, so OR simply joins them: 0 | destination
    // under the key, image | 0 elsewhere. This needs both AND steps to have run.
    BitBlt(dst, x, y, w, h, workDC, 0, 0, SRCPAINT);
    // The previous objects go back first, so that the bitmaps are no longer selected when they are
    // deleted.
    SelectObject(srcDC, o1);
    SelectObject(workDC, o2);
    SelectObject(maskDC, o3);
    DeleteObject(work);
    DeleteObject(mask);
    DeleteDC(srcDC);
    DeleteDC(workDC);
    DeleteDC(maskDC);
}

TEST(RasterOps, MaskedTransparentDrawKeepsTheDestinationUnderTheKeyColour) {
    const COLORREF bg = RGB(12, 34, 56), ink = RGB(200, 100, 50);
    struct Case {
        const char* name;
        std::function<COLORREF(int, int)> image;
    };
    const Case cases[] = {
        {"checker", [&](int x, int y) { return (x + y) % 2 ? kMagenta : ink; }},
        {"all key", [&](int, int) { return kMagenta; }},
        {"no key", [&](int x, int) { return x == 1 ? RGB(255, 0, 254) : ink; }},  // near the key is not the key
    };
    for (const Case& c : cases) {
        // Counted before the block below opens; the block ends the life of dst before the count is
        // compared, so a handle left behind by DrawTransparent would show.
        size_t before = LiveGdiHandles();
        {
            auto pixels = Surface::Create(6, 4, PixelFormat::Xrgb8888());
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) pixels->SetRgb(x, y, ColorrefToXrgb(c.image(x, y)));
            HBITMAP image = CreateBitmapFromSurface(pixels);
            BitmapDC dst(10, 8, bg);
            // The source rectangle is 4 x 3 and starts at (1, 1), so it covers columns 3 to 6 and
            // rows 2 to 4 of the destination. Offsets that differ on both sides reveal a mix-up of
            // source and destination coordinates.
            DrawTransparent(dst.dc(), 3, 2, image, RECT{1, 1, 5, 4}, kMagenta);
            DeleteObject(image);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x) {
                    bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
                    COLORREF want = bg;
                    if (inside) {
                        // Maps back to the image: destination (3, 2) shows image pixel (1, 1).
                        COLORREF px = c.image(x - 3 + 1, y - 2 + 1);
                        want = px == kMagenta ? bg : px;
                    }
                    ASSERT_EQ(dst.At(x, y), want) << c.name << " at " << x << "," << y;
                }
            EXPECT_EQ(GetBkColor(dst.dc()), kWhite) << "the destination keeps the colours of the last step";
            EXPECT_EQ(GetTextColor(dst.dc()), kBlack);
        }
        EXPECT_EQ(LiveGdiHandles(), before) << c.name;
    }
}

TEST(Blits, StretchAndTransparentCopies) {
    BitmapDC src(2, 2, kBlack);
    src.Set(0, 0, RGB(255, 0, 0));
    src.Set(1, 0, RGB(0, 255, 0));
    src.Set(0, 1, RGB(0, 0, 255));
    src.Set(1, 1, kMagenta);
    const std::vector<std::pair<COLORREF, char>> legend = {
        {RGB(255, 0, 0), 'r'}, {RGB(0, 255, 0), 'g'}, {RGB(0, 0, 255), 'b'}, {kMagenta, 'm'}, {kBlack, '.'},
        {kWhite, 'w'}};

    BitmapDC big(6, 4, kBlack);
    // Each source pixel becomes a 2 x 2 block, starting in column 1, so columns 0 and 5 must stay
    // black.
    ASSERT_TRUE(StretchBlt(big.dc(), 1, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(testing::Row(big, 0, legend), ".rrgg.");
    EXPECT_EQ(testing::Row(big, 3, legend), ".bbmm.");

    BitmapDC mirrored(4, 1, kBlack);
    // Width -4 from x = 3 covers columns 3 down to 0. Column 0 is mirrored to position 3, and 3 *
    // 2 / 4 = 1 picks the green pixel, hence green before red.
    ASSERT_TRUE(StretchBlt(mirrored.dc(), 3, 0, -4, 1, src.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(testing::Row(mirrored, 0, legend), "ggrr");

    BitmapDC shrunk(1, 1, kBlack);
    // Shrinking takes one source pixel, here the top-left one, and does not blend the four.
    ASSERT_TRUE(StretchBlt(shrunk.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(shrunk.At(0, 0), RGB(255, 0, 0));

    BitmapDC keyed(4, 4, kWhite);
    // The magenta pixel is the key, so its 2 x 2 block at the bottom right keeps the white
    // background.
    ASSERT_TRUE(TransparentBlt(keyed.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, kMagenta));
    EXPECT_EQ(testing::Row(keyed, 0, legend), "rrgg");
    EXPECT_EQ(testing::Row(keyed, 3, legend), "bbww");
}

TEST(Blits, OverlappingCopyWithinOneBitmap) {
    BitmapDC b(5, 1, kBlack);
    for (int x = 0; x < 5; ++x) b.Set(x, 0, RGB(x, 0, 0));
    // Shifts the row right by one, so pixels 1 to 4 must hold the old values 0 to 3. A copy that
    // read pixels it had already written would spread pixel 0 along the row.
    ASSERT_TRUE(BitBlt(b.dc(), 1, 0, 4, 1, b.dc(), 0, 0, SRCCOPY));
    for (int x = 1; x < 5; ++x) EXPECT_EQ(b.At(x, 0), RGB(x - 1, 0, 0));
}

TEST(Blits, SourceOutsideItsBitmapIsLeftOut) {
    BitmapDC src(2, 2, RGB(9, 9, 9));
    BitmapDC dst(4, 4, kBlack);
    // Destination columns 0 to 3 ask for source columns -1 to 2, of which 0 and 1 exist. The same
    // holds for rows, so 2 x 2 = 4 pixels arrive, beginning at (1, 1), and the call still
    // succeeds.
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), -1, -1, SRCCOPY));
    EXPECT_EQ(dst.Count(RGB(9, 9, 9)), 4);
    EXPECT_EQ(dst.At(1, 1), RGB(9, 9, 9));
    EXPECT_EQ(dst.At(0, 0), kBlack);
}

TEST(Clipping, WindowOriginAndClipRectanglesInLogicalCoordinates) {
    BitmapDC b(10, 10, kBlack);
    HDC dc = b.dc();
    SetWindowOrgEx(dc, 5, 5, nullptr);  // logical (5, 5) is the top-left pixel
    RECT box;
    // Without a clip region the box is the whole bitmap, reported in logical coordinates: 0 to 10
    // becomes 5 to 15.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.right, 15);
    // Logical 6 to 12 is pixels 1 to 6, a 6 x 6 area.
    EXPECT_EQ(IntersectClipRect(dc, 6, 6, 12, 12), SIMPLEREGION);
    // Takes 2 x 2 pixels out of the middle, starting at pixel (3, 3). What is left is no longer a
    // single rectangle, but its bounding box below is unchanged.
    EXPECT_EQ(ExcludeClipRect(dc, 8, 8, 10, 10), COMPLEXREGION);
    GetClipBox(dc, &box);
    EXPECT_EQ(box.left, 6);
    EXPECT_EQ(box.top, 6);
    EXPECT_EQ(box.right, 12);
    EXPECT_EQ(box.bottom, 12);
    RECT all{0, 0, 20, 20};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(b.Count(kWhite), 36 - 4);
    EXPECT_EQ(b.At(1, 1), kWhite);
    EXPECT_EQ(b.At(3, 3), kBlack);  // excluded
    EXPECT_EQ(b.At(0, 0), kBlack);  // outside the intersection
    // Reading is clipped too: logical (5, 5) is on the bitmap but outside the clip region, so no
    // colour comes back until the region is removed below.
    EXPECT_EQ(GetPixel(dc, 5, 5), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 6, 6), kWhite);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 5, 5), kBlack);
}

TEST(Clipping, SurfaceDCWithOriginAndSystemClip) {
    auto desktop = Surface::Create(40, 30, PixelFormat::Xrgb8888());
    Region visible(RECT{0, 0, 20, 10});
    visible.Subtract(RECT{0, 0, 5, 5});  // an overlapping window covers the top-left corner
    // The visible region is relative to the DC origin, so DC point (0, 0) is desktop pixel (10,
    // 5).
    HDC dc = CreateSurfaceDC(desktop, POINT{10, 5}, &visible);
    ASSERT_NE(dc, nullptr);
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.bottom, 10);
    RECT all{-100, -100, 100, 100};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    int painted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) painted += desktop->GetRgb(x, y) == 0xFF0000;
    // The 20 x 10 window less its covered 5 x 5 corner, although the fill rectangle reaches far
    // beyond it on every side.
    EXPECT_EQ(painted, 200 - 25);
    // DC point (5, 0) is the first one right of the covered corner, (4, 4) the last one inside it,
    // and desktop (9, 5) lies just left of the window.
    EXPECT_EQ(desktop->GetRgb(10 + 5, 5 + 0), 0xFF0000u);
    EXPECT_EQ(desktop->GetRgb(10 + 4, 5 + 4), 0u);
    EXPECT_EQ(desktop->GetRgb(9, 5), 0u);
    // The window moved: the same DC now lands elsewhere.
    SetDeviceOrigin(dc, POINT{0, 20});
    // (6, 0) is chosen because it lies in the visible part; with the new origin it lands on
    // desktop pixel (6, 20).
    EXPECT_EQ(SetPixel(dc, 6, 0, RGB(0, 0, 255)), RGB(0, 0, 255));
    EXPECT_EQ(desktop->GetRgb(6, 20), 0x0000FFu);
    DeleteObject(red);
    DeleteDC(dc);
}

TEST(Objects, SelectionReturnsThePreviousObjectAndStaleHandlesFail) {
    size_t before = LiveGdiHandles();
    HDC mem = CreateCompatibleDC(nullptr);
    // A fresh memory DC holds a 1 x 1 monochrome bitmap, so bitmaps made compatible with it are monochrome.
    HBITMAP monoLike = CreateCompatibleBitmap(mem, 8, 8);
    BITMAP bm;
    ASSERT_EQ(GetObject(monoLike, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HBITMAP colour = CreateBitmap(16, 9, 1, 32, nullptr);
    HGDIOBJ stock = SelectObject(mem, colour);
    ASSERT_NE(stock, nullptr);
    // The object handed back is the 1 x 1 bitmap the DC started with.
    ASSERT_EQ(GetObject(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    // The DC now holds a 32-bit bitmap, so the same call that gave a monochrome one above gives 32
    // bits here, with rows of 3 * 4 = 12 bytes.
    HBITMAP compatible = CreateCompatibleBitmap(mem, 3, 2);
    GetObject(compatible, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmWidthBytes, 12);

    // One bitmap, one memory DC.
    HDC other = CreateCompatibleDC(mem);
    // colour is still selected into mem, so a second DC must refuse it.
    EXPECT_EQ(SelectObject(other, colour), nullptr);

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HGDIOBJ oldPen = SelectObject(mem, pen);
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(mem, oldPen), pen);

    // Deleting a selected bitmap retires the handle; drawing still works until it is deselected.
    EXPECT_TRUE(DeleteObject(colour));
    EXPECT_EQ(GetObjectType(colour), 0u);
    EXPECT_NE(SetPixel(mem, 0, 0, RGB(1, 1, 1)), CLR_INVALID);
    EXPECT_EQ(SelectObject(mem, colour), nullptr);
    EXPECT_FALSE(DeleteObject(colour));
    // Deleting a stock object reports success but has no effect, as the next line checks.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
    EXPECT_NE(GetObjectType(GetStockObject(BLACK_BRUSH)), 0u);

    DeleteObject(pen);
    DeleteObject(monoLike);
    DeleteObject(compatible);
    DeleteDC(other);
    // The deleted bitmap is still selected here, so the handle count below also covers a DC that
    // goes away while holding one.
    DeleteDC(mem);
    EXPECT_FALSE(DeleteDC(mem));
    EXPECT_EQ(LiveGdiHandles(), before);
}

TEST(Objects, SaveAndRestoreState) {
    BitmapDC b(4, 4);
    HDC dc = b.dc();
    SetTextColor(dc, RGB(1, 1, 1));
    int level = SaveDC(dc);
    SetTextColor(dc, RGB(2, 2, 2));
    SetWindowOrgEx(dc, 3, 3, nullptr);
    // With the origin at (3, 3) this clips to the single pixel (0, 0).
    IntersectClipRect(dc, 3, 3, 4, 4);
    ASSERT_TRUE(RestoreDC(dc, level));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
    POINT org;
    GetWindowOrgEx(dc, &org);
    EXPECT_EQ(org.x, 0);
    RECT box;
    GetClipBox(dc, &box);
    // Had the origin come back without the clip, the box would end at 1 instead of 4.
    EXPECT_EQ(box.right, 4);
    // The first restore used up the saved level, so it cannot be restored twice.
    EXPECT_FALSE(RestoreDC(dc, level));
}

TEST(Blits, SixteenBitTargetsConvertColours) {
    BitmapDC b(2, 1, kBlack, PixelFormat::Rgb565());
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{0, 0, 1, 1};
    FillRect(b.dc(), &r, brush);
    // Full red in 5-6-5 is 31 in the top five bits: 31 << 11 = 0xF800. Reading it back must widen
    // 31 to 255 again, not to 248.
    EXPECT_EQ(b.surface().GetRaw(0, 0), 0xF800u);
    EXPECT_EQ(GetPixel(b.dc(), 0, 0), RGB(255, 0, 0));
    BitmapDC colour(2, 1, RGB(0, 0, 255));
    // Source and destination formats differ and neither is monochrome, so each pixel is converted
    // through RGB; full blue ends up as 31 in the low five bits.
    BitBlt(b.dc(), 1, 0, 1, 1, colour.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(b.surface().GetRaw(1, 0), 0x001Fu);
    DeleteObject(brush);
}

}  // namespace
}  // namespace platform
