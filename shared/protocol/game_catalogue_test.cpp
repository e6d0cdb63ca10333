/*
 * Checks the compiled-in catalogue against totals, handler names and row lists written out by hand
 * here, so a change in the data shows up as a failed expectation. The first test walks the rows
 * through GetGameCatalogueRow and compares what it counts with kVerbRules and the constants below
 * it. The others check the shape of each row, single out rows with unusual bindings and read the
 * same data back through the column functions. FindVerb and Handler do the lookups by verb. When
 * catalogue data changes on purpose, the expected numbers here have to change with it.
 */
#include "shared/protocol/game_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The verbs that two rows or more bind to one handler: how many rows have the
// verb, and the handler a row's word runs unless the row names another one.
struct VerbRule {
    const char* verb;
    // Counts every row that has the verb, including rows that name a handler of their own for it.
    int rows;
    const char* handler;  // "<Row>" stands for the row number
};

constexpr VerbRule kVerbRules[] = {
    {"GameReady", 69, "OnGameReady"},
    {"GameResult", 69, "OnGame<Row>GameResult"},
    {"GameStart", 69, "OnGame<Row>GameStart"},
    {"Loss", 69, "OnGame<Row>Loss"},
    {"Reconnect", 69, "ForwardReconnect"},
    {"Play", 66, "ForwardPlay"},
    {"PlayReady", 64, "ForwardPlayReady"},
    {"KaiPai", 37, "ForwardReconnect"},
    {"Hu", 11, "ForwardIfToMe1"},
    {"Chi", 10, "ForwardIfToMe1"},
    {"Gang", 10, "ForwardIfToMe1"},
    {"GetCard", 10, "ForwardIfToMe1"},
    {"Oper", 10, "ForwardIfToMe0"},
    {"Peng", 10, "ForwardIfToMe1"},
    {"Ting", 7, "ForwardIfAtMyTable"},
    {"BankerSet", 5, "ForwardBankerSet"},
    {"CallPlayer", 4, "ForwardCallPlayer"},
    {"DigSet1", 4, "ForwardDigSet"},
    {"DigSet2", 4, "ForwardDigSet"},
    {"DigSet3", 4, "ForwardDigSet"},
    {"ChaPai", 3, "ForwardIfAtMyTable"},
    {"JinGong", 3, "ForwardJinGong"},
    {"Magic", 3, "ForwardDeal"},
    {"SelectMode", 3, "ForwardIfSeatedAtMyTable"},
    {"XiaPao", 3, "ForwardIfAtMyTable"},
    {"DeepCard", 2, "ForwardDeepCard"},
    {"FanBei", 2, "ForwardFanBei"},
    {"OutGameCnt", 2, "ForwardIfToMe0"},
    {"ReInitMap", 2, "ForwardIfAtMyTable"},
    {"Rule", 2, "ForwardCallPlayer"},
    {"SetRule", 2, "ForwardSetRule"},
    {"ShowTen", 2, "ForwardShowTen"},
};

// The row counts in kVerbRules add up to 630, so 69 of these slots hold verbs outside the rules.
constexpr int kTotalWordSlots = 699;
// The shared forwarders: how many there are and how many word slots they serve.
constexpr int kForwarders = 26;
constexpr int kForwarderSlots = 387;

// Replaces the five characters of the placeholder with the row number: "OnGame<Row>Loss" for row
// 12 becomes "OnGame12Loss". A name without the placeholder, such as "ForwardPlay", comes back
// unchanged.
std::string ForRow(std::string handler, int row) {
    size_t p = handler.find("<Row>");
    if (p != std::string::npos) handler.replace(p, 5, std::to_string(row));
    return handler;
}

// Returns the first entry with exactly this verb, or null. A row outside 1..69 has a word count of
// 0, so it gives null too. The pointer leads into the catalogue's static data and stays valid.
const GameWordEntry* FindVerb(int row, std::string_view verb) {
    const GameCatalogueRow& r = GetGameCatalogueRow(row);
    for (int i = 0; i < r.wordCount; ++i)
        if (r.words[i].verb == verb) return &r.words[i];
    return nullptr;
}

// A missing verb gives the text "(none)" instead of a null dereference, so a comparison fails with
// a readable message.
std::string Handler(int row, std::string_view verb) {
    const GameWordEntry* w = FindVerb(row, verb);
    return w ? std::string(w->handler) : std::string("(none)");
}

