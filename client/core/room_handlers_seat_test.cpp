/*
 * Plays server lines about sitting, standing, watching and walking to the room handlers and
 * compares what comes out. Dispatch runs the lines in order; the result is read from g.roomState
 * and from Take, which hands over what has gathered for the windows, the movie and the table panel
 * since the last call. Preparation lines are therefore followed by a Take, so that the next
 * comparison sees one step alone. User 100 is the player, and the checks turn largely on who holds
 * a slot at the player's table and who is told about it.
 */
#include <gtest/gtest.h>

#include "client/core/handler_test_fixture.h"
#include "client/core/room_handlers.h"

namespace handler_test {
namespace {

class SeatTest : public HandlerTest {
protected:
    // gtest runs just the most derived SetUp, so the base one has to be called here, and before
    // the player enters the room.
    void SetUp() override {
        HandlerTest::SetUp();
        EnterRoom();
    }
    // The avatar path as the movie gets it.
    std::string Avatar(int pose) const { return dir + "/Image/man" + std::to_string(pose) + ".jpg"; }
    // Seats the player and throws the resulting output away. The part after the user id is what
    // SetUserSeat reads: table, seat, state, two coordinates, and the text "mine" as its field 8.
    // That method refuses a user that is already playing, so a test that passes kUserPlaying
    // cannot seat the player again with this helper.
    void SitMeDown(int table, int seat, int state = kUserSeated) {
        Dispatch({"SitDown|1|100|" + std::to_string(table) + "|" + std::to_string(seat) + "|" +
                  std::to_string(state) + "|0|0|0|0||mine"});
        Take();
    }
};

// The same refusal word means different notices for different commands: IsPlaying gives 203 after
// StandUp, 206 after LookOn and nothing after SitDown. The handlers must therefore look at the
// command and the word together.
TEST_F(SeatTest, RefusalWordsGiveTheirNotices) {
    struct Case {
        const char* line;
        int code;  // -1: no notice
    } cases[] = {
        {"SitDown|2|100|0|0|BeenSeated", 200},
        {"SitDown|2|100|0|0|IsLooking", 201},
        {"SitDown|2|100|0|0|NotEnoughMoney", 202},
        {"SitDown|2|100|0|0|NotEnoughSkill", 224},
        {"SitDown|2|100|0|0|BeenGame", 213},
        {"SitDown|2|100|0|0|SameIP", 219},
        {"SitDown|2|100|0|0|FullSit", 227},
        {"SitDown|2|100|0|0|OutGameCnt", 231},
        {"SitDown|2|100|0|0|NotEnoughMoneyJJ", 232},
        {"SitDown|2|100|0|0|fullsit", -1},  // compared exactly
        {"SitDown|2|100|0|0|IsPlaying", -1},
        {"StandUp|2|100|IsPlaying", 203},
        {"StandUp|2|100|FullSit", -1},
        {"LookOn|2|100|IsPlaying", 206},
        {"LookOn|2|100|IsLooking", 205},
        {"LookOn|2|100|NotLookGame", 204},
        {"LookOn|2|100|LookOnEnough", 225},
        {"PresentMoney|2|100|NotEnoughMoney", 217},
        {"PresentMoney|2|100|NoneUser", 218},
        {"MinusScoreToZero|2|100|IsPlusScore", 207},
        {"MinusScoreToZero|2|100|NotEnoughMoney", 208},
        {"ChangePoser|2|100|NotEnoughMoney", 212},
        {"Buy|2|100|NotEnoughMoney", 209},
        {"ModifyPassword|2|555|OldPasswordError", 210},
        {"Buy|2|100|NoneUser", -1},
    };
    for (const Case& c : cases) {
        Dispatch({c.line});
        Outputs out = Take();
        std::vector<std::string> expected;
        // A code of 200 expects exactly "0x474 200 0". With -1 the list stays empty, so an unknown
        // word must send the scene nothing at all, not even a message with another code.
        if (c.code >= 0) expected.push_back("0x474 " + std::to_string(c.code) + " 0");
        EXPECT_EQ(out.To("scene"), expected) << c.line;
    }
    EXPECT_EQ(g.roomState.me->state, 0);  // refusals change nothing
}

TEST_F(SeatTest, WalksOnlyWhileTheSceneIsRendered) {
    AddUser(200, EntryRecord("walker"));
    FakeRoomView view;
    g_roomView = &view;
    // With the scene not active neither line may leave a trace: no walk, no new state and no
    // pending seat.
    Dispatch({"Move|1|200|10101|1|500|600", "BookSeat|1|100|10101|2|3|3|700|800"});
    EXPECT_TRUE(view.walks.empty());  // paused
    EXPECT_EQ(User(200)->state, 0);
    EXPECT_EQ(g_pendingTable.load(), -1);

    g_sceneActive = 1;
    // Three lines but one walk: 999 is nobody in the room, and the third line has 2 where an
    // accepted move has 1.
    Dispatch({"Move|1|200|10101|1|500|600", "Move|1|999|10101|1|5|6", "Move|2|200|10101|1|5|6"});
    ASSERT_EQ(view.walks.size(), 1u);
    EXPECT_EQ(view.walks[0].x, 500);
    EXPECT_EQ(view.walks[0].y, 600);
    EXPECT_EQ(User(200)->state, 1);

    Dispatch({"BookSeat|1|100|10101|2|3|3|700|800"});
    EXPECT_EQ(g_pendingTable.load(), 2);
    EXPECT_EQ(g_pendingSeat.load(), 3);
    EXPECT_EQ(g.roomState.me->state, 3);
    Dispatch({"BookSeat|1|200|10101|1|1|3|70|80"});  // another user: no pending seat of mine
    EXPECT_EQ(g_pendingTable.load(), 2);
    // LookMove has its fields in another order than BookSeat: the state 4 comes first, then table
    // 1 and seat 6, whereas BookSeat starts with the table.
    Dispatch({"LookMove|1|100|10101|4|1|6|900|1000"});
    EXPECT_EQ(g_pendingTable.load(), 1);
    EXPECT_EQ(g_pendingSeat.load(), 6);
    EXPECT_EQ(g.roomState.me->state, 4);
    EXPECT_EQ(view.walks.back().x, 900);
    // One Move, two BookSeat lines and one LookMove: the other user's booking is walked too,
    // although it left the pending seat alone.
    EXPECT_EQ(view.walks.size(), 4u);
    EXPECT_TRUE(Take().Empty());
}

TEST_F(SeatTest, MyOwnSitDownOpensTheGameWindow) {
    // A line left from earlier. It must be gone once the player sits down, which is why the movie
    // output is expected to be empty below.
    g.flashLines.PushBack("{old movie}");
    Dispatch({"SitDown|1|100|1|2|5|410|320|1|0||text"});
    Outputs out = Take();
    EXPECT_EQ(out.To("main"), (std::vector<std::string>{"0x590 301 5", "0x592 301 0"}));
    EXPECT_EQ(out.To("roompanel"), std::vector<std::string>{"0x4b7 0 0"});
    EXPECT_TRUE(out.flash.empty());
    EXPECT_EQ(g.roomState.GetSeatUser(1, 2), g.roomState.me);
    EXPECT_EQ(g.roomState.myTable, g.roomState.GetTable(1));
    EXPECT_EQ(g.roomState.me->sitText, "text");

    // Changing seats at the same table: seat 2 is emptied because SetUserSeat releases the old
    // slots before it fills seat 3. The empty last field replaces the earlier text instead of
    // keeping it.
    Dispatch({"SitDown|1|100|1|3|5|410|320|0|0||"});
    EXPECT_EQ(Take().To("main"), std::vector<std::string>{"0x590 301 5"});
    EXPECT_EQ(g.roomState.GetSeatUser(1, 2), nullptr);
    EXPECT_EQ(g.roomState.me->sitText, "");
}

TEST_F(SeatTest, MyOwnSitDownWithTheGameWindowSendsTheTable) {
    AddUser(200, EntryRecord("right", kUserSeated, 1, 5, 1000, 7));
    AddUser(300, EntryRecord("left", kUserReady, 1, 0, 1000, 8, 5, 42));
    AddUser(400, EntryRecord("elsewhere", kUserSeated, 2, 0));
    g.hGameWnd = gameWnd;
    Dispatch({"SitDown|1|100|1|3|5|0|0|1|0||hello"});
    Outputs out = Take();
    EXPECT_TRUE(out.To("main").empty());
    // The player comes first, then the others by rising seat number (0, then 5), not in the order
    // they entered and not round the table from seat 3. The third field is the viewer, 100 in each
    // line; the text "hello" follows the player's own line alone. User 400 at table 2 is left out.
    EXPECT_EQ(out.flash, (std::vector<std::string>{
                             "{SitDown|3|100|100|5|3|player|" + Avatar(3) + "|0|0|hello}",
                             "{SitDown|3|100|300|6|0|left|" + Avatar(8) + "|0|5}",
                             "{SitDown|3|100|200|5|5|right|" + Avatar(7) + "|0|0}",
                         }));
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"SitDown|1|100|player"});
}

