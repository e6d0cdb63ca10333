// The skinned scroll bar: the thumb rule, its bitmaps, showing and hiding,
// the arrow's auto-repeat on the fake clock and the hovered arrow's colours.
#include "roompanes/skin_scroll_bar.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/ui_test_support.h"
#include "roompanes/panes_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Checks the limits at both ends of the range, using pages large and small enough to reach both
// offset formulas.
TEST(SkinScrollBarThumb, IsNeverShorterThan11AndEndsAtTheTrackEndAtTheLastPosition) {
    struct Case {
        int track, page, max, pos;
    };
    // Page 90 of 600 on a track of 300 gives a thumb of 45 whose raw offset 300 is cut to 255.
    // Page 1 of 1000 on 100 falls back to 15, and on the track of 13 the thumb fills everything.
    const Case cases[] = {
        {100, 10, 100, 0},   {100, 10, 100, 100},   {100, 1, 1000, 1000}, {100, 1, 1000, 500},
        {300, 90, 600, 600}, {50, 5, 20000, 20000}, {13, 1, 100, 100},    {100, 99, 100, 100},
    };
    for (const auto& c : cases) {
        const auto t = CSkinScrollBar::ComputeThumb(c.track, 0, c.max, static_cast<UINT>(c.page), c.pos);
        ASSERT_TRUE(t.valid);
        // A track shorter than 11 would limit the thumb further, hence the min.
        EXPECT_GE(t.length, std::min(11, c.track)) << c.track << "/" << c.page << "/" << c.max;
        EXPECT_GE(t.offset, 0);
        EXPECT_LE(t.offset + t.length, c.track);
        if (c.pos == c.max) {
            EXPECT_EQ(t.offset + t.length, c.track) << c.track << "/" << c.page;
        }
        if (c.pos == 0) {
            EXPECT_EQ(t.offset, 0);
        }
    }
}

TEST(SkinScrollBarThumb, NoThumbAndNoDragWhereTheArithmeticWouldDivideByZero) {
    EXPECT_FALSE(CSkinScrollBar::ComputeThumb(0, 0, 100, 10, 5).valid);    // a minimum-size bar
    EXPECT_FALSE(CSkinScrollBar::ComputeThumb(100, 0, 0, 10, 0).valid);    // empty range
    EXPECT_FALSE(CSkinScrollBar::ComputeThumb(100, 50, 40, 10, 0).valid);  // reversed range
    // The -1 shows that a refused drag leaves the output untouched.
    int pos = -1;
    EXPECT_FALSE(CSkinScrollBar::DragPosition(0, 0, 100, 10, 0, &pos));
    EXPECT_FALSE(CSkinScrollBar::DragPosition(100, 0, 0, 10, 10, &pos));
    EXPECT_EQ(pos, -1);
    // Page 20 gives a thumb of 20, so the divisor is the whole track and offset 50 maps to 100 *
    // 50 / 100 = 50.
    ASSERT_TRUE(CSkinScrollBar::DragPosition(100, 0, 100, 20, 50, &pos));
    EXPECT_EQ(pos, 50);
}

TEST(SkinScrollBarThumb, BrighteningRaisesAChannelAndNeverPasses255) {
    EXPECT_EQ(CSkinScrollBar::Brighten(100), 160);  // 100 * 410 / 255
    EXPECT_EQ(CSkinScrollBar::Brighten(0), 0);
    EXPECT_EQ(CSkinScrollBar::Brighten(255), 255);
    // Goes through every channel value, because RGB keeps only 8 bits and a larger result would
    // wrap to a dark colour.
    for (int c = 0; c < 256; ++c) EXPECT_LE(CSkinScrollBar::Brighten(c), 255);
}

