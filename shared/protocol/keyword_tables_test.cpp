/*
 * Pins the slot numbers that lookups return, for hits, misses and the empty word. The command and
 * room tables are checked against literal numbers, and LookupKeyword is also run on small tables
 * made for the purpose. The game tables are checked against the catalogue rows, through both
 * FindGameWord and the functions generated for each row. A miss and a hit on the last empty slot
 * give the same number, so several cases tell them apart by using tables with more than one empty
 * slot.
 */
#include "shared/protocol/keyword_tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct LookupCase {
    const char* word;
    // The 1-based slot, or the table's size when the word should not be found.
    int want;
};

TEST(KeywordTablesTest, CommandTable) {
    const LookupCase cases[] = {
        {"Heartbeat", 1},           {"WeekMatchMsg", 24},   {"Move", 26},
        {"heartbeat", 45},          {"NoticeUser", 21},     {"", 25},
        {"RoomAboveBroadCast", 45}, {"ELogin", 15},         {"TableMatchHuiDaTing", 22},
        {"TableChat", 32},          {"ModifyPassword", 34}, {"QKMJBiSai", 41},
        {"CashChange", 43},         {"Heartbeat ", 45},     {"Heart", 45},
    };
    // The empty word expects 25, the first empty slot, whereas unknown words expect 45. A trailing
    // space, a shortened word or a change of case is enough to miss.
    for (const auto& c : cases) EXPECT_EQ(c.want, FindCommandWord(c.word)) << c.word;
    ASSERT_EQ(kCommandTableSize, CommandTable().size);
    for (int slot : {25, 33, 44, 45}) EXPECT_TRUE(CommandTable().At(slot).empty()) << slot;
    for (int slot = 1; slot <= 43; ++slot) {
        if (slot != 25 && slot != 33) {
            EXPECT_FALSE(CommandTable().At(slot).empty()) << slot;
        }
    }
}

TEST(KeywordTablesTest, RoomTable) {
    const LookupCase cases[] = {
        {"Move", 1},
        {"NoticeUser", 17},
        {"", 25},
        {"RoomAboveBroadCast", 24},
        {"DailyTaskUpdate", 19},
        {"LobbyGetUserGold", 23},
        {"CashChange", 18},
        {"move", 25},
        {"Heartbeat", 25},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, FindRoomWord(c.word)) << c.word;
    ASSERT_EQ(kRoomTableSize, RoomTable().size);
}

TEST(KeywordTablesTest, LookupComparesExactlyTheTableSlots) {
    // Eleven words and one empty slot; the array holds one more word behind
    // the table that must never be reached.
    static constexpr std::string_view slots[] = {"w1", "w2", "w3",  "w4",  "w5", "w6",    "w7",
                                                 "w8", "w9", "w10", "w11", "",   "beyond"};
    // The array has 13 entries but the table claims 12, so "beyond" has to miss although it is
    // stored right behind the end.
    KeywordTable table{slots, 12};
    EXPECT_EQ(11, LookupKeyword(table, "w11"));
    EXPECT_EQ(12, LookupKeyword(table, "w12"));
    EXPECT_EQ(12, LookupKeyword(table, "beyond"));
    EXPECT_EQ(12, LookupKeyword(table, ""));
    EXPECT_EQ(1, LookupKeyword(table, "w1"));
    EXPECT_EQ(12, LookupKeyword(table, "W1"));
    // Two-byte characters compare as their bytes.
    static constexpr std::string_view cjk[] = {"\xB0\xA1", ""};
    EXPECT_EQ(1, LookupKeyword(KeywordTable{cjk, 2}, "\xB0\xA1"));
    // Only the second byte differs from the stored character, so this shows that the comparison
    // does not stop at the first byte.
    EXPECT_EQ(2, LookupKeyword(KeywordTable{cjk, 2}, "\xB0\xA2"));
}

