// Game handlers that do more than one forwarding decision: the ready handlers
// that write a user's state, row 1's moves and take-backs that also reach its
// game window, and the two words that rewrite a user's record. The forwarding
// rules are in forward_rules.h, the GameStart, Loss and GameResult families in
// game_families.h; RegisterGameHandlers (game_dispatch.h) binds them all by
// their catalogue names, from the table the build writes from the catalogue
// (game_handler_table.h).
#pragma once

#include "platform/base/cstring.h"

class CMsgProcessor;

namespace game_routing {

// "GameReady" of the rows that forward the whole line.
void OnGameReady(CMsgProcessor& processor, const CString& line);
// "GameReady" of rows 1, 2, 3 and 14: the movie gets fields 0 to 2 and 4.
void OnGameReadyShortened(CMsgProcessor& processor, const CString& line);
void OnGame1GameReady(CMsgProcessor& processor, const CString& line);
void OnGame2GameReady(CMsgProcessor& processor, const CString& line);
void OnGame3GameReady(CMsgProcessor& processor, const CString& line);
void OnGame14GameReady(CMsgProcessor& processor, const CString& line);

// Row 1: "Play" and "PullBack" (the game window gets every status-1 line as
// WM_GAME_MOVE or WM_GAME_TAKE_BACK).
void OnGame1Play(CMsgProcessor& processor, const CString& line);
void OnGame1PullBack(CMsgProcessor& processor, const CString& line);

// Row 27 "Compare" and row 57 "SetState".
void OnGame27Compare(CMsgProcessor& processor, const CString& line);
void OnGame57SetState(CMsgProcessor& processor, const CString& line);

}  // namespace game_routing