// Sets up a visible parent and a child window to act as the scrolled control. Each test creates
// the bar itself, since the tests differ in bitmaps and size.
class SkinScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        roompanes::testing::UseRoomPanesPack();
        // Drops messages logged by earlier tests, which LineDowns could otherwise count.
        Recorder::Get().Clear();
        ASSERT_TRUE(
            parent.CreateEx(0, nullptr, "bar", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr, nullptr));
        parent.SetActiveWindow();
        bound = platform::ui::testing::MakeChild(parent.m_hWnd, 5, 0, 0, 200, 200);
    }
    void TearDown() override {
        // A test may already have destroyed the bar, and then m_hWnd is null. The bar goes before
        // its parent, which would otherwise take it down as a child.
        if (bar.m_hWnd) bar.DestroyWindow();
        parent.DestroyWindow();
        Pump();
        // Undoes the resource handle that some tests set, so the next one starts from the default.
        AfxSetResourceHandle(nullptr);
    }
    void Info(int max, UINT page, int pos) {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        si.nMax = max;
        si.nPage = page;
        si.nPos = pos;
        last = bar.SetScrollInfo(&si);
    }
    // Counts the steps the control was actually sent. Only the low word is compared, because the
    // high word of wParam carries the position.
    int LineDowns() {
        int n = 0;
        for (auto& l : Recorder::Get().Log())
            n += l.hwnd == bound && l.message == WM_VSCROLL && LOWORD(l.wParam) == SB_LINEDOWN;
        return n;
    }
    // Injected mouse input takes screen coordinates, while the bar reports its parts in client
    // coordinates.
    CPoint OnScreen(CPoint client) {
        bar.ClientToScreen(&client);
        return client;
    }
    CWnd parent;
    HWND bound = nullptr;
    CSkinScrollBar bar;
    BOOL last = FALSE;
};

TEST_F(SkinScrollBarTest, TakesItsSizeFromTheBitmapsAndHidesWhenNothingScrolls) {
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(210, 0, 225, 200), &parent, 6));
    CRect r;
    bar.GetWindowRect(&r);
    // 11 pixels of bitmap plus a 2-pixel border on each side.
    EXPECT_EQ(r.Width(), 11 + 4);
    // nMax 99 stands for 100 rows, so page 100 is above the maximum and the bar hides; with nMax
    // 100 the page equals it and the bar shows.
    Info(99, 100, 0);  // 100 rows, 100 in view: everything fits
    EXPECT_FALSE(last);
    EXPECT_FALSE(bar.IsWindowVisible());
    Info(100, 100, 0);  // one more row
    EXPECT_TRUE(last);
    EXPECT_TRUE(bar.IsWindowVisible());
    Info(0, 1, 0);
    EXPECT_FALSE(bar.IsWindowVisible());
}

TEST_F(SkinScrollBarTest, MismatchedBitmapsMakeCreateFail) {
    // A made-up handle that serves only as a key for registering bitmaps; no module is loaded for
    // it.
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5F3E);
    struct Case {
        int thumbW, arrow1H, arrow2W, arrow2H;
    };
    // Each row breaks one rule against a first arrow of 11 by 13: a thumb 12 wide, a second arrow
    // 14 high, a second arrow 10 wide.
    const Case cases[] = {{12, 13, 11, 13}, {11, 13, 11, 14}, {11, 13, 10, 13}};
    AfxSetResourceHandle(module);
    for (const auto& c : cases) {
        roompanes::testing::RegisterPlainBitmap(module, IDB_VBAR_THUMB, c.thumbW, 22, 0x808080);
        roompanes::testing::RegisterPlainBitmap(module, IDB_VBAR_ARROW1, 11, c.arrow1H, 0x808080);
        roompanes::testing::RegisterPlainBitmap(module, IDB_VBAR_ARROW2, c.arrow2W, c.arrow2H, 0x808080);
        CSkinScrollBar b;
        EXPECT_FALSE(b.Create(WS_CHILD, CRect(0, 0, 15, 100), &parent, 6)) << c.thumbW << c.arrow2W;
    }
    platform::UnregisterResources(module);
}

// Follows the hover chain through time: one step at the press, the second at 400 ms, then one for
// each further 30 ms.
TEST_F(SkinScrollBarTest, HoldingAnArrowStepsOnceThenRepeatsEvery30MsAfter400) {
    platform::ScopedFakeClock clock;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(210, 0, 225, 200), &parent, 6));
    bar.Bind(CWnd::FromHandle(bound));
    Info(1000, 10, 0);
    const CPoint arrow = OnScreen(bar.Arrow2Rect().CenterPoint());
    platform::ui::InjectMouseMove(arrow.x, arrow.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, arrow.x, arrow.y);
    Pump();
    EXPECT_EQ(LineDowns(), 1);
    // One millisecond short of the first wait, so the count must still be 1.
    clock->Advance(399);
    Pump();
    EXPECT_EQ(LineDowns(), 1);
    clock->Advance(1);
    Pump();
    EXPECT_EQ(LineDowns(), 2);
    for (int i = 0; i < 3; ++i) {
        clock->Advance(30);
        Pump();
    }
    EXPECT_EQ(LineDowns(), 5);
    // With the default line step of 1, five codes mean position 5, so the bar's own position keeps
    // pace with the messages.
    EXPECT_EQ(bar.Position(), 5);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, arrow.x, arrow.y);
    Pump();
    // Longer than both waits: after the release pressed_ is false, so a hover still outstanding
    // must not step.
    clock->Advance(500);
    Pump();
    EXPECT_EQ(LineDowns(), 5);
}

