// The panels' hot paths on the headless screen: rebuilding a 1,000-user list,
// sorting it, and appending a chat line to a pane of 1,000 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/screen.h"
#include "resources/packs.h"
#include "roompanes/chat_pane.h"
#include "roompanes/panes_resources.h"
#include "roompanes/user_list.h"

namespace {

// Times the room panels on a headless screen: refilling a user list, sorting it and appending to a
// chat pane. Each case makes a Stage, which starts the screen and selects the panel resources
// before it creates the parent window, then creates its pane as a child of that window. The pane
// is destroyed first and the parent after it, when the Stage goes out of scope.
struct Stage {
    Stage() {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        SetRoomPanesPackFolder(std::string(GH_PACK_DIR) + "/RoomPanes");
        AfxSetResourceHandle(RoomPanesModule());
        parent.CreateEx(0, nullptr, "bench", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 300, nullptr, nullptr);
    }
    ~Stage() { parent.DestroyWindow(); }
    CWnd parent;
};

void Fill(CUserListPane& pane, int rows) {
    // Drawing is off until all rows are in, so the inserts do not each cause a repaint.
    pane.SetRedraw(FALSE);
    pane.DeleteAllItems();
    for (int i = 0; i < rows; ++i) {
        auto* row = new CItemData;
        row->orderNumber = i;
        row->userId = i + 1;
        row->cells.Add("♂");
        row->cells.Add(("玩家" + std::to_string(i)).c_str());
        // Scrambles the order so that sorting has work to do: row 7 gets 7000 and row 8 gets 8000
        // % 7919 = 81. As 7919 is prime, no two of the 1,000 rows share a value.
        row->cells.Add(std::to_string(1000 * i % 7919).c_str());
        pane.SetItemData(pane.InsertItem(i), row);
    }
    pane.SetRedraw(TRUE);
}

void BM_RebuildUserList(benchmark::State& state) {
    Stage stage;
    CUserListPane pane;
    pane.Create(WS_VISIBLE, CRect(0, 0, 355, 108), &stage.parent, 2);
    // Three columns, one for each cell that Fill adds to a row.
    for (const char* t : {"", "昵称", "Vormi币"})
        pane.InsertColumn(pane.List().GetHeaderCtrl()->GetItemCount(), t, 0, 90);
    // From the second pass on, the time includes deleting the previous 1,000 rows.
    for (auto _ : state) Fill(pane, 1000);
    pane.DestroyWindow();
}
BENCHMARK(BM_RebuildUserList)->Unit(benchmark::kMillisecond);

void BM_SortUserList(benchmark::State& state) {
    Stage stage;
    CUserListPane pane;
    pane.Create(WS_VISIBLE, CRect(0, 0, 355, 108), &stage.parent, 2);
    for (const char* t : {"", "昵称", "Vormi币"})
        pane.InsertColumn(pane.List().GetHeaderCtrl()->GetItemCount(), t, 0, 90);
    Fill(pane, 1000);
    bool up = false;
    for (auto _ : state) {
        pane.List().sortColumn = 2;
        // Turns the direction round on each pass, the first being ascending. Otherwise every pass
        // after the first would sort a list already in order.
        pane.List().ascending = up = !up;
        pane.List().SortItems(&CUserListCtrl::SortCallback, reinterpret_cast<DWORD_PTR>(&pane.List()));
    }
    pane.DestroyWindow();
}
BENCHMARK(BM_SortUserList)->Unit(benchmark::kMillisecond);

void BM_AppendChatLine(benchmark::State& state) {
    Stage stage;
    CChatPane pane;
    pane.Create(WS_VISIBLE, CRect(0, 0, 470, 110), &stage.parent, kPaneVerticalBar);
    // The leading newline makes each append start a new line.
    const std::string line = "\n[玩家] 对 所有人 公开说: 今晚一起打牌吗？三缺一";
    for (int i = 0; i < 1000; ++i) pane.Append(line.c_str(), RGB(0, 0, 0));
    for (auto _ : state) pane.Append(line.c_str(), RGB(0, 0, 0));
    pane.DestroyWindow();
}
BENCHMARK(BM_AppendChatLine)->Unit(benchmark::kMicrosecond);

}  // namespace
