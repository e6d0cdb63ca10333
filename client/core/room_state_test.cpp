/*
 * Checks CRoomState against the lines a server would send it: record text goes in through the
 * adders and the seat, result and chat calls, and the tests then read users, tables, account and
 * panel lists back. Rec builds the two record forms, and the fixture turns them into users of a
 * room with three tables, with user 1 as the player. GoogleTest makes a new fixture per test, so
 * no room state carries over between tests; within a test, repeated adds of one id refresh the
 * same user. Some tests write slots or members directly to set up states that a record would not
 * produce. The model takes no lock itself, and these tests call it from one thread without one.
 */
#include "client/core/room_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "client/core/global.h"

namespace {

// A user as the server describes it; ToUserInfo and ToEntry give the two
// record forms the model reads.
struct Rec {
    // Stays 0 unless a test sets it, and 0 counts as no user id, so a Rec left as it is gets
    // refused.
    int id = 0;
    CString nick = "nick";
    int state = 0;
    // -1 for table and seat means the user is at no table.
    int table = -1;
    int seat = -1;
    // Later sums start from these defaults: a result of 10 coins and 1 skill point gives 110 and
    // 51.
    int coins = 100;
    int skill = 50;
    int balance2 = 0;
    int balanceKind = 0;
    CString title = "0";
    CString icons = "0";
    // Five different numbers, so that a field read one place too early or too late shows up as a
    // wrong value.
    int options[5] = {31, 32, 33, 34, 35};

    // Puts the separator between fields but not after the last. An empty field still leaves its
    // separators in place, so the fields after it keep their positions.
    static CString Join(const std::vector<CString>& fields, const char* sep) {
        CString s;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) s += sep;
            s += fields[i];
        }
        return s;
    }
    static CString N(int v) {
        CString s;
        s.Format("%d", v);
        return s;
    }

    // id, nick, sex, kind, state, dropped, pose, v8, coins, v10, v11, skill,
    // games, wins, losses, draws, escapes, other, guild, post, x, y, table,
    // seat, account, v27, title, colour, balance2, balanceKind, icons
    CString ToUserInfo(const char* sep = "/") const {
        // The literal fields are values the tests look for, such as pose 7, 3 games with 2 wins
        // and 1 loss, and position 200, 300. Changing one here means changing those expectations
        // too.
        return Join({N(id),  nick, "1",      "0",         N(state),    "0",
                     "7",    "0",  N(coins), "0",         "0",         N(skill),
                     "3",    "2",  "1",      "0",         "0",         "0",
                     "-1",   "-1", "200",    "300",       N(table),    N(seat),
                     "acct", "0",  title,    "255000000", N(balance2), N(balanceKind),
                     icons},
                    sep);
    }

    // Fields 5 on of a NewEnterInfo line (the id travels separately): nick,
    // sex ... v11, options 3 to 7, skill ... seat, account, v27, title,
    // colour, balance2, balanceKind, (unread), icons
    CString ToEntry() const {
        // Field order must match the list above exactly, because the model finds values by
        // position. The "x" fills the unread place before the icons; without it the icon list
        // would move up one field.
        return Join({nick,          "1",
                     "0",           N(state),
                     "0",           "7",
                     "0",           N(coins),
                     "0",           "0",
                     N(options[0]), N(options[1]),
                     N(options[2]), N(options[3]),
                     N(options[4]), N(skill),
                     "3",           "2",
                     "1",           "0",
                     "0",           "0",
                     "-1",          "-1",
                     "200",         "300",
                     N(table),      N(seat),
                     "acct",        "0",
                     title,         "255000000",
                     N(balance2),   N(balanceKind),
                     "x",           icons},
                    "|");
    }
};

// Holds one StructGlobal and works on the room state inside it, so effects on the account and on
// the table panel's lists can be checked next to the room itself.
class RoomStateTest : public ::testing::Test {
protected:
    // Being a static constant, it can be used inside the captureless lambdas of the case tables
    // below.
    static constexpr int kMe = 1;

    // The account is filled in before a user is added, since the tests expect the user with this
    // id to become the player. The login name is what private chat lines are matched against.
    void SetUp() override {
        g.account.userId = kMe;
        g.account.loginName = "mylogin";
        // Valid table indices are therefore 0 to 2, and 3 is the first one outside. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(rs.CreateTables(3));
    }

    // Adds a user through a real record, or refreshes it when the id is already in the room. State
    // 9 puts it in a watcher slot and the seated and playing states in a seat. The pointer belongs
    // to the model and ends with RemoveUser or Clear.
    StructUser* Add(int id, int state = 0, int table = -1, int seat = -1) {
        Rec r;
        r.id = id;
        r.state = state;
        r.table = table;
        r.seat = seat;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // stand in a function that returns a pointer.
        EXPECT_TRUE(rs.AddRoomUser(r.ToUserInfo(), "/"));
        return rs.FindUser(id);
    }

    // Gives the ids in list order, so a comparison checks both who is in the room and in which
    // order.
    std::vector<int> UserIds() const {
        std::vector<int> ids;
        for (void* u : rs.users) ids.push_back(static_cast<StructUser*>(u)->userId);
        return ids;
    }

    // Puts something on the table-panel lists, to see an own-table reset empty them.
    void FillPanelLists() {
        g.tableLists.Add("TableChat|1");
        g.tableLists.SetGameWndLine("RikePlay|1");
    }
    // True when both lists are empty; a false result means that at least one of them still holds
    // something.
    bool PanelListsEmpty() const { return g.tableLists.packets.IsEmpty() && g.tableLists.gameWnd.IsEmpty(); }

    // Must be declared before rs, which is bound to a member of it.
    StructGlobal g;
    CRoomState& rs = g.roomState;
};

