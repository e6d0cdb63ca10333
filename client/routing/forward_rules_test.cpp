/*
 * Checks which game lines reach the Flash movie and the game window, depending on a line's status
 * and on the user it names. The first test inspects the rule table alone. The others build lines
 * of the form word|status|user, send them through the processor of the room fixture and compare
 * the outcome, mostly as recorded event texts. The words come from the catalogue through
 * FirstWordOf, so the way from word to handler is exercised as well. The big case table holds, per
 * handler and status, one expected outcome for each kind of user.
 */
#include "client/routing/forward_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/routing/game_dispatch.h"
#include "client/routing/game_test_room.h"

namespace {

// The first word of the catalogue bound to |handler|: its row and the word.
struct Binding {
    // Catalogue rows count from 1, so 0 is free to mean that no word was found.
    int row = 0;
    std::string word;
};

// Walks the rows upwards and stops at the first match, so a handler bound in several rows is
// exercised only through its lowest one. A name bound nowhere gives row 0 and an empty word.
Binding FirstWordOf(std::string_view handler) {
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        for (int i = 0; i < entry.wordCount; ++i)
            if (entry.words[i].handler == handler) return {row, std::string(entry.words[i].word)};
    }
    return {};
}

TEST(ForwardRules, EveryRuleIsBoundAndItsClausesTakeDistinctStatuses) {
    std::set<std::string_view> names;
    for (const game_routing::ForwardRule& rule : game_routing::ForwardRules()) {
        // The insert reports false for a name already in the set, so two rules under one handler
        // name fail here.
        EXPECT_TRUE(names.insert(rule.handler).second) << rule.handler;
        EXPECT_NE(FirstWordOf(rule.handler).row, 0) << rule.handler << " is bound to no word";
        uint32_t seen = 0;
        for (const game_routing::ForwardClause& clause : rule.clauses) {
            // The mask gathers the statuses of the clauses seen so far. If one clause took
            // statuses 0 and 1 and a later one 1 and 3, the shared bit of status 1 would make this
            // non-zero, and the rule's outcome would hang on the order of its clauses.
            EXPECT_EQ(seen & clause.statuses, 0u) << rule.handler;
            seen |= clause.statuses;
        }
        // A rule without any status could never forward a line.
        EXPECT_NE(seen, 0u) << rule.handler;
    }
    EXPECT_EQ(game_routing::FindForwardRule("NoSuchForwarder"), nullptr);
    // A status below 0 or above 31 has no bit in the 32-bit mask, and shifting by such a number is
    // undefined in C++. The next line passes a mask with all bits set, so only a range check can
    // make it false.
    EXPECT_FALSE(game_routing::StatusIn(game_routing::Statuses({0, 1}), -1));
    EXPECT_FALSE(game_routing::StatusIn(~0u, 32));
}

// Who the line's user is, in the order of the outcome strings below.
constexpr int kWhoCount = 5;

class ForwardRuleTest : public GameRoomTest {
protected:
    // Turns a position in an outcome string into a user id. The order of the array has to match
    // the order of the letters, or every case would be judged against the wrong user.
    int Who(int index) const {
        static constexpr int kWho[kWhoCount] = {kSeated, kWatcher, kOther, kMe, 0};
        return kWho[index];
    }
};

// One handler at one status, run for each kind of user. Outcome per user:
// '-' nothing, 'F' the movie, 'G' the game window then the movie, 'H' the
// movie then the game window, 'M' the movie with the room's minimum coins.
struct RuleCase {
    const char* handler;
    // Goes into field 1 of the line. The table also lists statuses the rule must refuse, -1 among
    // them.
    int status;
    // For example "FF-F-" expects the line in the movie when it names the seated user, the watcher
    // or the player, and nothing when it names the user at table 1 or id 0.
    const char* outcome;  // seated at my table, watching it, at table 1, the player, nobody (id 0)
    // OnGame19PlayReady shows why this matters. At status 3 it yields "F--F-" with the user in
    // field 3, but nothing with the user in field 2, because field 3 then holds 0.
    int userField = 2;    // the field that names the user
    // The number expected in the packet event, so it counts only for the outcomes 'G' and 'H'.
    // OnGame8Reconnect, for instance, expects "packet 2" followed by the line.
    WPARAM gameWndParam = 0;
};

