// The hall dispatcher: lines whose word is one of the hall words of the
// command table. It runs without the state lock; the handlers take it around
// their updates of the room model and the game kind list.
#include "client/core/msg_processor.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

void CMsgProcessor::OnHallCommand(const CString& line) {
    switch (FindCommandWord(GetField(line, 0, "|"))) {
        case 1:  // Heartbeat
            HeartbeatAnalyse(line);
            break;
        case 2:  // Register
            RegisterAnalyse(line);
            break;
        case 3:  // Login
            LoginAnalyse(line);
            break;
        case 4:  // EnterServer
            EnterServerAnalyse(line);
            break;
        case 5:  // ExitServer
            ExitServerAnalyse(line);
            break;
        case 6:  // NewEnterInfo
            NewEnterInfoAnalyse(line);
            break;
        case 7:  // NewExitInfo
            NewExitInfoAnalyse(line);
            break;
        case 8:  // ChangeRoom: ignored
        case 9:  // Entergame: ignored
            break;
        case 10:  // DropLine
            DropLineAnalyse(line);
            break;
        case 11:  // Reconnect
            ReconnectAnalyse(line);
            break;
        case 12:  // GameEnd
            GameEndAnalyse(line);
            break;
        case 13:  // UpdateGame
            UpdateGameAnalyse(line);
            break;
        case 14:  // UpdateFtp
            UpdateFtpAnalyse(line);
            break;
        case 15:  // ELogin
            ELoginAnalyse(line);
            break;
        case 16:  // ReconnectUserInfo: ignored
            break;
        case 17:  // AddMoney
            AddMoneyAnalyse(line);
            break;
        case 18:  // SysBroadcast
            SysBroadcastAnalyse(line);
            break;
        case 19:  // UpdateServer
            UpdateServerAnalyse(line);
            break;
        case 20:  // UpdateRoom (list.dll)
            UpdateRoomAnalyse(line);
            break;
        case 21:  // NoticeUser
            NoticeUserAnalyse(line);
            break;
        case 22:  // TableMatchHuiDaTing
            TableMatchHuiDaTingAnalyse(line);
            break;
        case 23:  // TableMatchMsg
            TableMatchMsgAnalyse(line);
            break;
        case 24:  // WeekMatchMsg
            WeekMatchMsgAnalyse(line);
            break;
        default:  // the empty slot 25 and room words: nothing
            break;
    }
}
