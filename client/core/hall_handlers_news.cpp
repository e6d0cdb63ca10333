// The server's news for the player's windows: notices for the room window,
// table-match and week-match messages, recharge answers, coin changes, daily
// tasks and activities for the movie, and the two update lists.
#include "client/core/handler_support.h"
#include "client/core/msg_processor.h"
#include "client/core/update_manager_iface.h"

namespace {

// Notices kept while no room window exists; the oldest go first.
constexpr size_t kMaxPendingNotices = 16;

}  // namespace

void CMsgProcessor::NoticeUserAnalyse(const CString& line) {
    // The room window may not exist yet: it is created by lines this thread
    // handles, so the notice waits for it instead of the thread.
    CSectionLock lock(global_.csState);
    HWND roomWnd = global_.hRoomDlg.load();
    if (roomWnd != nullptr) {
        PostTextToWindow(roomWnd, WM_NOTICE_USER, line);
        return;
    }
    if (pendingNotices_.size() >= kMaxPendingNotices) pendingNotices_.pop_front();
    pendingNotices_.push_back(line);
}

void CMsgProcessor::OnRoomWindowReady() {
    CSectionLock lock(global_.csState);
    HWND roomWnd = global_.hRoomDlg.load();
    if (roomWnd == nullptr) return;
    for (const CString& notice : pendingNotices_) PostTextToWindow(roomWnd, WM_NOTICE_USER, notice);
    pendingNotices_.clear();
    if (realInfoPending_) PostMessage(roomWnd, WM_MATCH_REAL_INFO, 0, 0);
    realInfoPending_ = false;
}

void CMsgProcessor::OnRoomLeft() {
    CSectionLock lock(global_.csState);
    pendingNotices_.clear();
    realInfoPending_ = false;
}

void CMsgProcessor::TableMatchHuiDaTingAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    {
        CSectionLock lock(global_.csState);
        global_.lobbyFlash = nullptr;
        global_.hGameWnd = nullptr;
    }
    PostToRoomWindow(WM_CLOSE_ROOM, 3);
    OnRoomLeft();
}

void CMsgProcessor::TableMatchMsgAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status == 1 && LineInt(line, 3) == 5) return;
    if (status != 1 && status != 2) return;
    DropConnection();
    PostToFlash(line);
}

void CMsgProcessor::WeekMatchMsgAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    DropConnection();
    PostToFlash(line);
}

void CMsgProcessor::AddMoneyAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status != 1 && status != 2) return;
    {
        // The main dialog reads the message when it creates the lobby.
        CSectionLock lock(global_.csState);
        m_strRechargeMsg = LineField(line, status == 1 ? 5 : 6);
    }
    PostToFlash(line);
    DropConnection();
}

void CMsgProcessor::CashChangeAnalyse(const CString& line) {
    if (LineInt(line, 4) != 1) return;
    global_.roomState.ChangeUserCash(LineInt(line, 2), LineInt(line, 3), true);
    ForwardToRoomPanel(line);
    ForwardToTablePanel(line);
}

void CMsgProcessor::DailyTaskAnalyse(const CString& line) {
    if (LineInt(line, 1) == 1) PostToFlash(line);
}

void CMsgProcessor::ActivityTHSAnalyse(const CString& line) {
    if (LineInt(line, 1) == 1) PostToFlash(line);
}

void CMsgProcessor::UpdateGameAnalyse(const CString& line) {
    const int status = LineInt(line, 1);
    if (status != 1 && status != 3) return;
    // Every platform this client runs on writes the list (the old client
    // skipped it on the 9x family only).
    if (updateManager_ != nullptr) updateManager_->WriteUpdateList(GetFieldRange(line, 3, -1, "|"));
    if (status == 1) {
        DropConnection();
        PostMessage(GetMainWindow(), WM_UPDATE_GAME, 1, 0);
    }
}

void CMsgProcessor::UpdateFtpAnalyse(const CString& line) {
    if (LineInt(line, 1) != 1) return;
    if (updateManager_ != nullptr) updateManager_->WriteUpdateServerList(GetFieldRange(line, 3, -1, "|"));
}