// clang-format off
const RuleCase kRuleCases[] = {
    {"ForwardIfAtMyTable", 1, "FF-F-"},        {"ForwardIfAtMyTable", 0, "-----"},
    {"ForwardSetAuto", 1, "FF-F-"},            {"ForwardSetAuto", 2, "-----"},
    {"ForwardPlay", 1, "FF-F-"},               {"ForwardPlay", 2, "FF-F-"},
    {"ForwardPlay", 0, "-----"},               {"ForwardPlay", 3, "-----"},
    {"ForwardDigSet", 0, "FF-F-"},             {"ForwardDigSet", 1, "-----"},
    {"ForwardSetRule", 0, "FF-F-"},            {"ForwardSetRule", 1, "-----"},
    {"ForwardIfAtMyTable3", 3, "FF-F-"},       {"ForwardIfAtMyTable3", 1, "-----"},
    {"ForwardBankerSet", 0, "FF-F-"},          {"ForwardBankerSet", 1, "FF-F-"},
    {"ForwardBankerSet", 3, "FF-F-"},          {"ForwardBankerSet", 2, "-----"},
    {"ForwardDeepCard", 0, "FF-F-"},           {"ForwardDeepCard", 3, "FF-F-"},
    {"ForwardDeepCard", 2, "-----"},
    {"ForwardJinGong", 0, "FF-F-"},            {"ForwardJinGong", 1, "FF-F-"},
    {"ForwardJinGong", 3, "-----"},
    {"ForwardCardSet", 1, "FF-F-"},            {"ForwardCardSet", 2, "-----"},
    {"ForwardNewTurn", 3, "FF-F-", 3},         {"ForwardNewTurn", 1, "-----", 3},
    {"ForwardIfSeatedAtMyTable", 1, "F--F-"},  {"ForwardIfSeatedAtMyTable", 0, "-----"},
    {"ForwardCallPlayer", 0, "F--F-"},         {"ForwardCallPlayer", 1, "-----"},
    {"ForwardSeatedPlayReady", 3, "F--F-"},    {"ForwardSeatedPlayReady", 1, "-----"},
    {"ForwardSeatedPlayReady2", 3, "F--F-"},   {"ForwardSeatedPlayReady2", 0, "-----"},
    {"ForwardShowTen", 1, "F--F-"},            {"ForwardShowTen", 3, "F--F-"},
    {"ForwardShowTen", 0, "-----"},
    {"ForwardIfToMe", 1, "---F-"},             {"ForwardIfToMe", 0, "-----"},
    {"ForwardIfToMe1", 1, "---F-"},            {"ForwardIfToMe1", 2, "-----"},
    {"ForwardIfToMe0", 0, "---F-"},            {"ForwardIfToMe0", 1, "-----"},
    {"ForwardPlayReadyToMe", 0, "---F-"},      {"ForwardPlayReadyToMe", 3, "-----"},
    {"ForwardPlayReady", 3, "---F-"},          {"ForwardPlayReady", 0, "-----"},
    {"ForwardReconnect", 1, "---F-"},          {"ForwardReconnect", 0, "-----"},
    {"ForwardFanBei", 0, "---F-"},             {"ForwardFanBei", 1, "---F-"},
    {"ForwardFanBei", 2, "-----"},             {"ForwardFanBei", -1, "-----"},
    {"ForwardDeal", 1, "FF-F-"},               {"ForwardDeal", 2, "---F-"},
    {"ForwardDeal", 3, "-----"},
    {"ForwardDigPlay", 1, "GG-G-"},            {"ForwardDigPlay", 2, "FF-F-"},
    {"ForwardDigPlay", 0, "-----"},
    {"ForwardReconnectToGameWnd", 1, "---H-"}, {"ForwardReconnectToGameWnd", 2, "-----"},

    {"OnGame1PlayReady", 3, "F--F-", 3},       {"OnGame1PlayReady", 1, "-----", 3},
    {"OnGame3PlayReady", 3, "---F-"},          {"OnGame3PlayReady", 1, "-----"},
    {"OnGame4PlayReady", 3, "F--F-", 3},       {"OnGame4PlayReady", 0, "-----", 3},
    {"OnGame7PlayReady", 3, "FFFFF"},          {"OnGame7PlayReady", 1, "-----"},
    {"OnGame13PlayReady", 0, "F--F-"},         {"OnGame13PlayReady", 1, "F--F-"},
    {"OnGame13PlayReady", 3, "F--F-"},         {"OnGame13PlayReady", 2, "-----"},
    {"OnGame15PlayReady", 0, "F--F-"},         {"OnGame15PlayReady", 3, "-----"},
    {"OnGame17PlayReady", 0, "---F-"},         {"OnGame17PlayReady", 3, "F--F-"},
    {"OnGame17PlayReady", 4, "F--F-"},         {"OnGame17PlayReady", 1, "-----"},
    {"OnGame19PlayReady", 0, "F--F-"},         {"OnGame19PlayReady", 3, "F--F-", 3},
    {"OnGame19PlayReady", 3, "-----"},         {"OnGame19PlayReady", 1, "-----"},
    {"OnGame22PlayReady", 0, "FF-F-"},         {"OnGame22PlayReady", 3, "FF-F-"},
    {"OnGame22PlayReady", 1, "-----"},
    {"OnGame43PlayReady", 0, "F--F-"},         {"OnGame43PlayReady", 3, "F--F-"},
    {"OnGame43PlayReady", 1, "-----"},
    {"OnGame49PlayReady", 0, "---F-"},         {"OnGame49PlayReady", 3, "F--F-"},
    {"OnGame49PlayReady", 4, "-----"},

    {"OnGame1SueForPeace", 0, "F----"},        {"OnGame1SueForPeace", 2, "---F-"},
    {"OnGame1SueForPeace", 1, "-----"},
    {"OnGame4PullBack", 0, "FFF--"},           {"OnGame4PullBack", 1, "FF-F-"},
    {"OnGame4PullBack", 2, "---F-"},           {"OnGame4PullBack", 3, "-----"},
    {"OnGame4SueForPeace", 0, "FFF--"},        {"OnGame4SueForPeace", 2, "---F-"},
    {"OnGame4SueForPeace", 1, "-----"},

    {"OnGame8DigSet1", 0, "HH-H-", 2, 0},      {"OnGame8DigSet1", 1, "-----"},
    {"OnGame8Play", 1, "HH-H-", 2, 1},         {"OnGame8Play", 2, "FF-F-"},
    {"OnGame8Play", 0, "-----"},
    {"OnGame8Reconnect", 1, "---H-", 2, 2},    {"OnGame8Reconnect", 0, "-----"},

    {"OnGame3Play", 1, "FFFFF"},               {"OnGame3Play", 2, "---F-"},
    {"OnGame3Play", 0, "-----"},
    {"OnGame3KaiPai", 1, "FFFFF"},             {"OnGame3KaiPai", 2, "---F-"},
    {"OnGame3KaiPai", 3, "-----"},
    {"OnGame3TableMatchMingCi", 0, "FFFFF"},   {"OnGame3TableMatchMingCi", 1, "-----"},
    {"OnGame7DownChip", 1, "FF-F-"},           {"OnGame7DownChip", 0, "MM-M-"},
    {"OnGame7DownChip", 2, "-----"},
    {"OnGame11CallPlayer", 0, "---F-"},        {"OnGame11CallPlayer", 1, "---F-"},
    {"OnGame11CallPlayer", 2, "-----"},
    {"OnGame15Play", 1, "---F-"},              {"OnGame15Play", 2, "---F-"},
    {"OnGame15Play", 3, "FF-F-"},              {"OnGame15Play", 0, "-----"},
    {"OnGame22JinPai", 0, "FF-F-"},            {"OnGame22JinPai", 3, "FF-F-"},
    {"OnGame22JinPai", 4, "-----"},            {"OnGame22JinPai", -1, "-----"},
    {"OnGame27KaiPai", 0, "FF-F-"},            {"OnGame27KaiPai", 1, "-----"},
    {"OnGame29GongPai", 2, "FF-F-"},           {"OnGame29GongPai", 4, "FF-F-"},
    {"OnGame29GongPai", 1, "-----"},
    {"OnGame47JinGong", 0, "F--F-"},           {"OnGame47JinGong", 1, "F--F-"},
    {"OnGame47JinGong", 2, "-----"},
    {"OnGame47XuanGong", 0, "---F-"},          {"OnGame47XuanGong", 1, "-----"},
};
// clang-format on