TEST_F(RoomStateTest, UserInfoRecordFillsEveryMember) {
    Rec r;
    r.id = 42;
    r.nick = "张三";
    r.state = 5;
    r.table = 1;
    r.seat = 2;
    r.coins = 900;
    r.balance2 = 77;
    r.balanceKind = 5;
    r.title = "0";
    // The star separates icon numbers, so this text holds two: 4 and 9.
    r.icons = "4*9";
    ASSERT_TRUE(rs.AddRoomUser(r.ToUserInfo(), "/"));
    StructUser* u = rs.FindUser(42);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->nickName, "张三");
    EXPECT_EQ(u->sex, 1);
    EXPECT_EQ(u->state, 5);
    EXPECT_EQ(u->pose, 7);
    EXPECT_EQ(u->coins, 900);
    EXPECT_EQ(u->skill, 50);
    EXPECT_EQ(u->games, 3);
    EXPECT_EQ(u->wins, 2);
    EXPECT_EQ(u->losses, 1);
    EXPECT_EQ(u->posX, 200);
    EXPECT_EQ(u->posY, 300);
    // The next walking point equals the position, so a newly read avatar stands still.
    EXPECT_EQ(u->nextX, 200);
    EXPECT_EQ(u->nextY, 300);
    EXPECT_EQ(u->tableIndex, 1);
    EXPECT_EQ(u->seatIndex, 2);
    EXPECT_EQ(u->accountText, "acct");
    EXPECT_EQ(u->title, "");  // "0" means no title
    EXPECT_EQ(u->titleColour, "255000000");
    EXPECT_EQ(u->balance2, 77);
    EXPECT_EQ(u->balanceKind, 5);
    EXPECT_EQ(u->iconCount, 2);
    // The record carries no direction, so the test can only check that the value lies in 0 to 7.
    EXPECT_GE(u->direction, 0);
    EXPECT_LT(u->direction, 8);
    EXPECT_EQ(rs.GetSeatUser(1, 2), u);
    EXPECT_EQ(rs.userCount, 1);
}

TEST_F(RoomStateTest, EntryRecordOfThePlayerCopiesCoinsAndOptions) {
    // Another user is in the room first; otherwise the check that the player moves to the front
    // would prove nothing.
    Add(7);
    Rec r;
    r.coins = 1234;
    r.title = "0";
    // This form has no id in its text, so the id is passed beside it, and the default id 0 of the
    // Rec does not matter.
    ASSERT_TRUE(rs.AddRoomUsers(kMe, r.ToEntry()));
    StructUser* me = rs.FindUser(kMe);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(rs.me, me);
    EXPECT_EQ(UserIds(), (std::vector<int>{kMe, 7}));  // the player goes first
    EXPECT_EQ(g.account.coins, 1234);
    // The five options of the record, 31 to 35, land at indices 2 to 6 of the account's array.
    const int expected[8] = {0, 0, 31, 32, 33, 34, 35, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.account.options[i], expected[i]) << i;
    EXPECT_EQ(me->title, "0");  // the entry record keeps the title as received
    EXPECT_EQ(me->skill, 50);
}

TEST_F(RoomStateTest, RecordsWithoutAUserIdAreRefused) {
    Rec r;  // id 0
    EXPECT_FALSE(rs.AddRoomUser(r.ToUserInfo(), "/"));
    EXPECT_FALSE(rs.AddRoomUsers(0, r.ToEntry()));
    // An empty record has no first field and so no id, which makes it a refusal like id 0.
    EXPECT_FALSE(rs.AddRoomUser("", "/"));
    EXPECT_TRUE(rs.users.IsEmpty());
    EXPECT_EQ(rs.FindUser(0), nullptr);
}

TEST_F(RoomStateTest, RefreshedUserKeepsItsPlaceAndGetsAFreshAvatar) {
    // Users 5 and 8 stand on both sides of user 6, so removing and re-adding it instead of
    // refreshing it would change the order.
    Add(5);
    StructUser* u = Add(6);
    Add(8);
    u->chatBlocked = 3;
    u->chatText = "hello";
    u->chatCounter = 9;
    // The user owns its walk path, so the nodes are made with new and the test does not delete
    // them. Two nodes are linked because releasing a path means following next to its end.
    u->walkPath = new WalkPoint{1, 2, new WalkPoint{3, 4, nullptr}};
    // The same object is reused for a known id, so pointers to it held in slots or by a caller
    // stay valid across a refresh.
    StructUser* again = Add(6, 5, 0, 3);
    EXPECT_EQ(again, u);
    EXPECT_EQ(UserIds(), (std::vector<int>{5, 6, 8}));
    EXPECT_EQ(u->chatBlocked, 0);
    EXPECT_EQ(u->chatText, "");
    EXPECT_EQ(u->chatCounter, 0);
    EXPECT_EQ(u->walkPath, nullptr);
    EXPECT_EQ(rs.GetSeatUser(0, 3), u);
    EXPECT_EQ(rs.userCount, 3);
}

TEST_F(RoomStateTest, RefreshedUserMovesRatherThanHoldingTwoSeats) {
    // The seat at table 0 has to be emptied by the second record, or the user would hold two slots
    // at once.
    StructUser* u = Add(6, 5, 0, 1);
    Add(6, 5, 2, 4);
    EXPECT_EQ(rs.GetSeatUser(0, 1), nullptr);
    EXPECT_EQ(rs.GetSeatUser(2, 4), u);
}

