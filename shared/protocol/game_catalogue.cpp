/*
 * Checks the 1-based row or the 0-based column before indexing the compiled-in arrays, so a number
 * out of range gets an empty answer.
 */
#include "shared/protocol/game_catalogue.h"

namespace {

constexpr std::string_view kNoValues[1] = {};
// The null pointers go with counts of zero, so a loop bounded by those counts never reads through
// them.
constexpr GameCatalogueRow kNoRow = {0, {}, {}, nullptr, 0, nullptr, 0, kNoValues};

}  // namespace

const GameCatalogueRow& GetGameCatalogueRow(int row) {
    if (row < 1 || row > kGameRowCount) return kNoRow;
    return catalogue_data::kRows[row - 1];
}

int GameCatalogueColumnCount() {
    return catalogue_data::kColumnCount;
}

std::string_view GameCatalogueColumnName(int index) {
    if (index < 0 || index >= catalogue_data::kColumnCount) return {};
    return catalogue_data::kColumns[index];
}

std::string_view GameCatalogueValue(int row, std::string_view column) {
    if (row < 1 || row > kGameRowCount) return {};
    for (int c = 0; c < catalogue_data::kColumnCount; ++c)
        if (catalogue_data::kColumns[c] == column) return catalogue_data::kRows[row - 1].values[c];
    return {};
}
