/*
 * Runs GameStart, Loss and GameResult lines against a prepared room and compares both results: the
 * ordered list of outputs that Run returns and the model left in users and tables. The word at the
 * head of a line comes from the catalogue by row and verb, so a row's settings are tested through
 * the word bound to it. The fixture adds a fifth user, which gives the record-count tests one
 * record more than the rows apply. Lines within a test share one room, so later expectations build
 * on states and totals that earlier lines wrote.
 */
#include "client/routing/game_families.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/routing/game_test_room.h"

namespace {

using Seen = std::vector<std::string>;

std::string Word(int row, std::string_view verb) {
    const GameCatalogueRow& entry = GetGameCatalogueRow(row);
    for (int i = 0; i < entry.wordCount; ++i)
        if (entry.words[i].verb == verb) return std::string(entry.words[i].word);
    // A nonfatal failure: the test goes on with an empty word, so mismatches reported after this
    // message may only follow from it.
    ADD_FAILURE() << "row " << row << " has no " << verb;
    return {};
}

std::string Id(int id) {
    return std::to_string(id);
}

class FamilyTest : public GameRoomTest {
protected:
    static constexpr int kFifth = 500;
    void SetUp() override {
        GameRoomTest::SetUp();
        // Table 1, seat 1, next to kOther in seat 0. Both are away from the player's table 0, so
        // lines about them show what happens for another table.
        AddUser(kFifth, 1, 1, kUserSeated);
    }
    // The lookup is dereferenced unchecked, so ask only for tables that exist.
    int TableState(int table) { return room().GetTable(table)->tableState; }
    // Works only while the user is in the room. Tests that expect a removal compare user(id) with
    // nullptr instead.
    int State(int id) { return user(id)->state; }
};

// ---------------------------------------------------------------------------
// GameStart

using GameStartTest = FamilyTest;

TEST_F(GameStartTest, OnlyStatusOneStartsAGame) {
    for (int row : {1, 3, 4, 6, 15}) {
        for (int status : {0, 2, 3}) {
            // State 7 stands in both sub-fields 1 and 2, because the rows differ in which one they
            // read; a wrongly accepted status would show either way.
            const std::string line = Word(row, "GameStart") + "|" + Id(status) + "|x|0|1|100/7/7|200/7/7";
            EXPECT_EQ(Run(line), Seen{}) << line;
            EXPECT_EQ(TableState(0), 0) << line;
            EXPECT_EQ(State(kMe), kUserSeated) << line;
            EXPECT_EQ(State(kSeated), kUserSeated) << line;
        }
    }
}

// Start lines read: status, a free field, table, table state, then user/state records from field 5
// on.
TEST_F(GameStartTest, FixedSeatCountReadsPastGapsButTheGapVariantStops) {
    // Row 3: four records; only two given.
    EXPECT_EQ(Run(Word(3, "GameStart") + "|1|x|1|1|400/7|500/8"), Seen{});
    EXPECT_EQ(TableState(1), 1);
    EXPECT_EQ(State(kOther), 7);
    EXPECT_EQ(State(kFifth), 8);

    // An empty field 5: row 3 applies field 6, row 15 applies nothing.
    EXPECT_EQ(Run(Word(3, "GameStart") + "|1|x|1|1||400/6"), Seen{});
    EXPECT_EQ(State(kOther), 6);
    EXPECT_EQ(Run(Word(15, "GameStart") + "|1|x|1|1||400/9"), Seen{});
    // Still the 6 from the row 3 line before; a 9 would mean that row 15 had read past the gap.
    EXPECT_EQ(State(kOther), 6);
    EXPECT_EQ(TableState(1), 1);

    // Row 15 with five records applies four.
    EXPECT_EQ(Run(Word(15, "GameStart") + "|1|x|0|1|100/7|200/7|300/7|400/7|500/7"), Seen{});
    // The fifth user keeps the 8 that the first line of this test wrote, so the 7 in the fifth
    // record was not applied.
    EXPECT_EQ((std::vector<int>{State(kMe), State(kSeated), State(kWatcher), State(kOther), State(kFifth)}),
              (std::vector<int>{7, 7, 7, 7, 8}));

    // A record naming nobody, or no table, changes nothing else.
    EXPECT_EQ(Run(Word(3, "GameStart") + "|1|x|77|1|999/7|0/7|/7|400/5"), Seen{});
    // This record is the fourth and last that row 3 reads. That it lands shows the three before it
    // were skipped one by one and did not end the loop.
    EXPECT_EQ(State(kOther), 5);
}

TEST_F(GameStartTest, VariantBForwardsForMyTableAfterTheRecords) {
    const std::string word = Word(6, "GameStart");
    EXPECT_EQ(Run(word + "|1|x|1|1|400/7|500/7"), Seen{});
    std::string line = word + "|1|x|0|1|100/7|200/7|300/9";
    // The movie gets the line whole, unlike the shortened line of row 1.
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(TableState(0), 1);
    // The player's own record of 0 unseats the player first: no forward.
    line = word + "|1|x|0|0|200/5|100/0";
    EXPECT_EQ(Run(line), Seen{});
    EXPECT_EQ(room().myTable, nullptr);
}

// Each line names table 0, the player's own, in field 3, yet the second case is not forwarded:
// what counts is where the user of the second record is, and 400 sits at table 1.
TEST_F(GameStartTest, VariantDForwardsWhenTheSecondPlayerIsAtMyTable) {
    struct Case {
        int row;
        std::string records;
        bool forwarded;
        // The state sub-field of the 400 record holds 7 or 6 and the other one holds 1, so reading
        // the wrong sub-field shows up as a 1.
        int otherState;
    } cases[] = {
        {4, "400/1/7|200/1/7", true, 7},   // row 4: the state is sub-field 2
        {4, "200/1/7|400/1/7", false, 7},  // the first player alone does not count
        {4, "400/1/7|300/1/9", true, 7},   // a watcher as the second player
        {34, "400/7/1|200/7/1", true, 7},  // row 34: sub-field 1
        {34, "400/6/1|999/7", false, 6},
    };
    for (const Case& c : cases) {
        const std::string line = Word(c.row, "GameStart") + "|1|x|0|1|" + c.records;
        EXPECT_EQ(Run(line), c.forwarded ? Seen{"flash {" + line + "}"} : Seen{}) << line;
        EXPECT_EQ(State(kOther), c.otherState) << line;
    }
}

// The movie line drops the table fields, cuts each record to its first two sub-fields and ends
// after the second record. So "100/a/7/x" becomes "100/a", and "extra" is lost, while the state 7
// is still applied from sub-field 2.
TEST_F(GameStartTest, Row1TellsTheGameWindowItsSideAndShortensTheLine) {
    const std::string word = Word(1, "GameStart");
    const std::string shortened = "flash {" + word + "|1|f2|100/a|200/b}";
    EXPECT_EQ(Run(word + "|1|f2|0|1|100/a/7/x|200/b/7|extra"), (Seen{"game 0x48c 0 0", shortened}));
    EXPECT_EQ(State(kMe), 7);
    EXPECT_EQ(State(kSeated), 7);
    EXPECT_EQ(TableState(0), 1);

    // The last number of the window message is 0 when the first record names the player and 1
    // otherwise; swapping the records flips it.
    EXPECT_EQ(Run(word + "|1|f2|0|1|200/b/7|100/a/7"),
              (Seen{"game 0x48c 0 1", "flash {" + word + "|1|f2|200/b|100/a}"}));

    // A watching player is in neither record, so the first record cannot match and the number is
    // 1.
    MakeMeWatch();
    EXPECT_EQ(Run(word + "|1|f2|0|1|200/b/7|300/c/9"),
              (Seen{"game 0x48c 0 1", "flash {" + word + "|1|f2|200/b|300/c}"}));

    // At another table only the model changes.
    EXPECT_EQ(Run(word + "|1|f2|1|1|400/a/7|500/b/7"), Seen{});
    EXPECT_EQ(State(kFifth), 7);

    g.hGameWnd = nullptr;
    // Without a game window only the message falls away; the movie still gets its shortened line.
    EXPECT_EQ(Run(word + "|1|f2|0|1|200/b/7|300/c/9"), Seen{"flash {" + word + "|1|f2|200/b|300/c}"});
}

// ---------------------------------------------------------------------------
// Loss

using LossTest = FamilyTest;

TEST_F(LossTest, OnlyStatusThreeCounts) {
    for (int status : {0, 1, 2}) {
        // State 0 with mode 3 would empty the seat, so a seat still taken proves that the status
        // stopped the line.
        EXPECT_EQ(Run(Word(5, "Loss") + "|" + Id(status) + "|200|0|1|0|3"), Seen{});
        EXPECT_EQ(room().GetTable(0)->seats[1], user(kSeated));
    }
}

// Loss lines read: status, user, table, seat, state, mode, then an optional tail. The first line
// has state 6 and mode 0, the second state 0 and mode 0, which empties the seat.
TEST_F(LossTest, ModesChangeTheModelAndTheLineGoesToTheMovieRegardless) {
    const std::string word = Word(5, "Loss");
    std::string line = word + "|3|200|0|1|6|0";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(State(kSeated), 6);
    EXPECT_EQ(room().GetTable(0)->seats[1], user(kSeated));

    line = word + "|3|200|0|1|0|0";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(room().GetTable(0)->seats[1], nullptr);
    // Seated again by hand, because the mode 7 line below needs a seated user to show that it
    // changes nothing.
    room().PlaceUser(0, 1, user(kSeated));
    user(kSeated)->state = kUserSeated;

    // Mode 3 for another user: state, seat, nothing else.
    line = word + "|3|400|1|0|2|3|tail";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(State(kOther), 2);
    EXPECT_EQ(user(kOther)->tableIndex, -1);
    EXPECT_EQ(room().GetTable(1)->seats[0], nullptr);
    // The client stays in the game because the user who left is not the player.
    EXPECT_EQ(g.clientState, kClientGame);

    // Mode 4: out of the room; any other mode: the movie only.
    line = word + "|3|500|1|1|0|4";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(user(kFifth), nullptr);
    EXPECT_EQ(room().GetTable(1)->seats[1], nullptr);
    line = word + "|3|200|0|1|0|7";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    // The line carries state 0; had mode 7 applied it, the user would no longer be seated.
    EXPECT_EQ(State(kSeated), kUserSeated);
    line = word + "|3|999|0|1|0|3";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
}

TEST_F(LossTest, ThePlayerLeavingTheTableClosesTheGameWindow) {
    const std::string line = Word(5, "Loss") + "|3|100|0|0|5|3";
    // The movie registration is gone when the line is queued: no wake-up.
    EXPECT_EQ(Run(line), (Seen{"main 0x481 12 0", "queued {" + line + "}"}));
    EXPECT_EQ(g.clientState, kClientRoom);
    EXPECT_EQ(g.hGameWnd.load(), nullptr);
    EXPECT_EQ(g.lobbyFlash.load(), nullptr);
    EXPECT_EQ(room().myTable, nullptr);
    // The state from the line is kept on the player's record even though the seat is gone.
    EXPECT_EQ(State(kMe), 5);

    // Again, with no window left: the model only, no second close.
    room().PlaceUser(0, 0, user(kMe));
    g.clientState = kClientGame;
    EXPECT_EQ(Run(line), Seen{"queued {" + line + "}"});
    // Set by hand above. Had the closing steps run again, they would have switched it to
    // kClientRoom.
    EXPECT_EQ(g.clientState, kClientGame);
}

TEST_F(LossTest, ThePlayerLeavingTheRoomDoesNotCloseTheWindow) {
    const std::string line = Word(9, "Loss") + "|3|100|0|0|0|4";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(user(kMe), nullptr);
    EXPECT_EQ(room().myTable, nullptr);
    EXPECT_EQ(g.hGameWnd.load(), gameWnd);
    // Later lines cope with the player's record being gone.
    const std::string ready = Word(9, "GameReady") + "|1|100|a|b|6";
    // The user is no longer found at the player's table, so the ready handler forwards nothing.
    EXPECT_EQ(Run(ready), Seen{});
}

TEST_F(LossTest, ShortenedLinesAndRow3sReturnLine) {
    // These rows send fields 0 to 2 and then everything from field 6, so table, seat and state are
    // left out. The second line shows it: the 7 that remains is the mode, not the 0 of field 3.
    for (int row : {1, 2, 14}) {
        const std::string word = Word(row, "Loss");
        EXPECT_EQ(Run(word + "|3|200|0|1|6|0|x|y"), Seen{"flash {" + word + "|3|200|0|x|y}"}) << row;
        EXPECT_EQ(Run(word + "|3|200|0|1|6|7"), Seen{"flash {" + word + "|3|200|7}"}) << row;
    }
    const std::string word = Word(3, "Loss");
    // Row 3 cuts the line in the same way and then adds the state, field 5, at the very end: the 6
    // after "x".
    EXPECT_EQ(Run(word + "|3|200|0|1|6|0|x"), Seen{"flash {" + word + "|3|200|0|x|6}"});
    // Only the player's leaving sends the return line, with or without a window.
    const std::string back = "send " + std::string(GetGameCatalogueRow(3).prefix) + "HuiDaTing|0|100|10412";
    EXPECT_EQ(Run(word + "|3|100|0|0|5|3"),
              (Seen{"main 0x481 12 0", back, "queued {" + word + "|3|100|3|5}"}));
    room().PlaceUser(0, 0, user(kMe));
    EXPECT_EQ(Run(word + "|3|100|0|0|5|3"), (Seen{back, "queued {" + word + "|3|100|3|5}"}));
    // Row 4 has one output where row 3 had two just before, with the window already gone in both:
    // it sends no return line.
    EXPECT_EQ(Run(Word(4, "Loss") + "|3|100|0|0|5|3").size(), 1u);
}

// ---------------------------------------------------------------------------
// GameResult

using GameResultTest = FamilyTest;

TEST_F(GameResultTest, OnlyStatusThreeCounts) {
    EXPECT_EQ(Run(Word(5, "GameResult") + "|1|x|0|2|200/1/10/2/0"), Seen{});
    EXPECT_EQ(user(kSeated)->games, 0);
    EXPECT_EQ(TableState(0), 0);
}

// Result lines read: status, a free field, table, table state, then records of
// user/kind/coins/skill/state. Kind 1 counts as a win, 0 as a loss and 2 as a draw; coins and
// skill are changes added to the totals.
TEST_F(GameResultTest, AnotherTablesResultReachesTheRoomPanelOnly) {
    std::string line = Word(5, "GameResult") + "|3|x|1|2|400/1/10/2/6|500/0/-10/-2/0";
    // The room panel's line is rebuilt: a fixed "GameResult|3|0|" followed by the records, without
    // the table and its state.
    EXPECT_EQ(Run(line), Seen{"room GameResult|3|0|400/1/10/2/6|500/0/-10/-2/0"});
    EXPECT_EQ(TableState(1), 2);
    const StructUser* u = user(kOther);
    EXPECT_EQ((std::vector<int>{u->wins, u->games, u->coins, u->skill, u->state}),
              (std::vector<int>{1, 1, 10, 2, 6}));
    EXPECT_EQ(user(kFifth)->losses, 1);
    // State 0 at the end of the record unseats the user after the loss is counted.
    EXPECT_EQ(user(kFifth)->tableIndex, -1);

    // Row 7 gives the table panel every table's line.
    line = Word(7, "GameResult") + "|3|x|1|0|400/2/0/0/6";
    EXPECT_EQ(Run(line), (Seen{"room GameResult|3|0|400/2/0/0/6", "table " + line}));
    EXPECT_EQ(user(kOther)->draws, 1);
}

TEST_F(GameResultTest, MyTablesResultGoesToTheMovieFirstAndTheTablePanelLast) {
    std::string line = Word(5, "GameResult") + "|3|x|0|0|200/1/10/2/6|100/0/-10/-2/6";
    EXPECT_EQ(Run(line), (Seen{"flash {" + line + "}", "room GameResult|3|0|200/1/10/2/6|100/0/-10/-2/6",
                               "table " + line}));
    // The player's coins are held in the account and in the user record, and both must follow the
    // change.
    EXPECT_EQ(g.account.coins, -10);
    EXPECT_EQ(user(kMe)->coins, -10);

    // No records: still the table state and an empty room result.
    line = Word(5, "GameResult") + "|3|x|0|1";
    EXPECT_EQ(Run(line), (Seen{"flash {" + line + "}", "room GameResult|3|0|", "table " + line}));
    EXPECT_EQ(TableState(0), 1);
}

TEST_F(GameResultTest, RecordCountAndGapsLimitWhatIsApplied) {
    // Row 5 applies four of five records; all five travel on.
    const std::string records = "100/1/1/0/6|200/1/1/0/6|300/1/1/0/9|400/1/1/0/6|500/1/1/0/6";
    std::string line = Word(5, "GameResult") + "|3|x|0|0|" + records;
    EXPECT_EQ(Run(line), (Seen{"flash {" + line + "}", "room GameResult|3|0|" + records, "table " + line}));
    EXPECT_EQ((std::vector<int>{user(kMe)->wins, user(kSeated)->wins, user(kWatcher)->wins,
                                user(kOther)->wins, user(kFifth)->wins}),
              (std::vector<int>{1, 1, 1, 1, 0}));

    // Row 4 applies two; an empty field stops earlier.
    Run(Word(4, "GameResult") + "|3|x|0|0|100/1/0/0/6|200/1/0/0/6|300/1/0/0/9");
    // Still 1 from the row 5 line, because the third record is beyond the two that row 4 applies.
    EXPECT_EQ(user(kWatcher)->wins, 1);
    EXPECT_EQ(user(kSeated)->wins, 2);
    Run(Word(5, "GameResult") + "|3|x|0|0|100/1/0/0/6||200/1/0/0/6");
    // One win from each of the three lines so far. The seated user stays at 2, since the record
    // after the gap is not read.
    EXPECT_EQ(user(kMe)->wins, 3);
    EXPECT_EQ(user(kSeated)->wins, 2);

    // Kind 7 counts a game and nothing else; changes and state still apply.
    Run(Word(5, "GameResult") + "|3|x|1|0|400/7/25/-3/0");
    const StructUser* u = user(kOther);
    EXPECT_EQ((std::vector<int>{u->games, u->wins, u->losses, u->draws, u->escapes, u->otherResults}),
              (std::vector<int>{2, 1, 0, 0, 0, 0}));
    // 1 from the first line of this test plus 25 from this one.
    EXPECT_EQ(u->coins, 26);
    EXPECT_EQ(u->skill, -3);
    EXPECT_EQ(u->tableIndex, -1);
}

TEST_F(GameResultTest, ShortMovieLineAndRow3sCashRefresh) {
    const std::string word1 = Word(1, "GameResult");
    std::string line = word1 + "|3|f2|0|0|100/1/5/1/6|200/0/-5/-1/6|300/1/0/0/9";
    EXPECT_EQ(Run(line),
              (Seen{"flash {" + word1 + "|3|f2|100/1/5/1/6|200/0/-5/-1/6|300/1/0/0/9}",
                    "room GameResult|3|0|100/1/5/1/6|200/0/-5/-1/6|300/1/0/0/9", "table " + line}));
    EXPECT_EQ(user(kWatcher)->wins, 0);  // row 1 applies two records

    const std::string word3 = Word(3, "GameResult");
    // In room types 5 and 6 the table panel gets 0x4c8 in place of a text line, here even for a
    // result at another table. Type 4 below gets the line as usual.
    for (int type : {5, 6}) {
        room().roomType = type;
        line = word3 + "|3|f2|1|0|400/1/0/0/6";
        EXPECT_EQ(Run(line), (Seen{"room GameResult|3|0|400/1/0/0/6", "table 0x4c8"})) << type;
    }
    room().roomType = 4;
    line = word3 + "|3|f2|0|0|100/1/0/0/6";
    EXPECT_EQ(Run(line), (Seen{"flash {" + word3 + "|3|f2|100/1/0/0/6}", "room GameResult|3|0|100/1/0/0/6",
                               "table " + line}));
}

TEST_F(GameResultTest, Row57ChangesOnlyTheTableStateAndTellsOnlyTheMovie) {
    for (const char* verb : {"GameResult", "PeaceResult"}) {
        const std::string line = Word(57, verb) + "|3|x|0|4|200/1/10/2/0";
        EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"}) << verb;
        EXPECT_EQ(TableState(0), 4);
        EXPECT_EQ(user(kSeated)->games, 0);
        // For another table the state 3 is still written, but no movie, room panel or table panel
        // hears of it.
        EXPECT_EQ(Run(Word(57, verb) + "|3|x|1|3|400/1/10/2/0"), Seen{}) << verb;
        EXPECT_EQ(TableState(1), 3);
        // Cleared so that the second verb has to write the 4 itself.
        room().GetTable(0)->tableState = 0;
    }
}

}  // namespace