TEST_F(ForwardRuleTest, EachRulePassesItsStatusesAndUsersOnly) {
    std::set<std::string> covered;
    for (const RuleCase& c : kRuleCases) {
        const Binding binding = FirstWordOf(c.handler);
        // This check is fatal because without a word the line would start with a bare separator
        // and every later comparison for the case would be meaningless.
        ASSERT_NE(binding.row, 0) << c.handler;
        covered.insert(c.handler);
        for (int who = 0; who < kWhoCount; ++who) {
            // The other user field names someone who would pass every test,
            // so only the clause's own field can decide. Field 3 is also the
            // table index that row 27's KaiPai compares with the player's.
            const int user = Who(who);
            const std::string f2 = std::to_string(c.userField == 2 ? user : kStranger);
            const std::string f3 = c.userField == 3 ? std::to_string(user) : "0";
            // With the default user field the line reads word|status|user|0|x, with user field 3
            // it reads word|status|stranger|user|x. The last field shows that the rest of the line
            // is carried along too.
            const std::string line =
                binding.word + "|" + std::to_string(c.status) + "|" + f2 + "|" + f3 + "|x";

            std::vector<std::string> expected;
            const std::string flash = "flash {" + line + "}";
            const std::string packet = "packet " + std::to_string(c.gameWndParam) + " " + line;
            // The list stays empty for '-', and whole lists are compared, so an extra event fails
            // as well as a missing one. 'G' and 'H' expect the same two events and differ only in
            // their order.
            switch (c.outcome[who]) {
                case 'F':
                    expected = {flash};
                    break;
                case 'G':
                    expected = {packet, flash};
                    break;
                case 'H':
                    expected = {flash, packet};
                    break;
                case 'M':
                    // The coins are added as a last field inside the braces. The 500 has to agree
                    // with the minimum of the room that the fixture sets up.
                    expected = {"flash {" + line + "|500}"};
                    break;
                default:
                    break;
            }
            EXPECT_EQ(Run(line), expected) << c.handler << " row " << binding.row << ": " << line;
        }
    }
    // Coverage goes by handler name alone: a new rule without a case fails here, but a new status
    // added to a rule that already has cases does not.
    for (const game_routing::ForwardRule& rule : game_routing::ForwardRules())
        EXPECT_TRUE(covered.count(std::string(rule.handler))) << rule.handler << " has no case";
}