TEST_F(SkinScrollBarTest, AHoveredArrowIsBrightenedAndItsBlackStaysTransparent) {
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5F3F);
    AfxSetResourceHandle(module);
    roompanes::testing::RegisterPlainBitmap(module, IDB_VBAR_THUMB, 11, 22, 0x404040);
    roompanes::testing::RegisterPlainBitmap(module, IDB_VBAR_ARROW1, 11, 13, 0x646464);  // 100 grey
    // The second arrow is black: it shows the bar's frame through it when hovered.
    roompanes::testing::RegisterPlainBitmap(module, IDB_VBAR_ARROW2, 11, 13, 0x000000);
    // Create loads the bitmaps through the current resource handle, so they have to be registered
    // and the handle set before it.
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(210, 0, 225, 200), &parent, 6));
    Info(100, 10, 0);
    CPoint a1 = bar.Arrow1Rect().CenterPoint();
    platform::ui::FlushPaint();
    {
        CClientDC dc(&bar);
        // Not hovered yet, so the arrow is a plain copy of its bitmap.
        EXPECT_EQ(dc.GetPixel(a1.x, a1.y), RGB(100, 100, 100));
    }
    const CPoint s1 = OnScreen(a1);
    platform::ui::InjectMouseMove(s1.x, s1.y);
    Pump();
    // The hover only invalidates the bar; the new colours can be read once the paint has run.
    platform::ui::FlushPaint();
    EXPECT_EQ(bar.HoveredPart(), CSkinScrollBar::kArrow1);
    {
        CClientDC dc(&bar);
        // 100 * 410 / 255 is 160.8, floored to 160.
        EXPECT_EQ(dc.GetPixel(a1.x, a1.y), RGB(160, 160, 160));
    }
    const CPoint a2 = bar.Arrow2Rect().CenterPoint(), s2 = OnScreen(a2);
    platform::ui::InjectMouseMove(s2.x, s2.y);
    Pump();
    platform::ui::FlushPaint();
    {
        CClientDC dc(&bar);
        // This is the bar's frame colour: the highlighted drawing skips black pixels, so the fill
        // beneath the arrow remains.
        EXPECT_EQ(dc.GetPixel(a2.x, a2.y), RGB(165, 85, 0));
    }
    bar.DestroyWindow();
    platform::UnregisterResources(module);
}

// The requested height of 10 is raised to 34, which puts the arrows at 2..15 and 19..32 and leaves
// a track of length 0.
TEST_F(SkinScrollBarTest, ABarAtItsMinimumSizeHasNoThumbAndIgnoresClicks) {
    platform::ScopedFakeClock clock;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(210, 0, 225, 10), &parent, 6));
    CRect r;
    bar.GetWindowRect(&r);
    EXPECT_EQ(r.Height(), 2 * 13 + 8);
    bar.Bind(CWnd::FromHandle(bound));
    Info(100, 10, 50);
    EXPECT_TRUE(bar.ThumbRect().IsRectEmpty());
    // Half of 34 is 17, in the gap between the arrows, so the press hits no part.
    const CPoint mid = OnScreen(CPoint(7, r.Height() / 2));
    platform::ui::InjectMouseMove(mid.x, mid.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, mid.x, mid.y);
    // Moves to 20, which is inside the second arrow. A press that began on nothing must not turn
    // into a step there, nor may the release.
    platform::ui::InjectMouseMove(mid.x, mid.y + 3);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, mid.x, mid.y + 3);
    Pump();
    EXPECT_EQ(bar.Position(), 50);
}

}  // namespace
