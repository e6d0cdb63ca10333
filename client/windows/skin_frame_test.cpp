// The skinned frame: its hit-test table (normal and maximised), its client
// area, the close button's press and release, the stretching of the caption
// bitmap, and one PNG of a skinned dialog for a person to look at.
#include "client/windows/skin_frame.h"

#include <gtest/gtest.h>

#include "platform/gfx/bmp.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"
#include "resources/stand_in.h"

namespace {

using platform::ui::testing::MakeTop;
using platform::ui::testing::Pump;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x5F2A);

void RegisterPlain(UINT id, int w, int h, uint32_t rgb) {
    auto s = platform::Surface::Create(w, h, platform::PixelFormat::Xrgb8888());
    s->FillRaw(s->Bounds(), rgb);
    platform::RegisterBitmapResource(kModule, id, platform::EncodeBmp(*s));
}

class SkinFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        // Caption 56 high (28 per look), borders 8 wide (4 per look), bottom 8 high.
        RegisterPlain(1, 300, 56, 0x808080);
        RegisterPlain(2, 8, 200, 0x404040);
        RegisterPlain(3, 8, 200, 0x404040);
        RegisterPlain(4, 300, 8, 0x202020);
        RegisterPlain(5, 54, 18, 0xC00000);  // close: three 18-px images
        RegisterPlain(6, 60, 16, 0x00C000);  // maximise
        RegisterPlain(7, 60, 16, 0x0000C0);  // restore
        RegisterPlain(8, 60, 16, 0xC0C000);  // minimise
        AfxSetResourceHandle(kModule);
    }
    void TearDown() override {
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
        Pump();
        AfxSetResourceHandle(nullptr);
        platform::UnregisterResources(kModule);
    }
    void Make(DWORD style) {
        hwnd = MakeTop(100, 100, 400, 300, style);
        ASSERT_TRUE(frame.LoadFrameBitmaps(1, 2, 3, 4));
        frame.LoadButtonBitmaps(5, 6, 7, 8);
        ASSERT_TRUE(frame.Install(hwnd, 13));
        // The new borders take effect with the next frame change.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        Pump();
    }
    LRESULT Hit(int x, int y) {
        RECT r;
        GetWindowRect(hwnd, &r);
        return SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + x, r.top + y));
    }
    HWND hwnd = nullptr;
    CSkinFrame frame;
};

TEST_F(SkinFrameTest, InstallRefusesWithoutWindowOrBitmaps) {
    CSkinFrame fresh;
    HWND top = MakeTop(0, 0, 10, 10);
    EXPECT_EQ(fresh.Install(top, 13), 0);
    EXPECT_FALSE(fresh.IsHooked());
    fresh.LoadFrameBitmaps(1, 2, 3, 4);
    EXPECT_EQ(fresh.Install(static_cast<HWND>(nullptr), 13), 0);
    DestroyWindow(top);
}

TEST_F(SkinFrameTest, HitTestTableOfANormalWindow) {
    Make(WS_POPUP | WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU);
    EXPECT_FALSE(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_SYSMENU);  // the system draws no buttons
    EXPECT_EQ(frame.captionHeight, 28);
    EXPECT_EQ(frame.leftWidth, 4);
    const struct {
        int x, y;
        LRESULT code;
    } table[] = {
        {399, 0, HTCLOSE},
        {382, 17, HTCLOSE},
        {381, 17, HTCAPTION},  // close: rightmost 18 px
                               // from the top
        {357, 10, HTMINBUTTON},
        {365, 10, HTMAXBUTTON},
        {360, 2, HTTOP},  // min before max where they
                          // overlap
        {10, 10, HTSYSMENU},
        {1, 1, HTTOPLEFT},
        {398, 25, HTTOPRIGHT},
        {1, 298, HTBOTTOMLEFT},
        {398, 298, HTBOTTOMRIGHT},
        {1, 100, HTLEFT},
        {398, 100, HTRIGHT},
        {200, 298, HTBOTTOM},
        {200, 2, HTTOP},
        {200, 10, HTCAPTION},
        {200, 100, HTCLIENT},
    };
    for (const auto& t : table) EXPECT_EQ(Hit(t.x, t.y), t.code) << t.x << "," << t.y;
    // The client area lies inside the frame's borders.
    RECT c;
    GetClientRect(hwnd, &c);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x, 104);
    EXPECT_EQ(origin.y, 128);
    EXPECT_EQ(c.right, 400 - 8);
    EXPECT_EQ(c.bottom, 300 - 28 - 4);
}

