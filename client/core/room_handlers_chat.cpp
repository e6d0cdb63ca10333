// The room handlers for chat, money and account changes, invitations, the
// match's real-name request and the broadcasts over the room scene. All run
// with the state lock held by the room dispatcher.
#include "client/core/handler_support.h"
#include "client/core/msg_processor.h"
#include "client/core/room_handlers.h"
#include "client/core/scene_link.h"

namespace {

// Chat payloads longer than this are dropped before anybody sees them.
constexpr int kMaxChatPayload = 150;

bool MovieShowsTableChat(int gameId) {
    return gameId == 326 || gameId == 119 || gameId == 329;
}

}  // namespace

void CMsgProcessor::RoomChatAnalyse(const CString& line) {
    if (LineInt(line, 1) != 3) return;
    const CString payload = GetFieldRange(line, 2, -1, "|");
    if (payload.GetLength() > kMaxChatPayload) return;
    global_.roomState.RecordChat(payload);
    if (LineField(line, 3) == "Private" && global_.account.options[4] == 1)
        PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_CHAT_LAYER, 1, 0);
    ForwardToRoomPanel(line);
}

void CMsgProcessor::TableChatAnalyse(const CString& line) {
    if (LineInt(line, 1) != 3) return;
    if (GetFieldRange(line, 2, -1, "|").GetLength() > kMaxChatPayload) return;
    ForwardToTablePanel(line);
    if (global_.roomState.IsAtMyTable(LineInt(line, 2)) && MovieShowsTableChat(global_.roomState.gameId))
        PostToFlash(line);
}

void CMsgProcessor::PresentMoneyAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("PresentMoney", LineField(line, 3)));
    } else if (status == 1) {
        global_.roomState.SetUserCoins(LineInt(line, 2), LineInt(line, 3));
        global_.roomState.SetUserCoins(LineInt(line, 4), LineInt(line, 5));
        ForwardToRoomPanel(line);
        ForwardToTablePanel(line);
    }
}

void CMsgProcessor::MinusScoreToZeroAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("MinusScoreToZero", LineField(line, 3)));
    } else if (status == 1) {
        StructUser* user = global_.roomState.FindUser(LineInt(line, 2));
        if (user == nullptr) return;
        user->coins = LineInt(line, 3);
        user->skill = LineInt(line, 4);
        ForwardToRoomPanel(line);
        ForwardToTablePanel(line);
    }
}

void CMsgProcessor::ChangePoserAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("ChangePoser", LineField(line, 3)));
    } else if (status == 1) {
        StructUser* user = global_.roomState.FindUser(LineInt(line, 2));
        if (user == nullptr) return;
        user->coins = SaturatingSub(user->coins, LineInt(line, 3));
        user->pose = LineInt(line, 4);
        ForwardToRoomPanel(line);
        ForwardToTablePanel(line);
    }
}

void CMsgProcessor::BuyAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2)
        PostRoomNotice(RoomRefusalCode("Buy", LineField(line, 3)));
    else if (status == 1)
        global_.roomState.RemoveUser(LineInt(line, 2));
}

void CMsgProcessor::ModifyPasswordAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostRoomNotice(RoomRefusalCode("ModifyPassword", LineField(line, 3)));
    } else if (status == 1) {
        const int userId = LineInt(line, 2);
        if (userId == 0 || userId != global_.account.userId) return;
        // Later reconnects log in with the new password.
        global_.account.password = LineField(line, 3);
        PostRoomNotice(kNoticePasswordChanged);
    }
}

void CMsgProcessor::InviteAnalyse(const CString& line) {
    if (LineInt(line, 1) != 0) return;
    if (global_.account.options[5] != 1) return;
    const StructUser* inviter = global_.roomState.FindUser(LineInt(line, 2));
    if (inviter == nullptr) return;
    // The scene gets its own copy of the nickname: the record may leave the
    // room before the scene thread looks at the message.
    const auto x = static_cast<WORD>(LineInt(line, 3));
    const auto y = static_cast<WORD>(LineInt(line, 4));
    PostTextToThread(g_sceneThreadId.load(), WM_SCENE_CHAT_TEXT, inviter->nickName, MAKELPARAM(x, y));
}

void CMsgProcessor::QKMJBiSaiAnalyse(const CString& line) {
    const CRoomState& room = global_.roomState;
    if (room.gameId != 115 || (room.roomType != 3 && room.roomType != 4)) return;
    const int userId = LineInt(line, 2);
    if (userId == 0 || userId != global_.account.userId) return;
    // Without a room window the request waits for it (OnRoomWindowReady)
    // rather than holding this thread and the state lock.
    HWND roomWnd = global_.hRoomDlg.load();
    if (roomWnd != nullptr)
        PostMessage(roomWnd, WM_MATCH_REAL_INFO, 0, 0);
    else
        realInfoPending_ = true;
}

void CMsgProcessor::RoomAboveBroadCastAnalyse(const CString& line) {
    if (LineField(line, 1) != "1") return;
    const CString text = LineField(line, 3);
    if (text.IsEmpty()) return;
    PostTextToThread(g_sceneThreadId.load(), WM_SCENE_NOTICE_TEXT, text);
}
