// The GameStart, Loss and GameResult handlers of every catalogue row. The rows
// differ only in a few settings that the catalogue carries as columns (see
// data/catalogue.tsv); one function per family does the work for all rows.
#pragma once

#include <string>
#include <string_view>

#include "client/routing/game_row_rules.h"
#include "platform/base/cstring.h"
#include "shared/protocol/keyword_tables.h"

class CMsgProcessor;

namespace game_routing {

// The rules of row 1..69 from the catalogue, read once. An unknown row is not
// valid and its family handlers drop every line (the build refuses a
// catalogue row whose columns do not parse).
const GameRowRules& GetGameRowRules(int row);

// The family steps, run with the rules of |row|.
void OnGameStart(CMsgProcessor& processor, int row, const CString& line);
void OnGameLoss(CMsgProcessor& processor, int row, const CString& line);
void OnGameResult(CMsgProcessor& processor, int row, const CString& line);

// The handlers the catalogue binds: OnGame<Row>GameStart, OnGame<Row>Loss and
// OnGame<Row>GameResult of every row (OnGame1GameStart ... OnGame69GameResult),
// each the family's steps with its row's rules.
#define GH_DECLARE_GAME_FAMILY_HANDLERS(n)                                    \
    void OnGame##n##GameStart(CMsgProcessor& processor, const CString& line); \
    void OnGame##n##Loss(CMsgProcessor& processor, const CString& line);      \
    void OnGame##n##GameResult(CMsgProcessor& processor, const CString& line);
GH_FOR_EACH_GAME_ROW(GH_DECLARE_GAME_FAMILY_HANDLERS)
#undef GH_DECLARE_GAME_FAMILY_HANDLERS

// Row 57's draw result takes the steps of its GameResult.
void OnGame57PeaceResult(CMsgProcessor& processor, const CString& line);

}  // namespace game_routing