TEST_F(RoomStateTest, IconLists) {
    // Empty pieces are skipped but a 0 between others is an icon: "3*0**7*" splits into 3, 0,
    // nothing, 7, nothing and gives 3, 0, 7. A lone "0" means no icons, and after ten icons the
    // rest is dropped.
    struct Case {
        const char* icons;
        std::vector<int> expected;
    } cases[] = {
        {"3*0**7*", {3, 0, 7}}, {"0", {}},   {"", {}},
        {"12", {12}},           {"*5", {5}}, {"1*2*3*4*5*6*7*8*9*10*11*12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        Rec r;
        r.id = 9;
        r.icons = c.icons;
        // User 9 is refreshed on each pass, so the count from the pass before must be reset: "0"
        // directly follows a list of three.
        ASSERT_TRUE(rs.AddRoomUser(r.ToUserInfo(), "/"));
        StructUser* u = rs.FindUser(9);
        EXPECT_EQ(std::vector<int>(u->icons, u->icons + u->iconCount), c.expected) << c.icons;
    }
}

TEST_F(RoomStateTest, PlaceUserSlotsAndTableState) {
    // Watching uses the watcher slots and keeps the table state as it was. Playing sets the table
    // state to 1, while seated and ready set it to 0, whatever was there before.
    struct Case {
        int state;
        int presetTableState;
        bool inLookers;
        int tableStateAfter;
    } cases[] = {
        {9, 1, true, 1},                     // a watcher leaves the table state alone
        {9, 0, true, 0},  {7, 0, false, 1},  // playing
        {5, 1, false, 0}, {6, 1, false, 0},
    };
    for (const Case& c : cases) {
        // This user is a local that the room's list does not know. The table is reset at the end
        // of the pass so that no slot keeps a pointer to it after it is gone.
        StructUser user;
        user.userId = 50;
        user.state = c.state;
        StructTable* t = rs.GetTable(1);
        *t = StructTable{};
        // Resetting the whole struct also put the index back to 0, so the table's real number is
        // restored.
        t->tableIndex = 1;
        t->tableState = c.presetTableState;
        rs.PlaceUser(1, 4, &user);
        // PlaceUser uses the seat number for the watcher slot too, here 4. WatchTable differs: it
        // takes the first free watcher slot.
        EXPECT_EQ(t->lookers[4] == &user, c.inLookers) << c.state;
        EXPECT_EQ(t->seats[4] == &user, !c.inLookers) << c.state;
        EXPECT_EQ(t->tableState, c.tableStateAfter) << c.state;
        EXPECT_EQ(user.tableIndex, 1);
        EXPECT_EQ(user.seatIndex, 4);
        *t = StructTable{};
        t->tableIndex = 1;
    }
}

TEST_F(RoomStateTest, PlaceUserOntoAnOccupiedSeatKeepsTheOccupant) {
    StructUser* first = Add(10, 5, 0, 2);
    // The second user gets the numbers of the seat but no slot. Compare SetUserSeat, which puts
    // the newcomer in the slot instead.
    StructUser* second = Add(11, 5, 0, 2);
    EXPECT_EQ(rs.GetSeatUser(0, 2), first);
    EXPECT_EQ(second->tableIndex, 0);
    EXPECT_EQ(second->seatIndex, 2);
}

TEST_F(RoomStateTest, IndicesOutsideTheRoomNeverWriteASlot) {
    // With three tables of eight seats, 3 and 8 are the first values past the end and -1 the first
    // below. The int limits would show arithmetic done on an index before it is checked.
    struct Case {
        int table, seat;
    } cases[] = {{3, 0}, {-1, 2}, {0, 8}, {0, -1}, {99, 12}, {INT_MAX, INT_MIN}};
    for (const Case& c : cases) {
        // One bad number is enough to drop both: table 0 with seat 8 still leaves the user with
        // table -1 and seat -1.
        StructUser* u = Add(20, 5, c.table, c.seat);
        EXPECT_EQ(u->tableIndex, -1) << c.table << "/" << c.seat;
        EXPECT_EQ(u->seatIndex, -1);
        rs.PlaceUser(c.table, c.seat, u);
        rs.PlaceUser(c.table, c.seat, nullptr);
        EXPECT_EQ(rs.GetSeatUser(c.table, c.seat), nullptr);
    }
    // Looks at all 48 slots, 3 tables with 8 seats and 8 watcher slots each, since a stray write
    // could land in a slot other than the one asked for.
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < kTableSeats; ++s) {
            EXPECT_EQ(rs.GetTable(t)->seats[s], nullptr);
            EXPECT_EQ(rs.GetTable(t)->lookers[s], nullptr);
        }
    EXPECT_EQ(rs.GetTable(-1), nullptr);
    EXPECT_EQ(rs.GetTable(3), nullptr);
}

