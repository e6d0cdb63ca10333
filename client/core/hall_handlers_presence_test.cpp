/*
 * Sends server lines about lists, rooms and users through Dispatch, then checks the shared room
 * state, the output collected by Take and the files in the test directory. The list tests read
 * list.dll back from disk and compare it with the pending lists, because a series takes effect
 * only when it is complete and written. The room tests first build a room with EnterRoom, AddUser
 * and a SitDown line, and call Take to discard that setup's output before the line under test is
 * sent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "client/core/client_log.h"
#include "client/core/handler_test_fixture.h"
#include "platform/base/profile.h"

namespace handler_test {
namespace {

// A made-up address with no movie object behind it; the tests need it only to differ from null.
CFlashMovie* const kMovie = reinterpret_cast<CFlashMovie*>(0x10);

// Adds a captured client log and access to the two files that UpdateRoom writes.
class PresenceTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        SetClientLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it is removed before the fixture goes away.
        SetClientLogSink({});
        HandlerTest::TearDown();
    }
    std::string listPath() const { return dir + "/list.dll"; }
    // A missing file yields an empty string, which is why a test that compares bytes first asserts
    // that the saved list is not empty.
    std::string ListBytes() const {
        std::ifstream in(listPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> log;
    int FirstRun() const {
        return static_cast<int>(GetPrivateProfileInt("FIRST", "FIRST", 0, (dir + "/userinfo.ini").c_str()));
    }
};

// Three servers, of which 107 is one the client never offers, so two are kept.
const char* const kServers = "UpdateServer|1|0|100/10.0.0.1/一线*107/10.0.0.7/七线*104/10.0.0.4/二线";
// Two rooms of an announced three, version 5; kRoomsPart2 has the same version and total and
// completes the series.
const char* const kRoomsPart1 =
    "UpdateRoom|1|5|3|10101/新手房/301/象棋/1/2/100/3/1/0*10102/高手房/301/象棋/4/5/5000/6/2/1";
const char* const kRoomsPart2 = "UpdateRoom|1|5|3|10401/比赛房/115/麻将/7/8/0/9/3/0";

TEST_F(PresenceTest, ListsInTwoPartsAreWrittenOnceTheTotalIsMet) {
    Dispatch({kServers, kRoomsPart1});
    struct stat st;
    // A failing stat shows that no file exists.
    EXPECT_NE(stat(listPath().c_str(), &st), 0);  // two of three rooms: nothing yet
    EXPECT_EQ(FirstRun(), 0);

    Dispatch({kRoomsPart2});
    ListFileContents file;
    ASSERT_EQ(ReadListFile(listPath(), &file).status, ListReadStatus::kOk);
    EXPECT_EQ(file.version, 5);
    ASSERT_EQ(file.servers.size(), 2u);  // line 107 is never offered
    EXPECT_EQ(file.servers[0].lineId, 100);
    EXPECT_EQ(file.servers[1].lineId, 104);
    EXPECT_EQ(ListText(file.servers[1].label, 32), "二线");
    ASSERT_EQ(file.rooms.size(), 3u);
    // The second room has a different value in nearly every field, so a mix-up of positions in
    // ParseRoomItem would show here.
    const RoomRecord& high = file.rooms[1];
    EXPECT_EQ(high.roomId, 10102);
    EXPECT_EQ(ListText(high.roomName, 64), "高手房");
    EXPECT_EQ(high.gameId, 301);
    EXPECT_EQ(high.valueA, 4);
    EXPECT_EQ(high.valueB, 5);
    EXPECT_EQ(high.minCoins, 5000);
    EXPECT_EQ(high.valueC, 6);
    EXPECT_EQ(high.roomType, 2);
    EXPECT_EQ(high.roomFlag, 1);

    // The game kind list now holds the file's rooms; the first run is over.
    ASSERT_NE(g.gameKinds.FindServer(10401), nullptr);
    EXPECT_EQ(g.gameKinds.GetRoomGameId(10401), 115);
    EXPECT_EQ(FirstRun(), 1);
    EXPECT_TRUE(p.PendingLists().servers.empty());
    EXPECT_TRUE(p.PendingLists().rooms.empty());
    EXPECT_TRUE(Take().Empty());
}

// Covers the three ways a series begins afresh: after a completed write, with another version, and
// by passing the total.
TEST_F(PresenceTest, EachSeriesStartsAfresh) {
    Dispatch({kServers, kRoomsPart1, kRoomsPart2});
    // A second series replaces the first instead of adding to it.
    Dispatch({"UpdateServer|1|0|200/10.0.0.2/三线", "UpdateRoom|1|6|1|20001/一号/119/五子棋/0/0/0/0/1/0"});
    ListFileContents file;
    ASSERT_EQ(ReadListFile(listPath(), &file).status, ListReadStatus::kOk);
    EXPECT_EQ(file.version, 6);
    ASSERT_EQ(file.servers.size(), 1u);
    EXPECT_EQ(file.servers[0].lineId, 200);
    ASSERT_EQ(file.rooms.size(), 1u);

    // A part of another series, or one that passes the total, drops the
    // rooms gathered so far.
    Dispatch({kServers, kRoomsPart1, "UpdateRoom|1|7|3|30001/x/1/y/0/0/0/0/1/0"});
    // Version 7 differs from the pending version 5, so the two gathered rooms are dropped and only
    // 30001 remains.
    EXPECT_EQ(p.PendingLists().rooms.size(), 1u);
    // One room is pending and three arrive, and 1 + 3 passes the total of 3. Room 30001 goes and
    // the three new ones complete the list at once, so the file starts with 30002.
    Dispatch({"UpdateRoom|1|7|3|30002/x/1/y/0/0/0/0/1/0*30003/x/1/y/0/0/0/0/1/0*30004/x/1/y/0/0/0/0/1/0"});
    ASSERT_EQ(ReadListFile(listPath(), &file).status, ListReadStatus::kOk);
    ASSERT_EQ(file.rooms.size(), 3u);
    EXPECT_EQ(file.rooms[0].roomId, 30002);
}

// A server line between two room parts adds to the two servers already kept and does not disturb
// the rooms.
TEST_F(PresenceTest, ServerAndRoomLinesMayInterleave) {
    Dispatch({kServers, kRoomsPart1, "UpdateServer|1|0|200/10.0.0.2/三线", kRoomsPart2});
    ListFileContents file;
    ASSERT_EQ(ReadListFile(listPath(), &file).status, ListReadStatus::kOk);
    ASSERT_EQ(file.servers.size(), 3u);
    EXPECT_EQ(file.servers[2].lineId, 200);
    EXPECT_EQ(file.rooms.size(), 3u);
    EXPECT_TRUE(p.PendingLists().servers.empty());
}

TEST_F(PresenceTest, SeriesOfNoRoomsOrNoServersAreRefused) {
    Dispatch({kServers, kRoomsPart1, kRoomsPart2});
    const std::string saved = ListBytes();
    ASSERT_FALSE(saved.empty());
    struct Case {
        std::vector<std::string> lines;
    } cases[] = {
        {{"UpdateRoom|1"}},
        {{"UpdateRoom|1|5|0"}},
        {{"UpdateRoom|1|5|-2|10101/a/301/b/0/0/0/0/1/0"}},
        {{"UpdateServer|1|0|107/10.0.0.7/七线", "UpdateRoom|1|9|1|10101/a/301/b/0/0/0/0/1/0"}},
        {{"UpdateRoom|1|9|1|20001/a/301/b/0/0/0/0/1/0"}},
    };
    // Pending rooms carry over between cases. The fourth leaves one room of version 9 with a total
    // of 1; the fifth would make two, so the old one is dropped and the new one meets the total,
    // only to be refused for want of servers.
    for (const Case& c : cases) {
        log.clear();
        for (const std::string& line : c.lines) Dispatch({line});
        EXPECT_EQ(ListBytes(), saved) << c.lines.back();
        // Exactly one log line shows that the refusal was reported, and that the case did not end
        // quietly as an incomplete series.
        EXPECT_EQ(log.size(), 1u) << c.lines.back();
        EXPECT_NE(g.gameKinds.FindServer(10401), nullptr) << c.lines.back();
    }
    // Rooms gathered before a short line are kept.
    Dispatch({kServers, kRoomsPart1, "UpdateRoom|1", kRoomsPart2});
    ListFileContents file;
    ASSERT_EQ(ReadListFile(listPath(), &file).status, ListReadStatus::kOk);
    EXPECT_EQ(file.rooms.size(), 3u);
    EXPECT_EQ(file.servers.size(), 2u);
}

// The 70 characters are cut to 63, which leaves the last place of the 64 character field for the
// terminator.
TEST_F(PresenceTest, LongRoomNameIsCutToItsField) {
    const std::string name(70, 'n');
    Dispatch({kServers, "UpdateRoom|1|1|1|10101/" + name + "/1/g/0/0/0/0/1/0"});
    ListFileContents file;
    ASSERT_EQ(ReadListFile(listPath(), &file).status, ListReadStatus::kOk);
    EXPECT_EQ(ListText(file.rooms[0].roomName, 64), std::string(63, 'n'));
}

// A directory in the place of list.dll makes the replacement fail even for a user with full
// rights.
TEST_F(PresenceTest, FailedWriteKeepsEverything) {
    ASSERT_EQ(mkdir(listPath().c_str(), 0700), 0);  // list.dll cannot be replaced
    Dispatch({kServers, "UpdateRoom|1|5|1|10101/a/301/b/0/0/0/0/1/0"});
    EXPECT_EQ(FirstRun(), 0);
    // The kind list was not reloaded: the room keeps its earlier name and not the "a" of the
    // refused list.
    EXPECT_EQ(g.gameKinds.GetRoomName(kRoomId), "新手房");
    // The handler returns before its reset, so the complete series is still pending.
    EXPECT_EQ(p.PendingLists().rooms.size(), 1u);
}

// My entry from the lobby must post the lobby's removal before the room's creation, and it does
// not go to the room panel because that window is only about to be created.
TEST_F(PresenceTest, MyEntryFromTheLobbyOpensTheRoom) {
    g.clientState = kClientLobby;
    g.lobbyFlash = kMovie;
    Dispatch({"NewEnterInfo|0|100|3|10101|" + EntryRecord("player")});
    Outputs out = Take();
    EXPECT_EQ(out.To("main"), (std::vector<std::string>{"0x47d 1 10", "0x47e 0 0"}));
    EXPECT_EQ(g.lobbyFlash.load(), nullptr);
    EXPECT_TRUE(out.roomPanel.empty());
    EXPECT_EQ(g.roomState.roomId, kRoomId);
    EXPECT_EQ(g.roomState.gameId, kGameId);
    EXPECT_EQ(g.roomState.roomName, "新手房");
    EXPECT_EQ(g.roomState.tables.GetSize(), 3);
    ASSERT_NE(g.roomState.me, nullptr);
    EXPECT_EQ(g.roomState.me->nickName, "player");

    // Another user only reaches the room panel.
    g.clientState = kClientRoom;
    Dispatch({"NewEnterInfo|0|200|0|10101|" + EntryRecord("other")});
    out = Take();
    EXPECT_TRUE(out.To("main").empty());
    EXPECT_EQ(out.roomPanel.size(), 1u);
    EXPECT_NE(User(200), nullptr);
}

TEST_F(PresenceTest, MyEntryWhileAGameWindowIsUpClosesTheGame) {
    g.hGameWnd = gameWnd;
    // Any state other than the lobby will do here; the handler itself has to move it to
    // kClientRoom.
    g.clientState = 7;
    Dispatch({"NewEnterInfo|0|100|3|10101|" + EntryRecord("player", 0)});
    Outputs out = Take();
    // Only the closing of game 301 is posted. A request to create a room as well would mean that
    // the lobby branch had run too.
    EXPECT_EQ(out.To("main"), std::vector<std::string>{"0x481 301 0"});
    EXPECT_EQ(g.hGameWnd.load(), nullptr);
    EXPECT_EQ(g.clientState.load(), kClientRoom);

    Dispatch({"NewEnterInfo|2|100"});  // my entry refused
    out = Take();
    EXPECT_TRUE(out.To("room").empty());  // no room window to close yet
    g.hRoomDlg = roomWnd;
    Dispatch({"NewEnterInfo|2|100"});
    out = Take();
    EXPECT_EQ(out.To("room"), std::vector<std::string>{"0x47f 0 0"});
    EXPECT_EQ(out.flash, std::vector<std::string>{"{NewEnterInfo|2|100}"});
}

// My own SitDown at table 1 puts user 200 at my table; without it no StandUp line would be due.
TEST_F(PresenceTest, LeavingUsers) {
    EnterRoom();
    AddUser(200, EntryRecord("seated", kUserSeated, 1, 2));
    AddUser(300, EntryRecord("walker"));
    Dispatch({"SitDown|1|100|1|0|5|0|0|0"});
    Take();
    g.roomState.selectedUser = User(200);

    Dispatch({"NewExitInfo|0|999"});  // not in the room
    EXPECT_TRUE(Take().Empty());

    // User 200 is seated at my table and also selected, so leaving must tell the movie, clear the
    // selection and empty the seat.
    Dispatch({"NewExitInfo|0|200"});
    Outputs out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{StandUp|3|200}"});
    EXPECT_EQ(out.roomPanel, std::vector<std::string>{"NewExitInfo|0|200|seated"});
    EXPECT_EQ(User(200), nullptr);
    EXPECT_EQ(g.roomState.selectedUser, nullptr);
    EXPECT_EQ(g.roomState.GetSeatUser(1, 2), nullptr);

    Dispatch({"NewExitInfo|0|300"});  // not at my table: only the panel
    out = Take();
    EXPECT_TRUE(out.flash.empty());
    EXPECT_EQ(out.roomPanel, std::vector<std::string>{"NewExitInfo|0|300|walker"});
}

TEST_F(PresenceTest, DropAndReturnOfAnotherUser) {
    EnterRoom();
    AddUser(200, EntryRecord("mate", kUserPlaying, 1, 2));
    AddUser(300, EntryRecord("far", kUserSeated, 2, 0));
    Dispatch({"SitDown|1|100|1|0|5|0|0|0"});
    Take();

    // The third line has status 1, which DropLine ignores, so my own record stays unmarked.
    Dispatch({"DropLine|3|200|1", "DropLine|3|300|1", "DropLine|1|100|1"});
    Outputs out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{DropLine|3|200|1}"});
    EXPECT_EQ(User(200)->dropped, 1);
    EXPECT_EQ(User(300)->dropped, 1);
    EXPECT_EQ(g.roomState.me->dropped, 0);

    Dispatch({"Reconnect|3|200|7", "Reconnect|3|300|5"});
    out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{Reconnect|3|200|7}"});
    EXPECT_EQ(User(200)->state, kUserPlaying);
}

TEST_F(PresenceTest, AWatcherBackInTheRoomIsNoLongerAtMyTable) {
    EnterRoom();
    AddUser(200, EntryRecord("watcher", kUserWatching, 1, 4));
    Dispatch({"SitDown|1|100|1|0|5|0|0|0"});
    Take();
    ASSERT_TRUE(g.roomState.IsAtMyTable(200));
    // State 0 is stored before the handler asks whether the user is at my table, and the watcher's
    // place 4 is freed with it.
    Dispatch({"Reconnect|3|200|0"});
    Take();
    EXPECT_FALSE(g.roomState.IsAtMyTable(200));
    EXPECT_EQ(g.roomState.GetTable(1)->lookers[4], nullptr);
    // Lines about it no longer reach the movie of my table.
    Dispatch({"DropLine|3|200|1"});
    EXPECT_TRUE(Take().flash.empty());
}

TEST_F(PresenceTest, MyReconnect) {
    EnterRoom();
    Dispatch({"SitDown|1|100|1|0|5|0|0|0"});
    g.clientState = kClientRoom;
    Take();

    // At a table and no game window: the game window opens again.
    g.flashLines.PushBack("{stale}");
    Dispatch({"Reconnect|1|100|7"});
    Outputs out = Take();
    EXPECT_EQ(out.To("main"), std::vector<std::string>{"0x590 301 5"});
    EXPECT_TRUE(out.flash.empty());

    // With the game window up the table is announced again.
    g.hGameWnd = gameWnd;
    g.clientState = 7;
    Dispatch({"Reconnect|1|100|7"});
    out = Take();
    ASSERT_EQ(out.flash.size(), 1u);
    // Finding the text at position 0 tests for a prefix; the rest of the line is left open.
    EXPECT_EQ(out.flash[0].rfind("{SitDown|3|100|100|7|0|player|", 0), 0u) << out.flash[0];
    EXPECT_EQ(out.roomPanel, std::vector<std::string>{"Reconnect|1|100|7"});
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"Reconnect|1|100|7"});

    // Back in the room while the game window and the movie are up.
    g.lobbyFlash = kMovie;
    // State 0 is not a table state, so the movie gets a StandUp for me and my table is forgotten.
    Dispatch({"Reconnect|1|100|0"});
    out = Take();
    EXPECT_EQ(out.flash, std::vector<std::string>{"{StandUp|3|100}"});
    EXPECT_EQ(g.roomState.myTable, nullptr);

    // Neither line applies: 555 is not my id under status 1, and status 2 is not handled.
    Dispatch({"Reconnect|1|555|7", "Reconnect|2|100|7"});
    EXPECT_TRUE(Take().flash.empty());
}

// Type 1 is the contrast: the movie, the panel and my state change as in types 2 and 4, but the
// game window stays.
TEST_F(PresenceTest, GameEndClosesTheGameOnlyInItsRoomTypes) {
    for (int type : {1, 2, 4}) {
        EnterRoom();
        g.roomState.roomType = type;
        Dispatch({"SitDown|1|100|1|0|7|0|0|0"});
        g.lobbyFlash = kMovie;
        Take();
        Dispatch({"GameEnd|1|100|1|0|0"});
        Outputs out = Take();
        EXPECT_EQ(out.Has("main", WM_DELETE_GAME), type != 1) << type;
        EXPECT_EQ(out.flash, std::vector<std::string>{"{GameEnd|1|100}"}) << type;
        EXPECT_EQ(out.tablePanel, std::vector<std::string>{"GameEnd|1|100|1|0|0"}) << type;
        EXPECT_EQ(g.roomState.me->state, 0) << type;
        // The movie is taken away again so that the next round's EnterRoom and SitDown start
        // without one.
        g.lobbyFlash = nullptr;
    }
}

TEST_F(PresenceTest, EnterAndExitServer) {
    g.clientState = kClientRoom;
    Dispatch({"EnterServer|1|0|200/two/1/0/5/0/1/0/100/0/0/0|300/three/1/0/0/0/1/0/100/0/0/0||400/x"});
    Outputs out = Take();
    EXPECT_NE(User(200), nullptr);
    EXPECT_NE(User(300), nullptr);
    EXPECT_EQ(User(400), nullptr);  // after the first empty record
    // Two users were added, but the panel gets the whole line once.
    EXPECT_EQ(out.roomPanel.size(), 1u);

    Dispatch({"EnterServer|2|0|Full"});
    out = Take();
    EXPECT_EQ(out.To("net"), std::vector<std::string>{"0x373 1 32"});
    EXPECT_EQ(out.flash, std::vector<std::string>{"{EnterServer|2|0|Full}"});

    g.hRoomDlg = roomWnd;
    Dispatch({"ExitServer|1|100", "ExitServer|2|100"});
    // Only the status 1 line closes the room, so one message is expected from the two lines.
    EXPECT_EQ(Take().To("room"), std::vector<std::string>{"0x47f 1 0"});
}

}  // namespace
}  // namespace handler_test
