#include "client/routing/game_families.h"

#include <array>
#include <charconv>

#include "client/core/msg_processor.h"
#include "client/routing/game_recipients.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/game_catalogue.h"

namespace game_routing {

namespace {

using namespace std::string_view_literals;

// Seat and record counts a row may name: a table has eight seats.
constexpr int kMaxRecords = 8;

bool ReadCount(std::string_view text, int low, int high, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

bool ReadYesNo(std::string_view text, bool& out) {
    if (text != "yes"sv && text != "no"sv) return false;
    out = text == "yes"sv;
    return true;
}

GameRowRules ReadRow(int row) {
    GameRowRules rules;
    auto fail = [&rules, row](std::string_view column) {
        rules.error = "row " + std::to_string(row) + ": column " + std::string(column) + " holds '" +
                      std::string(GameCatalogueValue(row, column)) + "'";
        return rules;
    };
    std::string_view variant = GameCatalogueValue(row, "start_variant");
    if (variant.size() != 1 || variant[0] < 'A' || variant[0] > 'E') return fail("start_variant");
    rules.start.variant = static_cast<GameStartRule::Variant>(variant[0]);
    if (!ReadCount(GameCatalogueValue(row, "start_seats"), 1, kMaxRecords, rules.start.seats))
        return fail("start_seats");
    if (!ReadCount(GameCatalogueValue(row, "start_state"), 1, 2, rules.start.stateField))
        return fail("start_state");
    // Variants D and E read exactly two records.
    if ((rules.start.variant == GameStartRule::kPairToSecond ||
         rules.start.variant == GameStartRule::kPairWithSide) &&
        rules.start.seats != 2)
        return fail("start_seats");

    std::string_view lossLine = GameCatalogueValue(row, "loss_line");
    if (lossLine == "whole"sv)
        rules.loss.line = LossRule::kWhole;
    else if (lossLine == "cut"sv)
        rules.loss.line = LossRule::kCut;
    else if (lossLine == "state_last"sv)
        rules.loss.line = LossRule::kStateLast;
    else
        return fail("loss_line");
    std::string_view returnVerb = GameCatalogueValue(row, "loss_return");
    if (returnVerb.empty()) return fail("loss_return");
    if (returnVerb != "-"sv) rules.loss.returnVerb = returnVerb;

    if (!ReadCount(GameCatalogueValue(row, "result_records"), 0, kMaxRecords, rules.result.records))
        return fail("result_records");
    std::string_view resultLine = GameCatalogueValue(row, "result_line");
    if (resultLine != "whole"sv && resultLine != "short"sv) return fail("result_line");
    rules.result.shortLine = resultLine == "short"sv;
    std::string_view panels = GameCatalogueValue(row, "result_panels");
    if (panels == "mine"sv)
        rules.result.panels = GameResultRule::kMine;
    else if (panels == "every"sv)
        rules.result.panels = GameResultRule::kEvery;
    else if (panels == "none"sv)
        rules.result.panels = GameResultRule::kNone;
    else
        return fail("result_panels");
    if (!ReadYesNo(GameCatalogueValue(row, "result_cash"), rules.result.cashRefresh))
        return fail("result_cash");

    rules.valid = true;
    return rules;
}

// Fields 0 to 2 of a line ("word|status|field 2"), the head of every
// shortened line.
CString Head(const CString& line) {
    return GetFieldRange(line, 0, 2, "|");
}

}  // namespace

const GameRowRules& GetGameRowRules(int row) {
    static const std::array<GameRowRules, kGameRowCount + 1> rows = [] {
        std::array<GameRowRules, kGameRowCount + 1> all;
        for (int r = 1; r <= kGameRowCount; ++r) all[static_cast<size_t>(r)] = ReadRow(r);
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
        room.SetUserState(FieldInt(record, 0, "/"), FieldInt(record, rule.stateField, "/"));
    };

    switch (rule.variant) {
        case GameStartRule::kSeats:
        case GameStartRule::kSeatsToMyTable:
            for (int k = 0; k < rule.seats; ++k) apply(GetField(line, 5 + k, "|"));
            // Asked after the records: a record that unseats the player ends the forward.
            if (rule.variant == GameStartRule::kSeatsToMyTable && room.IsMyTable(table))
                processor.PostToFlash(line);
            break;
        case GameStartRule::kSeatsToFirstGap:
            for (int k = 0; k < rule.seats; ++k) {
                CString record = GetField(line, 5 + k, "|");
                if (record.IsEmpty()) break;
                apply(record);
            }
            break;
        case GameStartRule::kPairToSecond:
            apply(GetField(line, 5, "|"));
            apply(GetField(line, 6, "|"));
            if (IsAtMyTable(global, FieldInt(GetField(line, 6, "|"), 0, "/"))) processor.PostToFlash(line);
            break;
        case GameStartRule::kPairWithSide: {
            // The movie gets the word, the status, field 2 and sub-fields 0 and
            // 1 of each of the two records.
            CString shortened = Head(line);
            const CString first = GetField(line, 5, "|");
            const CString second = GetField(line, 6, "|");
            for (const CString* record : {&first, &second}) {
                apply(*record);
                shortened += "|";
                shortened += GetFieldRange(*record, 0, 1, "/");
            }
            if (IsAtMyTable(global, FieldInt(second, 0, "/"))) {
                const bool firstIsMe = IsToMe(global, FieldInt(first, 0, "/"));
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
    switch (mode) {
        case 0:
            room.SetUserState(userId, newState);
            break;
        case 3:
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
        global.lobbyFlash = nullptr;
        global.hGameWnd = nullptr;
        global.clientState = kClientRoom;
        PostToWindow(processor.GetMainWindow(), WM_DELETE_GAME, static_cast<WPARAM>(gameId), 0);
    }
    if (playerLeavesTable && !rules.loss.returnVerb.empty()) {
        CString back(GetGameCatalogueRow(row).prefix);
        back += rules.loss.returnVerb;
        back.AppendFormat("|0|%d|%d", global.account.userId, room.roomId);
        processor.SendToServer(back);
    }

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
    if (myTable)
        processor.PostToFlash(rule.shortLine ? Head(line) + "|" + GetFieldRange(line, 5, -1, "|") : line);
    room.SetTableState(table, tableState);
    for (int k = 0; k < rule.records; ++k) {
        CString record = GetField(line, 5 + k, "|");
        if (record.IsEmpty()) break;
        room.ApplyResult(table, record);
    }
    if (rule.panels == GameResultRule::kNone) return;

    processor.ForwardToRoomPanel("GameResult|3|0|" + GetFieldRange(line, 5, -1, "|"));
    if (myTable || rule.panels == GameResultRule::kEvery) processor.ForwardToTablePanel(line);
    if (rule.cashRefresh && (room.roomType == 5 || room.roomType == 6))
        PostToWindow(global.hTablePanel.load(), WM_UPDATE_CASH, 0, 0);
}

}  // namespace game_routing