TEST_F(SeatTest, OtherUsersSitDown) {
    AddUser(200, EntryRecord("mate", 0, -1, -1, 1000, 2, 6, 10));
    AddUser(300, EntryRecord("far"));
    // Before I sit: only the second balance changes.
    Dispatch({"SitDown|1|200|1|1|5|0|0|0|77"});
    EXPECT_TRUE(Take().flash.empty());
    EXPECT_EQ(User(200)->balance2, 77);

    SitMeDown(1, 0);
    // A user sitting down at another table changes the room state silently; neither the movie nor
    // the panel hears of it.
    Dispatch({"SitDown|1|300|2|0|5|0|0|0|0"});
    Outputs out = Take();
    EXPECT_TRUE(out.flash.empty());
    EXPECT_TRUE(out.tablePanel.empty());
    EXPECT_EQ(g.roomState.GetSeatUser(2, 0), User(300));

    Dispatch({"SitDown|1|200|1|4|6|0|0|0|88"});
    out = Take();
    // The player already sits, so the movie gets this one user and not the whole table again.
    EXPECT_EQ(out.flash, std::vector<std::string>{"{SitDown|3|100|200|6|4|mate|" + Avatar(2) + "|0|6}"});
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"SitDown|1|200|mate"});
    EXPECT_EQ(User(200)->balance2, 88);
    EXPECT_EQ(g.roomState.GetSeatUser(1, 1), nullptr);  // left the old seat
}

