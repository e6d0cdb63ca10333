// The table panel under a test window: the table's users, the table words,
// the chat rules, the match score on WM_UPDATE_CASH, two panels sharing
// their font, and a screenshot.
#include "roompanes/table_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"
#include "roompanes/panes_resources.h"

namespace {

using platform::ui::testing::Pump;

// Sets up a full table: ids 1 to 8 sit, ids 9 to 16 watch, and user 1 is the player. The numbers
// in the nicknames are one less than the ids, so 玩家1 is user 2 and 看客8 is user 9.
class TableFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        SetRoomPanesPackFolder(std::string(GH_PACK_DIR) + "/RoomPanes");
        g.account.userId = 1;
        g.account.loginName = "我自己";
        g.roomState.roomId = 7;
        ASSERT_TRUE(g.roomState.CreateTables(1));
        StructTable* t = g.roomState.GetTable(0);
        for (int i = 0; i < 16; ++i) {
            auto* u = new StructUser;
            u->userId = i + 1;
            u->nickName.Format(i == 0 ? "我自己" : i < 8 ? "玩家%d" : "看客%d", i);
            u->sex = i % 2;
            u->coins = 100 * (i + 1);
            // Coins and balance2 differ for each user (user 4 has 400 and 28), so a row shows
            // which of the two it was made from.
            u->balance2 = 7 * (i + 1);
            // Gives kind 5 to ids 1, 4, 7, 10, 13 and 16, so there are some among both the seated
            // and the watching.
            u->balanceKind = i % 3 == 0 ? 5 : 0;
            u->state = 5;
            u->tableIndex = 0;
            g.roomState.users.Add(u);
            (i < 8 ? t->seats[i] : t->lookers[i - 8]) = u;
        }
        g.roomState.me = g.roomState.FindUser(1);
        g.roomState.myTable = t;
        top = platform::ui::testing::MakeTop(0, 0, 1024, 147);
        // The model has to be complete by now, since creating the panel fills its list.
        ASSERT_TRUE(panel.CreateTable(CWnd::FromHandle(top), &g));
        panel.MoveWindow(0, 0, 1024, 147);
        panel.ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override {
        if (panel.m_hWnd) panel.DestroyWindow();
        DestroyWindow(top);
        Pump();
        CSectionLock lock(g.csState);
        g.roomState.Clear();
    }
    // The lock is released before the message goes out, and SendMessage returns after the panel
    // has drained the queue, so a test can check the result at once.
    void Line(const CString& line) {
        {
            CSectionLock lock(g.csState);
            g.tableLists.Add(line);
        }
        panel.SendMessage(WM_TABLE_PACKET);
    }
    std::string ChatText() {
        CString t;
        panel.ChatPane().Edit().GetWindowText(t);
        return std::string(t);
    }
    // Empties the queue as it reads it, so a call shows what was sent since the one before.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        CSectionLock lock(g.csOutbound);
        for (const auto& l : g.outbound.Lines()) out.emplace_back(l);
        g.outbound.RemoveAll();
        return out;
    }
    // Declared before panel, whose constructor reads the clock. g comes before panel too, so it
    // outlives the panel that points to it.
    platform::ScopedFakeClock clock;
    StructGlobal g;
    HWND top = nullptr;
    CTableForm panel;
};

// Rows are matched by user id, so row order does not matter. Watchers 10, 13 and 16 have kind 5 as
// well but must still show coins, hence eight.
TEST_F(TableFormTest, ListsEveryPlaceWithTableCoinsForSeatedMatchPlayers) {
    EXPECT_EQ(g.hTablePanel.load(), panel.m_hWnd);
    ASSERT_EQ(panel.UserList().GetItemCount(), 16);
    int seatedTable = 0, watcherCoins = 0;
    for (int i = 0; i < 16; ++i) {
        const CItemData* row = panel.UserList().GetItemData(i);
        const StructUser* u = g.roomState.FindUser(row->userId);
        const bool seated = row->userId <= 8;
        const int shown = atoi(row->cells[2]);
        if (seated && u->balanceKind == 5) seatedTable += shown == u->balance2;
        if (!seated) watcherCoins += shown == u->coins;
    }
    EXPECT_EQ(seatedTable, 3);  // users 1, 4 and 7 play for table coins
    EXPECT_EQ(watcherCoins, 8);
    EXPECT_EQ(panel.OwnCoins(), 7);  // the player's own table coins
    // State 4 is just below what the panel needs to list a table, and an unknown word still makes
    // it rebuild, so the list comes out empty.
    g.roomState.me->state = 4;
    Line("Unknown|0");
    EXPECT_EQ(panel.UserList().GetItemCount(), 0);
}

// The lines do not change the model, so user 4 can still be looked up when its StandUp arrives.
// User 4 has kind 5 and leaves quietly; user 3 has kind 0 and gets a notice.
TEST_F(TableFormTest, TableWordsWriteTheirLinesOrStayQuiet) {
    struct Case {
        const char* line;
        const char* chatHas;
    };
    const Case cases[] = {
        {"StandUp|0|4|玩家3", nullptr},  // plays for table coins: quiet
        {"StandUp|0|3|玩家2", "[系统信息:玩家2离开游戏桌]"},
        {"LookOn|5|9|看客8", nullptr},
        {"LookOn|3|9|看客8", "[系统信息:看客8进入游戏桌旁观]"},
        {"SitDown|0|2|玩家1", "[系统信息:玩家1坐入游戏桌]"},
        {"TableChat|0|2|0|0|加油", "[玩家1] 对 所有人 说: 加油"},
        {"TableChat|0|99|0|0|谁", nullptr},
    };
    for (const auto& c : cases) {
        // The search starts where the old text ended, so an earlier line cannot satisfy a later
        // case.
        const std::string before = ChatText();
        Line(c.line);
        if (c.chatHas) {
            EXPECT_NE(ChatText().find(c.chatHas, before.size()), std::string::npos) << c.line;
        } else {
            EXPECT_EQ(ChatText(), before) << c.line;
        }
    }
}

