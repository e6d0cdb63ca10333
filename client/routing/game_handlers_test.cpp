/*
 * Checks that every catalogue word has a bound handler and every row valid rules, then drives the
 * ready, move, take-back, compare and record handlers with lines. Run returns the outputs in
 * order, each starting with its target: the movie as flash, the game window as game, the panels as
 * room and table. In the shared room the player and the seated user are at table 0 and kOther at
 * table 1, so most tests send the same kind of line about both to separate what is forwarded from
 * what is only written.
 */
#include "client/routing/game_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/routing/game_dispatch.h"
#include "client/routing/game_families.h"
#include "client/routing/game_test_room.h"

namespace {

using Seen = std::vector<std::string>;

std::string Word(int row, std::string_view verb) {
    const GameCatalogueRow& entry = GetGameCatalogueRow(row);
    for (int i = 0; i < entry.wordCount; ++i)
        if (entry.words[i].verb == verb) return std::string(entry.words[i].word);
    // Does not stop the test; the caller goes on with an empty word.
    ADD_FAILURE() << "row " << row << " has no " << verb;
    return {};
}

std::string Id(int id) {
    return std::to_string(id);
}

TEST(GameHandlers, EveryCatalogueHandlerIsRegisteredAndEveryRowHasValidRules) {
    const CGameHandlerRegistry& registry = ProcessGameHandlers();
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        for (int i = 0; i < entry.wordCount; ++i) {
            EXPECT_TRUE(registry.IsRegistered(entry.words[i].handler)) << entry.words[i].handler;
            // Slots count from 1 while words count from 0, so word i is expected in slot i + 1.
            EXPECT_NE(registry.SlotHandler(row, i + 1), nullptr) << row << " " << entry.words[i].word;
        }
        // The slot numbered tableSize must be empty, so it cannot be one of the slots that hold
        // the row's words.
        EXPECT_EQ(registry.SlotHandler(row, entry.tableSize), nullptr);
        const game_routing::GameRowRules& rules = game_routing::GetGameRowRules(row);
        EXPECT_TRUE(rules.valid) << rules.error;
    }
    // One below and one above the valid rows 1 to 69: both must give rules marked invalid, which
    // make the family handlers drop their lines.
    EXPECT_FALSE(game_routing::GetGameRowRules(0).valid);
    EXPECT_FALSE(game_routing::GetGameRowRules(70).valid);
}

// ---------------------------------------------------------------------------
// GameReady

using ReadyTest = GameRoomTest;

TEST_F(ReadyTest, GameReadySetsTheStateAndForwardsForMyTable) {
    const std::string word = Word(5, "GameReady");
    std::string line = word + "|1|" + Id(kSeated) + "|a|b|6|c";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(user(kSeated)->state, 6);

    line = word + "|1|" + Id(kOther) + "|a|b|6";
    EXPECT_EQ(Run(line), Seen{});
    // The state is written for a user at any table; only the forward depends on the player's own.
    EXPECT_EQ(user(kOther)->state, 6);

    for (int status : {0, 2, 3}) {
        EXPECT_EQ(Run(word + "|" + Id(status) + "|" + Id(kWatcher) + "|a|b|6"), Seen{});
        EXPECT_EQ(user(kWatcher)->state, kUserWatching);
    }
    // An id that is not in the room gives no output, since it cannot be at the player's table.
    EXPECT_EQ(Run(word + "|1|" + Id(kStranger) + "|a|b|6"), Seen{});
}

TEST_F(ReadyTest, StateZeroUnseatsBeforeTheTableTest) {
    const std::string word = Word(9, "GameReady");
    // The seated user was at the player's table when the line came in. The state is written first,
    // so the table test already finds the seat empty.
    EXPECT_EQ(Run(word + "|1|" + Id(kSeated) + "|a|b|0"), Seen{});
    EXPECT_EQ(user(kSeated)->tableIndex, -1);
    EXPECT_EQ(room().GetTable(0)->seats[1], nullptr);

    // The player: the own table goes, and the game-window record with it.
    g.tableLists.SetGameWndLine("Old|1");
    EXPECT_EQ(Run(word + "|1|" + Id(kMe) + "|a|b"), Seen{});  // no field 5: state 0
    EXPECT_EQ(room().myTable, nullptr);
    EXPECT_EQ(g.tableLists.gameWnd.GetSize(), 0);
}