TEST_F(SeatTest, StandUp) {
    AddUser(200, EntryRecord("far", kUserSeated, 2, 1));
    AddUser(300, EntryRecord("mate", kUserSeated, 1, 1));
    SitMeDown(1, 0);

    Dispatch({"StandUp|1|200|10101|2|1|0"});
    Outputs out = Take();
    EXPECT_TRUE(out.flash.empty());
    EXPECT_TRUE(out.tablePanel.empty());
    EXPECT_EQ(g.roomState.GetSeatUser(2, 1), nullptr);
    EXPECT_EQ(User(200)->tableIndex, -1);

    Dispatch({"StandUp|1|300|10101|1|1|0"});
    out = Take();
    // The line still goes out although the user has lost its slot by then, so whether it was at
    // the player's table has to be known from before the change.
    EXPECT_EQ(out.flash, std::vector<std::string>{"{StandUp|3|300}"});
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"StandUp|1|300|mate"});

    Dispatch({"StandUp|1|100|10101|1|0|0"});
    out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{StandUp|3|100}"});
    EXPECT_EQ(g.roomState.myTable, nullptr);
    EXPECT_EQ(g.roomState.GetSeatUser(1, 0), nullptr);
}

TEST_F(SeatTest, LookOnIntoAFullTable) {
    for (int i = 0; i < kTableSeats; ++i) {
        AddUser(200 + i, EntryRecord("w" + std::to_string(i)));
        // Each watcher names seat 0, yet they fill different slots, because WatchTable takes the
        // first free one whatever seat is named. After kTableSeats of them none is left.
        Dispatch({"LookOn|3|" + std::to_string(200 + i) + "|10101|9|2|0"});
    }
    AddUser(300, EntryRecord("late"));
    Dispatch({"LookOn|3|300|10101|9|2|4"});
    Take();
    StructTable* table = g.roomState.GetTable(2);
    for (StructUser* looker : table->lookers) EXPECT_NE(looker, User(300));
    // The late watcher gets the table, seat and state of its line but no slot. IsAtMyTable goes by
    // slots, so it answers false for 300 below and true for 203.
    EXPECT_EQ(User(300)->tableIndex, 2);
    EXPECT_EQ(User(300)->seatIndex, 4);
    EXPECT_EQ(User(300)->state, kUserWatching);

    SitMeDown(2, 0);
    EXPECT_FALSE(g.roomState.IsAtMyTable(300));
    EXPECT_TRUE(g.roomState.IsAtMyTable(203));
}

