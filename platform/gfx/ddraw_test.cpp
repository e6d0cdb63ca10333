/*
 * Exercises the surfaces through their public interface and checks results by reading pixels
 * straight from the backing store. The fixture swaps in a display surface for each test, builds a
 * primary with a clipper plus a back buffer on demand, and puts the earlier display back at the
 * end. Tests that need another display format must set it before CreateDevice, because the primary
 * binds to the display in force and the back buffer copies its format. Expected coordinates and
 * raw values are worked out by hand from small rectangles.
 */
#include "platform/gfx/ddraw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gfx/gfx_test_support.h"

namespace platform {
namespace {

// Gives each test its own display surface and restores the previous one.
class DirectDrawTest : public ::testing::Test {
protected:
    // Any primary that already exists becomes lost through this, as it still holds the previous
    // display surface.
    void UseDisplay(int w, int h, const PixelFormat& f) { SetDisplaySurface(Surface::Create(w, h, f)); }
    void SetUp() override {
        previous_ = GetDisplaySurface();
        UseDisplay(320, 240, PixelFormat::Xrgb8888());
    }
    // Releases whatever the test created but leaves the pointers set, so a test that calls this
    // itself must null them before the fixture runs it again.
    void TearDown() override {
        for (IDirectDrawSurface* s : {back_, primary_, sheet_})
            if (s) s->Release();
        if (dd_) dd_->Release();
        // The provider is global and would otherwise carry over into the next test.
        SetWindowAreaProvider(nullptr);
        SetDisplaySurface(previous_);
    }

    // The scene device's creation steps; returns the pixel-format code it derives.
    int CreateDevice(HWND window, int backW, int backH) {
        // The cooperative level has to be set before the first CreateSurface, which fails without
        // it.
        EXPECT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
        EXPECT_EQ(dd_->SetCooperativeLevel(window, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES), DD_OK);
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        EXPECT_EQ(dd_->CreateSurface(&desc, &primary_, nullptr), DD_OK);
        back_ = MakeSurface(backW, backH);
        IDirectDrawClipper* clipper = nullptr;
        EXPECT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
        EXPECT_EQ(clipper->SetHWnd(0, window), DD_OK);
        EXPECT_EQ(primary_->SetClipper(clipper), DD_OK);
        clipper->Release();  // the primary surface keeps it
        DDPIXELFORMAT pf;
        EXPECT_EQ(primary_->GetPixelFormat(&pf), DD_OK);
        // Stays -1 for a 16-bit layout whose red mask is neither 0xF800 (5-6-5) nor 0x7C00
        // (5-5-5).
        int code = -1;
        if (pf.dwRGBBitCount == 16) {
            if (pf.dwRBitMask == 0xF800) code = 0;
            else if (pf.dwRBitMask == 0x7C00) code = 1;
        } else if (pf.dwRGBBitCount == 24) {
            code = 2;
        } else if (pf.dwRGBBitCount == 32) {
            code = 3;
        }
        return code;
    }

    // No pixel format is given, so the surface takes that of the display. The caller owns the
    // returned reference.
    IDirectDrawSurface* MakeSurface(int w, int h) {
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = static_cast<DWORD>(w);
        desc.dwHeight = static_cast<DWORD>(h);
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DD_OK);
        return s;
    }

