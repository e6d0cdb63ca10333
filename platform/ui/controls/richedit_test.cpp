// The rich-text log's layout: wrapping at character boundaries, display lines
// in every line count, pixel scroll information, and the text limit.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/codepage.h"
#include "platform/ui/controls/afx_controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace platform::ui {
namespace {

class RichEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartScreen(1024, ScreenBackend::kHeadless);
        top = testing::MakeTop(100, 100, 600, 400);
        ASSERT_TRUE(log.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, CRect(0, 0, 470, 104),
                               CWnd::FromHandle(top), 1007));
    }
    void TearDown() override {
        log.DestroyWindow();
        DestroyWindow(top);
        testing::Pump();
    }
    void Append(const std::string& text) {
        log.SetSel(-1, -1);
        log.ReplaceSel(text.c_str());
    }
    SCROLLINFO Info() {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        EXPECT_TRUE(::GetScrollInfo(log.m_hWnd, SB_VERT, &si));
        return si;
    }
    HWND top = nullptr;
    CRichEditCtrl log;
};

// "[nick] 对 target 悄悄说: " and an 80-byte text: about 110 bytes.
std::string LongChatLine() {
    std::string line = "[玩家甲] 对 玩家乙 悄悄说: ";
    while (line.size() < 110) line += "中文";
    return line;
}

TEST_F(RichEditTest, ALongLineWrapsAtACharacterBoundaryAndCountsAsTwoLines) {
    const std::string line = LongChatLine();
    Append(line);
    ASSERT_EQ(log.GetLineCount(), 2);
    const int second = log.LineIndex(1);
    ASSERT_GT(second, 0);
    ASSERT_LT(second, static_cast<int>(line.size()));
    // The break falls between characters: the first part is whole CP936 text.
    const std::string first = line.substr(0, static_cast<size_t>(second));
    EXPECT_EQ(Utf8ToCp936(Cp936ToUtf8(first)), first);
    EXPECT_EQ(log.LineLength(0) + log.LineLength(second), static_cast<int>(line.size()));
    EXPECT_EQ(log.LineFromChar(static_cast<long>(line.size()) - 1), 1);
    // Narrow text lines stay one line each.
    Append("\nok");
    EXPECT_EQ(log.GetLineCount(), 3);
}

TEST_F(RichEditTest, ScrollInformationIsInPixelsAndThumbPositionsToo) {
    for (int i = 0; i < 20; ++i) Append(i ? "\nline " + std::to_string(i) : std::string("line 0"));
    const SCROLLINFO si = Info();
    const int lh = (si.nMax + 1) / 20;
    ASSERT_GT(lh, 8);
    EXPECT_EQ(si.nMax + 1, 20 * lh);
    EXPECT_EQ(si.nPage, 100u);  // the client height less the margins
    // The thumb at pixel 5 lines down shows line 5 first.
    log.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 5 * lh));
    EXPECT_EQ(log.GetFirstVisibleLine(), 5);
    EXPECT_EQ(Info().nPos, 5 * lh);
    log.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(log.GetFirstVisibleLine(), 6);
}

TEST_F(RichEditTest, TheLimitCutsAtACharacterAndCanBeRaised) {
    log.SendMessage(EM_EXLIMITTEXT, 0, 5);
    Append("ab中文");  // 6 bytes: the second character would be split
    CString text;
    log.GetWindowText(text);
    EXPECT_EQ(std::string(text), "ab中");
    log.SendMessage(EM_EXLIMITTEXT, 0, 100000);
    std::string big(40000, 'x');
    Append(big);
    EXPECT_EQ(log.GetWindowTextLength(), 4 + 40000);
}

TEST_F(RichEditTest, DroppingTheFirstLinesKeepsTheLayout) {
    const std::string line = LongChatLine();
    for (int i = 0; i < 10; ++i) Append(i ? "\n" + line : line);
    ASSERT_EQ(log.GetLineCount(), 20);
    log.SendMessage(WM_VSCROLL, SB_BOTTOM);
    const int topBefore = log.GetFirstVisibleLine();
    log.SetSel(0, static_cast<long>(line.size()) + 1);  // the first text line and its break
    log.ReplaceSel("");
    EXPECT_EQ(log.GetLineCount(), 18);
    EXPECT_EQ(log.LineIndex(2), static_cast<int>(line.size()) + 1);
    EXPECT_EQ(log.GetFirstVisibleLine(), topBefore - 2);
}

}  // namespace
}  // namespace platform::ui
