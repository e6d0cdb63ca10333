// The chat pane: the bar appears once the text does not fit, a paused pane
// keeps its place, and the text stays bounded by trimming whole old lines.
#include "roompanes/chat_pane.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui_test_support.h"
#include "roompanes/panes_test_support.h"

namespace {

using platform::ui::testing::Pump;

// The pane is 470 by 110, low enough that twenty short lines overflow it, and sits in a real
// parent window on the headless screen backend, so creation, sizing and scrolling run without a
// display.
class ChatPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        roompanes::testing::UseRoomPanesPack();
        ASSERT_TRUE(
            parent.CreateEx(0, nullptr, "chat", WS_POPUP | WS_VISIBLE, 100, 100, 600, 300, nullptr, nullptr));
        ASSERT_TRUE(pane.Create(WS_VISIBLE | WS_BORDER, CRect(0, 0, 470, 110), &parent, kPaneVerticalBar));
    }
    void TearDown() override {
        pane.DestroyWindow();
        parent.DestroyWindow();
        Pump();
        // UseRoomPanesPack sets this handle through a global setter, so it would outlast the
        // fixture if it were not cleared here.
        AfxSetResourceHandle(nullptr);
    }
    // As the panels write a line: remember while paused, append, scroll.
    void Line(const std::string& text) {
        const int count = pane.GetLineCount(), first = pane.GetFirstVisibleLine();
        if (pane.IsPaused()) pane.RememberLine(first);
        // The newline goes in front of a line and not behind it, so the text has no empty last
        // line and forty calls give a line count of exactly 40.
        pane.Append((pane.Edit().GetWindowTextLength() ? "\n" + text : text).c_str(), RGB(0, 0, 0));
        pane.Scroll(count - first - 1, 0);
    }
    int VisibleLines() {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(pane.Edit().m_hWnd, SB_VERT, &si);
        // The scroll range divided by the line count gives the height of one line, and the page
        // divided by that gives whole visible lines: nMax 319 with 20 lines is 16 per line, so a
        // page of 110 holds 6.
        return static_cast<int>(si.nPage) / ((si.nMax + 1) / pane.GetLineCount());
    }
    CWnd parent;
    CChatPane pane;
};

TEST_F(ChatPaneTest, TheBarShowsOnlyOnceTheTextDoesNotFitAndNarrowsTheEdit) {
    CRect client;
    pane.GetClientRect(&client);
    Line("line 0");
    EXPECT_FALSE(pane.VerticalBar().Visible());
    EXPECT_EQ(pane.EditRect(), client);
    for (int i = 1; i < 20; ++i) Line("line " + std::to_string(i));
    ASSERT_TRUE(pane.VerticalBar().Visible());
    CRect bar;
    pane.VerticalBar().GetWindowRect(&bar);
    EXPECT_EQ(pane.EditRect().Width(), client.Width() - bar.Width());
    // Running, the newest line is in view.
    EXPECT_GE(pane.GetFirstVisibleLine() + VisibleLines(), pane.GetLineCount());
}

TEST_F(ChatPaneTest, APausedPaneKeepsItsFirstVisibleLineAndResumingFollows) {
    for (int i = 0; i < 20; ++i) Line("line " + std::to_string(i));
    // Moving up from the end first makes the kept line differ from the one that following the
    // newest text would show; otherwise the pause would prove little.
    pane.Edit().LineScroll(-5);
    const int kept = pane.GetFirstVisibleLine();
    pane.Pause(TRUE);
    for (int i = 20; i < 40; ++i) Line("line " + std::to_string(i));
    EXPECT_EQ(pane.GetFirstVisibleLine(), kept);
    EXPECT_EQ(pane.GetLineCount(), 40);
    pane.Pause(FALSE);
    Line("line 40");
    EXPECT_GE(pane.GetFirstVisibleLine() + VisibleLines(), pane.GetLineCount());
}

TEST_F(ChatPaneTest, FortyKilobytesOfChatTrimWholeOldLinesAndShowTheNewest) {
    const std::string body(50, 'x');
    for (int i = 0; i < 700; ++i) Line("[第" + std::to_string(i) + "行] " + body);  // about 42 KB
    CString text;
    pane.Edit().GetWindowText(text);
    const std::string t(text);
    EXPECT_LE(t.size(), static_cast<size_t>(kMaxChatBytes));
    EXPECT_EQ(t.rfind("[第699行] ", std::string::npos) != std::string::npos, true);
    // This can match only if the literal is three bytes, the bracket and one two-byte character,
    // so a cut inside a line or a character fails here.
    EXPECT_EQ(t.compare(0, 3, "[第"), 0) << "trimmed at a line start";
    EXPECT_GE(pane.GetFirstVisibleLine() + VisibleLines(), pane.GetLineCount());
}

}  // namespace
