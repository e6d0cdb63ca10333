// Bitmap helpers: plain and transparent copies, and the off-screen DC that
// covers only the clip box of its target.
#include "client/windows/skin_bitmap.h"

#include <gtest/gtest.h>

#include "client/windows/offscreen_dc.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::testing::BitmapDC;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x5B17);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A bitmap resource whose pixels come from |paint| (x, y -> colour).
void Register(UINT id, int w, int h, COLORREF (*paint)(int, int)) {
    // The picture goes through a BMP encoding into the resource table, so the tests read it back
    // by id through LoadBitmap instead of handing pixels over directly.
    auto s = platform::Surface::Create(w, h, platform::PixelFormat::Xrgb8888());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s->SetRgb(x, y, platform::ColorrefToXrgb(paint(x, y)));
    platform::RegisterBitmapResource(kModule, id, platform::EncodeBmp(*s));
}

class SkinBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three pictures cover the cases of a keyed copy: no key colour at all, nothing but key
        // colour, and a left half (x 0 to 3) in red beside a right half in the key colour.
        Register(1, 100, 20, [](int, int) { return RGB(10, 20, 30); });
        Register(2, 8, 4, [](int, int) { return kMagenta; });
        Register(3, 8, 4, [](int x, int) { return x < 4 ? RGB(200, 0, 0) : kMagenta; });
        // LoadBitmap(1) names no module, so the lookup depends on this handle being set first.
        AfxSetResourceHandle(kModule);
    }
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        platform::UnregisterResources(kModule);
    }
};

TEST_F(SkinBitmapTest, SizeAndPlainCopyOfTheWholeBitmapOrAPart) {
    CSkinBitmap empty;
    EXPECT_EQ(empty.GetWidth(), 0);
    CSkinBitmap bmp;
    ASSERT_TRUE(bmp.LoadBitmap(1));
    EXPECT_EQ(bmp.GetWidth(), 100);
    EXPECT_EQ(bmp.GetHeight(), 20);
    BitmapDC target(120, 30, RGB(255, 255, 255));
    CDC* dc = CDC::FromHandle(target.dc());
    EXPECT_TRUE(bmp.Draw(dc, 5, 5));
    EXPECT_EQ(target.Count(RGB(10, 20, 30)), 100 * 20);  // exactly the bitmap's own size
    EXPECT_EQ(target.At(5, 5), RGB(10, 20, 30));
    // The image starts at x = 5 and is 100 wide, so 105 is the first column to its right and must
    // stay white.
    EXPECT_EQ(target.At(105, 5), RGB(255, 255, 255));
    BitmapDC part(120, 30, RGB(255, 255, 255));
    // Right and bottom are exclusive: 30 - 10 = 20 columns by 12 - 2 = 10 rows, hence 200 painted
    // pixels.
    RECT src{10, 2, 30, 12};
    bmp.Draw(CDC::FromHandle(part.dc()), 0, 0, &src);
    EXPECT_EQ(part.Count(RGB(10, 20, 30)), 20 * 10);
}

TEST_F(SkinBitmapTest, TransparentCopyLeavesTheKeyColourOut) {
    struct Case {
        UINT id;
        // Bitmap 3 replaces 4 columns by 4 rows = 16 pixels. Bitmap 1 is larger than the source
        // rectangle, so just 8 * 4 = 32 of its pixels arrive.
        int inked;  // destination pixels the image replaces
    } cases[] = {{2, 0}, {3, 16}, {1, 8 * 4}};
    for (const Case& c : cases) {
        CSkinBitmap bmp;
        ASSERT_TRUE(bmp.LoadBitmap(c.id));
        BitmapDC target(20, 10, RGB(0, 128, 0));
        RECT src{0, 0, 8, 4};
        EXPECT_TRUE(bmp.DrawTransparent(CDC::FromHandle(target.dc()), 2, 3, &src, kMagenta));
        EXPECT_EQ(target.Count(RGB(0, 128, 0)), 20 * 10 - c.inked) << "bitmap " << c.id;
        EXPECT_EQ(target.Count(kMagenta), 0);
        // White background and black text are the defaults of a fresh DC; the copy must leave both
        // as it found them.
        EXPECT_EQ(GetBkColor(target.dc()), RGB(255, 255, 255));
        EXPECT_EQ(GetTextColor(target.dc()), RGB(0, 0, 0));
    }
    CSkinBitmap half;
    half.LoadBitmap(3);
    BitmapDC target(8, 4, RGB(0, 0, 255));
    RECT src{0, 0, 8, 4};
    half.DrawTransparent(CDC::FromHandle(target.dc()), 0, 0, &src, kMagenta);
    EXPECT_EQ(target.At(0, 0), RGB(200, 0, 0));
    // Column 7 lies in the key-coloured half, so the blue of the target shows through.
    EXPECT_EQ(target.At(7, 3), RGB(0, 0, 255));
}

TEST_F(SkinBitmapTest, OffscreenDcCoversAndCopiesBackOnlyTheUpdateBox) {
    platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
    HWND top = platform::ui::testing::MakeTop(200, 200, 100, 100);
    // Uses up the window's first full paint, so that the paint seen by the override below stems
    // from the small invalidated box alone.
    platform::ui::FlushPaint();
    CRect covered;
    platform::ui::testing::Recorder::Get().Override(top, WM_PAINT, [&](HWND h, WPARAM, LPARAM) {
        CWnd* wnd = CWnd::FromHandle(h);
        CPaintDC dc(wnd);
        {
            // The inner scope destroys off before dc, so the paint DC still exists when the
            // off-screen one ends.
            COffscreenDC off(&dc);
            covered = off.Area();
            off.FillSolidRect(0, 0, 100, 100, RGB(250, 0, 0));  // the whole client, in target coordinates
        }
        return LRESULT{0};
    });
    RECT part{10, 20, 40, 30};
    InvalidateRect(top, &part, FALSE);
    platform::ui::FlushPaint();
    EXPECT_EQ(covered, CRect(10, 20, 40, 30));
    auto display = platform::GetDisplaySurface();
    EXPECT_EQ(display->GetRgb(200 + 10, 200 + 20), 0xFA0000u);
    // (39, 29) is the last pixel inside the box, and column 40 checked next is the first outside
    // it, because the right edge is exclusive.
    EXPECT_EQ(display->GetRgb(200 + 39, 200 + 29), 0xFA0000u);
    EXPECT_NE(display->GetRgb(200 + 40, 200 + 20), 0xFA0000u);
    EXPECT_NE(display->GetRgb(200 + 5, 200 + 5), 0xFA0000u);
    // The handler captures the local covered by reference, so it must be gone before this test
    // returns.
    platform::ui::testing::Recorder::Get().ClearOverrides();
    DestroyWindow(top);
}

}  // namespace