TEST(GameCatalogueTest, TotalsAndUsualHandlersRecomputeFromTheRows) {
    int total = 0;
    std::map<std::string, int> rowsWithVerb;
    std::map<std::string, const VerbRule*> rules;
    for (const VerbRule& v : kVerbRules) rules[v.verb] = &v;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& r = GetGameCatalogueRow(row);
        total += r.wordCount;
        for (int i = 0; i < r.wordCount; ++i) {
            const GameWordEntry& w = r.words[i];
            // Counted before the check for a named handler, because VerbRule::rows covers both
            // kinds of word. The result is a number of rows only because RowStructure shows that
            // no word occurs twice within a row.
            ++rowsWithVerb[std::string(w.verb)];
            auto rule = rules.find(std::string(w.verb));
            if (w.named) continue;
            // A word without a handler of the row's own runs the verb's usual one.
            ASSERT_NE(rule, rules.end()) << "row " << row << " " << w.verb << " has no usual handler";
            // The assertion above leaves the test when the verb has no rule, so the iterator can
            // be dereferenced here.
            EXPECT_EQ(ForRow(rule->second->handler, row), w.handler) << "row " << row << " " << w.verb;
        }
    }
    EXPECT_EQ(kTotalWordSlots, total);
    std::set<std::string> forwarders;
    int forwarderSlots = 0;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& r = GetGameCatalogueRow(row);
        for (int i = 0; i < r.wordCount; ++i)
            if (r.words[i].handler.substr(0, 7) == "Forward") {
                // The set collects distinct names while the counter takes every slot, so one
                // forwarder serving 69 rows adds 1 to the first and 69 to the second.
                forwarders.insert(std::string(r.words[i].handler));
                ++forwarderSlots;
            }
    }
    // kVerbRules names 16 different forwarders, so at least ten of the 26 come from words whose
    // row names the handler itself.
    EXPECT_EQ(static_cast<size_t>(kForwarders), forwarders.size());
    EXPECT_EQ(kForwarderSlots, forwarderSlots);
    // Indexing the map with a verb that no row has creates a count of 0, which then shows up as a
    // mismatch.
    for (const VerbRule& v : kVerbRules) EXPECT_EQ(v.rows, rowsWithVerb[v.verb]) << v.verb;
    // Every other verb is bound per row: no verb outside the rules is shared by
    // two rows with the same handler.
    std::map<std::string, std::set<std::string>> handlersOfVerb;
    std::map<std::string, int> countOfVerb;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& r = GetGameCatalogueRow(row);
        for (int i = 0; i < r.wordCount; ++i) {
            std::string verb(r.words[i].verb);
            if (rules.count(verb)) continue;
            handlersOfVerb[verb].insert(std::string(r.words[i].handler));
            ++countOfVerb[verb];
        }
    }
    // The sizes agree only if each occurrence brought a handler name of its own. Two rows binding
    // one verb to the same handler would give a count of 2 against a set of 1, and the verb would
    // then belong in kVerbRules.
    for (const auto& [verb, handlers] : handlersOfVerb)
        EXPECT_EQ(static_cast<size_t>(countOfVerb[verb]), handlers.size()) << verb;
}

TEST(GameCatalogueTest, RowStructure) {
    std::set<std::string_view> codes;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& r = GetGameCatalogueRow(row);
        EXPECT_EQ(row, r.row);
        EXPECT_EQ(4u, r.code.size());
        // The insert reports false for a code already seen. The comparison is case-sensitive, so
        // two codes that differ only in case both pass.
        EXPECT_TRUE(codes.insert(r.code).second) << r.code;
        EXPECT_EQ(r.code, r.prefix.substr(0, 4));
        for (const char* verb : {"GameReady", "GameStart", "Loss", "GameResult", "Reconnect"})
            EXPECT_NE(nullptr, FindVerb(row, verb)) << "row " << row << " lacks " << verb;
        // Words in slot order, then empty slots only.
        EXPECT_GE(r.tableSize, 8);
        // The bounds are the shortest and the longest word list, 7 and 18 words, each with one
        // empty slot added.
        EXPECT_LE(r.tableSize, 19);
        std::set<std::string_view> words;
        for (int i = 0; i < r.tableSize; ++i) {
            if (i < r.wordCount) {
                EXPECT_EQ(r.words[i].word, r.slots[i]);
                // The stored word must equal prefix plus verb, since lookups compare the whole
                // word while handlers are listed by verb.
                EXPECT_EQ(std::string(r.prefix) + std::string(r.words[i].verb), r.words[i].word);
                EXPECT_TRUE(words.insert(r.slots[i]).second) << r.slots[i];
            } else {
                EXPECT_TRUE(r.slots[i].empty());
            }
        }
    }
    // The longest list: eighteen words and its empty slot.
    EXPECT_EQ(18, GetGameCatalogueRow(3).wordCount);
    // Rows 0 and 70 lie just outside the valid range on either side and both get the shared empty
    // row.
    EXPECT_EQ(0, GetGameCatalogueRow(0).wordCount);
    EXPECT_EQ(0, GetGameCatalogueRow(70).tableSize);
}

