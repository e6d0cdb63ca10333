// The server and room lists (kept in list.dll), entering and leaving rooms,
// users coming, going, dropping and returning, and the end of a user's game.
#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/field_walk.h"
#include "client/core/handler_support.h"
#include "client/core/msg_processor.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"

namespace {

// Server lines the client never offers.
bool IsDroppedServerLine(int lineId) {
    return lineId == 106 || lineId == 107 || lineId == 111;
}

// Turns one "/" separated item into a record. For "10102/name/301/game/4/5/5000/6/2/1" fields 4
// and 5 become valueA 4 and valueB 5, field 6 is minCoins 5000, field 7 is valueC 6, and the last
// two are roomType 2 and roomFlag 1. All ten positions are indexed without a size check, so
// SplitFields has to return that many even for a short item.
RoomRecord ParseRoomItem(const CString& item) {
    const std::vector<CString> fields = SplitFields(item, "/", 10);
    auto text = [&](int i) -> const CString& { return fields[static_cast<size_t>(i)]; };
    auto number = [&](int i) { return LineAtoi(text(i).view()); };
    RoomRecord record = MakeRoomRecord(static_cast<uint16_t>(number(0)), text(1).view(),
                                       static_cast<uint16_t>(number(2)), text(3).view());
    record.valueA = static_cast<uint16_t>(number(4));
    record.valueB = static_cast<uint16_t>(number(5));
    record.minCoins = number(6);
    record.valueC = number(7);
    record.roomType = static_cast<uint8_t>(number(8));
    record.roomFlag = static_cast<uint8_t>(number(9));
    return record;
}

// The values of a room entry that the room state takes over.
RoomEntryFields EntryFields(const RoomEntry& entry) {
    RoomEntryFields fields;
    fields.roomId = entry.roomId;
    fields.roomName = entry.roomName;
    fields.gameId = entry.gameId;
    fields.gameName = entry.gameName;
    fields.valueA = entry.valueA;
    fields.value6 = entry.fixed;
    fields.onlineCount = entry.onlineCount;
    fields.valueB = entry.valueB;
    fields.value9 = entry.zero;
    fields.minCoins = entry.minCoins;
    fields.roomType = entry.roomType;
    fields.valueC = entry.valueC;
    fields.flagText = entry.flagText;
    return fields;
}

bool AtTable(int state) {
    return state == kUserSeated || state == kUserReady || state == kUserPlaying || state == kUserWatching;
}

}  // namespace

// Appends to the pending servers and writes nothing itself; UpdateRoomAnalyse saves them together
// with the rooms once the rooms are complete.
void CMsgProcessor::UpdateServerAnalyse(const CString& line) {
    // The servers only grow until a list is written, however server and room
    // lines interleave.
    ForEachField(LineField(line, 3), "*", 0, [&](const CString& item) {
        // An empty item or a full list ends the walk, and the rest of the line is ignored. A line
        // id that is never offered is only skipped, and the walk goes on.
        if (item.IsEmpty() || pendingLists_.servers.size() >= static_cast<size_t>(kListMaxServers))
            return false;
        const std::vector<CString> fields = SplitFields(item, "/", 3);
        const int lineId = LineAtoi(fields[0].view());
        if (!IsDroppedServerLine(lineId))
            pendingLists_.servers.push_back(
                MakeServerLineRecord(static_cast<uint16_t>(lineId), fields[1].view(), fields[2].view()));
        return true;
    });
}