TEST_F(TableFormTest, ChatNeedsATableAndAKnownTarget) {
    // Moves past the wait that began when the panel was made; without this the send would be
    // refused with the interval notice.
    clock->Advance(2000);
    panel.GetDlgItem(IDC_CHAT_INPUT)->SetWindowText("开始吧");
    panel.SendMessage(WM_COMMAND, 0, kChatEnterCommand);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"TableChat|0|1|7|0|0|0|开始吧"}));
    panel.SendMessage(WM_USERLIST_DBLCLK, 0, 1);
    // Read back from the panel, so the test does not fix who is in row 1.
    const std::string target(panel.ChatTarget());
    clock->Advance(2000);
    panel.GetDlgItem(IDC_CHAT_INPUT)->SetWindowText("你好");
    panel.SendMessage(WM_COMMAND, 0, kChatEnterCommand);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("|" + target + "|你好"), std::string::npos);
    // The last send cleared the input, so this also shows that a missing table is reported before
    // an empty text.
    g.roomState.myTable = nullptr;
    clock->Advance(2000);
    panel.SendMessage(WM_COMMAND, 0, kChatEnterCommand);  // even with an empty input
    EXPECT_NE(ChatText().find("[系统信息:你已经离开了游戏桌，不能在游戏桌上发送聊天信息]"),
              std::string::npos);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TableFormTest, UpdateCashShowsTheMatchScoreOnlyInMatchModes) {
    g.roomState.me->balance2 = 555;
    panel.SendMessage(WM_UPDATE_CASH);
    EXPECT_EQ(panel.OwnCoins(), 555);
    // With kind 0 the message must be ignored, so the panel keeps 555 although balance2 is now 1.
    g.roomState.me->balanceKind = 0;
    g.roomState.me->balance2 = 1;
    panel.SendMessage(WM_UPDATE_CASH);
    EXPECT_EQ(panel.OwnCoins(), 555);
}

// The second panel gets a global without a player or table, so creation must cope with an empty
// model. GetObject succeeds only on a live handle, which shows that the font outlived the
// destroyed panel.
TEST_F(TableFormTest, TwoPanelsShareOneFontAndOneGoingLeavesItWhole) {
    CTableForm second;
    StructGlobal other;
    ASSERT_TRUE(second.CreateTable(CWnd::FromHandle(top), &other));
    HFONT shared = static_cast<HFONT>(CTableForm::SharedFont12().GetSafeHandle());
    // Destroyed by hand here, because other is declared after second and is therefore gone before
    // second's destructor runs.
    second.DestroyWindow();
    EXPECT_EQ(other.hTablePanel.load(), nullptr);
    EXPECT_EQ(g.hTablePanel.load(), panel.m_hWnd);  // the other panel's handle stays
    LOGFONTA lf{};
    EXPECT_GT(GetObject(shared, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, 12);
}

TEST_F(TableFormTest, ARightClickShowsTheUsersCardCentredOnTheDesktop) {
    // Row -1 is outside the list and must open no card.
    panel.SendMessage(WM_USERLIST_RCLICK, 0, -1);
    EXPECT_EQ(panel.UserCard().m_hWnd, nullptr);
    const CString nick = panel.UserList().GetItemText(0, 1);
    panel.SendMessage(WM_USERLIST_RCLICK, 0, 0);
    Pump();
    ASSERT_TRUE(panel.UserCard().m_hWnd && panel.UserCard().IsWindowVisible());
    CRect r;
    panel.UserCard().GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 370);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 370) / 2);
    ASSERT_NE(panel.UserCard().Record(), nullptr);
    EXPECT_EQ(panel.UserCard().Record()->slots[1], nick);
    platform::ui::FlushPaint();
    const std::string dir = std::string(GH_BUILD_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(platform::ui::SaveWindowPng(panel.UserCard().m_hWnd, dir + "/table_user_card.png"));
    // A key closes it; the record goes with it.
    panel.UserCard().SendMessage(WM_KEYDOWN, VK_ESCAPE);
    // The key handler only posts WM_CLOSE, so the card goes when the queue is pumped.
    Pump();
    EXPECT_EQ(panel.UserCard().m_hWnd, nullptr);
}

// Puts a chat line, a seating notice and a broadcast in the picture. The test checks that the file
// is saved, not what it looks like.
TEST_F(TableFormTest, AScreenshotShowsTheTableUsersAndChat) {
    Line("TableChat|0|2|0|0|这把我要赢！");
    Line("SitDown|0|3|玩家2");
    Line("SysBroadcast|0|0|本桌为比赛桌");
    Pump();
    platform::ui::FlushPaint();
    const std::string dir = std::string(GH_BUILD_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(platform::ui::SaveWindowPng(panel.m_hWnd, dir + "/table_form.png"));
}

}  // namespace