TEST_F(SeatTest, LookOnNamingNoTableOrSeatMovesTheUserOffItsSlot) {
    AddUser(200, EntryRecord("watcher"));
    SitMeDown(1, 0);
    struct Case {
        const char* table;
        const char* seat;
    } cases[] = {{"99", "0"}, {"4", "2"}, {"-1", "0"}, {"1", "8"}, {"1", "-1"}};
    for (const Case& c : cases) {
        // Every round first gives the user a slot at the player's table again. Without this the
        // later cases would pass merely because the first one had already taken the slot away.
        Dispatch({"LookOn|3|200|10101|9|1|0"});
        ASSERT_TRUE(g.roomState.IsAtMyTable(200));
        Take();
        Dispatch({std::string("LookOn|3|200|10101|6|") + c.table + "|" + c.seat});
        const std::string name = std::string(c.table) + "/" + c.seat;
        EXPECT_FALSE(g.roomState.IsAtMyTable(200)) << name;
        EXPECT_EQ(User(200)->state, 6) << name;
        // WatchTable stores the numbers as they came, even -1 or 99, before it looks for the
        // table. SetUserSeat, by contrast, changes nothing when the place does not exist.
        EXPECT_EQ(User(200)->tableIndex, atoi(c.table)) << name;
        EXPECT_EQ(User(200)->seatIndex, atoi(c.seat)) << name;
        EXPECT_TRUE(Take().Empty()) << name;
    }
    // The player's own such line: no table, no game window asked for.
    Dispatch({"LookOn|3|100|10101|9|99|0"});
    EXPECT_EQ(g.roomState.myTable, nullptr);
    EXPECT_EQ(g.roomState.GetSeatUser(1, 0), nullptr);
    EXPECT_TRUE(Take().To("main").empty());
}

TEST_F(SeatTest, StoppingToWatchLeavesNoSlotBehind) {
    AddUser(200, EntryRecord("seated", kUserSeated, 1, 2));
    // A user who enters as a watcher is put by PlaceUser into the watcher slot with its seat
    // number, so this one is found in lookers[2] further down.
    AddUser(300, EntryRecord("watcher", kUserWatching, 1, 2));
    SitMeDown(1, 0);
    // A LookOn end about a user that sits: it leaves its seat too.
    Dispatch({"LookOn|4|200"});
    EXPECT_EQ(g.roomState.GetSeatUser(1, 2), nullptr);
    EXPECT_EQ(User(200)->tableIndex, -1);
    EXPECT_FALSE(g.roomState.IsAtMyTable(200));
    EXPECT_EQ(Take().tablePanel, std::vector<std::string>{"LookOn|4|200|seated"});
    Dispatch({"LookOn|4|300"});
    EXPECT_EQ(g.roomState.GetTable(1)->lookers[2], nullptr);
    EXPECT_EQ(Take().tablePanel, std::vector<std::string>{"LookOn|4|300|watcher"});
    EXPECT_EQ(g.roomState.myTable, g.roomState.GetTable(1));
}

TEST_F(SeatTest, SitDownOntoAStaleOccupantDescribesTheNewSitter) {
    AddUser(200, EntryRecord("stale", kUserSeated, 1, 1));
    AddUser(300, EntryRecord("newcomer", 0, -1, -1, 1000, 4));
    SitMeDown(1, 0);
    // The seat is still held by 200 when 300 is announced there. The movie and the panel must
    // describe the user named in the line, not whoever was found in the seat.
    Dispatch({"SitDown|1|300|1|1|5|0|0|0|0"});
    Outputs out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{SitDown|3|100|300|5|1|newcomer|" + Avatar(4) + "|0|0}"});
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"SitDown|1|300|newcomer"});
    EXPECT_EQ(g.roomState.GetSeatUser(1, 1), User(300));
    EXPECT_FALSE(g.roomState.IsAtMyTable(200));
}

TEST_F(SeatTest, SitDownAboutAPlayingUserLeavesItWhereItIs) {
    AddUser(200, EntryRecord("mate", kUserPlaying, 1, 1));
    AddUser(300, EntryRecord("other", kUserSeated, 1, 3));
    SitMeDown(1, 0, kUserPlaying);
    g.hGameWnd = gameWnd;
    // This line must come out alone later: a refused seat change may not add a SitDown line after
    // it.
    g.tableLists.Add("game line");

    // Another playing user: it keeps its seat; the movie hears of nobody
    // else the named seat holds.
    Dispatch({"SitDown|1|200|1|3|5|0|0|0|0"});
    Outputs out = Take();
    EXPECT_EQ(g.roomState.GetSeatUser(1, 1), User(200));
    EXPECT_EQ(g.roomState.GetSeatUser(1, 3), User(300));
    EXPECT_TRUE(out.flash.empty());
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"game line"});

    // The player itself: its seat and its table (the game's routing) stay.
    Dispatch({"SitDown|1|100|2|0|5|0|0|0|0"});
    EXPECT_EQ(g.roomState.GetSeatUser(1, 0), g.roomState.me);
    EXPECT_EQ(g.roomState.myTable, g.roomState.GetTable(1));
    EXPECT_EQ(g.roomState.me->state, kUserPlaying);
    EXPECT_TRUE(g.roomState.IsAtMyTable(200));
}