TEST(KeywordTablesTest, GameCodeTable) {
    ASSERT_EQ(kGameCodeTableSize, GameCodeTable().size);
    // The empty text stops at the first of the two empty slots, 70, while an unknown code runs
    // through to the size, 71.
    EXPECT_EQ(70, FindGameCode(""));
    EXPECT_TRUE(GameCodeTable().At(70).empty());
    EXPECT_TRUE(GameCodeTable().At(71).empty());
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& r = GetGameCatalogueRow(row);
        EXPECT_EQ(row, FindGameCode(CString(r.code))) << r.code;
        EXPECT_EQ(71, FindGameCode(CString(r.prefix) + "x")) << "only the code itself matches";
    }
    // No hall or room word can be taken for a game line by its first four characters.
    for (const KeywordTable* t : {&CommandTable(), &RoomTable()}) {
        for (int slot = 1; slot <= t->size; ++slot) {
            std::string_view w = t->At(slot);
            if (w.empty()) continue;
            // A word shorter than four characters, such as "Buy", is passed whole, since substr
            // stops at the end of the text.
            EXPECT_EQ(71, FindGameCode(CString(w.substr(0, 4)))) << w;
        }
    }
}

// Swaps upper and lower case letter by letter, so "GameStart" becomes "gAMEsTART"; other
// characters stay as they are.
std::string FlipCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        // The cast matters because the character functions accept only unsigned char values or
        // EOF, and a plain char may be negative.
        if (std::islower(static_cast<unsigned char>(c)))
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (std::isupper(static_cast<unsigned char>(c)))
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

TEST(KeywordTablesTest, CodesDifferingOnlyInCaseAreTwoRows) {
    int pairs = 0;
    for (int a = 1; a <= kGameRowCount; ++a) {
        // Starting at a + 1 visits each pair of rows once and never compares a row with itself.
        for (int b = a + 1; b <= kGameRowCount; ++b) {
            CString ca(GetGameCatalogueRow(a).code), cb(GetGameCatalogueRow(b).code);
            if (ca.CompareNoCase(cb) != 0) continue;
            ++pairs;
            EXPECT_NE(ca, cb);
            EXPECT_EQ(a, FindGameCode(ca));
            EXPECT_EQ(b, FindGameCode(cb));
            // Each twin's words belong to its own row only.
            for (int i = 0; i < GetGameCatalogueRow(a).wordCount; ++i) {
                CString w(GetGameCatalogueRow(a).words[i].word);
                EXPECT_EQ(GetGameCatalogueRow(b).tableSize, FindGameWord(b, w)) << w;
            }
        }
    }
    // Also makes sure that the checks in the loop ran at all; without a matching pair they would
    // pass by doing nothing.
    EXPECT_EQ(1, pairs);
}

using FindWordFn = int (*)(const CString&);
#define GH_FIND_FN(n) &FindGame##n##Word,
// Entry n - 1 holds the function for row n. Too many rows in the X-macro would not compile, but
// too few would leave null pointers at the end, so the macro has to keep pace with kGameRowCount.
constexpr FindWordFn kFindGameWord[kGameRowCount] = {GH_FOR_EACH_GAME_ROW(GH_FIND_FN)};
#undef GH_FIND_FN

TEST(KeywordTablesTest, EveryGameWordIsFoundAtItsSlot) {
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& r = GetGameCatalogueRow(row);
        FindWordFn find = kFindGameWord[row - 1];
        ASSERT_GT(r.tableSize, r.wordCount) << "row " << row << " needs an empty slot behind its words";
        for (int i = 0; i < r.wordCount; ++i) {
            CString word(r.words[i].word);
            EXPECT_EQ(i + 1, find(word)) << word;
            EXPECT_EQ(i + 1, FindGameWord(row, word)) << word;
            EXPECT_EQ(r.tableSize, find(CString(FlipCase(word.view())))) << word;
            EXPECT_EQ(r.tableSize, find(word + "x")) << word;
        }
        // The code alone is shorter than any word of the row, so it must miss even though every
        // word begins with it.
        EXPECT_EQ(r.tableSize, find(CString(r.code)));
        EXPECT_EQ(r.tableSize, find(CString(r.prefix) + "NoSuchVerb"));
        // The empty word finds the first slot behind the words: for row 3, with 18 words, that is
        // 19.
        EXPECT_EQ(r.wordCount + 1, find(""));
        // A word of the next row is no word of this one.
        const GameCatalogueRow& other = GetGameCatalogueRow(row % kGameRowCount + 1);
        // The modulo wraps the last row round to the first: 69 % 69 + 1 is 1, while row 68 is
        // paired with 69.
        EXPECT_EQ(r.tableSize, find(CString(other.words[0].word)));
    }
    EXPECT_EQ(0, FindGameWord(0, "x"));
    // Even the empty word gives 0 here, because a table of size 0 has no empty slot to match.
    EXPECT_EQ(0, FindGameWord(70, ""));
}

}  // namespace
