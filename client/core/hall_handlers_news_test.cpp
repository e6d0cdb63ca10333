/*
 * Feeds raw server lines through Dispatch and compares the effects with what Take hands back:
 * messages posted to windows, lines for the movie and lines for the two panels. Take empties what
 * it returns, so each check covers just the lines sent since the previous Take. Window handles,
 * user records and account values are set directly on the shared state, which lets a test choose
 * whether a room or game window exists before a line arrives.
 */
#include <gtest/gtest.h>

#include "client/core/handler_test_fixture.h"

namespace handler_test {
namespace {

using NewsTest = HandlerTest;

// Both lines are sent before one Take, so two posts sharing one text buffer would show the second
// text twice.
TEST_F(NewsTest, NoticesReachTheRoomWindowWithTheirOwnTexts) {
    g.hRoomDlg = roomWnd;
    Dispatch({"NoticeUser|1|invite one", "NoticeUser|0|invite two"});
    Outputs out = Take();
    ASSERT_EQ(out.posts.size(), 2u);
    EXPECT_EQ(out.posts[0].message, WM_NOTICE_USER);
    EXPECT_EQ(out.posts[0].text, "NoticeUser|1|invite one");
    EXPECT_EQ(out.posts[1].text, "NoticeUser|0|invite two");
}

TEST_F(NewsTest, NoticesBeforeTheRoomWindowWaitForIt) {
    Dispatch({"NoticeUser|1|early", "NoticeUser|1|second"});
    EXPECT_TRUE(Take().posts.empty());
    p.OnRoomWindowReady();  // no window yet: they keep waiting
    EXPECT_TRUE(Take().posts.empty());

    // With the handle stored, the same call posts the held notices in arrival order.
    g.hRoomDlg = roomWnd;
    p.OnRoomWindowReady();
    Outputs out = Take();
    ASSERT_EQ(out.posts.size(), 2u);
    EXPECT_EQ(out.posts[0].text, "NoticeUser|1|early");
    EXPECT_EQ(out.posts[1].text, "NoticeUser|1|second");
    // The first successful call emptied the queue, so a repeated call must not post the notices
    // again.
    p.OnRoomWindowReady();
    EXPECT_TRUE(Take().posts.empty());

    // A window that is gone: the posted copy is freed by the sender.
    g.hRoomDlg = reinterpret_cast<HWND>(0x7fff0000);
    Dispatch({"NoticeUser|1|lost"});
}

// Each way out of a room has to discard both the held notice and the pending real-name request,
// otherwise the next room's window would receive them.
TEST_F(NewsTest, WhatWasHeldForARoomWindowDoesNotReachTheNextRoom) {
    struct Case {
        const char* leave;  // the line that takes the player out; null: the room dialog closing
    } cases[] = {{"ExitServer|1|100"}, {"NewEnterInfo|2|100"}, {"TableMatchHuiDaTing|1"}, {nullptr}};
    g.roomState.gameId = 115;  // a match room: the real-name request is asked
    g.roomState.roomType = 3;
    g.account.userId = kMyId;
    for (const Case& c : cases) {
        g.hRoomDlg = nullptr;
        Dispatch({"NoticeUser|1|for the old room", "QKMJBiSai|2|100"});
        if (c.leave != nullptr)
            Dispatch({c.leave});
        else
            p.OnRoomLeft();
        // Discards what leaving itself produced, so the final check sees only what
        // OnRoomWindowReady posts.
        Take();
        g.hRoomDlg = roomWnd;
        p.OnRoomWindowReady();
        EXPECT_TRUE(Take().posts.empty()) << (c.leave ? c.leave : "room dialog");
    }
}

// For TableMatchMsg a 5 in field 3 silences status 1 only: "1|100|5" is ignored, while "2|100|5"
// still drops the connection and reaches the movie.
TEST_F(NewsTest, MatchAndMoneyMessagesDropTheConnection) {
    struct Case {
        const char* line;
        bool dropAndMovie;
    } cases[] = {
        {"TableMatchMsg|1|100|5", false},  {"TableMatchMsg|1|100|4", true}, {"TableMatchMsg|2|100|5", true},
        {"TableMatchMsg|3|100|4", false},  {"WeekMatchMsg|1|100", true},    {"WeekMatchMsg|2|100", false},
        {"AddMoney|1|100|a|b|done", true}, {"AddMoney|3|100", false},
    };
    for (const Case& c : cases) {
        Dispatch({c.line});
        Outputs out = Take();
        EXPECT_EQ(out.To("net"),
                  c.dropAndMovie ? std::vector<std::string>{"0x373 1 32"} : std::vector<std::string>{})
            << c.line;
        EXPECT_EQ(out.flash.size(), c.dropAndMovie ? 1u : 0u) << c.line;
    }
    // Field 5 of the status 1 line is kept; the status 3 line after it returns before touching the
    // stored text.
    EXPECT_EQ(p.m_strRechargeMsg, "done");
    Dispatch({"AddMoney|2|100|a|b|field five|field six"});
    // Status 2 carries its text one field later, so field 6 is stored and "field five" is passed
    // over.
    EXPECT_EQ(p.m_strRechargeMsg, "field six");
}

TEST_F(NewsTest, BackFromATableMatch) {
    g.hRoomDlg = roomWnd;
    g.hGameWnd = gameWnd;
    g.lobbyFlash = reinterpret_cast<CFlashMovie*>(0x10);
    Dispatch({"TableMatchHuiDaTing|1|100"});
    EXPECT_EQ(Take().To("room"), std::vector<std::string>{"0x47f 3 0"});
    EXPECT_EQ(g.hGameWnd.load(), nullptr);
    EXPECT_EQ(g.lobbyFlash.load(), nullptr);
}

TEST_F(NewsTest, CashChangeOnlyWithItsFlag) {
    EnterRoom();
    AddUser(200, EntryRecord("other", 0, -1, -1, 1000));
    // Field 4 is 0, so the handler returns before it changes coins or informs a panel.
    Dispatch({"CashChange|1|200|50|0"});
    EXPECT_TRUE(Take().Empty());
    EXPECT_EQ(User(200)->coins, 1000);

    // Field 3 is a signed change, not a new balance: 1000 + 50 gives 1050 and 1000 - 30 gives 970.
    // A change to my own coins must also show in the account.
    Dispatch({"CashChange|1|200|50|1", "CashChange|1|100|-30|1"});
    Outputs out = Take();
    EXPECT_EQ(User(200)->coins, 1050);
    EXPECT_EQ(g.roomState.me->coins, 970);
    EXPECT_EQ(g.account.coins, 970);
    EXPECT_EQ(out.roomPanel.size(), 2u);
    EXPECT_EQ(out.tablePanel.size(), 2u);
}

TEST_F(NewsTest, TasksAndActivitiesGoToTheMovie) {
    // The last two lines have statuses 2 and 0, so they must be missing from the movie's lines.
    Dispatch({"DailyTaskUpdate|1|a", "DailyTaskOpenBaoXiang|1|b", "LobbyGetUserGold|1|c",
              "ActivityTHSUpdate|1|d", "ActivityTHSZhongJiang|1|e", "DailyTaskUpdate|2|f",
              "ActivityTHSUpdate|0|g"});
    EXPECT_EQ(Take().flash, (std::vector<std::string>{"{DailyTaskUpdate|1|a}", "{DailyTaskOpenBaoXiang|1|b}",
                                                      "{LobbyGetUserGold|1|c}", "{ActivityTHSUpdate|1|d}",
                                                      "{ActivityTHSZhongJiang|1|e}"}));
}

TEST_F(NewsTest, UpdateLists) {
    Dispatch({"UpdateGame|1|0|a/1/2*b/3/4"});
    Outputs out = Take();
    EXPECT_EQ(updates.updateLists, std::vector<CString>{"a/1/2*b/3/4"});
    EXPECT_EQ(out.To("net"), std::vector<std::string>{"0x373 1 32"});
    EXPECT_EQ(out.To("main"), std::vector<std::string>{"0x479 1 0"});

    // Status 3 writes the list but keeps the connection and posts nothing; status 2 does neither.
    // The text runs from field 3 to the end of the line, so "tail" and its separator survive.
    Dispatch({"UpdateGame|3|0|c/5/6|tail", "UpdateGame|2|0|x"});
    out = Take();
    EXPECT_EQ(updates.updateLists.back(), "c/5/6|tail");
    EXPECT_EQ(updates.updateLists.size(), 2u);
    EXPECT_TRUE(out.posts.empty());

    Dispatch({"UpdateFtp|1|0|ftp1/21*ftp2/21", "UpdateFtp|2|0|no"});
    EXPECT_EQ(updates.serverLists, std::vector<CString>{"ftp1/21*ftp2/21"});

    // Without an update manager the lists are dropped; the hall goes on.
    p.SetUpdateManager(nullptr);
    Dispatch({"UpdateGame|1|0|a"});
    EXPECT_EQ(Take().To("main"), std::vector<std::string>{"0x479 1 0"});
}

}  // namespace
}  // namespace handler_test
