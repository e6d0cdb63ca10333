// The skinned button under the mouse: the picture it shows while pressed and
// dragged off and back on.
#include <gtest/gtest.h>

#include "client/windows/skin_button.h"
#include "platform/gfx/bmp.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Pump;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x5F3C);
constexpr UINT kStrip = 7101;
// The four state pictures of the strip: normal, pressed, hover, disabled.
constexpr uint32_t kNormal = 0xFF0000, kPressed = 0x00FF00, kHover = 0x0000FF, kDisabled = 0x808080;

class SkinButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        AfxSetResourceHandle(kModule);
        auto strip = platform::Surface::Create(200, 30, platform::PixelFormat::Xrgb8888());
        const uint32_t colours[4] = {kNormal, kPressed, kHover, kDisabled};
        for (int i = 0; i < 4; ++i) strip->FillRaw(RECT{i * 50, 0, i * 50 + 50, 30}, colours[i]);
        platform::RegisterBitmapResource(kModule, kStrip, platform::EncodeBmp(*strip));
        // A class-library parent, so that the owner-draw request comes back to the button.
        ASSERT_TRUE(
            parent.CreateEx(0, nullptr, "skin", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
        parent.SetActiveWindow();
        ASSERT_TRUE(
            button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40), &parent, 1));
        ASSERT_TRUE(button.LoadBitmaps(kStrip));
        Pump();
    }
    void TearDown() override {
        if (button.m_hWnd) button.DestroyWindow();
        if (parent.m_hWnd) parent.DestroyWindow();
        Pump();
        AfxSetResourceHandle(nullptr);
        platform::UnregisterResources(kModule);
    }
    // The picture the button shows on the screen.
    uint32_t Shown() {
        platform::ui::FlushPaint();
        return platform::GetDisplaySurface()->GetRgb(100 + 35, 100 + 25);
    }
    CWnd parent;
    CSkinButton button;
};

// Pressing the button and dragging the mouse off it shows the normal
// picture while the button is still held; back over it, the pressed one.
TEST_F(SkinButtonTest, PressedAndDraggedOffShowsTheNormalPicture) {
    platform::ui::InjectMouseMove(135, 125);
    Pump();
    EXPECT_EQ(Shown(), kHover);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, 135, 125);
    Pump();
    EXPECT_EQ(Shown(), kPressed);
    platform::ui::InjectMouseMove(250, 250);  // off the button, still held
    Pump();
    EXPECT_EQ(button.hover, 0);
    EXPECT_EQ(Shown(), kNormal);
    platform::ui::InjectMouseMove(140, 125);  // back over it
    Pump();
    EXPECT_EQ(button.hover, 1);
    EXPECT_EQ(Shown(), kPressed);
    platform::ui::InjectMouseMove(250, 250);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, 250, 250);
    Pump();
    EXPECT_EQ(Shown(), kNormal);
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
