// The user list: bars that follow the rows, header sorting with a strict
// weak order, clicks told to the panel only, and row objects that are freed.
#include "roompanes/user_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/ui_test_support.h"
#include "roompanes/panes_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Number of row objects alive; TearDown expects zero, so a leaked row fails the test that made it.
int g_liveRows = 0;
// Counts through the virtual destructor, so rows deleted by the list as CItemData are counted too.
struct CountedRow : CItemData {
    CountedRow() { ++g_liveRows; }
    ~CountedRow() override { --g_liveRows; }
};

// Order numbers 0 and 1 make a pinned row, so the header sorting test uses 2 and above. The caller
// owns the result until Add hands it to the list.
CItemData* Row(int order, int id, const char* nick, const char* coins) {
    auto* r = new CountedRow;
    r->orderNumber = order;
    r->userId = id;
    r->cells.Add("♂");
    r->cells.Add(nick);
    r->cells.Add(coins);
    return r;
}

// Builds nested windows, with the pane in panel and panel in grand, so that a message travelling
// past the panel would show up in the recorder under another window.
class UserListTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        roompanes::testing::UseRoomPanesPack();
        Recorder::Get().Clear();
        grand = platform::ui::testing::MakeTop(100, 100, 500, 400);
        panel = platform::ui::testing::MakeChild(grand, 9, 0, 0, 480, 380);
        SetActiveWindow(grand);
        // Bar flag 2 asks for the vertical bar only. The columns below then span x 0 to 20, 20 to
        // 110 and 110 to 200, which the header clicks rely on.
        ASSERT_TRUE(pane.Create(WS_VISIBLE | WS_BORDER, CRect(10, 10, 365, 160), CWnd::FromHandle(panel), 2));
        pane.InsertColumn(0, "", LVCFMT_LEFT, 20);
        pane.InsertColumn(1, "昵称", LVCFMT_LEFT, 90);
        pane.InsertColumn(2, "Vormi币", LVCFMT_LEFT, 90);
    }
    void TearDown() override {
        if (pane.m_hWnd) pane.DestroyWindow();
        DestroyWindow(grand);
        Pump();
        AfxSetResourceHandle(nullptr);
        EXPECT_EQ(g_liveRows, 0);
    }
    void Add(CItemData* row) {
        const int at = pane.InsertItem(pane.GetItemCount());
        pane.SetItemData(at, row);
    }
    std::vector<std::string> Column(int c) {
        std::vector<std::string> out;
        for (int i = 0; i < pane.GetItemCount(); ++i) out.emplace_back(pane.GetItemText(i, c));
        return out;
    }
    // Clicks a header item, far enough from the last click not to be a double click.
    void ClickHeader(int x) {
        clock->Advance(1000);
        CPoint p(x, 5);
        pane.List().ClientToScreen(&p);
        platform::ui::InjectClick(p.x, p.y);
        Pump();
    }
    platform::ScopedFakeClock clock;
    HWND grand = nullptr, panel = nullptr;
    CUserListPane pane;
};

TEST_F(UserListTest, TheBarShowsOnceTheRowsDoNotFitAndReachesTheLastRow) {
    CRect client;
    pane.GetClientRect(&client);
    // Measured instead of fixed, so the test does not depend on the row height.
    const int fit = pane.List().GetCountPerPage();
    for (int i = 0; i < fit; ++i) Add(Row(i + 2, i + 1, "玩家", "10"));
    EXPECT_FALSE(pane.VerticalBar().Visible());
    EXPECT_EQ(pane.ListRect().Width(), client.Width());
    Add(Row(99, 99, "最后", "1"));
    ASSERT_TRUE(pane.VerticalBar().Visible());
    EXPECT_LT(pane.ListRect().Width(), client.Width());
    // Dragging the thumb to the end: the bar sends its last position.
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ::GetScrollInfo(pane.List().m_hWnd, SB_VERT, &si);
    pane.List().SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, si.nMax));
    EXPECT_GE(pane.List().GetTopIndex() + pane.List().GetCountPerPage(), pane.GetItemCount());
    // A one-row step from the bar moves the list one row.
    pane.List().SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEUP, pane.List().GetTopIndex() - 1));
    // One row more than fits leaves only top rows 0 and 1, so a step back from 1 arrives at 0.
    EXPECT_EQ(pane.List().GetTopIndex(), 0);
}

