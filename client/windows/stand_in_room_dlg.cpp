/*
 * Shows the room as plain text that is rebuilt on a timer. RoomText copies what it needs from the
 * shared model under the lock, OnTimer compares the result with shown_, and OnPaint draws from
 * shown_ alone, so painting never takes the lock. Quitting is left to the parent window, which is
 * asked to close.
 */
#include "client/windows/stand_in_room_dlg.h"

#include <string_view>

#include "platform/ui/dialog_template.h"

BEGIN_MESSAGE_MAP(CStandInRoomDlg, CDialog)
ON_WM_PAINT()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_STAND_IN_QUIT, OnQuit)
END_MESSAGE_MAP()

namespace {

// Holds the critical section for a scope, so each way out of it releases the lock. Copying is
// disabled because a copy would leave the section a second time.
class StateLock {
public:
    explicit StateLock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~StateLock() { LeaveCriticalSection(&cs_); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

void RegisterTemplate(HINSTANCE module) {
    // The template is registered once per module; later dialogs find it there.
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_STAND_IN_ROOM))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    t.exStyle = WS_EX_APPWINDOW;
    t.pixels = true;
    t.cx = 420;
    t.cy = 320;
    t.caption = "Vormi游戏房间";
    t.items = {
        {"Button", IDC_STAND_IN_QUIT, "退出", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 310, 276, 96, 30}};
    platform::ui::RegisterDialogTemplate(module, IDD_STAND_IN_ROOM, std::move(t));
}

}  // namespace

CStandInRoomDlg::CStandInRoomDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_STAND_IN_ROOM, parent), global_(global), parent_(parent) {
    // The base class only receives the id here, so registering in the body is early enough: the
    // template is needed when Create runs.
    RegisterTemplate(AfxGetResourceHandle());
}

BOOL CStandInRoomDlg::Create() {
    return CDialog::Create(IDD_STAND_IN_ROOM, parent_);
}

BOOL CStandInRoomDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Filled before the window is shown, so the first paint has text without waiting a second for
    // the timer.
    shown_ = RoomText();
    SetTimer(kRefreshTimer, kRefreshMs);
    ShowWindow(SW_SHOW);
    return TRUE;
}

CString CStandInRoomDlg::RoomText() const {
    StateLock lock(global_.csState);
    const CRoomState& room = global_.roomState;
    CString text;
    text.Format("房间：%s（%d）\n", room.roomName.GetString(), room.roomId);
    CString count;
    count.Format("在房间里的玩家（%d）：\n", room.users.GetSize());
    text += count;
    // The list stops at 12 names while the count above gives the full number: with 15 users it
    // says 15 and names 12.
    for (int i = 0; i < room.users.GetSize() && i < 12; ++i) {
        const auto* user = static_cast<const StructUser*>(room.users.GetAt(i));
        text += "    ";
        text += user->nickName;
        if (user == room.me) text += "（我）";
        text += "\n";
    }
    text += "\n房间窗口还在制作中，这里只列出房间里的玩家。";
    return text;
}

void CStandInRoomDlg::OnTimer(UINT_PTR id) {
    if (id == kRefreshTimer) {
        const CString now = RoomText();
        if (now != shown_) {
            shown_ = now;
            Invalidate();
        }
    }
    Default();
}

void CStandInRoomDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(233, 240, 250));
    dc.SetBkMode(TRANSPARENT);
    int y = 14;
    std::string_view rest = shown_.view();
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The line is a view into shown_ without a terminating null, so its length must be passed.
        dc.TextOut(16, y, line.data(), static_cast<int>(line.size()));
        y += 20;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

void CStandInRoomDlg::OnQuit() {
    // Posted, not sent, so this handler returns before the parent starts to close.
    if (parent_ && parent_->GetSafeHwnd()) parent_->PostMessage(WM_CLOSE);
}

void CStandInRoomDlg::OnCancel() {
    // Cancelling the dialog takes the same way as the button; ending only this dialog would leave
    // the program running.
    OnQuit();
}
