/*
 * Runs the scene device against a headless screen and reads the resulting desktop pixels back. The
 * fixture puts a 400 x 400 window at (100, 50) and hands it to the shared device record, and the
 * tests then call Create, Clear, UpdateSceneRect and Present in frame order. They cover the panel
 * rows, pixel formats, an overlapping window and the back buffer limits.
 */
#include "client/room/ddraw_device.h"

#include <gtest/gtest.h>

#include "client/room/build_report.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::MakeTop;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless));
        window_ = MakeTop(100, 50, 400, 400);
        platform::ui::FlushPaint();
        // Create takes its client size and clipper window from this record, so the handle must be
        // in place before a test calls it.
        TheSceneDevice().window = window_;
    }
    void TearDown() override {
        // The device goes first, while its window still exists. The record is process-wide, so it
        // is then reset to keep the handle and format code from reaching the next test.
        device_.reset();
        DestroyWindow(window_);
        TheSceneDevice() = SceneDevice{};
    }
    static uint32_t Desktop(int x, int y) { return platform::GetDisplaySurface()->GetRgb(x, y); }

    HWND window_ = nullptr;
    std::unique_ptr<CDDrawDevice> device_ = std::make_unique<CDDrawDevice>();
    CBuildReport report_;
};

// The back buffer keeps client - 147 rows; with the tall panel only client -
// 222 rows reach the screen, at the window's client origin.
TEST_F(DeviceTest, PresentsTheSceneRectangleAboveThePanel) {
    ASSERT_TRUE(device_->Create(&report_));
    EXPECT_TRUE(report_.Empty());
    EXPECT_EQ(TheSceneDevice().backWidth, 400);
    EXPECT_EQ(TheSceneDevice().backHeight, 400 - 147);
    EXPECT_EQ(TheSceneDevice().formatCode, kFormat32);
    // Client row 200, which lies below the 178 scene rows left by a 222-row panel, so Present must
    // not touch it.
    const uint32_t before = Desktop(150, 50 + 400 - 200);
    device_->Clear(0xF800);
    device_->UpdateSceneRect(222);
    EXPECT_EQ(TheSceneDevice().sceneRect.bottom, 400 - 222);
    ASSERT_EQ(device_->Present(), DD_OK);
    EXPECT_EQ(Desktop(100, 50), 0xFF0000u);
    // The last column and row of the scene: client (399, 177), one row above the panel.
    EXPECT_EQ(Desktop(499, 50 + 400 - 223), 0xFF0000u);
    EXPECT_EQ(Desktop(150, 50 + 400 - 200), before);  // the panel's rows are left alone
    EXPECT_NE(Desktop(99, 50), 0xFF0000u);
}

// The previous code differs from the expected one in each case but the 0x0F00 one, where neither
// known mask matches and the previous code must come back.
TEST_F(DeviceTest, FormatCodesFollowTheScreen) {
    struct Case {
        DWORD bits, red;
        int previous, code;
    } cases[] = {
        {16, 0xF800, kFormat32, kFormat565},   {16, 0x7C00, kFormat565, kFormat555},
        {16, 0x0F00, kFormat555, kFormat555},  {24, 0xFF0000, kFormat565, kFormat24},
        {32, 0xFF0000, kFormat565, kFormat32}, {8, 0, kFormat565, kFormatNone},
    };
    for (const Case& c : cases) {
        DDPIXELFORMAT f;
        f.dwRGBBitCount = c.bits;
        f.dwRBitMask = c.red;
        EXPECT_EQ(CDDrawDevice::FormatCode(f, c.previous), c.code) << c.bits << " " << std::hex << c.red;
    }
}

// On a 565 screen the scene's raw colours are stored as they are.
TEST_F(DeviceTest, RawColoursOnA565Screen) {
    // The screen is swapped before Create, which reads the format from the primary it makes.
    platform::SetDisplaySurface(platform::Surface::Create(1024, 768, platform::PixelFormat::Rgb565()));
    ASSERT_TRUE(device_->Create(&report_));
    EXPECT_EQ(TheSceneDevice().formatCode, kFormat565);
    // The last two values set bits in more than one channel: 0xFF00 is red 31 with green 56, and
    // 0x0FF0 is red 1, green 63, blue 16. A channel that did not survive the trip through RGB
    // would show.
    for (WORD raw : {WORD{0xF800}, WORD{0xFF00}, WORD{0x0FF0}}) {
        device_->Clear(raw);
        EXPECT_EQ(platform::SurfacePixels(TheSceneDevice().backBuffer)->GetRaw(5, 5), raw);
    }
}

// A window over part of the room keeps its pixels.
TEST_F(DeviceTest, PresentLeavesACoveringWindowAlone) {
    ASSERT_TRUE(device_->Create(&report_));
    HWND cover = MakeTop(300, 100, 100, 50);
    platform::ui::FlushPaint();
    // Point (320, 120) is inside the covering window, while (250, 120) below is left of it and
    // must turn blue.
    const uint32_t covered = Desktop(320, 120);
    device_->Clear(0x001F);
    device_->UpdateSceneRect(147);
    ASSERT_EQ(device_->Present(), DD_OK);
    EXPECT_EQ(Desktop(320, 120), covered);
    EXPECT_EQ(Desktop(250, 120), 0x0000FFu);
    DestroyWindow(cover);
}

// A window grown without a resize: the scene rectangle stays inside the
// back buffer; a resize too small for the panel keeps no back buffer.
TEST_F(DeviceTest, TheSceneRectangleNeverPassesTheBackBuffer) {
    ASSERT_TRUE(device_->Create(&report_));
    // Growing the window does not call Resize here, so the back buffer stays 400 x 253 and has to
    // limit the scene rectangle.
    SetWindowPos(window_, nullptr, 0, 0, 700, 600, SWP_NOMOVE | SWP_NOZORDER);
    device_->UpdateSceneRect(147);
    EXPECT_EQ(TheSceneDevice().sceneRect.right, 400);
    EXPECT_EQ(TheSceneDevice().sceneRect.bottom, 400 - 147);
    EXPECT_TRUE(device_->Resize(700, 600));
    device_->UpdateSceneRect(147);
    EXPECT_EQ(TheSceneDevice().sceneRect.bottom, 600 - 147);
    EXPECT_FALSE(device_->Resize(700, 147));
    EXPECT_EQ(TheSceneDevice().backBuffer, nullptr);
    device_->UpdateSceneRect(147);
    EXPECT_EQ(TheSceneDevice().sceneRect.right, 0);
    device_->Clear(0xF800);
    // Present checks for the back buffer before it checks for an empty rectangle; in the other
    // order this would return DD_OK.
    EXPECT_NE(device_->Present(), DD_OK);
}

}  // namespace