TEST_F(RoomStateTest, MyTableQueries) {
    Add(kMe, 5, 1, 0);
    Add(2, 5, 1, 1);
    // Seat 0 is also the player's number, but a watcher goes into the separate watcher array, so
    // the two do not collide.
    Add(3, 9, 1, 0);  // watching my table
    Add(4, 5, 2, 0);  // another table
    Add(5);           // at no table
    EXPECT_EQ(rs.myTable, rs.GetTable(1));
    // Being at the table covers seats and watcher slots, being seated covers seats alone. Id 0 and
    // the unknown id 77 answer false to both.
    struct Case {
        int id;
        bool at, seated;
    } cases[] = {{kMe, true, true}, {2, true, true},   {3, true, false},  {4, false, false},
                 {5, false, false}, {0, false, false}, {77, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(rs.IsAtMyTable(c.id), c.at) << c.id;
        EXPECT_EQ(rs.IsSeatedAtMyTable(c.id), c.seated) << c.id;
    }
    EXPECT_TRUE(rs.IsMyTable(1));
    EXPECT_FALSE(rs.IsMyTable(2));
    // Users still hold their slots at table 1 here; with no own table the queries answer false
    // regardless.
    rs.myTable = nullptr;
    EXPECT_FALSE(rs.IsAtMyTable(2));
    EXPECT_FALSE(rs.IsMyTable(1));
}

TEST_F(RoomStateTest, SetUserSeat) {
    StructUser* me = Add(kMe);
    me->walkPath = new WalkPoint{};
    // The fields are table, seat, state, x and y; the ninth is the sit text. The letters between
    // them fill places this test does not look at.
    EXPECT_TRUE(rs.SetUserSeat(kMe, "2|3|5|640|480|a|b|c|sit text"));
    EXPECT_EQ(rs.GetSeatUser(2, 3), me);
    EXPECT_EQ(me->state, 5);
    EXPECT_EQ(me->tableIndex, 2);
    EXPECT_EQ(me->seatIndex, 3);
    EXPECT_EQ(me->posX, 640);
    EXPECT_EQ(me->nextY, 480);
    EXPECT_EQ(me->walkPath, nullptr);
    EXPECT_EQ(me->sitText, "sit text");
    EXPECT_EQ(rs.myTable, rs.GetTable(2));
    EXPECT_EQ(rs.GetTable(2)->tableState, 0);  // not touched

    // Moving to another seat leaves the old one.
    EXPECT_TRUE(rs.SetUserSeat(kMe, "0|1|5|1|1"));
    EXPECT_EQ(rs.GetSeatUser(2, 3), nullptr);
    EXPECT_EQ(rs.GetSeatUser(0, 1), me);
}

TEST_F(RoomStateTest, SetUserSeatReplacesAStaleOccupant) {
    StructUser* stale = Add(2, 5, 0, 0);
    // A watcher of table 1 takes a seat at table 0, so a slot of the other kind at another table
    // has to be released as well.
    StructUser* u = Add(4, 9, 1, 3);  // watching elsewhere
    EXPECT_TRUE(rs.SetUserSeat(4, "0|0|5|1|1"));
    EXPECT_EQ(rs.GetSeatUser(0, 0), u);
    EXPECT_EQ(rs.GetTable(1)->lookers[3], nullptr);  // one slot at most
    // The old occupant holds no slot any more; its numbers are the server's
    // to change with a line of its own.
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < kTableSeats; ++s) {
            EXPECT_NE(rs.GetTable(t)->seats[s], stale);
            EXPECT_NE(rs.GetTable(t)->lookers[s], stale);
        }
    // The numbers of the displaced user stay at table 0 although no slot points at it, so
    // tableIndex alone does not prove that a user holds a slot.
    EXPECT_EQ(stale->tableIndex, 0);
}

TEST_F(RoomStateTest, SetUserSeatRefusals) {
    StructUser* playing = Add(3, 7, 1, 1);
    StructUser* u = Add(4, 0);
    // The user is given a valid seat first. The refusals below must leave it there, so a range has
    // to be checked before the old slot is released.
    EXPECT_TRUE(rs.SetUserSeat(4, "0|0|5|1|1"));
    // A playing user, an unknown user and ranges naming no seat change nothing.
    EXPECT_FALSE(rs.SetUserSeat(3, "2|2|5|1|1"));
    EXPECT_EQ(rs.GetSeatUser(1, 1), playing);
    EXPECT_EQ(playing->tableIndex, 1);
    EXPECT_FALSE(rs.SetUserSeat(99, "2|2|5|1|1"));
    // Two ranges miss the table, two miss the seat, and the last table number is too large for an
    // int and must not turn into an existing table.
    for (const char* range : {"3|0|5|1|1", "-1|0|5|1|1", "0|8|5|1|1", "0|-1|5|1|1", "99999999999|0|5|1|1"}) {
        EXPECT_FALSE(rs.SetUserSeat(4, range)) << range;
        EXPECT_EQ(u->tableIndex, 0) << range;
        EXPECT_EQ(u->state, 5) << range;
        EXPECT_EQ(rs.GetSeatUser(0, 0), u) << range;
    }
}

TEST_F(RoomStateTest, APlayingPlayerKeepsItsSeatAndTable) {
    StructUser* me = Add(kMe, 7, 1, 2);
    // With something on the lists, a reset of the own table during a refused move would be
    // noticed.
    FillPanelLists();
    EXPECT_FALSE(rs.SetUserSeat(kMe, "2|0|5|1|1"));
    EXPECT_EQ(rs.GetSeatUser(1, 2), me);
    EXPECT_EQ(rs.myTable, rs.GetTable(1));
    EXPECT_FALSE(PanelListsEmpty());
    EXPECT_EQ(rs.WatchTable(kMe, 9, 2, 0), nullptr);
    EXPECT_EQ(rs.GetSeatUser(1, 2), me);
    EXPECT_EQ(rs.myTable, rs.GetTable(1));
    EXPECT_EQ(me->state, 7);
}

TEST_F(RoomStateTest, WatchTable) {
    StructUser* u = Add(2, 5, 0, 4);
    u->walkPath = new WalkPoint{};
    EXPECT_EQ(rs.WatchTable(2, 9, 1, 6), rs.GetTable(1));
    EXPECT_EQ(rs.GetTable(1)->lookers[0], u);  // the first free slot, whatever the seat
    EXPECT_EQ(rs.GetSeatUser(0, 4), nullptr);
    EXPECT_EQ(u->tableIndex, 1);
    EXPECT_EQ(u->seatIndex, 6);
    EXPECT_EQ(u->walkPath, nullptr);
    EXPECT_EQ(rs.WatchTable(77, 9, 1, 0), nullptr);

    // A table the room lacks or a seat outside 0..7: the user leaves its slot
    // and takes the line's numbers, but no slot.
    struct Case {
        int table, seat;
    } cases[] = {{3, 0}, {99, 2}, {-1, 0}, {1, 8}, {1, -1}};
    for (const Case& c : cases) {
        // Puts the user back into a watcher slot before each case, so there is a slot to lose when
        // the numbers are unusable.
        ASSERT_EQ(rs.WatchTable(2, 9, 0, 0), rs.GetTable(0));
        EXPECT_EQ(rs.WatchTable(2, 9, c.table, c.seat), nullptr) << c.table << "/" << c.seat;
        // The line's numbers are stored unchanged, even 99. The record adders behave differently
        // and store -1 for a place that does not exist.
        EXPECT_EQ(u->tableIndex, c.table);
        EXPECT_EQ(u->seatIndex, c.seat);
        EXPECT_EQ(u->state, 9);
        for (int t = 0; t < 3; ++t)
            for (int s = 0; s < kTableSeats; ++s) EXPECT_NE(rs.GetTable(t)->lookers[s], u);
    }

    // The player: its table is the one it watches.
    Add(kMe);
    EXPECT_EQ(rs.WatchTable(kMe, 9, 2, 3), rs.GetTable(2));
    EXPECT_EQ(rs.myTable, rs.GetTable(2));
    FillPanelLists();
    // Table 5 does not exist, so the player ends up without an own table, and the panel lists that
    // belonged to table 2 are emptied.
    EXPECT_EQ(rs.WatchTable(kMe, 9, 5, 3), nullptr);
    EXPECT_EQ(rs.myTable, nullptr);
    EXPECT_TRUE(PanelListsEmpty());
}