TEST_F(ReadyTest, ShortenedGameReadyOfRows1To3And14KeepsFieldsZeroToTwoAndFour) {
    for (int row : {1, 2, 3, 14}) {
        const std::string word = Word(row, "GameReady");
        EXPECT_EQ(Run(word + "|1|" + Id(kSeated) + "|a|b|6|c"), Seen{"flash {" + word + "|1|200|b}"}) << row;
        // An empty field 4 is kept as an empty last field, so the line still ends in a separator.
        EXPECT_EQ(Run(word + "|1|" + Id(kSeated) + "|a||6"), Seen{"flash {" + word + "|1|200|}"}) << row;
        EXPECT_EQ(Run(word + "|2|" + Id(kWatcher) + "|a|b|6"), Seen{}) << row;
    }
}

// ---------------------------------------------------------------------------
// Row 1 and row 4 moves and requests

using BoardTest = GameRoomTest;

TEST_F(BoardTest, Row1PlayForwardsAndPostsTheMoveOnStatusOne) {
    const std::string word = Word(1, "Play");
    std::string line = word + "|1|" + Id(kMe) + "|12|34";
    // The side is 0 for the player's own move and 1 for anyone else's, and the movie comes before
    // the window.
    EXPECT_EQ(Run(line), (Seen{"flash {" + line + "}", "game 0x48f 0 1234"}));
    line = word + "|1|" + Id(kSeated) + "|12|34";
    EXPECT_EQ(Run(line), (Seen{"flash {" + line + "}", "game 0x48f 1 1234"}));
    // A move at another table still reaches the board.
    EXPECT_EQ(Run(word + "|1|" + Id(kOther) + "|1|2"), Seen{"game 0x48f 1 102"});
    line = word + "|2|" + Id(kSeated) + "|12|34";
    // Status 2 goes to the movie but makes no move on the board.
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(Run(word + "|0|" + Id(kSeated) + "|12|34"), Seen{});
    g.hGameWnd = nullptr;
    line = word + "|1|" + Id(kMe) + "|12|34";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
}

TEST_F(BoardTest, Row1PullBackPostsTheTakeBackBeforeTheMovie) {
    const std::string word = Word(1, "PullBack");
    std::string line = word + "|1|" + Id(kSeated) + "|1|2|3";
    EXPECT_EQ(Run(line), (Seen{"game 0x48d 1 10203", "flash {" + line + "}"}));
    // The text "x" and the two absent fields all read as 0, so the packed value is 0. The window
    // gets it although 400 is at another table, while the movie does not.
    EXPECT_EQ(Run(word + "|1|" + Id(kOther) + "|x"), Seen{"game 0x48d 1 0"});
    // Status 0 only from the seated opponent; status 2 only about the player.
    line = word + "|0|" + Id(kSeated);
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    // Status 0 is about the opponent's request, so neither the player's own line nor a watcher's
    // is passed on.
    EXPECT_EQ(Run(word + "|0|" + Id(kMe)), Seen{});
    EXPECT_EQ(Run(word + "|0|" + Id(kWatcher)), Seen{});
    line = word + "|2|" + Id(kMe);
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(Run(word + "|2|" + Id(kSeated)), Seen{});
}

// 2147483647 is 2^31 - 1, so a hundred times it is 50 * 2^32 - 100. The multiple of 2^32 drops
// out, and adding 5 to the remaining -100 gives -95.
TEST_F(BoardTest, PackedValuesWrapInThirtyTwoBits) {
    const std::string word = Word(1, "Play");
    // The field saturates at 2147483647; times 100 plus 5 is 0xFFFFFFA1 in 32 bits, -95 as a
    // 32-bit LPARAM.
    EXPECT_EQ(Run(word + "|1|" + Id(kOther) + "|99999999999|5"), Seen{"game 0x48f 1 -95"});
}

