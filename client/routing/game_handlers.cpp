/*
 * Handles game lines that change a user's record or reach the game window as well as the movie. A
 * handler first checks the status in field 1, then works on the state it gets from
 * processor.Global() and keeps none itself. Whether it asks about the player's table before or
 * after writing a user's state decides who is still forwarded, so that order must stay as it is in
 * each handler.
 */
#include "client/routing/game_handlers.h"

#include "client/core/msg_processor.h"
#include "client/routing/game_dispatch.h"
#include "client/routing/game_handler_table.h"
#include "client/routing/game_recipients.h"
#include "shared/protocol/field_splitter.h"

namespace game_routing {

namespace {

// wParam of the row-1 window messages: 0 when the line is about the player.
WPARAM SideOf(const StructGlobal& global, int userId) {
    return IsToMe(global, userId) ? 0 : 1;
}

// Unsigned on purpose of the packing below: products of large or negative fields wrap at 32 bits,
// where signed ones would overflow.
uint32_t Field(const CString& line, int index) {
    return static_cast<uint32_t>(FieldInt(line, index, "|"));
}

// Writes the ready state of field 5; true when the user is at the player's
// table afterwards (a state of 0 has unseated a user seated there).
bool SetReadyState(CMsgProcessor& processor, const CString& line, int userId) {
    StructGlobal& global = processor.Global();
    // A line without field 5 reads as state 0 and therefore unseats a seated user.
    global.roomState.SetUserState(userId, FieldInt(line, 5, "|"));
    return IsAtMyTable(global, userId);
}

}  // namespace

void OnGameReady(CMsgProcessor& processor, const CString& line) {
    if (LineStatus(line) != 1) return;
    if (SetReadyState(processor, line, LineUser(line))) processor.PostToFlash(line);
}

void OnGameReadyShortened(CMsgProcessor& processor, const CString& line) {
    if (LineStatus(line) != 1) return;
    // Field 3 and all after field 4 are cut: "W|1|200|a|b|6|c" goes out as "W|1|200|b". The state
    // 6 is applied here but not sent.
    if (SetReadyState(processor, line, LineUser(line)))
        processor.PostToFlash(GetFieldRange(line, 0, 2, "|") + "|" + GetField(line, 4, "|"));
}

// Handlers are bound by name, so each of these rows needs a function of its own around the shared
// steps.
void OnGame1GameReady(CMsgProcessor& processor, const CString& line) {
    OnGameReadyShortened(processor, line);
}

void OnGame2GameReady(CMsgProcessor& processor, const CString& line) {
    OnGameReadyShortened(processor, line);
}

void OnGame3GameReady(CMsgProcessor& processor, const CString& line) {
    OnGameReadyShortened(processor, line);
}

void OnGame14GameReady(CMsgProcessor& processor, const CString& line) {
    OnGameReadyShortened(processor, line);
}

// Fields 3 and 4 are packed as two decimal digits each: 12 and 34 give 1234. The pair can be told
// apart only while field 4 stays below 100.
void OnGame1Play(CMsgProcessor& processor, const CString& line) {
    StructGlobal& global = processor.Global();
    const int status = LineStatus(line);
    if (status != 1 && status != 2) return;
    const int userId = LineUser(line);
    if (IsAtMyTable(global, userId)) processor.PostToFlash(line);
    // Every status-1 move reaches the board, whoever made it.
    if (status == 1)
        PostToWindow(global.hGameWnd.load(), WM_GAME_MOVE, SideOf(global, userId),
                     PackedLParam(Field(line, 3) * 100u + Field(line, 4)));
}

void OnGame1PullBack(CMsgProcessor& processor, const CString& line) {
    StructGlobal& global = processor.Global();
    const int userId = LineUser(line);
    switch (LineStatus(line)) {
        case 0:
            // Dropped for the player's own line and for watchers.
            if (!IsToMe(global, userId) && IsSeatedAtMyTable(global, userId)) processor.PostToFlash(line);
            break;
        case 1:
            // 1, 2 and 3 pack to 10203. The window is told whichever table the user is at, and
            // before the movie.
            PostToWindow(global.hGameWnd.load(), WM_GAME_TAKE_BACK, SideOf(global, userId),
                         PackedLParam(Field(line, 3) * 10000u + Field(line, 4) * 100u + Field(line, 5)));
            if (IsAtMyTable(global, userId)) processor.PostToFlash(line);
            break;
        case 2:
            if (IsToMe(global, userId)) processor.PostToFlash(line);
            break;
        default:
            break;
    }
}

void OnGame27Compare(CMsgProcessor& processor, const CString& line) {
    if (LineStatus(line) != 1) return;
    StructGlobal& global = processor.Global();
    const int userId = LineUser(line);
    // Unlike in OnGameReady, a user at another table keeps the old state.
    if (!IsAtMyTable(global, userId)) return;
    // Tested before the state is written: an unseated user's line still goes.
    global.roomState.SetUserState(userId, FieldInt(line, 16, "|"));
    processor.PostToFlash(line);
}

void OnGame57SetState(CMsgProcessor& processor, const CString& line) {
    if (LineStatus(line) != 0) return;
    StructGlobal& global = processor.Global();
    CRoomState& room = global.roomState;
    const int userId = LineUser(line);
    // Kept from before the write, because state 0 unseats the user below and a later test would
    // then deny the table panel its notice.
    const bool atMyTable = IsAtMyTable(global, userId);
    if (atMyTable) processor.PostToFlash(line);
    StructUser* user = room.FindUser(userId);
    if (user == nullptr) return;

    user->games = FieldInt(line, 4, "|");
    user->wins = FieldInt(line, 5, "|");
    user->losses = FieldInt(line, 6, "|");
    user->draws = FieldInt(line, 7, "|");
    user->skill = FieldInt(line, 8, "|");
    user->coins = FieldInt(line, 9, "|");
    user->state = FieldInt(line, 3, "|");
    // The state was assigned directly, not through SetUserState, so the unseating has to be done
    // here.
    if (user->state == kUserInRoom) room.UnseatUser(user, user->tableIndex);
    if (IsToMe(global, userId)) global.account.coins = user->coins;

    CString notice;
    notice.Format("GameResult|3|0|%ld", static_cast<long>(userId));
    processor.ForwardToRoomPanel(notice);
    if (atMyTable) processor.ForwardToTablePanel(notice);
}

}  // namespace game_routing

void RegisterGameHandlers(CGameHandlerRegistry& registry) {
    for (const game_routing::GameHandlerBinding& binding : game_routing::GameHandlerBindings())
        registry.Register(binding.name, binding.run);
}