TEST_F(UserListTest, HeaderClicksSortDescendingAscendingDescendingNumbersByValue) {
    Add(Row(2, 1, "bob", "99"));
    Add(Row(3, 2, "Alice", "100"));
    Add(Row(4, 3, "张三", "7"));
    // x = 65 is the middle of the second column, which spans 20 to 110.
    ClickHeader(20 + 45);  // the nickname column
    EXPECT_EQ(pane.List().header.directions.at(1), -1);
    ClickHeader(20 + 45);
    EXPECT_EQ(pane.List().header.directions.at(1), 1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Alice", "bob", "张三"}));
    ClickHeader(20 + 45);
    EXPECT_EQ(pane.List().header.directions.at(1), -1);
    ClickHeader(110 + 45);  // coins: the first column's arrow goes
    // Shift is not held, so clicking another header clears the earlier direction.
    EXPECT_EQ(pane.List().header.directions.count(1), 0u);
    ClickHeader(110 + 45);  // ascending
    // As text 100 would come first; by value it is last.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"7", "99", "100"}));
}

TEST_F(UserListTest, ClicksReachThePanelOnlyAndOutsideARowCarryMinusOne) {
    Add(Row(2, 1, "bob", "1"));
    CRect row;
    pane.List().GetItemRect(0, &row);
    CPoint on(40, row.CenterPoint().y), off(40, row.bottom + 60);
    pane.List().ClientToScreen(&on);
    pane.List().ClientToScreen(&off);
    platform::ui::InjectMouseMove(off.x, off.y);
    // Two presses at the same point with no advance of the fake clock make a double click. It
    // lands 60 pixels below the only row, so it carries -1.
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, off.x, off.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, off.x, off.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, off.x, off.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, off.x, off.y);
    platform::ui::InjectClick(on.x, on.y, platform::ui::kRightButton);
    Pump();
    std::vector<std::pair<UINT, LPARAM>> got;
    for (auto& l : Recorder::Get().Log()) {
        if (l.message == WM_USERLIST_DBLCLK || l.message == WM_USERLIST_RCLICK) {
            EXPECT_EQ(l.hwnd, panel) << "never past the panel";
            got.emplace_back(l.message, l.lParam);
        }
    }
    EXPECT_EQ(got, (std::vector<std::pair<UINT, LPARAM>>{{WM_USERLIST_DBLCLK, -1}, {WM_USERLIST_RCLICK, 0}}));
}

TEST_F(UserListTest, RebuildsAndDestructionFreeEveryRowObject) {
    for (int round = 0; round < 100; ++round) {
        pane.SetRedraw(FALSE);
        pane.DeleteAllItems();
        for (int i = 0; i < 1000; ++i) Add(Row(i, i + 1, "玩家", "5"));
        // The count would reach 2000 in the second round if DeleteAllItems left the old rows
        // alive.
        ASSERT_EQ(g_liveRows, 1000);
    }
    pane.DeleteItem(0);
    EXPECT_EQ(g_liveRows, 999);
    // Destroying the window frees the other 999 through OnDestroy; TearDown then finds no handle
    // and skips its own destroy.
    pane.DestroyWindow();
    EXPECT_EQ(g_liveRows, 0);
}

TEST(UserListOrder, IsAStrictWeakOrderOverMixedCells) {
    std::vector<CItemData*> rows;
    // Mixes numbers, an empty cell, texts and dates. Index 3 is pinned as 1 and index 6 as 0; ids
    // run from 100 down to 91, so no two rows tie completely.
    const char* cells[] = {"100", "99", "", "abc", "ABC", "12/03/2024", "01/04/2023", "张三", "7", "abc"};
    for (int i = 0; i < 10; ++i)
        rows.push_back(Row(i == 3 ? 1 : i == 6 ? 0 : 10 + i, 100 - i, cells[i], cells[i]));
    for (bool asc : {true, false}) {
        auto less = [&](const CItemData* a, const CItemData* b) {
            return CUserListCtrl::CompareRows(a, b, 1, asc) < 0;
        };
        for (auto* a : rows) {
            EXPECT_FALSE(less(a, a));
            for (auto* b : rows) {
                if (a != b) {
                    // Ids are unique, so exactly one of the two directions must hold for different
                    // rows.
                    EXPECT_NE(less(a, b), less(b, a)) << a->cells[1] << " / " << b->cells[1];
                }
                for (auto* c : rows) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c));
                    }
                }
            }
        }
        std::vector<CItemData*> x = rows, y(rows.rbegin(), rows.rend());
        // The fixed seed keeps the shuffle repeatable. Since the order is total, both starting
        // orders must end in the same sequence of pointers.
        std::shuffle(y.begin(), y.end(), std::mt19937(7));
        std::sort(x.begin(), x.end(), less);
        std::sort(y.begin(), y.end(), less);
        EXPECT_EQ(x, y);
        EXPECT_EQ(x[0]->orderNumber, 0);  // pinned rows first, either direction
        EXPECT_EQ(x[1]->orderNumber, 1);
    }
    // These rows never entered a list, so nothing else frees them.
    for (auto* r : rows) delete r;
}

}  // namespace
