// The game catalogue: every game the hall offers, one row per slot of the
// game-code table, with its four-letter code, its word prefix, its words in
// slot order with the handler each one runs, and any further catalogue
// columns. The data lives in data/catalogue.tsv and data/game_words.txt and
// is compiled in at build time; nothing changes at run time.
#pragma once

#include <string_view>

inline constexpr int kGameRowCount = 69;

struct GameWordEntry {
    std::string_view verb;     // e.g. "GameStart"
    std::string_view word;     // the row's prefix followed by the verb
    std::string_view handler;  // name of the handler the word runs, e.g. "OnGame12GameStart"
    bool named;                // the row chose this handler rather than the verb's usual one
};

struct GameCatalogueRow {
    int row;  // 1..69
    std::string_view code;
    std::string_view prefix;
    const GameWordEntry* words;  // wordCount entries, in slot order
    int wordCount;
    const std::string_view* slots;  // the word table: tableSize slots, words then empty slots
    int tableSize;
    const std::string_view* values;  // one value per catalogue column, in column order
};

// Row 1..69; any other number gives an empty row (row 0, no words, no slots).
const GameCatalogueRow& GetGameCatalogueRow(int row);

// Catalogue columns, by the names of the catalogue file's header line.
int GameCatalogueColumnCount();
std::string_view GameCatalogueColumnName(int index);  // empty when out of range
// The row's value in the named column; empty for an unknown row or column.
std::string_view GameCatalogueValue(int row, std::string_view column);

// Generated from the catalogue data (see cmake/catalogue.cmake).
namespace catalogue_data {
extern const GameCatalogueRow kRows[kGameRowCount];
extern const std::string_view kColumns[];
extern const int kColumnCount;
extern const std::string_view kGameCodeSlots[];  // kGameRowCount codes, then two empty slots
}  // namespace catalogue_data