// However a user's state goes to 0, or it stops watching, it keeps no slot:
// a user at no table never counts as being at the player's table.
TEST_F(RoomStateTest, AUserLeavingItsTableKeepsNoSlot) {
    // The member is a plain function pointer, so the lambdas capture nothing and get the room and
    // the user as arguments. In the result record the last field is the new state, 0, which is
    // what makes the user leave.
    struct Case {
        const char* name;
        int state;  // where the user is before
        void (*leave)(CRoomState&, StructUser*);
    } cases[] = {
        {"watcher, SetUserState 0", 9, [](CRoomState& r, StructUser* u) { r.SetUserState(u->userId, 0); }},
        {"watcher, UnseatUser", 9, [](CRoomState& r, StructUser* u) { r.UnseatUser(u, 1); }},
        {"watcher, ApplyResult", 9, [](CRoomState& r, StructUser*) { r.ApplyResult(1, "2/1/0/0/0"); }},
        {"watcher, StopWatching", 9, [](CRoomState& r, StructUser* u) { r.StopWatching(u->userId); }},
        {"seated, StopWatching", 5, [](CRoomState& r, StructUser* u) { r.StopWatching(u->userId); }},
        {"seated, SetUserState 0", 5, [](CRoomState& r, StructUser* u) { r.SetUserState(u->userId, 0); }},
    };
    for (const Case& c : cases) {
        // Refreshes the player's own seat on each pass, since being at the player's table has no
        // meaning without one.
        Add(kMe, 5, 1, 0);
        StructUser* u = Add(2, c.state, 1, 3);
        ASSERT_TRUE(rs.IsAtMyTable(2)) << c.name;
        c.leave(rs, u);
        EXPECT_EQ(u->state, 0) << c.name;
        EXPECT_EQ(u->tableIndex, -1) << c.name;
        EXPECT_EQ(u->seatIndex, -1) << c.name;
        EXPECT_FALSE(rs.IsAtMyTable(2)) << c.name;
        // State 5 starts in a seat and state 9 in a watcher slot, so both places are checked
        // whichever case is running.
        EXPECT_EQ(rs.GetTable(1)->seats[3], nullptr) << c.name;
        EXPECT_EQ(rs.GetTable(1)->lookers[3], nullptr) << c.name;
        EXPECT_EQ(rs.myTable, rs.GetTable(1)) << c.name;  // the player's own table stays
    }

    // A state change to 0 frees a watcher slot wherever it is, even one left
    // behind with no table index.
    StructUser* u = Add(2, 0);
    // The slot is written directly while the user's table index stays -1. Releasing it therefore
    // needs a scan over the tables; going by the user's own numbers would miss it.
    rs.GetTable(2)->lookers[5] = u;
    rs.SetUserState(2, 0);
    EXPECT_EQ(rs.GetTable(2)->lookers[5], nullptr);
    EXPECT_EQ(rs.StopWatching(77), nullptr);
}

TEST_F(RoomStateTest, StopWatchingTellsTheTableLeft) {
    Add(2, 9, 1, 3);
    EXPECT_EQ(rs.StopWatching(2), rs.GetTable(1));
    // The first call already set the table to -1, so a second one has no table to report.
    EXPECT_EQ(rs.StopWatching(2), nullptr);
    Add(kMe, 9, 2, 0);
    FillPanelLists();
    EXPECT_EQ(rs.StopWatching(kMe), rs.GetTable(2));
    EXPECT_EQ(rs.myTable, nullptr);
    EXPECT_TRUE(PanelListsEmpty());
}

TEST_F(RoomStateTest, UpdateRoomUser) {
    StructUser* a = Add(2, 5, 0, 0);
    // User 3 sits in the next seat so that the first call can be seen to concern user 2 alone
    // before its own turn comes.
    StructUser* b = Add(3, 5, 0, 1);
    // The range names the user's own seat.
    rs.UpdateRoomUser(2, "0|0|0");
    EXPECT_EQ(rs.GetSeatUser(0, 0), nullptr);
    EXPECT_EQ(a->tableIndex, -1);
    EXPECT_EQ(a->seatIndex, -1);
    EXPECT_EQ(a->state, 0);
    // No table named: the first slot holding the user is emptied.
    rs.UpdateRoomUser(3, "-1|0|0");
    EXPECT_EQ(rs.GetSeatUser(0, 1), nullptr);
    EXPECT_EQ(b->state, 0);

    // A range naming another user's seat never empties it; the user still
    // leaves its own slot.
    StructUser* c = Add(4, 5, 1, 2);
    StructUser* d = Add(5, 9, 1, 3);  // watching
    // User 4 sits at seat 2 but the range names seat 3, where user 5 watches. User 4 gives up seat
    // 2, and the watcher is not disturbed.
    rs.UpdateRoomUser(4, "1|3|0");
    EXPECT_EQ(rs.GetSeatUser(1, 2), nullptr);
    EXPECT_EQ(c->tableIndex, -1);
    // User 4 now holds nothing and seat 9 does not exist, so this call has no slot to empty.
    rs.UpdateRoomUser(4, "2|9|0");
    EXPECT_EQ(rs.GetTable(1)->lookers[3], d);
    rs.UpdateRoomUser(5, "1|3|0");  // the watcher leaves its watcher slot
    EXPECT_EQ(rs.GetTable(1)->lookers[3], nullptr);
    rs.UpdateRoomUser(77, "0|0|0");  // unknown user: nothing
}

