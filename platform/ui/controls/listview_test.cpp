// The list view's row-deletion notices and whole-row scrolling.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/afx_controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace platform::ui {
namespace {

using testing::Recorder;

// Puts a report list with one column in a headless top-level window and intercepts the WM_NOTIFY
// messages that window gets. Tests read the notices back from allNotices and deleted.
class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartScreen(1024, ScreenBackend::kHeadless);
        Recorder::Get().Clear();
        Recorder::Get().ClearOverrides();
        top = testing::MakeTop(100, 100, 400, 300);
        ASSERT_TRUE(
            list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), CWnd::FromHandle(top), 6));
        list.InsertColumn(0, "name", LVCFMT_LEFT, 100);
        // The handler captures the fixture, so a test can change answerAll later and the next
        // notice uses the new value.
        Recorder::Get().Override(top, WM_NOTIFY, [this](HWND, WPARAM, LPARAM l) -> LRESULT {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
            if (nm->hdr.code == LVN_DELETEALLITEMS) {
                ++allNotices;
                return answerAll;
            }
            if (nm->hdr.code == LVN_DELETEITEM) deleted.push_back(nm->lParam);
            return 0;
        });
    }
    void TearDown() override {
        // One test destroys the list itself, hence the check. The override is removed only
        // afterwards, since destroying the list still sends notices to it.
        if (list.m_hWnd) list.DestroyWindow();
        Recorder::Get().ClearOverrides();
        DestroyWindow(top);
        testing::Pump();
    }
    void Fill(int rows) {
        for (int i = 0; i < rows; ++i) {
            const int at = list.InsertItem(i, "row");
            // Row i carries 100 + i, so the values in deleted show both which rows were reported
            // and in what order.
            list.SetItemData(at, static_cast<DWORD_PTR>(100 + i));
        }
    }
    HWND top = nullptr;
    CListCtrl list;
    int allNotices = 0;
    LRESULT answerAll = 0;
    std::vector<LPARAM> deleted;
};

TEST_F(ListViewTest, DeletingAllRowsNotifiesEveryRowUnlessTheParentSaysNo) {
    Fill(3);
    list.DeleteAllItems();
    EXPECT_EQ(allNotices, 1);
    EXPECT_EQ(deleted, (std::vector<LPARAM>{100, 101, 102}));
    EXPECT_EQ(list.GetItemCount(), 0);

    // Second round: the parent answers TRUE, so the rows must go without a notice for each.
    deleted.clear();
    answerAll = TRUE;
    Fill(2);
    list.DeleteAllItems();
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ListViewTest, DestroyingTheListNotifiesEveryRow) {
    Fill(4);
    list.DestroyWindow();
    EXPECT_EQ(deleted, (std::vector<LPARAM>{100, 101, 102, 103}));
}

TEST_F(ListViewTest, ScrollingByPixelsRoundsToWholeRows) {
    Fill(40);
    CRect row;
    ASSERT_TRUE(list.GetItemRect(0, &row));
    const int rh = row.Height();
    struct Case {
        int pixels;
        int top;
    };
    // A 13-pixel step is most of a row and moves one; a third of a row none.
    const Case cases[] = {{13, 1}, {rh / 3, 1}, {2 * rh, 3}, {-13, 2}, {-rh / 3, 2}, {-10 * rh, 0}};
    // The steps add up, each starting from the row the last one left: 0, 1, 1, 3, 2, 2. The final
    // jump of ten rows up from row 2 must stop at 0.
    for (const auto& c : cases) {
        list.Scroll(CSize(0, c.pixels));
        EXPECT_EQ(list.GetTopIndex(), c.top) << c.pixels;
    }
}

}  // namespace
}  // namespace platform::ui