    // A null rectangle fills the whole surface. The ASSERT leaves only this helper: on failure the
    // calling test is marked failed but runs on.
    static void Fill(IDirectDrawSurface* s, DWORD colour, RECT* r = nullptr) {
        DDBLTFX fx;
        fx.dwFillColor = colour;
        ASSERT_EQ(s->Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }
    // Reads the backing pixels directly, so it works on lost or busy surfaces too.
    static uint32_t Rgb(IDirectDrawSurface* s, int x, int y) { return SurfacePixels(s)->GetRgb(x, y); }

    std::shared_ptr<Surface> previous_;
    IDirectDraw* dd_ = nullptr;
    IDirectDrawSurface* primary_ = nullptr;
    IDirectDrawSurface* back_ = nullptr;
    IDirectDrawSurface* sheet_ = nullptr;
};

// Serves purely as an identity that the provider compares.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t{0x42});

TEST_F(DirectDrawTest, PresentCopiesTheBackBufferIntoTheVisibleWindowArea) {
    EXPECT_EQ(CreateDevice(kWindow, 100, 50), 3);
    // The window's client area sits at (20, 30) on the display; another window covers its left 10 columns.
    SetWindowAreaProvider([](HWND hwnd, Region* area) {
        if (hwnd != kWindow) return false;
        *area = Region(RECT{20, 30, 120, 80});
        // Leaves (30, 30)-(120, 80) as the visible part.
        area->Subtract(RECT{20, 30, 30, 80});
        return true;
    });
    Fill(back_, 0x336699);
    RECT scene{0, 0, 100, 40};  // the panel takes the bottom of the window
    RECT onScreen{20, 30, 120, 70};
    // Both rectangles are 100x40, so the copy is not scaled.
    ASSERT_EQ(primary_->Blt(&onScreen, back_, &scene, DDBLT_WAIT, nullptr), DD_OK);
    // First visible pixel; (119, 69) is the last one, since right and bottom edges are exclusive.
    EXPECT_EQ(Rgb(primary_, 30, 30), 0x336699u);
    EXPECT_EQ(Rgb(primary_, 119, 69), 0x336699u);
    EXPECT_EQ(Rgb(primary_, 25, 40), 0u) << "covered part";
    // Inside the window area but outside onScreen, which ends before row 70.
    EXPECT_EQ(Rgb(primary_, 50, 70), 0u) << "below the scene rectangle";
    EXPECT_EQ(Rgb(primary_, 19, 30), 0u);

    // Without a provider the clipper's own rectangle limits the copy.
    SetWindowAreaProvider(nullptr);
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(primary_->GetClipper(&clipper), DD_OK);
    // Cuts onScreen down to columns 20 to 24. Those were covered in the first blit and are still
    // black, so a coloured pixel there must come from the second.
    RECT limit{0, 0, 25, 240};
    clipper->SetClipRect(&limit);
    // Gives back the reference from GetClipper; the primary keeps its own.
    clipper->Release();
    ASSERT_EQ(primary_->Blt(&onScreen, back_, &scene, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Rgb(primary_, 24, 40), 0x336699u);
    EXPECT_EQ(Rgb(primary_, 25, 40), 0u) << "outside the clip rectangle";
}

TEST_F(DirectDrawTest, FormatCodesFollowTheDisplay) {
    struct Case {
        PixelFormat format;
        int code;
    };
    const Case cases[] = {{PixelFormat::Rgb565(), 0},
                          {PixelFormat::Rgb555(), 1},
                          {PixelFormat::Rgb888(), 2},
                          {PixelFormat::Xrgb8888(), 3},
                          {PixelFormat(16, 0x001F, 0x07E0, 0xF800), -1}};  // other 16-bit layouts keep the old code
    for (const Case& c : cases) {
        // Comes before CreateDevice so that both surfaces pick up the format under test.
        UseDisplay(64, 48, c.format);
        EXPECT_EQ(CreateDevice(kWindow, 10, 10), c.code);
        DDSURFACEDESC desc;
        ASSERT_EQ(back_->GetSurfaceDesc(&desc), DD_OK);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, static_cast<DWORD>(c.format.BitsPerPixel()));
        // Each round needs a fresh device. The pointers are nulled afterwards, or TearDown would
        // release them a second time.
        back_->Release();
        primary_->Release();
        dd_->Release();
        back_ = primary_ = nullptr;
        dd_ = nullptr;
    }
}

TEST_F(DirectDrawTest, KeyedBltFastOn565SurfacesWithRgbKeys) {
    UseDisplay(64, 48, PixelFormat::Rgb565());
    CreateDevice(kWindow, 40, 20);
    sheet_ = MakeSurface(4, 2);
    // Write the sheet's pixels through Lock, as layers do.
    DDSURFACEDESC desc;
    ASSERT_EQ(sheet_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xF800u);
    // Four pixels of two bytes need at least 8 bytes, but rows may be padded, which is why the
    // loop steps by lPitch.
    EXPECT_GE(desc.lPitch, 8);
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch);
        row[0] = 0xF81F;  // magenta: the key
        row[1] = 0xF800;
        row[2] = 0x07E0;
        row[3] = 0xF81F;
    }
    ASSERT_EQ(sheet_->Unlock(nullptr), DD_OK);
    EXPECT_EQ(sheet_->Unlock(nullptr), DDERR_NOTLOCKED);