TEST(GameCatalogueTest, BindingsWorthSingling) {
    // Rows that understand only the seven basic words.
    for (int row : {9, 10, 16, 21, 24, 30, 41, 62}) EXPECT_EQ(7, GetGameCatalogueRow(row).wordCount) << row;
    for (const char* verb :
         {"TableMatchMingCi", "WeekMatchMingCi", "MatchWaitPeiZhuoMsg", "WeekMatchUpdateMingCi"})
        EXPECT_EQ("OnGame3TableMatchMingCi", Handler(3, verb)) << verb;

    std::map<std::string, std::vector<int>> reconnect;
    // Rows are visited in rising order, so each list comes out sorted and can be compared with a
    // literal list. A row without the verb would be filed under "(none)".
    for (int row = 1; row <= kGameRowCount; ++row) reconnect[Handler(row, "Reconnect")].push_back(row);
    EXPECT_EQ((std::vector<int>{36, 37, 39, 43, 44, 45, 51, 52, 53, 56, 58, 60, 63, 64, 66, 67, 68, 69}),
              reconnect["ForwardIfAtMyTable"]);
    EXPECT_EQ((std::vector<int>{1, 2, 14}), reconnect["ForwardReconnectToGameWnd"]);
    EXPECT_EQ((std::vector<int>{8}), reconnect["OnGame8Reconnect"]);
    // The remaining 47 rows. With 18, 3 and 1 above, this accounts for all 69, so no row can have
    // a different handler or lack the word.
    EXPECT_EQ(69u - 18 - 3 - 1, reconnect["ForwardReconnect"].size());

    // Row 53 binds the six letters "etAuto"; row 55 binds "SetAuto".
    EXPECT_EQ("ForwardSetAuto", Handler(53, "etAuto"));
    EXPECT_EQ(nullptr, FindVerb(53, "SetAuto"));
    EXPECT_EQ("ForwardSetAuto", Handler(55, "SetAuto"));

    std::vector<int> magic;
    for (int row = 1; row <= kGameRowCount; ++row)
        if (FindVerb(row, "Magic")) magic.push_back(row);
    // These three rows match the count that kVerbRules gives for this verb.
    EXPECT_EQ((std::vector<int>{15, 42, 48}), magic);
}

TEST(GameCatalogueTest, ColumnsByName) {
    ASSERT_GE(GameCatalogueColumnCount(), 3);
    std::set<std::string_view> names;
    for (int c = 0; c < GameCatalogueColumnCount(); ++c) names.insert(GameCatalogueColumnName(c));
    EXPECT_TRUE(names.count("row") && names.count("code") && names.count("prefix"));
    // The column count itself is the first index out of range.
    EXPECT_EQ("", GameCatalogueColumnName(GameCatalogueColumnCount()));
    for (int row = 1; row <= kGameRowCount; ++row) {
        // Reads the same fact by two paths, the struct field and the named column, so the
        // generated row fields and the values array cannot drift apart unnoticed.
        EXPECT_EQ(GetGameCatalogueRow(row).code, GameCatalogueValue(row, "code"));
        EXPECT_EQ(GetGameCatalogueRow(row).prefix, GameCatalogueValue(row, "prefix"));
        // The column holds the row number as plain decimal text, without padding.
        EXPECT_EQ(std::to_string(row), GameCatalogueValue(row, "row"));
    }
    EXPECT_EQ("", GameCatalogueValue(1, "no such column"));
    EXPECT_EQ("", GameCatalogueValue(0, "code"));
}

}  // namespace
