/*
 * Applies the start, loss and result lines of the game rows to the room model and passes them on
 * to the movie, the windows and the panels. One function per kind of line serves all rows; what
 * differs between rows comes from the rules GetGameRowRules reads out of the catalogue. Each
 * function first drops lines whose row has no valid rules or whose status is not the expected one.
 * The order of model change and forwarding differs by kind and matters, because whether a table is
 * the player's is read from the same model.
 */
#include "client/routing/game_families.h"

#include <array>

#include "client/core/msg_processor.h"
#include "client/routing/game_recipients.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/game_catalogue.h"

namespace game_routing {

namespace {

// Fields 0 to 2 of a line ("word|status|field 2"), the head of every
// shortened line.
CString Head(const CString& line) {
    // For example "w|1|7|3|4" becomes "w|1|7".
    return GetFieldRange(line, 0, 2, "|");
}

}  // namespace

// All rows are read once, on the first call, and kept. Entry 0 is never filled from the catalogue
// and answers for any number out of range, so callers get a reference in every case and have to
// test valid before using the rules.
const GameRowRules& GetGameRowRules(int row) {
    static const std::array<GameRowRules, kGameRowCount + 1> rows = [] {
        std::array<GameRowRules, kGameRowCount + 1> all;
        for (int r = 1; r <= kGameRowCount; ++r)
            all[static_cast<size_t>(r)] =
                ReadGameRowRules(r, [r](std::string_view column) { return GameCatalogueValue(r, column); });
        return all;
    }();
    if (row < 1 || row > kGameRowCount) return rows[0];
    return rows[static_cast<size_t>(row)];
}

// ---------------------------------------------------------------------------
// GameStart: a game begins at a table of the room (status 1).

void OnGameStart(CMsgProcessor& processor, int row, const CString& line) {
    const GameRowRules& rules = GetGameRowRules(row);
    if (!rules.valid || LineStatus(line) != 1) return;
    const GameStartRule& rule = rules.start;
    StructGlobal& global = processor.Global();
    CRoomState& room = global.roomState;

    const int table = FieldInt(line, 3, "|");
    room.SetTableState(table, FieldInt(line, 4, "|"));
    auto apply = [&](const CString& record) {
        // Sub-field 0 of a record is the user id; which sub-field holds the new state depends on
        // the row.
        room.SetUserState(FieldInt(record, 0, "/"), FieldInt(record, rule.stateField, "/"));
    };

    switch (rule.variant) {
        case GameStartRule::kSeats:
        case GameStartRule::kSeatsToMyTable:
            // With 4 seats this reads fields 5 to 8. Empty records are applied too, unlike in the
            // variant that ends at the first gap.
            for (int k = 0; k < rule.seats; ++k) apply(GetField(line, 5 + k, "|"));
            // Asked after the records: a record that unseats the player ends the forward.
            if (rule.variant == GameStartRule::kSeatsToMyTable && room.IsMyTable(table))
                processor.PostToFlash(line);
            break;
        case GameStartRule::kSeatsToFirstGap:
            for (int k = 0; k < rule.seats; ++k) {
                CString record = GetField(line, 5 + k, "|");
                // The first empty record ends the list, even if later seats have one.
                if (record.IsEmpty()) break;
                apply(record);
            }
            break;
        case GameStartRule::kPairToSecond:
            apply(GetField(line, 5, "|"));
            apply(GetField(line, 6, "|"));
            // Here the user of the second record decides whether the line goes to the movie, not
            // the table number in field 3.
            if (IsAtMyTable(global, FieldInt(GetField(line, 6, "|"), 0, "/"))) processor.PostToFlash(line);
            break;
        case GameStartRule::kPairWithSide: {
            // The movie gets the word, the status, field 2 and sub-fields 0 and
            // 1 of each of the two records.
            CString shortened = Head(line);
            // Traced with made-up values, "w|1|7|3|2|11/1/x|12/2/y" reaches the movie as
            // "w|1|7|11/1|12/2".
            const CString first = GetField(line, 5, "|");
            const CString second = GetField(line, 6, "|");
            for (const CString* record : {&first, &second}) {
                apply(*record);
                shortened += "|";
                shortened += GetFieldRange(*record, 0, 1, "/");
            }
            if (IsAtMyTable(global, FieldInt(second, 0, "/"))) {
                const bool firstIsMe = IsToMe(global, FieldInt(first, 0, "/"));
                // The last argument is 0 when the first record names the player and 1 in every
                // other case, including when neither record does. The window is told before the
                // movie gets the line.
                PostToWindow(global.hGameWnd.load(), WM_GAME_SIDE, 0, firstIsMe ? 0 : 1);
                processor.PostToFlash(shortened);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Loss: one user's state changes, or the user leaves the table or the room
// (status 3).

void OnGameLoss(CMsgProcessor& processor, int row, const CString& line) {
    const GameRowRules& rules = GetGameRowRules(row);
    if (!rules.valid || LineStatus(line) != 3) return;
    StructGlobal& global = processor.Global();
    CRoomState& room = global.roomState;

    const int userId = LineUser(line);
    const int newState = FieldInt(line, 5, "|");
    const int mode = FieldInt(line, 6, "|");
    // A mode other than 0, 3 and 4 leaves the model as it is, but the line is still forwarded at
    // the end.
    switch (mode) {
        case 0:
            room.SetUserState(userId, newState);
            break;
        case 3:
            // Mode 3 hands over fields 3 to 5 as one piece, so the new state in field 5 arrives as
            // part of it.
            room.UpdateRoomUser(userId, GetFieldRange(line, 3, 5, "|"));
            break;
        case 4:
            room.RemoveUser(userId);
            break;
        default:
            break;
    }

    const bool playerLeavesTable = mode == 3 && IsToMe(global, userId);
    if (playerLeavesTable && global.hGameWnd.load() != nullptr) {
        // Back to the room: from here on no game line finds a game window or a
        // movie; the main dialog closes the window and frees the module later.
        const int gameId = room.gameId;
        // With the movie cleared here, the forward at the end of this function finds none and the
        // line is queued.
        global.lobbyFlash = nullptr;
        global.hGameWnd = nullptr;
        global.clientState = kClientRoom;
        PostToWindow(processor.GetMainWindow(), WM_DELETE_GAME, static_cast<WPARAM>(gameId), 0);
    }
    // Does not depend on a game window having been open. With prefix "Ab", verb "Cd", user 12 and
    // room 5 the server gets "AbCd|0|12|5".
    if (playerLeavesTable && !rules.loss.returnVerb.empty()) {
        CString back(GetGameCatalogueRow(row).prefix);
        back += rules.loss.returnVerb;
        back.AppendFormat("|0|%d|%d", global.account.userId, room.roomId);
        processor.SendToServer(back);
    }

    // Take "w|3|7|1|2|4|0|a". The cut form drops fields 3 to 5 and gives "w|3|7|0|a"; the third
    // form puts the state from field 5 back at the end, "w|3|7|0|a|4".
    switch (rules.loss.line) {
        case LossRule::kWhole:
            processor.PostToFlash(line);
            break;
        case LossRule::kCut:
            processor.PostToFlash(Head(line) + "|" + GetFieldRange(line, 6, -1, "|"));
            break;
        case LossRule::kStateLast:
            processor.PostToFlash(Head(line) + "|" + GetFieldRange(line, 6, -1, "|") + "|" +
                                  GetField(line, 5, "|"));
            break;
    }
}

// ---------------------------------------------------------------------------
// GameResult: a game at a table of the room has ended (status 3).

void OnGameResult(CMsgProcessor& processor, int row, const CString& line) {
    const GameRowRules& rules = GetGameRowRules(row);
    if (!rules.valid || LineStatus(line) != 3) return;
    const GameResultRule& rule = rules.result;
    StructGlobal& global = processor.Global();
    CRoomState& room = global.roomState;

    const int table = FieldInt(line, 3, "|");
    const int tableState = FieldInt(line, 4, "|");
    // The movie sees the line before the model changes.
    const bool myTable = room.IsMyTable(table);
    // The answer is kept because the table panel below needs it again, after the results have been
    // applied. The short form drops table and table state: "w|3|7|2|0|a|b" becomes "w|3|7|a|b".
    if (myTable)
        processor.PostToFlash(rule.shortLine ? Head(line) + "|" + GetFieldRange(line, 5, -1, "|") : line);
    room.SetTableState(table, tableState);
    for (int k = 0; k < rule.records; ++k) {
        CString record = GetField(line, 5 + k, "|");
        // The rule gives the largest number of records; a shorter line ends at its first empty
        // one.
        if (record.IsEmpty()) break;
        room.ApplyResult(table, record);
    }
    // Leaves before the cash refresh as well, so that flag has no effect in a row without panels.
    if (rule.panels == GameResultRule::kNone) return;

    // The room panel gets a fixed head in place of the row's own word and fields 1 to 4, so it
    // sees the same form for every row. The table panel gets the line unchanged.
    processor.ForwardToRoomPanel("GameResult|3|0|" + GetFieldRange(line, 5, -1, "|"));
    if (myTable || rule.panels == GameResultRule::kEvery) processor.ForwardToTablePanel(line);
    if (rule.cashRefresh && (room.roomType == 5 || room.roomType == 6))
        PostToWindow(global.hTablePanel.load(), WM_UPDATE_CASH, 0, 0);
}

// ---------------------------------------------------------------------------
// The bound handlers: OnGame<Row>GameStart, OnGame<Row>Loss and
// OnGame<Row>GameResult of every row, and row 57's PeaceResult.

#define GH_DEFINE_GAME_FAMILY_HANDLERS(n)                                       \
    void OnGame##n##GameStart(CMsgProcessor& processor, const CString& line) {  \
        OnGameStart(processor, n, line);                                        \
    }                                                                           \
    void OnGame##n##Loss(CMsgProcessor& processor, const CString& line) {       \
        OnGameLoss(processor, n, line);                                         \
    }                                                                           \
    void OnGame##n##GameResult(CMsgProcessor& processor, const CString& line) { \
        OnGameResult(processor, n, line);                                       \
    }
// Row 3, for example, gets OnGame3GameStart, OnGame3Loss and OnGame3GameResult, each passing 3 as
// its row.
GH_FOR_EACH_GAME_ROW(GH_DEFINE_GAME_FAMILY_HANDLERS)
#undef GH_DEFINE_GAME_FAMILY_HANDLERS

void OnGame57PeaceResult(CMsgProcessor& processor, const CString& line) {
    // Handled like the row's GameResult, with the same rules and the same required status 3.
    OnGameResult(processor, 57, line);
}

}  // namespace game_routing