TEST_F(RoomStateTest, OwnTableResets) {
    // Every way the player leaves a table empties the table panel's lists.
    struct Case {
        // Each case starts with the player seated at table 1, seat 0. RemoveUser deletes the user,
        // so the following pass gets a new one from Add.
        const char* name;
        void (*leave)(CRoomState&);
    } cases[] = {
        {"UpdateRoomUser", [](CRoomState& r) { r.UpdateRoomUser(kMe, "1|0|0"); }},
        {"UnseatUser", [](CRoomState& r) { r.UnseatUser(r.FindUser(kMe), 1); }},
        {"SetUserState 0", [](CRoomState& r) { r.SetUserState(kMe, 0); }},
        {"ClearUserSlots", [](CRoomState& r) { r.ClearUserSlots(kMe); }},
        {"RemoveUser", [](CRoomState& r) { r.RemoveUser(kMe); }},
        {"ApplyResult state 0", [](CRoomState& r) { r.ApplyResult(1, "1/1/10/2/0"); }},
    };
    for (const Case& c : cases) {
        Add(kMe, 5, 1, 0);
        ASSERT_EQ(rs.myTable, rs.GetTable(1));
        FillPanelLists();
        c.leave(rs);
        EXPECT_EQ(rs.myTable, nullptr) << c.name;
        EXPECT_TRUE(PanelListsEmpty()) << c.name;
        EXPECT_EQ(rs.GetSeatUser(1, 0), nullptr) << c.name;
    }
}

TEST_F(RoomStateTest, UnseatUserOnlyFromItsOwnTable) {
    StructUser* u = Add(2, 5, 1, 4);
    // A table other than the user's own, no table, and no user: the three calls that must change
    // nothing.
    rs.UnseatUser(u, 2);  // another table
    rs.UnseatUser(u, -1);
    rs.UnseatUser(nullptr, 1);
    EXPECT_EQ(rs.GetSeatUser(1, 4), u);
    EXPECT_EQ(u->state, 5);
    // The slot has to be found by comparing pointers. Using 99 as an index into the eight seats
    // would read outside the array.
    u->seatIndex = 99;  // a seat index no slot has
    rs.UnseatUser(u, 1);
    EXPECT_EQ(u->tableIndex, -1);
    EXPECT_EQ(u->state, 0);
    EXPECT_EQ(rs.GetSeatUser(1, 4), nullptr);  // a user at no table holds no slot
}

TEST_F(RoomStateTest, FreeUserSlotTakesTheFirstSlotInTableOrder) {
    StructUser* u = Add(2, 5, 1, 4);
    // Table 0 comes before table 1 in the scan, so this watcher slot goes first even though the
    // user's numbers name table 1.
    rs.GetTable(0)->lookers[6] = u;  // a stale second slot
    rs.FreeUserSlot(u);
    EXPECT_EQ(rs.GetTable(0)->lookers[6], nullptr);
    EXPECT_EQ(rs.GetSeatUser(1, 4), u);
    // One call empties one slot, so the second slot needs a second call.
    rs.FreeUserSlot(u);
    EXPECT_EQ(rs.GetSeatUser(1, 4), nullptr);
    rs.FreeUserSlot(nullptr);
}

TEST_F(RoomStateTest, RemoveUserLeavesNoReference) {
    StructUser* me = Add(kMe, 5, 0, 0);
    StructUser* u = Add(2, 5, 0, 1);
    // A second slot at another table, because a removal that stopped at the first match would
    // leave a pointer to a deleted user.
    rs.GetTable(2)->lookers[0] = u;
    rs.selectedUser = u;
    // Entries of userRefs begin with a user id. These arrays are locals, so the model may drop the
    // pointers but must not free them.
    int ref[2] = {2, 0};
    int keep[2] = {3, 0};
    rs.userRefs.Add(ref);
    rs.userRefs.Add(keep);
    u->walkPath = new WalkPoint{};
    rs.RemoveUser(2);
    EXPECT_EQ(rs.FindUser(2), nullptr);
    EXPECT_EQ(rs.selectedUser, nullptr);
    EXPECT_EQ(rs.GetSeatUser(0, 1), nullptr);
    EXPECT_EQ(rs.GetTable(2)->lookers[0], nullptr);
    // The entry that starts with 2 is gone and the one for user 3 remains.
    EXPECT_EQ(rs.userRefs.GetSize(), 1);
    EXPECT_EQ(rs.userCount, 1);
    EXPECT_EQ(rs.myTable, rs.GetTable(0));  // not the player: own table stays

    // Id 0 and an unknown id remove nobody, so the count stays at 1.
    rs.RemoveUser(0);
    rs.RemoveUser(99);
    EXPECT_EQ(rs.userCount, 1);
    rs.RemoveUser(kMe);
    EXPECT_EQ(rs.me, nullptr);
    EXPECT_EQ(rs.myTable, nullptr);
    (void)me;
}

