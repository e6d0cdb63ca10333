// The transparent check box and radio button: text over the parent's
// pixels, a square mark for the check box and a round one for the radio.
#include "client/windows/transparent_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::MakeTop;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

constexpr COLORREF kParent = RGB(236, 200, 120);

TEST(TransparentCheckTest, RadioMarkIsRoundAndCheckMarkSquare) {
    platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
    HWND top = MakeTop(100, 100, 220, 80);
    ASSERT_TRUE(top);
    // The parent erases itself in one known colour, so a pixel the control leaves alone can be
    // recognised in the snapshot.
    Recorder::Get().Override(top, WM_ERASEBKGND, [](HWND h, WPARAM w, LPARAM) -> LRESULT {
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH b = CreateSolidBrush(kParent);
        FillRect(reinterpret_cast<HDC>(w), &rc, b);
        DeleteObject(b);
        return 1;
    });
    CWnd* parent = CWnd::FromHandle(top);
    CTransparentCheck radio, check, plain;
    ASSERT_TRUE(radio.Create("记住密码", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(10, 10, 200, 30),
                             parent, 1));
    ASSERT_TRUE(plain.Create("自动登录", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(110, 10, 200, 30),
                             parent, 3));
    ASSERT_TRUE(
        check.Create("隐身", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 45, 200, 65), parent, 2));
    radio.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
    plain.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
    check.SetFont(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
    // The plain button is left unchecked, to compare its centre with this one's.
    radio.SetCheck(BST_CHECKED);
    check.SetCheck(BST_CHECKED);
    // The controls must have been painted before their pixels are read below.
    platform::ui::FlushPaint();
    Pump();
    platform::ui::FlushPaint();

    // The controls are 20 pixels high, so the mark starts at (20 - 13) / 2 = 3, the same sum
    // OnPaint does.
    const int markTop = (20 - CTransparentCheck::kBox) / 2;
    CClientDC r(&radio), c(&check), p(&plain);
    const COLORREF ring = ::GetSysColor(COLOR_3DSHADOW);
    // Corners: the parent shows through the radio's, the check box frames its own.
    EXPECT_EQ(r.GetPixel(0, markTop), kParent);
    // Pixel 12 is the last of the 13. Measured from the centre (6, 6) it is about 8.5 away,
    // outside the 6.5 limit of the circle.
    EXPECT_EQ(r.GetPixel(12, markTop + 12), kParent);
    // The box is framed in the same system colour as the ring, so its corner is not the parent's.
    EXPECT_EQ(c.GetPixel(0, markTop), ring);
    // The ring's edge at the middle of each side, the dot at the centre.
    EXPECT_EQ(r.GetPixel(0, markTop + 6), ring);
    // This point is exactly 6 from the centre, between 5.5 and 6.5, and so belongs to the ring.
    EXPECT_EQ(r.GetPixel(6, markTop), ring);
    // Distance 0 is within the dot's 2.5, and BST_CHECKED selects the window text colour.
    EXPECT_EQ(r.GetPixel(6, markTop + 6), ::GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(p.GetPixel(6, markTop + 6), ::GetSysColor(COLOR_WINDOW));  // not checked: no dot

    // The running program's own path is resolved through /proc, so the picture lands one folder
    // above the executable whatever the working directory is.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string path = exe.substr(0, exe.rfind('/')) + "/../transparent_check.png";
    std::string error;
    EXPECT_TRUE(platform::ui::SaveWindowPng(top, path, &error)) << error;
    DestroyWindow(top);
    Pump();
    // The parent's handler is removed so that it does not carry over into the next test.
    Recorder::Get().ClearOverrides();
}

}  // namespace

namespace {

// Two clearly different halves show which part of the parent a snapshot was copied from.
constexpr COLORREF kLeft = RGB(236, 200, 120), kRight = RGB(40, 90, 160);

// A label moved to another part of its parent shows the parent's pixels of
// its new place, not those it was first painted over.
TEST(TransparentStaticTest, AMoveRetakesTheBackground) {
    platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
    HWND top = MakeTop(100, 100, 400, 60);
    ASSERT_TRUE(top);
    Recorder::Get().Override(top, WM_ERASEBKGND, [](HWND h, WPARAM w, LPARAM) -> LRESULT {
        RECT rc;
        GetClientRect(h, &rc);
        const LONG half = rc.right / 2;
        // Both parts share the value half as a border, because a RECT leaves out its right edge:
        // no column is missed or filled twice.
        for (auto [from, to, colour] :
             {std::tuple{LONG{0}, half, kLeft}, std::tuple{half, rc.right, kRight}}) {
            RECT part{from, 0, to, rc.bottom};
            HBRUSH b = CreateSolidBrush(colour);
            FillRect(reinterpret_cast<HDC>(w), &part, b);
            DeleteObject(b);
        }
        return 1;
    });
    // Both controls get empty text, so no glyph can cover the sampled pixels.
    CTransparentStatic label;
    CTransparentCheck check;
    ASSERT_TRUE(label.Create("", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 30), CWnd::FromHandle(top), 1));
    ASSERT_TRUE(check.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 32, 90, 52),
                             CWnd::FromHandle(top), 2));
    platform::ui::FlushPaint();
    // Reading the label before the move proves that a snapshot of the left half was already held;
    // otherwise a first snapshot taken at the new place would pass too.
    CClientDC before(&label);
    EXPECT_EQ(before.GetPixel(40, 5), kLeft);
    // Sampled at x 40, the controls show parent column 50 before the move and 290 after it.
    label.MoveWindow(CRect(250, 10, 330, 30));
    check.MoveWindow(CRect(250, 32, 330, 52));
    platform::ui::FlushPaint();
    CClientDC after(&label), afterCheck(&check);
    EXPECT_EQ(after.GetPixel(40, 5), kRight);
    // Column 40 lies to the right of the check box's 13-pixel mark, so this is background.
    EXPECT_EQ(afterCheck.GetPixel(40, 5), kRight);
    DestroyWindow(top);
    Pump();
    Recorder::Get().ClearOverrides();
}

}  // namespace