// Numbers are read from the front: leading blanks and a plus sign are accepted, reading stops at
// the first other character, and no digits at all give 0. So "1x" is status 1 and "+2" is status
// 2, both taken by ForwardPlay, while an empty status is 0, which ForwardDigSet takes and
// ForwardPlay refuses. The user field follows the same reading, hence the id with "junk" behind it
// still counts.
TEST_F(ForwardRuleTest, StatusIsReadFromItsLeadingDigits) {
    const std::string play = FirstWordOf("ForwardPlay").word;
    const std::string digSet = FirstWordOf("ForwardDigSet").word;
    const std::string who = "|" + std::to_string(kSeated);
    struct Case {
        std::string line;
        // The bare ForwardDigSet word is refused although its missing status reads as 0, because
        // the missing user reads as 0 too and names nobody.
        bool forwarded;
    } cases[] = {
        {play + "|01" + who, true},
        {play + "| 1" + who, true},
        {play + "|1x" + who, true},
        {play + "|+2" + who, true},
        {play + "|" + who, false},
        {digSet + "|" + who, true},
        {digSet + "|x" + who, true},
        {digSet, false},
        {play + "|1|" + std::to_string(kSeated) + "junk", true},
        {play + "|1|0" + who, false},
        {play + "|1|-200", false},
    };
    // Both handlers send to the movie alone, so a forwarded line leaves exactly one event.
    for (const Case& c : cases) EXPECT_EQ(Run(c.line).size(), c.forwarded ? 1u : 0u) << c.line;
}