    Fill(back_, 0x0000FF);
    EXPECT_EQ(SurfacePixels(back_)->GetRaw(0, 0), 0x001Fu) << "fill colours are RGB, converted";
    // Asking for a keyed blit before a key is set is an error, not an unkeyed copy.
    EXPECT_EQ(back_->BltFast(5, 5, sheet_, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DDERR_NOCOLORKEY);
    // Given as RGB; on this surface it converts to 0xF81F, the raw value written into columns 0
    // and 3.
    DDCOLORKEY key{0xFF00FF, 0xFF00FF};
    ASSERT_EQ(sheet_->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    ASSERT_EQ(back_->BltFast(5, 5, sheet_, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    // Sheet column 0 lands at x = 5 and is skipped, so the blue fill shows. Columns 1 and 2 arrive
    // at x = 6 and 7, and column 3 is skipped again at x = 8.
    EXPECT_EQ(Rgb(back_, 5, 5), 0x0000FFu);
    EXPECT_EQ(Rgb(back_, 6, 5), 0xFF0000u);
    EXPECT_EQ(Rgb(back_, 7, 6), 0x00FF00u);
    EXPECT_EQ(Rgb(back_, 8, 6), 0x0000FFu);
    // The key is still set on the sheet but not asked for, so magenta is copied like any other
    // colour.
    ASSERT_EQ(back_->BltFast(10, 10, sheet_, nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
    EXPECT_EQ(Rgb(back_, 10, 10), 0xFF00FFu);

    // Partly outside the destination: clipped. Outside the source: refused.
    ASSERT_EQ(back_->BltFast(38, 19, sheet_, nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
    EXPECT_EQ(Rgb(back_, 39, 19), 0xFF0000u);
    // Its right edge, 5, passes the sheet's width of 4.
    RECT bad{2, 0, 5, 2};
    EXPECT_EQ(back_->BltFast(0, 0, sheet_, &bad, DDBLTFAST_NOCOLORKEY), DDERR_INVALIDRECT);

    // Blt with a larger destination rectangle stretches.
    RECT src{1, 0, 3, 1}, dst{0, 0, 8, 2};
    ASSERT_EQ(back_->Blt(&dst, sheet_, &src, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Rgb(back_, 3, 1), 0xFF0000u);
    EXPECT_EQ(Rgb(back_, 4, 0), 0x00FF00u);
}

TEST_F(DirectDrawTest, LostSurfacesFailUntilRestored) {
    CreateDevice(kWindow, 16, 16);
    sheet_ = MakeSurface(4, 4);
    MarkSurfaceLost(sheet_);
    DDSURFACEDESC desc;
    HDC dc = nullptr;
    EXPECT_EQ(sheet_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(back_->BltFast(0, 0, sheet_, nullptr, 0), DDERR_SURFACELOST) << "a lost source fails too";
    EXPECT_EQ(sheet_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(sheet_->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(sheet_->Restore(), DD_OK);
    // Succeeds again with nothing but Restore, as the destination was never lost.
    EXPECT_EQ(back_->BltFast(0, 0, sheet_, nullptr, 0), DD_OK);

    // Reaches the surfaces through the set they register in, so no list has to be passed.
    MarkAllSurfacesLost(dd_);
    for (IDirectDrawSurface* s : {primary_, back_, sheet_}) EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    RECT r{0, 0, 4, 4};
    EXPECT_EQ(primary_->Blt(&r, back_, &r, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
}

TEST_F(DirectDrawTest, LocksAndDCsMakeTheSurfaceBusy) {
    CreateDevice(kWindow, 32, 16);
    DDSURFACEDESC desc;
    RECT part{4, 2, 8, 4};
    ASSERT_EQ(back_->Lock(&part, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // The locked rectangle starts at (4, 2): two full rows down, then 4 pixels of 4 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(desc.lpSurface),
              SurfacePixels(back_)->Data() + 2 * desc.lPitch + 4 * 4);
    // Only part of the surface is locked, yet a second lock is refused for all of it.
    EXPECT_EQ(back_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    DDBLTFX fx;
    EXPECT_EQ(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
    back_->Unlock(nullptr);
    // Ends at 40 on a surface 32 wide. The Unlock above is needed first, because Lock tests for
    // busy before it looks at the rectangle.
    RECT outside{30, 0, 40, 4};
    EXPECT_EQ(back_->Lock(&outside, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);

    // GDI text on a surface.
    testing::ScopedBoxFonts box;
    HDC dc = nullptr;
    ASSERT_EQ(back_->GetDC(&dc), DD_OK);
    HDC second = nullptr;
    EXPECT_EQ(back_->GetDC(&second), DDERR_DCALREADYCREATED);
    EXPECT_EQ(back_->BltFast(0, 0, back_, nullptr, 0), DDERR_SURFACEBUSY);
    HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, 2, 2, "ab", 2);
    // The font has to be deselected before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    // second is still null after the failed GetDC, so it does not match the open DC and the
    // surface stays busy.
    EXPECT_EQ(back_->ReleaseDC(second), DDERR_NODC);
    ASSERT_EQ(back_->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(Rgb(back_, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(Rgb(back_, 7, 2), 0u);
    // Row 13 is the last of a 12-pixel-high cell that starts at y = 2.
    EXPECT_EQ(Rgb(back_, 8, 13), 0xFFFFFFu);
}

TEST_F(DirectDrawTest, CreationErrors) {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* s = nullptr;
    // The request itself is valid; the same descriptor succeeds once the level is set.
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    dd_->SetCooperativeLevel(kWindow, DDSCL_NORMAL);
    ASSERT_EQ(dd_->CreateSurface(&desc, &primary_, nullptr), DD_OK);
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    DDSURFACEDESC off;
    off.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    off.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    off.dwWidth = 0;
    off.dwHeight = 10;
    EXPECT_EQ(dd_->CreateSurface(&off, &s, nullptr), DDERR_INVALIDPARAMS);
    // Beyond the side limit, which is reported as lack of memory rather than as a bad parameter.
    off.dwWidth = 100000;
    EXPECT_EQ(dd_->CreateSurface(&off, &s, nullptr), DDERR_OUTOFMEMORY);
    off.dwWidth = 10;
    off.dwFlags |= DDSD_PIXELFORMAT;
    off.ddpfPixelFormat.dwFlags = DDPF_RGB;
    // Only 16, 24 and 32 bits are accepted.
    off.ddpfPixelFormat.dwRGBBitCount = 12;
    EXPECT_EQ(dd_->CreateSurface(&off, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
    // CreateSurface clears its output before most checks, so none of the failures left a pointer
    // behind.
    EXPECT_EQ(s, nullptr);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Raw 5-6-5 values given through Rgb565ToColour land as exactly those values
// on a 565 surface and as the matching colour on a 32-bit one.
TEST_F(DirectDrawTest, Raw565ColoursRoundTrip) {
    // Take 0x1234: channels 2, 17 and 20 widen to 16, 69 and 165, giving 0x1045A5, which must
    // narrow back to 0x1234.
    const WORD raws[] = {0xF800, 0xFF00, 0x0FF0, 0x0000, 0xFFFF, 0x07E0, 0x001F, 0x1234};
    for (const PixelFormat& format : {PixelFormat::Rgb565(), PixelFormat::Xrgb8888()}) {
        UseDisplay(64, 48, format);
        CreateDevice(kWindow, 16, 16);
        for (WORD raw : raws) {
            Fill(back_, Rgb565ToColour(raw));
            // A 565 surface is compared by its raw value. A 32-bit one holds the widened colour,
            // so that is read back and narrowed first.
            if (format.BitsPerPixel() == 16)
                EXPECT_EQ(SurfacePixels(back_)->GetRaw(3, 3), raw) << std::hex << raw;
            else
                EXPECT_EQ(PixelFormat::Rgb565().FromRgb(Rgb(back_, 3, 3)), raw) << std::hex << raw;
        }
        // Run by hand to drop the device before the next format; the pointers must then be nulled.
        TearDown();
        back_ = primary_ = sheet_ = nullptr;
        dd_ = nullptr;
    }
    // The fixture calls TearDown once more after the test, so previous_ and a test display are set
    // up again for it.
    SetUp();
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A primary drawn on a display that was replaced is lost; restored, it
// draws on the new display.
TEST_F(DirectDrawTest, ReplacingTheDisplayLosesThePrimary) {
    CreateDevice(kWindow, 16, 16);
    Fill(back_, 0x00FF00);
    ASSERT_EQ(primary_->IsLost(), DD_OK);
    // The format is the same as before: a different surface object is enough to lose the primary.
    UseDisplay(64, 48, PixelFormat::Xrgb8888());
    EXPECT_EQ(primary_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(primary_->BltFast(0, 0, back_, nullptr, DDBLTFAST_WAIT), DDERR_SURFACELOST);
    ASSERT_EQ(primary_->Restore(), DD_OK);
    // The back buffer needs no Restore, as only a primary depends on the display.
    EXPECT_EQ(primary_->BltFast(0, 0, back_, nullptr, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(GetDisplaySurface()->GetRgb(5, 5), 0x00FF00u);
}

// A blit onto the display waits while the screen's reader holds the
// display lock; blits between off-screen surfaces do not.
TEST_F(DirectDrawTest, BlitsOntoTheDisplayTakeTheDisplayLock) {
    CreateDevice(kWindow, 16, 16);
    IDirectDrawSurface* other = MakeSurface(16, 16);
    std::atomic<int> stage{0};
    // Taken before the thread starts, so the blit onto the primary cannot slip through first.
    std::unique_lock<std::recursive_mutex> reader(DisplayPixelMutex());
    std::thread scene([&] {
        Fill(back_, 0x0000FF);
        other->BltFast(0, 0, back_, nullptr, DDBLTFAST_WAIT);
        // Reaching this while the reader still holds the lock proves that the off-screen fill and
        // copy did not wait for it.
        stage = 1;
        primary_->BltFast(0, 0, back_, nullptr, DDBLTFAST_WAIT);
        stage = 2;
    });
    while (stage.load() == 0) std::this_thread::yield();
    // Stage 2 is out of reach until the lock is released, so this does not depend on timing.
    EXPECT_EQ(stage.load(), 1);
    EXPECT_NE(GetDisplaySurface()->GetRgb(1, 1), 0x0000FFu);
    // Must come before join, which would otherwise wait forever for a thread blocked on this lock.
    reader.unlock();
    scene.join();
    EXPECT_EQ(stage.load(), 2);
    EXPECT_EQ(GetDisplaySurface()->GetRgb(1, 1), 0x0000FFu);
    // Not a fixture member, so TearDown would not release it.
    other->Release();
}

}  // namespace
}  // namespace platform