TEST_F(SkinFrameTest, MaximisedWindowHasNoSizingBordersAndItsCaptionDoesNotDrag) {
    Make(WS_POPUP | WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    RECT r;
    GetWindowRect(hwnd, &r);
    platform::ui::InjectClick(r.left + 365, r.top + 10);  // the maximise button
    Pump();
    ASSERT_EQ(frame.windowState, 1);
    ASSERT_TRUE(IsZoomed(hwnd));
    GetWindowRect(hwnd, &r);
    const int W = r.right - r.left, H = r.bottom - r.top;
    const struct {
        int x, y;
        LRESULT code;
    } table[] = {
        {1, 1, HTCLIENT},       {1, 100, HTCLIENT},        {W - 2, 100, HTCLIENT},
        {200, H - 2, HTCLIENT}, {200, 2, HTCLIENT},        {1, 20, HTCLIENT},
        {200, 10, HTCAPTION},   {W - 35, 10, HTMAXBUTTON}, {W - 1, 1, HTCLOSE},
    };
    for (const auto& t : table) EXPECT_EQ(Hit(t.x, t.y), t.code) << t.x << "," << t.y;
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, r.left + 200, r.top + 10);
    platform::ui::InjectMouseMove(r.left + 260, r.top + 60);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, r.left + 260, r.top + 60);
    Pump();
    RECT after;
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, r.left);
    EXPECT_EQ(after.top, r.top);
    // The restore image takes the maximise button's place; a click restores.
    platform::ui::InjectClick(r.left + W - 35, r.top + 10);
    Pump();
    EXPECT_EQ(frame.windowState, 0);
    EXPECT_FALSE(IsZoomed(hwnd));
}

TEST_F(SkinFrameTest, CloseNeedsTheReleaseOnTheCloseButtonOnly) {
    Make(WS_POPUP | WS_VISIBLE | WS_THICKFRAME);
    RECT r;
    GetWindowRect(hwnd, &r);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, r.left + 390, r.top + 5);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, r.left + 200, r.top + 150);
    Pump();
    EXPECT_TRUE(IsWindow(hwnd));
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, r.left + 200, r.top + 150);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, r.left + 390, r.top + 5);
    Pump();
    EXPECT_FALSE(IsWindow(hwnd));  // the test window's default WM_CLOSE destroys it
    EXPECT_FALSE(frame.IsHooked());
}

TEST_F(SkinFrameTest, CaptionKeepsItsEndsAndTilesTheMiddle) {
    // A 300-px caption whose columns carry their own x in the blue channel.
    auto s = platform::Surface::Create(300, 56, platform::PixelFormat::Xrgb8888());
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 300; ++x)
            s->SetRgb(x, y, 0x100000u | static_cast<uint32_t>(x & 0xFF) | ((x >> 8) << 8));
    platform::RegisterBitmapResource(kModule, 1, platform::EncodeBmp(*s));
    Make(WS_POPUP | WS_VISIBLE);
    // The active look, drawn from x = 4 over 400 - 8 + 1 px.
    auto column = [](int x) {
        uint32_t v = platform::GetDisplaySurface()->GetRgb(100 + x, 100 + 20);  // below the close button
        return static_cast<int>((v & 0xFF) | (((v >> 8) & 0xFF) << 8));
    };
    EXPECT_EQ(column(4), 0);
    EXPECT_EQ(column(4 + 75), 75);  // the first 76 columns stay at the left
    EXPECT_EQ(column(4 + 76), 76);  // then the tiles of 140 columns
    EXPECT_EQ(column(4 + 76 + 140), 76);
    // The last 83 columns (all but the final one) end on the last position:
    // offset 393 - 83 + 1 = 311 shows column 216.
    EXPECT_EQ(column(4 + 311), 216);
    EXPECT_EQ(column(4 + 390), 295);
}

// A dialog that installs its frame while it initialises, as the settings
// dialogs do.
class CSkinnedDlg : public CDialog {
public:
    CSkinnedDlg() : CDialog(139u) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        skin.LoadFrameBitmaps(139, 141, 142, 140);
        skin.LoadButtonBitmaps(143);
        skin.Install(this, 13);
        SetWindowPos(nullptr, 0, 0, 420, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        CenterWindow();
        return TRUE;
    }
    CSkinFrame skin;
};

TEST_F(SkinFrameTest, SampleSkinnedDialogPicture) {
    platform::RegisterResourceFolder(kModule, std::string(GH_PACK_DIR) + "/Quelmo");
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME;
    t.cx = 240;
    t.cy = 140;
    t.caption = "用户设置";
    platform::ui::RegisterDialogTemplate(kModule, 139u, t);
    CSkinnedDlg dlg;
    ASSERT_TRUE(dlg.Create(139u));
    ASSERT_TRUE(dlg.skin.IsHooked());
    platform::ui::FlushPaint();
    RECT r;
    dlg.GetWindowRect(&r);
    // The top-left pixel is the active column of the left border, the
    // caption comes from bitmap 139 (active row), the close button from
    // strip 143, the bottom border from bitmap 140 (each sampled off the
    // frame and label the stand-ins carry).
    auto at = [&](int x, int y) { return platform::GetDisplaySurface()->GetRgb(r.left + x, r.top + y); };
    EXPECT_EQ(dlg.skin.active, 1);
    EXPECT_EQ(resources::DecodeStandIn(at(0, 0)).id, 141);
    EXPECT_EQ(resources::DecodeStandIn(at(100, 10)).id, 139);
    EXPECT_EQ(resources::DecodeStandIn(at(100, 10)).cell, 0);
    EXPECT_EQ(resources::DecodeStandIn(at(420 - 3, 5)).id, 143);
    EXPECT_EQ(resources::DecodeStandIn(at(100, 258)).id, 140);
    const std::string path = std::string(GH_BUILD_DIR) + "/skinned_dialog.png";
    std::string error;
    EXPECT_TRUE(platform::ui::SaveWindowPng(dlg.m_hWnd, path, &error)) << error;
    dlg.DestroyWindow();
}

}  // namespace