// Separates clauses that ask only whether the line names the player from those that also need the
// player to have a table. ForwardDeal has both kinds: status 2 still gets through, status 1 does
// not.
TEST_F(ForwardRuleTest, OnlyToMeRulesForwardWhileThePlayerHasNoTable) {
    room().UnseatUser(user(kMe), 0);
    const std::string me = std::to_string(kMe);
    EXPECT_EQ(Run(FirstWordOf("ForwardIfToMe0").word + "|0|" + me).size(), 1u);
    EXPECT_EQ(Run(FirstWordOf("ForwardDeal").word + "|2|" + me).size(), 1u);
    // In the case table this rule passes for the player alone, just like ForwardIfToMe0, yet here
    // it yields nothing, so it depends on the table as well.
    EXPECT_TRUE(Run(FirstWordOf("ForwardReconnect").word + "|1|" + me).empty());
    EXPECT_TRUE(Run(FirstWordOf("ForwardDeal").word + "|1|" + me).empty());
    // Field 3 is 0 here, a valid table index, and it must not match a player who has no table.
    EXPECT_TRUE(Run(FirstWordOf("OnGame27KaiPai").word + "|0|" + me + "|0").empty());
}

// Two lines with the same word leave one record in the game window's list, and it holds the later
// line. The rest of the test takes away first the window and then the movie, and the steps build
// on each other.
TEST_F(ForwardRuleTest, GameWindowRecordHoldsTheLastLineAndNeedsAWindow) {
    const std::string play = FirstWordOf("ForwardDigPlay").word;
    const std::string first = play + "|1|" + std::to_string(kSeated) + "|a";
    const std::string second = play + "|1|" + std::to_string(kWatcher) + "|b";
    p.DispatchLine(("{" + first + "}").c_str());
    p.DispatchLine(("{" + second + "}").c_str());
    // Fatal, because the next line reads entry 0 of the list.
    ASSERT_EQ(g.tableLists.gameWnd.GetSize(), 1);
    const auto* record = static_cast<const PacketRecord*>(g.tableLists.gameWnd.GetAt(0));
    EXPECT_EQ(record->line, second.c_str());
    EXPECT_EQ(record->word, play.c_str());
    // The two lines above were sent without Run, so their events are dropped here before the next
    // exact comparison.
    Events();

    // Without a game window the movie still gets the line.
    g.hGameWnd = nullptr;
    EXPECT_EQ(Run(first), std::vector<std::string>{"flash {" + first + "}"});
    // The record still holds the second line, so without a window the list is left alone and not
    // merely left unsent.
    EXPECT_EQ(static_cast<const PacketRecord*>(g.tableLists.gameWnd.GetAt(0))->line, second.c_str());

    // Without a registered movie the line is queued all the same.
    g.lobbyFlash = nullptr;
    // The window is still null at this point, which is why no packet is expected beside the queued
    // line.
    EXPECT_EQ(Run(first), std::vector<std::string>{"queued {" + first + "}"});
}

}  // namespace
