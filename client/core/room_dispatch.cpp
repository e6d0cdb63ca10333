// The room dispatcher: room words of the command table and words of no table.
// It runs inside the state lock that DispatchLine holds. The lobby relay sees
// every room line before it is dispatched, so that the echo of the player's
// own walking request releases the requests held back behind it.
#include "client/core/msg_processor.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

void CMsgProcessor::OnRoomCommand(const CString& line) {
    switch (FindRoomWord(GetField(line, 0, "|"))) {
        case 1:   // Move: MoveAnalyse
        case 2:   // BookSeat: BookSeatAnalyse
        case 3:   // StandUp: StandUpAnalyse
        case 4:   // SitDown: SitDownAnalyse
        case 5:   // LookOn: LookOnAnalyse
        case 6:   // RoomChat: RoomChatAnalyse
        case 7:   // TableChat: TableChatAnalyse
        case 8:   // AddMoney: AddMoneyAnalyse
        case 9:   // ModifyPassword: ModifyPasswordAnalyse
        case 10:  // MinusScoreToZero: MinusScoreToZeroAnalyse
        case 11:  // Buy: BuyAnalyse
        case 12:  // Invite: InviteAnalyse
        case 13:  // ChangePoser: ChangePoserAnalyse
        case 14:  // PresentMoney: PresentMoneyAnalyse
        case 15:  // LookMove: LookMoveAnalyse
        case 16:  // QKMJBiSai: QKMJBiSaiAnalyse
        case 17:  // NoticeUser: NoticeUserAnalyse
        case 18:  // CashChange: CashChangeAnalyse
        case 19:  // DailyTaskUpdate: DailyTaskAnalyse
        case 20:  // DailyTaskOpenBaoXiang: DailyTaskAnalyse
        case 21:  // ActivityTHSUpdate: ActivityTHSAnalyse
        case 22:  // ActivityTHSZhongJiang: ActivityTHSAnalyse
        case 23:  // LobbyGetUserGold: DailyTaskAnalyse
        case 24:  // RoomAboveBroadCast: RoomAboveBroadCastAnalyse
        default:  // the empty slot 25: words of no table are ignored
            break;
    }
}
