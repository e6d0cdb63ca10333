// The GameStart, Loss and GameResult handlers of every catalogue row. The rows
// differ only in a few settings that the catalogue carries as columns (see
// data/catalogue.tsv); one function per family does the work for all rows.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/cstring.h"

class CMsgProcessor;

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

// The rules of row 1..69 from the catalogue, read once. An unknown row, or a
// row whose columns do not parse, is not valid and its family handlers drop
// every line.
const GameRowRules& GetGameRowRules(int row);

// OnGame<row>GameStart, OnGame<row>Loss, OnGame<row>GameResult (row 57's
// PeaceResult runs the GameResult rules of its row).
void OnGameStart(CMsgProcessor& processor, int row, const CString& line);
void OnGameLoss(CMsgProcessor& processor, int row, const CString& line);
void OnGameResult(CMsgProcessor& processor, int row, const CString& line);

}  // namespace game_routing