// Gathers a room directory that may span several lines and saves it when the gathered count equals
// the announced total. With a total of 3, a line of two rooms waits and a following line of one
// room triggers the write.
void CMsgProcessor::UpdateRoomAnalyse(const CString& line) {
    const std::vector<CString> fields = SplitFields(line, "|", 5);
    const int version = LineAtoi(fields[2].view());
    // The total is checked before any pending value changes, so a refused line leaves the rooms
    // gathered so far intact.
    const int total = LineAtoi(fields[3].view());
    // A series of no rooms would write a list that offers nothing.
    if (total < 1) {
        ClientLog("UpdateRoom: a total of %d rooms is refused; the saved list stays", total);
        return;
    }
    // The items are parsed into their own vector first, because the overflow test below needs
    // their number before any of them joins the pending rooms.
    std::vector<RoomRecord> items;
    ForEachField(fields[4], "*", 0, [&](const CString& item) {
        if (item.IsEmpty() || items.size() >= static_cast<size_t>(kListMaxRooms)) return false;
        items.push_back(ParseRoomItem(item));
        return true;
    });

    // A line of another series (another version or total), or one that would
    // pass the total, starts the rooms afresh: stale parts never complete a
    // list with rooms of two directories.
    std::vector<RoomRecord>& rooms = pendingLists_.rooms;
    // With one room gathered of a total of 3, a line of three more makes 1 + 3 > 3, so the old
    // room goes and the new three form a full list. While no rooms are pending, the remembered
    // version and total have no say.
    if (!rooms.empty() && (version != pendingLists_.version || total != pendingTotal_ ||
                           rooms.size() + items.size() > static_cast<size_t>(total)))
        rooms.clear();
    pendingLists_.version = version;
    pendingTotal_ = total;
    for (const RoomRecord& record : items) {
        if (rooms.size() >= static_cast<size_t>(kListMaxRooms)) break;
        rooms.push_back(record);
    }
    // An incomplete series stays pending for the next line.
    if (rooms.size() != static_cast<size_t>(total)) return;
    if (pendingLists_.servers.empty()) {
        // The client could reach no room of such a list.
        ClientLog("UpdateRoom: %d rooms but no server lines; the saved list stays", total);
        return;
    }

    // The file is replaced through a temporary file, so a failed write
    // leaves the old list, the game kind list and userinfo.ini as they were.
    if (!WriteListFile(platform::MakeAppPath("list.dll"), pendingLists_)) return;
    {
        // The kind list is reloaded from the file just written, under the lock that also covers
        // the lookups in NewEnterInfoAnalyse.
        CSectionLock lock(global_.csState);
        global_.gameKinds.LoadListFile();
    }
    const std::string userInfo = platform::MakeAppPath("userinfo.ini");
    // A missing file or key reads as 0, so the mark is written after the first saved list and left
    // alone afterwards.
    if (GetPrivateProfileInt("FIRST", "FIRST", 0, userInfo.c_str()) == 0)
        WritePrivateProfileString("FIRST", "FIRST", "1", userInfo.c_str());
    // Servers and rooms are both emptied only after a successful write; a failed one keeps them
    // pending. The -1 matches no accepted total, since totals below 1 are refused.
    pendingLists_ = ListFileContents();
    pendingTotal_ = -1;
}

// Status 1 brings the users already in the room, one record per field from field 3 up to the first
// empty one. Status 2 ends the connection and leaves the message to the movie.
void CMsgProcessor::EnterServerAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 1) {
        CSectionLock lock(global_.csState);
        ForEachItemUntilEmpty(line, "|", 3,
                              [&](const CString& record) { global_.roomState.AddRoomUser(record, "/"); });
        ForwardToRoomPanel(line);
    } else if (status == 2) {
        DropConnection();
        PostToFlash(line);
    }
}

void CMsgProcessor::ExitServerAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    PostToRoomWindow(WM_CLOSE_ROOM, 1);
    OnRoomLeft();
}

// Status 2 is a refused entry, status 0 a user coming in, and other values are ignored. For an
// entry field 2 is the user, field 3 the table count, field 4 the room, and the user data runs
// from field 5 to the end.
void CMsgProcessor::NewEnterInfoAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostToRoomWindow(WM_CLOSE_ROOM, 0);
        PostToFlash(line);
        OnRoomLeft();
        return;
    }
    if (status != 0) return;

    const int userId = LineInt(line, 2);
    const int roomId = LineInt(line, 4);
    CSectionLock lock(global_.csState);
    CRoomState& room = global_.roomState;
    // A zero id never counts as me, even while the account id is still zero.
    const bool isMe = userId != 0 && userId == global_.account.userId;
    const RoomEntry* entry = global_.gameKinds.FindServer(roomId);
    // My own entry rebuilds the room state. Clear has to come first and the tables must exist
    // before AddRoomUsers runs below, or the new data would be wiped or have no tables to refer
    // to. An unknown room id still gets its tables, but no room record.
    if (isMe) {
        room.Clear();
        if (entry != nullptr) {
            RoomEntryFields fields = EntryFields(*entry);
            room.EnterRoomRecord(&fields);
        }
        room.CreateTables(LineInt(line, 3));
    }
    room.AddRoomUsers(userId, GetFieldRange(line, 5, -1, "|"));
    if (!isMe) {
        ForwardToRoomPanel(line);
        return;
    }

    if (room.me != nullptr && room.me->state < kUserSeated && global_.hGameWnd.load() != nullptr) {
        global_.lobbyFlash = nullptr;
        global_.hGameWnd = nullptr;
        global_.clientState = kClientRoom;
        PostMessage(GetMainWindow(), WM_DELETE_GAME, room.gameId, 0);
    }
    if (global_.clientState.load() == kClientLobby) {
        global_.lobbyFlash = nullptr;
        if (entry != nullptr) room.roomName = entry->roomName;
        // Posted messages keep their order within one window's queue, so the lobby is removed
        // before the room is created.
        PostMessage(GetMainWindow(), WM_DELETE_LOBBY, 1, 10);
        PostMessage(GetMainWindow(), WM_CREATE_ROOM, 0, 0);
    }
}

