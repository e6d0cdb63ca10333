// The room handlers that move figures and change seats: Move, BookSeat,
// LookMove, SitDown, StandUp and LookOn, and ResendSitDown, which tells the
// game movie who sits at the player's table. All run with the state lock
// held by the room dispatcher.
#include "client/core/handler_support.h"
#include "client/core/msg_processor.h"
#include "client/core/room_handlers.h"
#include "client/core/scene_link.h"
#include "platform/base/path.h"

namespace {

// The view to walk figures in, or null while the scene is not rendered.
CRoomViewBase* ActiveView() {
    CRoomViewBase* view = g_roomView.load();
    return view != nullptr && g_sceneActive.load() == 1 ? view : nullptr;
}

CString AvatarPath(const StructUser& user) {
    CString relative;
    relative.Format("\\Image\\man%d.jpg", user.pose);
    return CString(platform::MakeAppPath(relative.view()));
}

}  // namespace

CString CMsgProcessor::SeatLine(int viewerId, const StructUser& user, bool withSitText) const {
    CString line;
    line.Format("SitDown|3|%d|%d|%d|%d|%s|%s|%d|%d", viewerId, user.userId, user.state, user.seatIndex,
                (LPCTSTR)user.nickName, (LPCTSTR)AvatarPath(user), user.dropped, user.balanceKind);
    if (withSitText) line.AppendFormat("|%s", (LPCTSTR)user.sitText);
    return line;
}

void CMsgProcessor::MoveAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    StructUser* user = global_.roomState.FindUser(LineInt(line, 2));
    CRoomViewBase* view = ActiveView();
    if (user == nullptr || view == nullptr) return;
    user->state = LineInt(line, 4);
    view->WalkUserTo(user, LineInt(line, 5), LineInt(line, 6));
}

void CMsgProcessor::BookSeatAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    const int userId = LineInt(line, 2);
    StructUser* user = global_.roomState.FindUser(userId);
    CRoomViewBase* view = ActiveView();
    if (user == nullptr || view == nullptr) return;
    user->state = LineInt(line, 6);
    view->WalkUserTo(user, LineInt(line, 7), LineInt(line, 8));
    if (userId == global_.account.userId) {
        g_pendingTable = LineInt(line, 4);
        g_pendingSeat = LineInt(line, 5);
    }
}

void CMsgProcessor::LookMoveAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    const int userId = LineInt(line, 2);
    StructUser* user = global_.roomState.FindUser(userId);
    CRoomViewBase* view = ActiveView();
    if (user == nullptr || view == nullptr) return;
    user->state = LineInt(line, 4);
    view->WalkUserTo(user, LineInt(line, 7), LineInt(line, 8));
    if (userId == global_.account.userId) {
        g_pendingTable = LineInt(line, 5);
        g_pendingSeat = LineInt(line, 6);
    }
}

void CMsgProcessor::SitDownAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("SitDown", LineField(line, 5)));
        return;
    }
    if (status != 1) return;

    CRoomState& room = global_.roomState;
    const int userId = LineInt(line, 2);
    const int myId = global_.account.userId;
    // The user leaves its slots only when the seat change applies: a playing
    // user keeps its seat, and the player's game keeps its table.
    room.SetUserSeat(userId, GetFieldRange(line, 3, -1, "|"));
    const CString head = GetFieldRange(line, 0, 2, "|");
    CString panelLine;

    if (userId != 0 && userId == myId) {
        StructUser* me = room.FindUser(userId);
        if (me == nullptr) return;
        if (me->balanceKind == 5 || me->balanceKind == 6) me->balance2 = LineInt(line, 9);
        PostMessage(global_.hRoomPanel.load(), WM_SHOW_PEIZHUO, 0, 0);
        if (!LineField(line, 11).IsEmpty()) me->sitText = LineField(line, 11);
        if (global_.hGameWnd.load() == nullptr) {
            // Lines meant for an earlier movie are dropped.
            EmptyFlashLines();
            PostMessage(GetMainWindow(), WM_CREATE_GAME, room.gameId, 5);
            if (LineInt(line, 8) == 1) PostMessage(GetMainWindow(), WM_SEND_GAME_READY, room.gameId, 0);
        } else {
            ResendSitDown();
            panelLine.Format("%s|%s", (LPCTSTR)head, (LPCTSTR)global_.account.loginName);
            ForwardToTablePanel(panelLine);
        }
        return;
    }

    // The movie and the table panel hear about the user of the line, never
    // about someone else the seat held.
    StructUser* user = room.GetSeatUser(LineInt(line, 3), LineInt(line, 4));
    if (user == nullptr || user->userId != userId) return;
    const bool secondBalance = user->balanceKind == 5 || user->balanceKind == 6;
    if (room.myTable == nullptr) {
        if (secondBalance) user->balance2 = LineInt(line, 9);
        return;
    }
    if (user->tableIndex != room.myTable->tableIndex) return;
    if (secondBalance) user->balance2 = LineInt(line, 9);
    PostToFlash(SeatLine(myId, *user, false));
    panelLine.Format("%s|%s", (LPCTSTR)head, (LPCTSTR)user->nickName);
    ForwardToTablePanel(panelLine);
}

