// The hall dispatcher: lines whose word is one of the hall words of the
// command table. It runs without the state lock; the handlers take it around
// their updates of the room model and the game kind list.
#include "client/core/msg_processor.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

void CMsgProcessor::OnHallCommand(const CString& line) {
    switch (FindCommandWord(GetField(line, 0, "|"))) {
        case 1:   // Heartbeat: HeartbeatAnalyse (online counts)
        case 2:   // Register: RegisterAnalyse
        case 3:   // Login: LoginAnalyse
        case 4:   // EnterServer: EnterServerAnalyse
        case 5:   // ExitServer: ExitServerAnalyse
        case 6:   // NewEnterInfo: NewEnterInfoAnalyse (room entry, room model)
        case 7:   // NewExitInfo: NewExitInfoAnalyse
        case 8:   // ChangeRoom: ignored
        case 9:   // Entergame: ignored
        case 10:  // DropLine: DropLineAnalyse
        case 11:  // Reconnect: ReconnectAnalyse
        case 12:  // GameEnd: GameEndAnalyse
        case 13:  // UpdateGame: UpdateGameAnalyse (update list)
        case 14:  // UpdateFtp: UpdateFtpAnalyse (update server list)
        case 15:  // ELogin: ELoginAnalyse
        case 16:  // ReconnectUserInfo: ignored
        case 17:  // AddMoney: AddMoneyAnalyse
        case 18:  // SysBroadcast: SysBroadcastAnalyse
        case 19:  // UpdateServer: UpdateServerAnalyse
        case 20:  // UpdateRoom: UpdateRoomAnalyse (list.dll)
        case 21:  // NoticeUser: NoticeUserAnalyse
        case 22:  // TableMatchHuiDaTing: TableMatchHuiDaTingAnalyse
        case 23:  // TableMatchMsg: TableMatchMsgAnalyse
        case 24:  // WeekMatchMsg: WeekMatchMsgAnalyse
        default:  // the empty slot 25 and room words: nothing
            break;
    }
}