TEST_F(SeatTest, MyLookOnAndItsEnd) {
    AddUser(200, EntryRecord("player2", kUserPlaying, 1, 3, 1000, 5));
    AddUser(300, EntryRecord("other", kUserPlaying, 1, 6, 1000, 6));
    Dispatch({"LookOn|3|100|10101|9|1|3"});
    Outputs out = Take();
    EXPECT_EQ(out.To("main"), std::vector<std::string>{"0x590 301 5"});  // no game-ready for a watcher
    EXPECT_EQ(g.roomState.myTable, g.roomState.GetTable(1));

    // With the game window: the table from the watched player's seat.
    g.hGameWnd = gameWnd;
    // The watched user's text closes the first movie line, as the player's own text does when it
    // sits itself.
    User(200)->sitText = "his";
    Dispatch({"LookOn|3|100|10101|9|1|3"});
    out = Take();
    // For a watcher the viewer in the third field is the watched user 200, who also comes first;
    // the player's own id does not appear.
    EXPECT_EQ(out.flash, (std::vector<std::string>{
                             "{SitDown|3|200|200|7|3|player2|" + Avatar(5) + "|0|0|his}",
                             "{SitDown|3|200|300|7|6|other|" + Avatar(6) + "|0|0}",
                         }));
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"LookOn|3|100|player"});

    // The watched seat empty: nothing is sent.
    g.roomState.GetTable(1)->seats[3] = nullptr;
    p.ResendSitDown();
    EXPECT_TRUE(Take().flash.empty());
    // A watcher's seat index outside the table: nothing is read or sent.
    g.roomState.me->seatIndex = 12;
    p.ResendSitDown();
    EXPECT_TRUE(Take().flash.empty());
    g.roomState.me->seatIndex = 3;

    g.tableLists.Add("pending line");
    Dispatch({"LookOn|4|100"});
    out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{LookOn|4|100}"});
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"LookOn|4|100|player"});  // lists cleared first
    EXPECT_EQ(g.roomState.myTable, nullptr);
    EXPECT_EQ(g.roomState.me->state, 0);
    EXPECT_EQ(g.roomState.me->tableIndex, -1);
    // The player was sent to watch this table twice, but WatchTable releases earlier slots first,
    // so there was a single slot to clear.
    for (StructUser* looker : g.roomState.GetTable(1)->lookers) EXPECT_EQ(looker, nullptr);
}

TEST_F(SeatTest, AnotherUserStopsWatchingMyTable) {
    AddUser(200, EntryRecord("watcher"));
    SitMeDown(1, 0);
    Dispatch({"LookOn|3|200|10101|9|1|0"});
    EXPECT_EQ(Take().tablePanel, std::vector<std::string>{"LookOn|3|200|watcher"});
    // The end of watching for 999, who is not in the room, has to pass without output.
    Dispatch({"LookOn|4|200", "LookOn|4|999"});
    Outputs out = Take();
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"LookOn|4|200|watcher"});
    // The movie hears of an end of watching when it is the player's own, as in MyLookOnAndItsEnd;
    // another watcher's end goes to the panel alone.
    EXPECT_TRUE(out.flash.empty());
    EXPECT_EQ(User(200)->tableIndex, -1);
    EXPECT_FALSE(g.roomState.IsAtMyTable(200));
}

}  // namespace
}  // namespace handler_test

namespace handler_test {
namespace {

TEST_F(SeatTest, TheRelaySeesRoomLinesBeforeTheirHandlers) {
    // A Move was sent and its echo is awaited; two more are held back.
    g.relay.Reset();
    ASSERT_FALSE(g.relay.WrapOutgoing("Move|0|100|10101|1|1").IsEmpty());
    g.relay.OnSent("Move|0|100|10101|1|1");
    // An empty result means the line is held back. The line for 3|3 replaces this one, so 2|2 is
    // never sent.
    EXPECT_TRUE(g.relay.WrapOutgoing("Move|0|100|10101|2|2").IsEmpty());
    EXPECT_TRUE(g.relay.WrapOutgoing("Move|0|100|10101|3|3").IsEmpty());

    Dispatch({"Move|1|200|10101|1|5|5"});  // another user's move releases nothing
    EXPECT_TRUE(Take().sent.empty());
    Dispatch({"Move|1|100|10101|1|1|1"});  // the echo: only the newest held line goes
    EXPECT_EQ(Take().sent, std::vector<std::string>{"Move|0|100|10101|3|3"});
}

}  // namespace
}  // namespace handler_test
