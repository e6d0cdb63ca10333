/*
 * Turns protocol words into slot numbers. The Find functions pass a word's bytes to LookupKeyword,
 * which scans one table from its first slot and stops at the first equal one. The command, room
 * and game code tables are fixed arrays, while a game row's table is a view made on request from
 * the catalogue. Since the result is a position, moving a word within an array changes its number
 * for every caller.
 */
#include "shared/protocol/keyword_tables.h"

namespace {

// Hall words in slots 1-24, room words in 26-43; 25, 33, 44 and 45 are empty.
// NoticeUser stands in both halves; the lookup finds the hall one.
constexpr std::string_view kCommandSlots[kCommandTableSize] = {
    "Heartbeat",
    "Register",
    "Login",
    "EnterServer",
    "ExitServer",
    "NewEnterInfo",
    "NewExitInfo",
    "ChangeRoom",
    "Entergame",
    "DropLine",
    "Reconnect",
    "GameEnd",
    "UpdateGame",
    "UpdateFtp",
    "ELogin",
    "ReconnectUserInfo",
    "AddMoney",
    "SysBroadcast",
    "UpdateServer",
    "UpdateRoom",
    "NoticeUser",
    "TableMatchHuiDaTing",
    "TableMatchMsg",
    "WeekMatchMsg",
    "",  // 25
    "Move",
    "SitDown",
    "StandUp",
    "BookSeat",
    "LookOn",
    "RoomChat",
    "TableChat",
    "",  // 33
    "ModifyPassword",
    "MinusScoreToZero",
    "Buy",
    "Invite",
    "ChangePoser",
    "PresentMoney",
    "LookMove",
    "QKMJBiSai",
    "NoticeUser",
    "CashChange",
    "",  // 44
    "",  // 45
};

// Numbered independently of the command table: "Move" is 1 here and 26 there, so a result only has
// meaning together with the table it came from.
constexpr std::string_view kRoomSlots[kRoomTableSize] = {
    "Move",
    "BookSeat",
    "StandUp",
    "SitDown",
    "LookOn",
    "RoomChat",
    "TableChat",
    "AddMoney",
    "ModifyPassword",
    "MinusScoreToZero",
    "Buy",
    "Invite",
    "ChangePoser",
    "PresentMoney",
    "LookMove",
    "QKMJBiSai",
    "NoticeUser",
    "CashChange",
    "DailyTaskUpdate",
    "DailyTaskOpenBaoXiang",
    "ActivityTHSUpdate",
    "ActivityTHSZhongJiang",
    "LobbyGetUserGold",
    "RoomAboveBroadCast",
    "",  // 25
};

const KeywordTable kCommandTable{kCommandSlots, kCommandTableSize};
const KeywordTable kRoomTable{kRoomSlots, kRoomTableSize};
// The slot array is declared without a length, so this size has to agree with the data: 69 codes
// and two empty slots make 71.
const KeywordTable kGameCodeTable{catalogue_data::kGameCodeSlots, kGameCodeTableSize};

}  // namespace

int LookupKeyword(const KeywordTable& table, std::string_view word) {
    for (int i = 0; i < table.size; ++i) {
        const std::string_view& slot = table.slots[i];
        // Comparing lengths first means slot[0] is read only when both texts are non-empty. An
        // empty word matches the first empty slot, which in the command table is 25, while an
        // unknown word falls through to 45.
        if (slot.size() == word.size() && (word.empty() || slot[0] == word[0]) && slot == word) return i + 1;
    }
    return table.size;
}

const KeywordTable& CommandTable() {
    return kCommandTable;
}
const KeywordTable& RoomTable() {
    return kRoomTable;
}
const KeywordTable& GameCodeTable() {
    return kGameCodeTable;
}

// The returned view points into the catalogue and owns nothing. For a row outside 1..69 it has
// size 0, so a lookup runs no comparison and returns 0.
KeywordTable GameWordTable(int row) {
    const GameCatalogueRow& r = GetGameCatalogueRow(row);
    return KeywordTable{r.slots, r.tableSize};
}

int FindCommandWord(const CString& word) {
    return LookupKeyword(kCommandTable, word.view());
}
int FindRoomWord(const CString& word) {
    return LookupKeyword(kRoomTable, word.view());
}
int FindGameCode(const CString& code) {
    return LookupKeyword(kGameCodeTable, code.view());
}
int FindGameWord(int row, const CString& word) {
    return LookupKeyword(GameWordTable(row), word.view());
}
