// The room dispatcher: room words of the command table and words of no table.
// It runs inside the state lock that DispatchLine holds. The lobby relay sees
// every room line before it is dispatched, so that the echo of the player's
// own walking request releases the requests held back behind it.
#include "client/core/msg_processor.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

void CMsgProcessor::OnRoomCommand(const CString& line) {
    // The relay sees the line first: the echo of the player's own walking
    // request releases what it held back.
    global_.relay.OnRoomLine(line);
    switch (FindRoomWord(GetField(line, 0, "|"))) {
        case 1:  // Move
            MoveAnalyse(line);
            break;
        case 2:  // BookSeat
            BookSeatAnalyse(line);
            break;
        case 3:  // StandUp
            StandUpAnalyse(line);
            break;
        case 4:  // SitDown
            SitDownAnalyse(line);
            break;
        case 5:  // LookOn
            LookOnAnalyse(line);
            break;
        case 6:  // RoomChat
            RoomChatAnalyse(line);
            break;
        case 7:  // TableChat
            TableChatAnalyse(line);
            break;
        case 8:  // AddMoney
            AddMoneyAnalyse(line);
            break;
        case 9:  // ModifyPassword
            ModifyPasswordAnalyse(line);
            break;
        case 10:  // MinusScoreToZero
            MinusScoreToZeroAnalyse(line);
            break;
        case 11:  // Buy
            BuyAnalyse(line);
            break;
        case 12:  // Invite
            InviteAnalyse(line);
            break;
        case 13:  // ChangePoser
            ChangePoserAnalyse(line);
            break;
        case 14:  // PresentMoney
            PresentMoneyAnalyse(line);
            break;
        case 15:  // LookMove
            LookMoveAnalyse(line);
            break;
        case 16:  // QKMJBiSai
            QKMJBiSaiAnalyse(line);
            break;
        case 17:  // NoticeUser
            NoticeUserAnalyse(line);
            break;
        case 18:  // CashChange
            CashChangeAnalyse(line);
            break;
        case 19:  // DailyTaskUpdate
            DailyTaskAnalyse(line);
            break;
        case 20:  // DailyTaskOpenBaoXiang
            DailyTaskAnalyse(line);
            break;
        case 21:  // ActivityTHSUpdate
            ActivityTHSAnalyse(line);
            break;
        case 22:  // ActivityTHSZhongJiang
            ActivityTHSAnalyse(line);
            break;
        case 23:  // LobbyGetUserGold
            DailyTaskAnalyse(line);
            break;
        case 24:  // RoomAboveBroadCast
            RoomAboveBroadCastAnalyse(line);
            break;
        default:  // the empty slot 25: words of no table are ignored
            break;
    }
}
