// The replies that open the player's connection to the hall (Login, Register,
// ELogin), the Heartbeat reply and the system broadcast.
#include "client/core/handler_support.h"
#include "client/core/login_result.h"
#include "client/core/msg_processor.h"

void StructGlobal::SetAccountFromLogin(const CString& fields) {
    account.userId = FieldInt(fields, 0, "|");
    account.accountValue = FieldInt(fields, 1, "|");
    account.coins = FieldInt(fields, 2, "|");
    account.accountValue2 = FieldInt(fields, 3, "|");
}

void StructGlobal::SetAccountFromRegister(const CString& fields) {
    account.userId = FieldInt(fields, 0, "|");
    account.loginName = GetField(fields, 1, "|");
    account.password = GetField(fields, 2, "|");
    account.accountValue = FieldInt(fields, 3, "|");
    account.coins = FieldInt(fields, 4, "|");
}

void StructGlobal::SetAccountFromELogin(const CString& fields) {
    account.userId = FieldInt(fields, 0, "|");
    account.loginName = GetField(fields, 1, "|");
    account.accountValue = FieldInt(fields, 3, "|");
    account.coins = FieldInt(fields, 4, "|");
    account.accountValue2 = FieldInt(fields, 5, "|");
}

namespace {

void PostLoginResult(StructGlobal& global, int code) {
    PostMessage(global.hLoginDlg.load(), WM_LOGIN_RESULT, 0, code);
}

// Every login reply carries the whole set of bulletins: they replace those of
// the previous reply, so a reconnect does not add them again. State lock held.
void ReplaceBulletins(StructGlobal& global, const CString& field) {
    global.gameKinds.bulletins.RemoveAll();
    global.gameKinds.AddExtraList(field);
}

}  // namespace

// The lobby offers the player to go back to the room of an interrupted game.
// State lock held.
void CMsgProcessor::QueueReconnectOffer(int roomId) {
    CRoomState& room = global_.roomState;
    room.roomId = roomId;
    room.gameId = global_.gameKinds.GetRoomGameId(roomId);
    CString offer;
    offer.Format("Reconnect|0|%d|%d|%s|%s", global_.account.userId, roomId,
                 (LPCTSTR)global_.gameKinds.GetRoomName(roomId),
                 (LPCTSTR)global_.gameKinds.GetRoomGameName(roomId));
    PostToLobby(offer);
}

// The page fields shared by the Login and Register replies, given by their
// field numbers. State lock held.
void CMsgProcessor::ApplyLoginPages(const CString& line, int recharge, int hotEvent, int hideGames,
                                    int dayAward) {
    ApplyRecharge(lobbyPages_, LineField(line, recharge));
    ApplyHotEvent(lobbyPages_, LineField(line, hotEvent));
    lobbyPages_.hideGameId = LineField(line, hideGames);
    ApplyDayAward(lobbyPages_, LineField(line, dayAward));
}

void CMsgProcessor::HeartbeatAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    CSectionLock lock(global_.csState);
    global_.gameKinds.SetOnlineCounts(LineField(line, 4));
}

void CMsgProcessor::LoginAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        LoginResultText.Set(LineField(line, 4));
        PostLoginResult(global_, LoginRefusalCode(LineField(line, 3)));
        return;
    }
    if (status != 1 && status != 3) return;

    {
        CSectionLock lock(global_.csState);
        global_.SetAccountFromLogin(GetFieldRange(line, 2, 4, "|"));
        if (status == 3) {
            global_.roomState.roomId = LineInt(line, 5);
            global_.roomState.gameId = global_.gameKinds.GetRoomGameId(global_.roomState.roomId);
        }
        global_.gameKinds.SetOnlineCounts(LineField(line, 6));
        ReplaceBulletins(global_, LineField(line, 7));
        if (status == 1) m_strRechargeMsg = LineField(line, 15);
        if (status == 3) QueueReconnectOffer(global_.roomState.roomId);
        ApplyNoticeFields(lobbyPages_, line);
        ParseRecordList(LineField(line, 13), LineField(line, 2), LineField(line, 12));
        ApplyLoginPages(line, 14, 17, 18, 19);
    }
    // The crash reporter reads its server from Setup.ini; a refused value
    // keeps the one it has.
    WriteBugReportServer(LineField(line, 16), SetupIniPath());
}

void CMsgProcessor::RegisterAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        LoginResultText.Set(LineField(line, 4));
        PostLoginResult(global_, RegisterRefusalCode(LineField(line, 3)));
        return;
    }
    if (status != 1) return;

    {
        CSectionLock lock(global_.csState);
        global_.SetAccountFromRegister(GetFieldRange(line, 2, 6, "|"));
        global_.gameKinds.SetOnlineCounts(LineField(line, 7));
        ReplaceBulletins(global_, LineField(line, 8));
        ParseRecordList(LineField(line, 9), LineField(line, 2), CString());
        ApplyLoginPages(line, 10, 12, 13, 14);
    }
    WriteBugReportServer(LineField(line, 11), SetupIniPath());
}

void CMsgProcessor::ELoginAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 2) {
        PostLoginResult(global_, ELoginRefusalCode(LineField(line, 3)));
        return;
    }
    if (status != 1 && status != 3) return;

    CSectionLock lock(global_.csState);
    global_.SetAccountFromELogin(GetFieldRange(line, 2, 6, "|"));
    global_.gameKinds.SetOnlineCounts(LineField(line, 8));
    ReplaceBulletins(global_, LineField(line, 9));
    if (status == 3) QueueReconnectOffer(LineInt(line, 7));
}

void CMsgProcessor::SysBroadcastAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    CSectionLock lock(global_.csState);
    ForwardToRoomPanel(line);
    ForwardToTablePanel(line);
}
