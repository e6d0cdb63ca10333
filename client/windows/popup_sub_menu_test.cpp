// The popup sub-menu's place beside its owner, its item layout, the capture
// it takes, and how it closes or posts a chosen item's command.
#include "client/windows/popup_sub_menu.h"

#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::MakeTop;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Each test starts with a visible menu of three items, opened from a 70 x 22 rectangle on the
// card's right side. The card is created with the room as its parent, and the menu with the card
// as its parent, so a test can tell which of the two windows a message reaches.
class PopupSubMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        Recorder::Get().Clear();
        room = MakeTop(0, 0, 600, 500);
        card = MakeTop(100, 100, 150, 200, WS_POPUP | WS_VISIBLE, room);
        // The card and the room only record their WM_CLOSE.
        for (HWND h : {room, card})
            Recorder::Get().Override(h, WM_CLOSE, [](HWND, WPARAM, LPARAM) { return 0; });
        menu.AddItem("一", 501);
        menu.AddItem("二", 502);
        menu.AddItem("三", 503);
        // The card's item at (180, 130)-(250, 152): 22 px high.
        ASSERT_TRUE(menu.Create(WS_VISIBLE, CRect(180, 130, 250, 152), CWnd::FromHandle(card)));
        // Lets the messages queued by the creation run before a test injects pointer input.
        Pump();
    }
    void TearDown() override {
        // A test may have closed the menu already, so it is destroyed only while it still has a
        // window.
        if (menu.m_hWnd) menu.DestroyWindow();
        DestroyWindow(room);
        // The recorder is reached through Get() and outlives the fixture, so overrides left in it
        // would carry into the next test.
        Recorder::Get().ClearOverrides();
        Pump();
    }
    // Screen point of the middle of item i.
    CPoint ItemPoint(int i) {
        // Item rectangles are in client coordinates, while the injected pointer takes screen ones.
        // Item 1 at (5, 27)-(75, 49) has its centre at client (40, 38), which is then converted.
        CRect r = menu.items[static_cast<size_t>(i)]->rect;
        CPoint p = r.CenterPoint();
        menu.ClientToScreen(&p);
        return p;
    }
    HWND room = nullptr;
    HWND card = nullptr;
    CPopupSubMenu menu;
};

TEST_F(PopupSubMenuTest, SitsAtTheOwnersRightEdgeAndLaysOutItsItems) {
    CRect window;
    menu.GetWindowRect(&window);
    // Three rows of 22 and a 5 px margin above and below give 76.
    EXPECT_EQ(window.Height(), 3 * 22 + 10);
    EXPECT_EQ(window.left, 250);  // the card's right edge
    EXPECT_EQ(window.top, 130);   // items begin 5 px below the card item's top
    EXPECT_EQ(window.Width(), 70 + 10);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu.items[static_cast<size_t>(i)]->rect, CRect(5, 5 + 22 * i, 75, 5 + 22 * (i + 1)));
        EXPECT_EQ(menu.items[static_cast<size_t>(i)]->index, i);
    }
}

TEST_F(PopupSubMenuTest, FirstMoveCapturesAndHoversTheItemUnderThePointer) {
    const CPoint p = ItemPoint(1);
    platform::ui::InjectMouseMove(p.x, p.y);
    Pump();
    EXPECT_EQ(GetCapture(), menu.m_hWnd);
    EXPECT_EQ(menu.captured, 1);
    EXPECT_EQ(menu.items[1]->hovered, 1);
    EXPECT_EQ(menu.items[0]->hovered, 0);
    EXPECT_EQ(menu.anyHovered, 1);
    // Painting is forced first, or the pixels read below could still show the state before the
    // hover.
    platform::ui::FlushPaint();
    CClientDC dc(&menu);
    EXPECT_EQ(dc.GetPixel(menu.items[1]->rect.left + 1, menu.items[1]->rect.top + 2), kMenuHoverColor);
    EXPECT_EQ(dc.GetPixel(menu.items[0]->rect.left + 1, menu.items[0]->rect.top + 2), kMenuFaceColor);
}

TEST_F(PopupSubMenuTest, MovingBackOverTheCardClosesThePopup) {
    const CPoint p = ItemPoint(0);
    platform::ui::InjectMouseMove(p.x, p.y);
    Pump();
    // The card spans (100, 100)-(250, 300), so this point is on it and left of the menu, which
    // starts at x = 250.
    platform::ui::InjectMouseMove(150, 150);  // over the card
    Pump();
    EXPECT_FALSE(IsWindow(menu.m_hWnd));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PopupSubMenuTest, PressOutsideBothClosesTheCard) {
    const CPoint p = ItemPoint(0);
    platform::ui::InjectMouseMove(p.x, p.y);
    Pump();
    // (500, 400) is inside the room but outside both the card and the menu.
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, 500, 400);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(card, WM_CLOSE), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    // The button is let go again so that no press is left pending for later tests.
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, 500, 400);
    Pump();
}

TEST_F(PopupSubMenuTest, ReleaseOverAnItemPostsItsCommandToTheRoomAndClosesTheCard) {
    const CPoint p = ItemPoint(2);
    platform::ui::InjectMouseMove(p.x, p.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, p.x, p.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, p.x, p.y);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(card, WM_CLOSE), 1);
    bool posted = false;
    for (const auto& l : Recorder::Get().Log())
        if (l.hwnd == room && l.message == WM_COMMAND) {
            posted = true;
            // 503 is the id given to the third item in SetUp, and lParam carries its index, 2.
            EXPECT_EQ(l.wParam, 503u);
            EXPECT_EQ(l.lParam, 2);
        }
    EXPECT_TRUE(posted);
    EXPECT_EQ(Recorder::Get().Count(room, WM_CLOSE), 0);
}

}  // namespace