void CMsgProcessor::StandUpAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("StandUp", LineField(line, 3)));
        return;
    }
    if (status != 1) return;

    CRoomState& room = global_.roomState;
    const int userId = LineInt(line, 2);
    const bool atMyTable = room.IsMyTable(LineInt(line, 4));
    CString name;
    if (atMyTable) {
        name = room.GetRoomUserName(userId);
        CString standUp;
        standUp.Format("StandUp|3|%d", userId);
        PostToFlash(standUp);
    }
    room.UpdateRoomUser(userId, GetFieldRange(line, 4, 6, "|"));
    room.ClearUserSlots(userId);
    if (atMyTable) {
        CString panelLine;
        panelLine.Format("%s|%s", (LPCTSTR)GetFieldRange(line, 0, 2, "|"), (LPCTSTR)name);
        ForwardToTablePanel(panelLine);
    }
}

void CMsgProcessor::LookOnAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    CRoomState& room = global_.roomState;
    const int userId = LineInt(line, 2);
    const int myId = global_.account.userId;
    CString panelLine;

    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("LookOn", LineField(line, 3)));
    } else if (status == 3) {
        // A table the room lacks or a seat outside 0..7 still moves the user
        // off its slots; the user then watches nothing and nothing follows.
        StructTable* table = room.WatchTable(userId, LineInt(line, 4), LineInt(line, 5), LineInt(line, 6));
        StructUser* user = room.FindUser(userId);
        if (table == nullptr || user == nullptr) return;
        if (userId == myId) {
            if (global_.hGameWnd.load() == nullptr) {
                EmptyFlashLines();
                PostMessage(GetMainWindow(), WM_CREATE_GAME, room.gameId, 5);
            } else {
                ResendSitDown();
                panelLine.Format("%s|%s", (LPCTSTR)GetFieldRange(line, 0, 2, "|"),
                                 (LPCTSTR)global_.account.loginName);
                ForwardToTablePanel(panelLine);
            }
        } else if (room.myTable != nullptr && table == room.myTable) {
            panelLine.Format("%s|%s", (LPCTSTR)GetFieldRange(line, 0, 2, "|"), (LPCTSTR)user->nickName);
            ForwardToTablePanel(panelLine);
        }
    } else if (status == 4) {
        StructUser* user = room.FindUser(userId);
        if (user == nullptr) return;
        const bool isMe = user == room.me;
        // For the player the full reset of its own table: the table panel's
        // lists go before the line is forwarded.
        StructTable* left = room.StopWatching(userId);
        if (isMe) {
            if (global_.hGameWnd.load() != nullptr) {
                PostToFlash(line);
                panelLine.Format("%s|%s", (LPCTSTR)line, (LPCTSTR)user->nickName);
                ForwardToTablePanel(panelLine);
            }
            return;
        }
        if (left != nullptr && left == room.myTable) {
            panelLine.Format("%s|%s", (LPCTSTR)line, (LPCTSTR)user->nickName);
            ForwardToTablePanel(panelLine);
        }
    }
}

void CMsgProcessor::ResendSitDown() {
    CRoomState& room = global_.roomState;
    StructUser* me = room.me;
    StructTable* table = room.myTable;
    if (me == nullptr || table == nullptr) return;
    // The movie shows the table from the seat of the player, or of the
    // player being watched.
    StructUser* viewer = me;
    if (me->state == kUserWatching) {
        if (!ValidSeat(me->seatIndex)) return;
        viewer = table->seats[me->seatIndex];
        if (viewer == nullptr) return;
    }
    PostToFlash(SeatLine(viewer->userId, *viewer, true));
    for (StructUser* user : table->seats)
        if (user != nullptr && user->userId != viewer->userId)
            PostToFlash(SeatLine(viewer->userId, *user, false));
}
