// The protocol's keyword tables and their one lookup rule. A table is a fixed
// array of slots numbered from 1; a lookup compares the word with every slot
// in order, exactly and case-sensitively, and gives the number of the first
// equal slot, or the table's size when none is equal. Every table ends with
// an empty slot, so a miss always names a slot that holds no word.
#pragma once

#include <string_view>

#include "platform/base/cstring.h"
#include "shared/protocol/game_catalogue.h"

struct KeywordTable {
    const std::string_view* slots;
    int size;

    // Slot i (1-based); empty for a number outside the table.
    std::string_view At(int slot) const {
        return slot >= 1 && slot <= size ? slots[slot - 1] : std::string_view();
    }
};

int LookupKeyword(const KeywordTable& table, std::string_view word);

inline constexpr int kCommandTableSize = 45;
inline constexpr int kRoomTableSize = 25;
inline constexpr int kGameCodeTableSize = 71;
// Command-table results up to this slot go to the hall dispatcher, the rest to
// the room dispatcher.
inline constexpr int kLastHallCommandSlot = 25;

const KeywordTable& CommandTable();
const KeywordTable& RoomTable();
const KeywordTable& GameCodeTable();
// The word table of catalogue row 1..69; an empty table (size 0) otherwise.
KeywordTable GameWordTable(int row);

int FindCommandWord(const CString& word);
int FindRoomWord(const CString& word);
// The game's row (1..69) for a four-letter code; 70 or 71 for no game.
int FindGameCode(const CString& code);
// The slot of |word| in row |row|'s word table, or that table's size. A row
// outside 1..69 has no table and gives 0.
int FindGameWord(int row, const CString& word);

// X-macro over the catalogue's row numbers, for code written once per row.
// clang-format off
#define GH_FOR_EACH_GAME_ROW(X)                                                                        \
    X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) \
    X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34)    \
    X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50)    \
    X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66)    \
    X(67) X(68) X(69)
// clang-format on

// FindGame1Word ... FindGame69Word: the per-row lookups.
#define GH_DECLARE_FIND_GAME_WORD(n)                    \
    inline int FindGame##n##Word(const CString& word) { \
        return FindGameWord(n, word);                   \
    }
GH_FOR_EACH_GAME_ROW(GH_DECLARE_FIND_GAME_WORD)
#undef GH_DECLARE_FIND_GAME_WORD