// ---------------------------------------------------------------------------
// Row 27 Compare and row 57 SetState

using RecordTest = GameRoomTest;

TEST_F(RecordTest, CompareForwardsEvenWhenItUnseats) {
    const std::string word = Word(27, "Compare");
    std::string fields;
    // Fills fields 3 to 15 so that the 0 added after them lands in field 16, where the handler
    // reads the state.
    for (int i = 3; i < 16; ++i) fields += "|" + Id(i);
    std::string line = word + "|1|" + Id(kSeated) + fields + "|0";
    EXPECT_EQ(Run(line), Seen{"flash {" + line + "}"});
    EXPECT_EQ(user(kSeated)->tableIndex, -1);

    EXPECT_EQ(Run(word + "|1|" + Id(kOther) + fields + "|0"), Seen{});
    // The table test returns before the write, so the 0 in field 16 does not unseat a user at
    // another table.
    EXPECT_EQ(user(kOther)->tableIndex, 1);
    EXPECT_EQ(Run(word + "|0|" + Id(kWatcher) + fields + "|0"), Seen{});
    EXPECT_EQ(user(kWatcher)->state, kUserWatching);
}

TEST_F(RecordTest, SetStateWritesTheRecordThenNotifiesThePanels) {
    const std::string word = Word(57, "SetState");
    // Fields 3 to 9 are state, games, wins, losses, draws, skill and coins. They replace the old
    // values and are not added to them, as a GameResult's changes are.
    std::string line = word + "|0|" + Id(kSeated) + "|7|40|20|15|5|1300|8800";
    EXPECT_EQ(Run(line),
              (Seen{"flash {" + line + "}", "room GameResult|3|0|200", "table GameResult|3|0|200"}));
    const StructUser* u = user(kSeated);
    EXPECT_EQ((std::vector<int>{u->state, u->games, u->wins, u->losses, u->draws, u->skill, u->coins}),
              (std::vector<int>{7, 40, 20, 15, 5, 1300, 8800}));

    // For another table the movie and the table panel are left out, but the room panel is still
    // told.
    EXPECT_EQ(Run(word + "|0|" + Id(kOther) + "|7|1|1|0|0|9|99"), Seen{"room GameResult|3|0|400"});
    EXPECT_EQ(user(kOther)->coins, 99);

    line = word + "|0|" + Id(kMe) + "|7|1|1|0|0|9|4321";
    Run(line);
    // The player's coins are copied to the account too.
    EXPECT_EQ(g.account.coins, 4321);

    // State 0: unseated after the forward; the table panel still hears of it.
    line = word + "|0|" + Id(kSeated) + "|0|1|1|0|0|9|99";
    EXPECT_EQ(Run(line),
              (Seen{"flash {" + line + "}", "room GameResult|3|0|200", "table GameResult|3|0|200"}));
    EXPECT_EQ(user(kSeated)->tableIndex, -1);
    EXPECT_EQ(room().GetTable(0)->seats[1], nullptr);

    EXPECT_EQ(Run(word + "|1|" + Id(kOther) + "|0|0|0|0|0|0|0"), Seen{});
    // Still the 99 from the status 0 line above; status 1 is dropped before the record is touched.
    EXPECT_EQ(user(kOther)->coins, 99);
    // With no user record the handler returns before it builds a notice, so not even the room
    // panel hears of it.
    EXPECT_EQ(Run(word + "|0|" + Id(kStranger) + "|7"), Seen{});

    // Outside a room the panels hear nothing; the record is written all the same.
    g.clientState = kClientLobby;
    // The handler has no client-state test of its own and calls the forward as usual; the notice
    // is dropped beyond it, after the record is written.
    EXPECT_EQ(Run(word + "|0|" + Id(kOther) + "|7|1|1|0|0|9|55"), Seen{});
    EXPECT_EQ(user(kOther)->coins, 55);
}

}  // namespace