TEST_F(RoomStateTest, ApplyResult) {
    // A record holds user id, result, coin change, skill change and new state. Results 0 to 4
    // count as loss, win, draw, escape and other; an unknown result such as 7 still counts as a
    // game played.
    struct Case {
        const char* record;
        int losses, wins, draws, escapes, other;
    } cases[] = {
        {"2/0/10/1/5", 1, 0, 0, 0, 0}, {"2/1/10/1/5", 0, 1, 0, 0, 0}, {"2/2/10/1/5", 0, 0, 1, 0, 0},
        {"2/3/10/1/5", 0, 0, 0, 1, 0}, {"2/4/10/1/5", 0, 0, 0, 0, 1}, {"2/7/10/1/5", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The refresh brings coins back to 100 and skill to 50, so the changes of earlier cases do
        // not add up: 100 + 10 = 110 and 50 + 1 = 51.
        StructUser* u = Add(2, 5, 0, 0);
        // The record sets 3 games, 2 wins and 1 loss, so the counters are cleared to show just
        // what this result adds.
        u->losses = u->wins = u->draws = u->escapes = u->otherResults = u->games = 0;
        rs.ApplyResult(0, c.record);
        EXPECT_EQ(u->games, 1) << c.record;
        EXPECT_EQ(u->losses, c.losses) << c.record;
        EXPECT_EQ(u->wins, c.wins) << c.record;
        EXPECT_EQ(u->draws, c.draws) << c.record;
        EXPECT_EQ(u->escapes, c.escapes) << c.record;
        EXPECT_EQ(u->otherResults, c.other) << c.record;
        EXPECT_EQ(u->coins, 110) << c.record;
        EXPECT_EQ(u->skill, 51) << c.record;
        EXPECT_EQ(u->state, 5) << c.record;
        EXPECT_EQ(rs.GetSeatUser(0, 0), u);
    }
    rs.ApplyResult(0, "99/1/10/1/0");  // unknown user: nothing
}

TEST_F(RoomStateTest, ApplyResultForThePlayerAndMatchBalances) {
    StructUser* me = Add(kMe, 7, 0, 0);
    // With this balance kind a result changes both amounts by -30: coins go from 100 to 70 and the
    // second balance from 40 to 10. The account gets a copy of the coins.
    me->balanceKind = 6;
    me->balance2 = 40;
    rs.ApplyResult(0, "1/1/-30/4/0");
    EXPECT_EQ(me->coins, 70);
    EXPECT_EQ(me->balance2, 10);
    EXPECT_EQ(g.account.coins, 70);
    EXPECT_EQ(me->state, 0);
    EXPECT_EQ(rs.GetSeatUser(0, 0), nullptr);
}

TEST_F(RoomStateTest, SumsHoldAtTheIntRange) {
    StructUser* u = Add(2);
    // Adding 100 to INT_MAX - 5 would pass the range, so the sum stops at INT_MAX. Skill stops at
    // INT_MIN in the same way, and the game count stays at its maximum.
    u->coins = INT_MAX - 5;
    u->skill = INT_MIN + 5;
    u->games = INT_MAX;
    // Table -1 names no table, yet the numbers are still applied, because the user is looked up by
    // the id in the record.
    rs.ApplyResult(-1, "2/1/100/-100/5");
    EXPECT_EQ(u->coins, INT_MAX);
    EXPECT_EQ(u->skill, INT_MIN);
    EXPECT_EQ(u->games, INT_MAX);
    rs.ApplyResult(-1, "2/1/99999999999999999999/0/5");  // a number past the range reads INT_MAX
    EXPECT_EQ(u->coins, INT_MAX);

    u->coins = INT_MIN + 1;
    rs.ChangeUserCash(2, INT_MAX, false);
    EXPECT_EQ(u->coins, INT_MIN);
    // INT_MIN - INT_MIN is 0, but -INT_MIN does not fit an int. The subtraction must not be done
    // by negating the amount as an int and adding it.
    rs.ChangeUserCash(2, INT_MIN, false);
    EXPECT_EQ(u->coins, 0);
}

TEST_F(RoomStateTest, ChangeUserCashAndCoins) {
    StructUser* me = Add(kMe);
    // For kind 6 ChangeUserCash changes the second balance alone, 10 + 5 = 15, and leaves coins at
    // 100. ApplyResult, by contrast, changes both.
    me->balanceKind = 6;
    me->balance2 = 10;
    // Set to 0 so that the copy into the account shows even though the coins themselves do not
    // change.
    g.account.coins = 0;
    rs.ChangeUserCash(kMe, 5, true);
    EXPECT_EQ(me->balance2, 15);
    EXPECT_EQ(me->coins, 100);
    EXPECT_EQ(g.account.coins, 100);  // copied from the unchanged coins
    me->balanceKind = 0;
    rs.ChangeUserCash(kMe, 30, false);
    EXPECT_EQ(me->coins, 70);
    EXPECT_EQ(g.account.coins, 70);
    rs.SetUserCoins(kMe, 500);
    EXPECT_EQ(g.account.coins, 500);
    StructUser* other = Add(2);
    rs.SetUserCoins(2, 9);
    // The account follows the player's coins alone; a change for user 2 leaves it at 500.
    EXPECT_EQ(other->coins, 9);
    EXPECT_EQ(g.account.coins, 500);
    rs.SetUserDropped(2, 1);
    EXPECT_EQ(other->dropped, 1);
    rs.SetUserCoins(99, 1);  // unknown: nothing
}

TEST_F(RoomStateTest, RecordChat) {
    StructUser* u = Add(2);
    u->pose = 12;
    u->nickName = "Speaker";
    // The fields are speaker id, kind, a flag, target and text. Flag 1 keeps the target name, and
    // flag 0 below clears it although the line still names Bob.
    rs.RecordChat("2|Public|1|Bob|hello all");
    EXPECT_EQ(u->chatText, "hello all");
    EXPECT_EQ(u->chatTarget, "Bob");
    EXPECT_GT(u->chatTime, 0);
    rs.RecordChat("2|Public|0|Bob|again");
    EXPECT_EQ(u->chatTarget, "");

    // A private line is kept only when its target is the account's login name, here "mylogin".
    rs.RecordChat("2|Private|1|someone|not for me");
    EXPECT_EQ(rs.privateText, "");
    rs.RecordChat("2|Private|1|mylogin|for me");
    EXPECT_EQ(rs.privateText, "for me");
    // Speaker name and pose come from the user record, since the line itself carries just the id.
    EXPECT_EQ(rs.privateSpeaker, "Speaker");
    EXPECT_EQ(rs.privatePose, 12);

    // The value 3 blocks this user for public and private lines alike, so the earlier texts must
    // survive both calls.
    u->chatBlocked = 3;
    rs.RecordChat("2|Public|0||blocked");
    rs.RecordChat("2|Private|1|mylogin|blocked");
    EXPECT_EQ(u->chatText, "again");
    EXPECT_EQ(rs.privateText, "for me");
    rs.RecordChat("99|Public|0||nobody");
}

TEST_F(RoomStateTest, LevelTable) {
    // With no levels loaded the name is empty.
    EXPECT_EQ(rs.GetLevelName(10), "");
    // A score earns the last level whose value it reaches: 99 still gives A, 100 gives B. A score
    // below the first value, such as -5, also gives A.
    rs.ParsePairList("A/0|B/100|C/500|");
    struct Case {
        int score;
        const char* name;
    } cases[] = {{-5, "A"}, {0, "A"}, {99, "A"}, {100, "B"}, {500, "C"}, {9999, "C"}};
    for (const Case& c : cases) EXPECT_EQ(rs.GetLevelName(c.score), c.name) << c.score;
    rs.ParsePairList("X/10||Y/20");  // the empty item ends the list
    // The new list replaces the three old levels, and Y after the empty item is not read, so one
    // level is left.
    EXPECT_EQ(rs.levels.GetSize(), 1);
    EXPECT_EQ(rs.GetLevelName(0), "X");
}

TEST_F(RoomStateTest, ClearKeepsTheRoomPartAndLevels) {
    RoomEntryFields entry;
    entry.roomId = 10412;
    entry.roomName = "room";
    entry.gameId = 12;
    entry.minCoins = 300;
    entry.roomType = 4;
    entry.onlineCount = 55;
    entry.flagText = "7";
    Add(kMe, 5, 0, 0);
    rs.EnterRoomRecord(nullptr);  // no entry: nothing changes
    EXPECT_EQ(rs.roomId, 0);
    EXPECT_NE(rs.myTable, nullptr);
    rs.EnterRoomRecord(&entry);
    EXPECT_EQ(rs.roomId, 10412);
    EXPECT_EQ(rs.minCoins, 300);
    // The count is taken from the entry's online count, not from the one user in the list.
    EXPECT_EQ(rs.userCount, 55);
    EXPECT_EQ(rs.roomFlagText, "7");
    EXPECT_EQ(rs.myTable, nullptr);

    rs.ParsePairList("A/0");
    // Queued so that Clear has a waiting line to drop; a level is loaded just before to show that
    // levels survive it.
    rs.QueueRoomPacket("RoomChat|1|x");
    rs.Clear();
    EXPECT_EQ(rs.roomId, 10412);
    EXPECT_EQ(rs.levels.GetSize(), 1);
    EXPECT_TRUE(rs.users.IsEmpty());
    EXPECT_TRUE(rs.tables.IsEmpty());
    EXPECT_TRUE(rs.roomPackets.IsEmpty());
    EXPECT_EQ(rs.userCount, 0);
    EXPECT_EQ(rs.me, nullptr);
}

TEST_F(RoomStateTest, CreateTables) {
    // Drops the three tables from SetUp, so the sizes below count from zero.
    rs.Clear();
    EXPECT_TRUE(rs.CreateTables(0));
    // Zero and negative counts succeed without adding a table; of the counts tried here, the one
    // above the limit is refused.
    EXPECT_TRUE(rs.CreateTables(-3));
    EXPECT_TRUE(rs.tables.IsEmpty());
    EXPECT_FALSE(rs.CreateTables(kMaxRoomTables + 1));
    EXPECT_TRUE(rs.tables.IsEmpty());
    EXPECT_TRUE(rs.CreateTables(2));
    EXPECT_TRUE(rs.CreateTables(1));  // numbering starts at 0 on every call
    ASSERT_EQ(rs.tables.GetSize(), 3);
    // GetTable goes by position, so position 2 holds the first table of the second call, whose own
    // number is 0. Position and number agree only when the tables come from one call on an empty
    // list.
    EXPECT_EQ(rs.GetTable(2)->tableIndex, 0);
}

TEST_F(RoomStateTest, WithoutARoomPanelOnlyTheNewestRoomPacketsWait) {
    for (int i = 0; i < kMaxUndrainedPanelPackets + 5; ++i)
        rs.QueueRoomPacket("SysBroadcast|" + std::to_string(i));
    ASSERT_EQ(rs.roomPackets.GetSize(), kMaxUndrainedPanelPackets);
    EXPECT_EQ(static_cast<PacketRecord*>(rs.roomPackets.GetAt(0))->line, "SysBroadcast|5");
    // A live panel drains the list itself: nothing is dropped.
    g.hRoomPanel = reinterpret_cast<HWND>(0x1234);
    for (int i = 0; i < 10; ++i) rs.QueueRoomPacket("SysBroadcast|x");
    // The ten new lines come on top of the full 1000, because the limit applies only while no
    // panel handle is set.
    EXPECT_EQ(rs.roomPackets.GetSize(), kMaxUndrainedPanelPackets + 10);
    // Takes back the made-up handle before the fixture is torn down.
    g.hRoomPanel = nullptr;
}

TEST_F(RoomStateTest, QueueRoomPacketAndNames) {
    rs.QueueRoomPacket("GameResult|3|0|5");
    rs.QueueRoomPacket("NoBar");
    ASSERT_EQ(rs.roomPackets.GetSize(), 2);
    // The word is the part before the first bar, and a line without a bar is its own word.
    EXPECT_EQ(static_cast<PacketRecord*>(rs.roomPackets.GetAt(0))->word, "GameResult");
    EXPECT_EQ(static_cast<PacketRecord*>(rs.roomPackets.GetAt(1))->word, "NoBar");
    Add(2)->nickName = "two";
    EXPECT_EQ(rs.GetRoomUserName(2), "two");
    // An unknown id gives an empty name, so callers need no check for a missing user.
    EXPECT_EQ(rs.GetRoomUserName(3), "");
}

}  // namespace