void CMsgProcessor::NewExitInfoAnalyse(const CString& line) {
    if (LineInt(line, 1) != 0) return;
    const int userId = LineInt(line, 2);
    CSectionLock lock(global_.csState);
    CRoomState& room = global_.roomState;
    // The selection is cleared before RemoveUser, so it cannot keep pointing at a user who has
    // left.
    if (room.selectedUser != nullptr && room.selectedUser->userId == userId) room.selectedUser = nullptr;
    StructUser* user = room.FindUser(userId);
    if (user == nullptr) return;
    // The movie is told of a departure as a StandUp line, and only for a seated or ready user at
    // my table; a playing or watching user produces none.
    if (room.IsAtMyTable(userId) && (user->state == kUserSeated || user->state == kUserReady)) {
        CString standUp;
        standUp.Format("StandUp|3|%d", userId);
        PostToFlash(standUp);
    }
    // The nickname is added while the user record still exists, because the panel cannot look it
    // up after RemoveUser. "NewExitInfo|0|200" becomes "NewExitInfo|0|200|seated" for a user named
    // seated.
    CString panelLine;
    panelLine.Format("%s|%s", (LPCTSTR)line, (LPCTSTR)user->nickName);
    room.RemoveUser(userId);
    ForwardToRoomPanel(panelLine);
}

void CMsgProcessor::DropLineAnalyse(const CString& line) {
    if (LineInt(line, 1) != 3) return;
    const int userId = LineInt(line, 2);
    CSectionLock lock(global_.csState);
    global_.roomState.SetUserDropped(userId, 1);
    if (global_.roomState.IsAtMyTable(userId)) PostToFlash(line);
}

// Status 3 reports another user's return and status 1 my own. The new state is stored before the
// table is checked, so a user who came back without a seat no longer counts as being at my table.
void CMsgProcessor::ReconnectAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status != 1 && status != 3) return;
    const int userId = LineInt(line, 2);
    const int state = LineInt(line, 3);
    const int myId = global_.account.userId;
    CSectionLock lock(global_.csState);
    CRoomState& room = global_.roomState;
    room.SetUserState(userId, state);

    if (status == 3) {
        if (userId != myId && room.IsAtMyTable(userId)) PostToFlash(line);
        return;
    }
    if (userId == 0 || userId != myId || room.me == nullptr || room.me->userId != userId) return;
    if (AtTable(state)) {
        // Without a game window the game has to be created anew. With one already up, or in
        // another client state, the seat is announced again and both panels get the line.
        if (global_.hGameWnd.load() == nullptr && global_.clientState.load() == kClientRoom) {
            // Lines meant for the movie of the lost connection are dropped.
            EmptyFlashLines();
            PostMessage(GetMainWindow(), WM_CREATE_GAME, room.gameId, 5);
        } else {
            ResendSitDown();
            ForwardToRoomPanel(line);
            ForwardToTablePanel(line);
        }
    } else if (global_.hGameWnd.load() != nullptr && global_.lobbyFlash.load() != nullptr) {
        CString standUp;
        standUp.Format("StandUp|3|%d", myId);
        PostToFlash(standUp);
    }
}

// The movie receives only the first three fields, so "GameEnd|1|100|1|0|0" reaches it as
// "GameEnd|1|100"; the rest updates the user record.
void CMsgProcessor::GameEndAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    const int userId = LineInt(line, 2);
    bool closeGame = false;
    int gameId = 0;
    {
        CSectionLock lock(global_.csState);
        CRoomState& room = global_.roomState;
        // The table check comes before UpdateRoomUser, which may change the user's state and with
        // it the answer.
        if (room.IsAtMyTable(userId) && global_.lobbyFlash.load() != nullptr)
            PostToFlash(GetFieldRange(line, 0, 2, "|"));
        room.UpdateRoomUser(userId, GetFieldRange(line, 3, -1, "|"));
        // The table panel drains its list under the state lock.
        ForwardToTablePanel(line);
        // The decision and the game id are taken under the lock, and the message is posted after
        // its release. Only the end of my own game in room types 2 and 4 closes the game window.
        closeGame =
            (room.roomType == 2 || room.roomType == 4) && userId != 0 && userId == global_.account.userId;
        gameId = room.gameId;
    }
    if (closeGame) PostMessage(GetMainWindow(), WM_DELETE_GAME, gameId, 0);
}
