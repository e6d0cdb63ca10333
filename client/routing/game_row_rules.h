// The settings of a catalogue row that its GameStart, Loss and GameResult
// handlers follow, and the one reader of the catalogue columns that hold them
// (data/catalogue.tsv describes each column).
//
// The reader depends on nothing but the standard library, so that the
// catalogue generator (cmake/catalogue_gen.cpp) checks every row with it at
// build time and a row the handlers could not follow stops the build; the
// handlers read the same columns with it again at run time.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace game_routing {

struct GameStartRule {
    enum Variant : char {
        kSeats = 'A',            // a fixed number of seat records
        kSeatsToMyTable = 'B',   // as A, then the line to the movie at the player's table
        kSeatsToFirstGap = 'C',  // records up to the first empty one
        kPairToSecond = 'D',     // two records, the movie when the second player is at my table
        kPairWithSide = 'E',     // two records, a shortened line and the game window's side
    };
    Variant variant = kSeats;
    int seats = 0;       // seat records applied (at most, for C)
    int stateField = 1;  // sub-field of a record with the new state
};

struct LossRule {
    enum Line { kWhole, kCut, kStateLast };
    Line line = kWhole;
    std::string_view returnVerb;  // sent back when the player leaves the table; empty for none
};

struct GameResultRule {
    enum Panels { kMine, kEvery, kNone };
    int records = 0;  // most result records applied
    bool shortLine = false;
    Panels panels = kMine;
    bool cashRefresh = false;
};

struct GameRowRules {
    bool valid = false;
    std::string error;  // what is wrong with the row's columns when not valid
    GameStartRule start;
    LossRule loss;
    GameResultRule result;
};

// Seat and record counts a row may name: a table has eight seats.
inline constexpr int kMaxRowRecords = 8;

namespace row_rules_internal {

inline bool ReadCount(std::string_view text, int low, int high, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

inline bool ReadYesNo(std::string_view text, bool& out) {
    using namespace std::string_view_literals;
    if (text != "yes"sv && text != "no"sv) return false;
    out = text == "yes"sv;
    return true;
}

// A verb goes into a line to the server behind the row's prefix: letters and
// digits only, so that it can never add a field.
inline bool IsVerb(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace row_rules_internal

// The rules of row |row| from its column values; |value| maps a column name
// to the row's value there (empty for a column the catalogue lacks). The
// views in the result point into what |value| returns.
template <class ValueOf>
GameRowRules ReadGameRowRules(int row, const ValueOf& value) {
    using namespace row_rules_internal;
    using namespace std::string_view_literals;
    GameRowRules rules;
    auto fail = [&](std::string_view column) {
        rules.error = "row " + std::to_string(row) + ": column " + std::string(column) + " holds '" +
                      std::string(value(column)) + "'";
        return rules;
    };
    std::string_view variant = value("start_variant");
    if (variant.size() != 1 || variant[0] < 'A' || variant[0] > 'E') return fail("start_variant");
    rules.start.variant = static_cast<GameStartRule::Variant>(variant[0]);
    if (!ReadCount(value("start_seats"), 1, kMaxRowRecords, rules.start.seats)) return fail("start_seats");
    if (!ReadCount(value("start_state"), 1, 2, rules.start.stateField)) return fail("start_state");
    // Variants D and E read exactly two records.
    if ((rules.start.variant == GameStartRule::kPairToSecond ||
         rules.start.variant == GameStartRule::kPairWithSide) &&
        rules.start.seats != 2)
        return fail("start_seats");

    std::string_view lossLine = value("loss_line");
    if (lossLine == "whole"sv)
        rules.loss.line = LossRule::kWhole;
    else if (lossLine == "cut"sv)
        rules.loss.line = LossRule::kCut;
    else if (lossLine == "state_last"sv)
        rules.loss.line = LossRule::kStateLast;
    else
        return fail("loss_line");
    std::string_view returnVerb = value("loss_return");
    if (returnVerb != "-"sv && !IsVerb(returnVerb)) return fail("loss_return");
    if (returnVerb != "-"sv) rules.loss.returnVerb = returnVerb;

    if (!ReadCount(value("result_records"), 0, kMaxRowRecords, rules.result.records))
        return fail("result_records");
    std::string_view resultLine = value("result_line");
    if (resultLine != "whole"sv && resultLine != "short"sv) return fail("result_line");
    rules.result.shortLine = resultLine == "short"sv;
    std::string_view panels = value("result_panels");
    if (panels == "mine"sv)
        rules.result.panels = GameResultRule::kMine;
    else if (panels == "every"sv)
        rules.result.panels = GameResultRule::kEvery;
    else if (panels == "none"sv)
        rules.result.panels = GameResultRule::kNone;
    else
        return fail("result_panels");
    if (!ReadYesNo(value("result_cash"), rules.result.cashRefresh)) return fail("result_cash");

    rules.valid = true;
    return rules;
}

}  // namespace game_routing
