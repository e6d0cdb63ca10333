// The list-pick dialog driven through a modal run: rows from the items, a
// click that picks, and Enter and Escape that pick nothing.
#include "client/windows/list_pick_dlg.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Copies of what the dialog showed, taken while its windows still existed, for checks after
// DoModal has returned.
struct Seen {
    std::vector<std::string> rows;
    std::string title;
    std::string label;
};

// Runs the dialog; |act| is called inside its modal loop with the dialog's window.
void RunPick(CListPickDlg& dlg, Seen* seen, std::function<void(HWND dialog, HWND list)> act) {
    // DoModal blocks this function, so the inspection runs as a message handler of a helper
    // window, which the dialog's own modal loop dispatches.
    HWND helper = platform::ui::testing::MakeTop(0, 0, 10, 10, WS_POPUP);
    Recorder::Get().Override(helper, WM_APP, [&](HWND self, WPARAM tries, LPARAM) -> LRESULT {
        HWND dialog = dlg.m_hWnd;
        // The try count travels in wParam: 0, 1, 2 and so on, and at 1000 the reposting ends.
        if (!dialog && tries < 1000) {  // not made yet: look again later
            PostMessage(self, WM_APP, tries + 1, 0);
            return 0;
        }
        ShowWindow(dialog, SW_SHOW);  // the modal loop shows it when idle; the clicks need it now
        SetActiveWindow(dialog);
        HWND list = GetDlgItem(dialog, IDC_LIST_PICK_LIST);
        char buffer[256];
        GetWindowText(dialog, buffer, sizeof buffer);
        seen->title = buffer;
        GetDlgItemText(dialog, IDC_LIST_PICK_LABEL, buffer, sizeof buffer);
        seen->label = buffer;
        const int n = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            LVITEM it;
            it.pszText = buffer;
            it.cchTextMax = sizeof buffer;
            SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
            seen->rows.push_back(buffer);
        }
        // Comes last because the injected input may close the dialog; texts and rows are already
        // copied by then.
        act(dialog, list);
        return 0;
    });
    // Queued before DoModal, so the message is waiting when the modal loop starts.
    PostMessage(helper, WM_APP, 0, 0);
    dlg.DoModal();
    DestroyWindow(helper);
    // The handler holds references to this function's locals and must not outlive the call.
    Recorder::Get().ClearOverrides();
    Pump();
}

void ClickRow(HWND list, int row) {
    RECT r;
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    // The row rectangle is in list coordinates while the injected click takes screen coordinates.
    // A row from 20 to 36 is clicked at height 28, 10 pixels in from the left.
    POINT p{10, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    platform::ui::InjectClick(p.x, p.y);
}

class ListPickTest : public ::testing::Test {
protected:
    // The headless backend lets these tests run without a display.
    void SetUp() override { platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless); }
};

TEST_F(ListPickTest, ClickOnTheSecondOfThreePicksIndexOne) {
    CListPickDlg dlg;
    dlg.SetTexts("邀请", "请选择", "a/b/c");
    Seen seen;
    // Rows count from zero, so row 1 is "b".
    RunPick(dlg, &seen, [](HWND, HWND list) { ClickRow(list, 1); });
    EXPECT_EQ(seen.rows, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(seen.title, "邀请");
    EXPECT_EQ(seen.label, "请选择");
    EXPECT_EQ(dlg.hasEntries, 1);
    EXPECT_EQ(dlg.pickedIndex, 1);
}

TEST_F(ListPickTest, EmptyFieldEndsTheList) {
    CListPickDlg dlg;
    dlg.SetTexts("t", "l", "a//c");
    Seen seen;
    // Escape leaves pickedIndex at its initial -1, which is how a caller sees that nothing was
    // chosen.
    RunPick(dlg, &seen, [](HWND, HWND) { platform::ui::InjectKeyStroke(VK_ESCAPE); });
    EXPECT_EQ(seen.rows, (std::vector<std::string>{"a"}));
    EXPECT_EQ(dlg.pickedIndex, -1);
}

TEST_F(ListPickTest, EmptyItemsShowOneConfirmRow) {
    CListPickDlg dlg;
    dlg.SetTexts("t", "l", "");
    Seen seen;
    RunPick(dlg, &seen, [](HWND, HWND list) { ClickRow(list, 0); });
    EXPECT_EQ(seen.rows, (std::vector<std::string>{"确定"}));
    EXPECT_EQ(dlg.hasEntries, 0);
    EXPECT_EQ(dlg.pickedIndex, 0);
}

TEST_F(ListPickTest, EnterClosesWithoutAPick) {
    CListPickDlg dlg;
    dlg.SetTexts("t", "l", "x/y");
    Seen seen;
    RunPick(dlg, &seen, [](HWND, HWND) { platform::ui::InjectKeyStroke(VK_RETURN); });
    EXPECT_EQ(dlg.pickedIndex, -1);
    // hasEntries is set while the list is filled, so it is 1 even though no row was picked.
    EXPECT_EQ(dlg.hasEntries, 1);
}

}  // namespace
