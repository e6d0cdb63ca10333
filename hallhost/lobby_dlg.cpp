/*
 * Runs the lobby window, a dialog filled by a Flash movie, and carries text lines between that
 * movie, the network thread and the parent window. A movie command arrives in
 * OnFSCommandLobbyFlash, LobbyAnalyse picks a handler by its first field, and the handler answers
 * the movie, queues a server line or posts to the parent. Lines for the movie go the other way:
 * OnSendPacketToFlash drains the shared queue and a timer hands them on one by one. Each lock is
 * held alone and briefly. m_pGlobal has to be set before Create, because OnInitDialog registers
 * the movie there.
 */
#include "hallhost/lobby_dlg.h"

#include <cstdio>
#include <cstring>

#include "client/core/messages.h"
#include "platform/maker/webpane.h"
#include "platform/net/notify_codes.h"
#include "platform/thread/message.h"
#include "shared/protocol/field_splitter.h"

namespace {

// Holds a critical section for one scope, so early returns and breaks release it too. Copying is
// deleted because a copy would leave the section a second time.
class Section {
public:
    explicit Section(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Section() { LeaveCriticalSection(&cs_); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

CString Field(const CString& p, int index) {
    return GetField(p, index, "|");
}

// Text that does not start with a number gives 0; as a room id that fails the lower bound in
// FindRoomEntry.
int FieldNumber(const CString& p, int index) {
    return std::atoi(Field(p, index).GetString());
}

// Copies the whole array and then forces the last byte to 0, so the source need not be terminated
// and at most 259 characters survive.
void CopyText(char (&to)[260], const char (&from)[260]) {
    std::memcpy(to, from, sizeof to);
    to[sizeof to - 1] = 0;
}

// The room entry with |roomId| (none below 10000). State lock held.
const RoomEntry* FindRoomEntry(const CGameKindList& kinds, int roomId) {
    if (roomId < 10000) return nullptr;
    // The result points into the list, so it may be used only until the state lock is released.
    // That is why EnterServerAnalyse searches again under its second lock.
    for (int i = 0; i < kinds.GetRoomCount(); ++i)
        if (const RoomEntry* e = kinds.GetRoom(i); e && e->roomId == roomId) return e;
    return nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CLobbyDlg, CDialog)
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_FSCOMMAND(IDC_LOBBY_FLASH, OnFSCommandLobbyFlash)
END_MESSAGE_MAP()

CLobbyDlg::CLobbyDlg(CWnd* parent) : CDialog(IDD_LOBBY_DIALOG, parent), parent_(parent) {}

// OnDestroy may have unregistered the movie already; the exchange then finds a different value and
// changes nothing.
CLobbyDlg::~CLobbyDlg() {
    UnregisterFlash();
}

BOOL CLobbyDlg::Create() {
    return CDialog::Create(IDD_LOBBY_DIALOG, parent_);
}

void CLobbyDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // Runs inside CDialog::OnInitDialog, so m_flash is attached to its control by the time
    // OnInitDialog sizes and plays it.
    DDX_Control(dx, IDC_LOBBY_FLASH, m_flash);
}

void CLobbyDlg::SetParam(const StartLobbyParam* param, int) {
    if (!param) {
        PostToParent(WM_LOBBY_STARTUP, 0, 0);
        return;
    }
    // Kept for later movie commands: AddMoneyNew and LobbyDlg open the two pages, and
    // BuildEnterLobbyAnswer sends the flags and the hidden game ids.
    m_ifAddMoneyNew = param->ifAddMoneyNew;
    CopyText(m_rechargeUrl, param->rechargeUrl);
    m_rechargeWidth = param->rechargeWidth;
    m_rechargeHeight = param->rechargeHeight;
    CopyText(m_hotEventTitle, param->hotEventTitle);
    CopyText(m_hotEventUrl, param->hotEventUrl);
    m_hotEventWidth = param->hotEventWidth;
    m_hotEventHeight = param->hotEventHeight;
    m_huoDongTip = param->huoDongTip;
    CopyText(m_hideGameId, param->hideGameId);

    if (param->ifShowNotice) {
        WebPaneNoticeRecord record;
        record.ifInstallPending = param->ifInstallPending;
        {
            Section lock(m_pGlobal->csState);
            record.userId = m_pGlobal->account.userId;
        }
        record.noticeFlag = param->noticeFlag;
        CopyText(record.noticeText, param->noticeText);
        const long opened =
            OpenWebPane(m_hWnd, param->ifEndedLife, param->noticeWidth, param->noticeHeight, &record);
        // Start-up is posted only when the pane did not open and noticeFlag is 0. With a flag of 1
        // the parent gets WM_LOBBY_WEBPANE even if opening returned 0.
        PostToParent(opened != 0 || param->noticeFlag != 0 ? WM_LOBBY_WEBPANE : WM_LOBBY_STARTUP, 0, 0);
    } else {
        PostToParent(WM_LOBBY_STARTUP, 0, 0);
    }
    if (param->ifShowHotEvent && param->hotEventWidth && param->hotEventHeight && param->hotEventUrl[0])
        OpenWebPaneYeYou(m_hWnd, param->hotEventWidth, param->hotEventHeight, 0, param->hotEventTitle,
                         param->hotEventUrl);
}

BOOL CLobbyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_APPWINDOW);
    m_edgeSkin.InstallFrame(this, 0);
    MoveWindow(0, 0, 1024, 730, FALSE);
    CenterWindow();
    m_edgeSkin.SetShowFrame(m_pGlobal && m_pGlobal->screenWidth.load() == 800 ? 9 : 3);
    FitMovie();
    if (m_pGlobal) {
        // Shares the address of a member, so UnregisterFlash has to withdraw it before this object
        // goes.
        m_pGlobal->lobbyFlash = &m_flash;
        m_pGlobal->clientState = kClientLobby;
    }
    // From here on OnSize refits the movie. Size messages sent earlier, as by MoveWindow above,
    // are skipped, and the direct FitMovie call covers them.
    m_bInitialised = 1;
    // The movie starts on its own, as a loaded movie does.
    if (m_flash.GetSafeHwnd()) m_flash.Play();
    return TRUE;
}

void CLobbyDlg::FitMovie() {
    if (!m_flash.GetSafeHwnd()) return;
    m_flash.SetScaleMode(2);
    CRect rc;
    GetClientRect(&rc);
    m_flash.MoveWindow(0, 0, rc.Width(), rc.Height());
}

void CLobbyDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (m_bInitialised) FitMovie();
}

// The movie control covers the whole client area, so erasing the background first would only add
// flicker.
BOOL CLobbyDlg::OnEraseBkgnd(CDC*) {
    return FALSE;
}

BOOL CLobbyDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_RBUTTONDOWN) return TRUE;
    // 13, 27 and 93 are the Enter, Escape and menu keys. Swallowed here, Enter and Escape never
    // become OnOK and OnCancel, and the movie gets no right click.
    if (msg->message == WM_KEYDOWN && (msg->wParam == 13 || msg->wParam == 27 || msg->wParam == 93))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// Leaves out CDialog::OnOK, which would end the dialog and hide this modeless window.
void CLobbyDlg::OnOK() {
    KillTimer(LOBBY_TIMER_NETBUSY);
}

void CLobbyDlg::OnCancel() {
    KillTimer(LOBBY_TIMER_NETBUSY);
    // The parent deletes the lobby later, when it handles the posted message, so the movie is
    // withdrawn now.
    UnregisterFlash();
    PostToParent(WM_DELETE_LOBBY, 0, 0);
}

void CLobbyDlg::OnDestroy() {
    KillTimer(LOBBY_TIMER_NETBUSY);
    KillTimer(LOBBY_TIMER_FLASHLINE);
    movieLines_.clear();
    UnregisterFlash();
    CDialog::OnDestroy();
}

void CLobbyDlg::UnregisterFlash() {
    if (!m_pGlobal) return;
    CFlashMovie* mine = &m_flash;
    // Clears the shared pointer only while it still names this movie; one registered by a newer
    // lobby stays. Repeated calls are expected.
    m_pGlobal->lobbyFlash.compare_exchange_strong(mine, nullptr);
}

void CLobbyDlg::PostToParent(UINT message, WPARAM wParam, LPARAM lParam) {
    if (parent_ && parent_->GetSafeHwnd()) parent_->PostMessage(message, wParam, lParam);
}

void CLobbyDlg::DropConnection() {
    // Only posts the request, so the connection is still up on return. Posted messages keep their
    // order, which EnterServerAnalyse and ExitServerAnalyse rely on.
    PostThreadMessage(m_pGlobal->netThreadId.load(), WM_SOCKET_NOTIFY, 1, FD_CLOSE);
}

void CLobbyDlg::SetMovieLine(const CString& line) {
    // Every line goes into the same movie variable, so a second write soon after can replace one
    // not yet read.
    if (m_flash.GetSafeHwnd()) m_flash.SetVariable(kLobbyMovieVariable, line);
}

void CLobbyDlg::OnTimer(UINT_PTR id) {
    if (id == LOBBY_TIMER_NETBUSY) {
        // Acts as a one-shot: the timer is killed below either way. Only a connection that is
        // still up is reported to the movie as busy and dropped.
        if (m_pGlobal->connState.load() == kConnConnected) {
            SetMovieLine("{Login|2|0|NetBusy}");
            DropConnection();
        }
        KillTimer(LOBBY_TIMER_NETBUSY);
    } else if (id == LOBBY_TIMER_FLASHLINE) {
        // One line per tick. With three lines waiting, the third tick empties the list and stops
        // the timer.
        if (!movieLines_.empty()) {
            const CString line = movieLines_.front();
            movieLines_.pop_front();
            SetMovieLine(line);
        }
        if (movieLines_.empty()) KillTimer(LOBBY_TIMER_FLASHLINE);
    }
    CDialog::OnTimer(id);
}

void CLobbyDlg::OnSendPacketToServer(const CString& line) {
    {
        Section lock(m_pGlobal->csOutbound);
        m_pGlobal->outbound.PushBack(line);
    }
    PostThreadMessage(m_pGlobal->netThreadId.load(), WM_SOCKET_NOTIFY, 0, FD_WRITE);
}

// Returns true when at least one non-empty line was taken; EnterLobbyAnalyse then skips its own
// answer. The lock is taken anew for each line, so writers can get in between. Setting a timer
// that already runs restarts its interval.
bool CLobbyDlg::OnSendPacketToFlash() {
    bool handed = false;
    for (;;) {
        CString line;
        {
            Section lock(m_pGlobal->csFlash);
            if (!m_pGlobal->lobbyLines.PopFront(line)) break;
        }
        if (line.IsEmpty()) continue;
        movieLines_.push_back(line);
        handed = true;
    }
    if (handed) SetTimer(LOBBY_TIMER_FLASHLINE, kLobbyFlashLineMs);
    return handed;
}

void CLobbyDlg::OnFSCommandLobbyFlash(LPCSTR, LPCSTR args) {
    // The movie's whole command is in args. A null becomes empty text, which LobbyAnalyse drops as
    // too short.
    LobbyAnalyse(CString(args ? args : ""));
}

int CLobbyDlg::AnalyseCommand(const CString& word) {
    static const char* const kWords[] = {"EnterLobby",  "EnterServer",   "EnterRoom",  "ExitWorld",
                                         "UpdateGame",  "Reconnect",     "ExitServer", "AddMoney",
                                         "AddMoneyNew", "TableMatchMsg", "LobbyDlg"};
    // The result is the word's position plus 1, so EnterLobby gives 1, LobbyDlg 11 and an unknown
    // word 12. These are the case numbers in LobbyAnalyse: table order, loop bound and cases
    // change together.
    for (int i = 0; i < 11; ++i)
        if (word == kWords[i]) return i + 1;
    return 12;
}

void CLobbyDlg::LobbyAnalyse(const CString& packet) {
    // Too short to have braces around anything.
    if (packet.GetLength() < 2 || !m_pGlobal) return;
    // Takes off the first and last characters: {EnterRoom|0} becomes EnterRoom|0, while {} becomes
    // empty text and matches no command.
    const CString p = packet.Mid(1, packet.GetLength() - 2);
    switch (AnalyseCommand(Field(p, 0))) {
        case 1:
            EnterLobbyAnalyse(p);
            break;
        case 2:
            EnterServerAnalyse(p, 0);
            break;
        case 3:
            // EnterRoom and ExitWorld post the same message; only wParam tells them apart, 1 here
            // and 0 there and in OnCancel.
            PostToParent(WM_DELETE_LOBBY, 1, 0);
            break;
        case 4:
            PostToParent(WM_DELETE_LOBBY, 0, 0);
            break;
        case 5:
            UpdateGameAnalyse(p);
            break;
        case 6:
            ReconnectAnalyse(p);
            break;
        case 7:
            ExitServerAnalyse(p);
            break;
        case 8:
            AddMoneyAnalyse(p);
            break;
        case 9:
            AddMoneyNewAnalyse(p);
            break;
        case 10:
            TableMatchMsg(p);
            break;
        case 11:
            ReDianHuoDongAnalyse(p);
            break;
        default:
            break;
    }
}

CString CLobbyDlg::BuildEnterLobbyAnswer() {
    // Held to the end because the rooms, the bulletins and the account are all shared. The closing
    // brace is left to the caller.
    Section lock(m_pGlobal->csState);
    CString answer;
    answer.Format("{EnterLobby|1|0|%d|AllRoomInfo|", m_pGlobal->account.coins);
    const CGameKindList& kinds = m_pGlobal->gameKinds;
    for (int i = 0; i < kinds.GetRoomCount(); ++i) {
        const RoomEntry* e = kinds.GetRoom(i);
        if (!e) continue;
        CString item;
        // The fifth value is inverted: flag text "0", or text that is no number, goes out as 1,
        // and "1" goes out as 0.
        item.Format("%d/%s/%d/%s/%d/%d/%d/%d|", e->roomId, e->roomName.GetString(), e->gameId,
                    e->gameName.GetString(), std::atoi(e->flagText.GetString()) == 0 ? 1 : 0, e->onlineCount,
                    e->minCoins, e->roomType);
        answer += item;
    }
    answer += "BulletinInfo|";
    for (int i = 0; i < kinds.bulletins.GetSize(); ++i) {
        answer += kinds.bulletins.GetAt(i);
        answer += "/";
    }
    // Cuts the slash after the last bulletin: A/B/ becomes A/B. With no bulletins it cuts the bar
    // after BulletinInfo, and the next part brings its own.
    answer = answer.Left(answer.GetLength() - 1);
    answer += m_ifAddMoneyNew ? "|AddMoneyNew|1" : "|AddMoneyNew|0";
    if (m_strChongZhiMsg == "0") m_strChongZhiMsg.Empty();
    CString tail;
    tail.Format("|ChongZhiHuoDongMsg|%s|HuoDongTip|%d|HideGameId|%s", m_strChongZhiMsg.GetString(),
                m_huoDongTip, m_hideGameId);
    answer += tail;
    return answer;
}

void CLobbyDlg::EnterLobbyAnalyse(const CString& p) {
    if (Field(p, 1) != "0") return;
    // Lines already waiting take precedence: they go out by timer, and neither the room list nor
    // the two server requests below are sent.
    if (OnSendPacketToFlash()) return;
    CString answer = BuildEnterLobbyAnswer();
    answer += "}";
    SetMovieLine(answer);
    int userId;
    {
        Section lock(m_pGlobal->csState);
        userId = m_pGlobal->account.userId;
    }
    CString line;
    line.Format("TableMatchMsg|2|%d", userId);
    OnSendPacketToServer(line);
    line.Format("LobbyGetUserGold|0|%d", userId);
    OnSendPacketToServer(line);
}

void CLobbyDlg::EnterServerAnalyse(const CString& p, int flag) {
    if (Field(p, 1) != "0") return;
    // The room id is field 3, as in EnterServer|0|0|10001. TableMatchMsg builds a line of that
    // shape to get here.
    const int roomId = FieldNumber(p, 3);
    bool listed;
    {
        Section lock(m_pGlobal->csState);
        listed = FindRoomEntry(m_pGlobal->gameKinds, roomId) != nullptr;
    }
    if (!listed) {
        // Sent anyway, it would reach the previous room's server.
        std::fprintf(stderr, "HallHost: EnterServer for room %d refused: no room entry has it\n", roomId);
        SetMovieLine("{EnterServer|2|0|NoSuchRoom}");
        return;
    }
    {
        // Drops lines still queued for the old server. This has to happen before the new request
        // is queued, or it would be lost too.
        Section lock(m_pGlobal->csOutbound);
        m_pGlobal->outbound.RemoveAll();
    }
    CString line;
    {
        Section lock(m_pGlobal->csState);
        const RoomEntry* entry = FindRoomEntry(m_pGlobal->gameKinds, roomId);
        if (!entry) return;  // the list changed in between: nothing sent
        CRoomState& room = m_pGlobal->roomState;
        // Recorded before the request goes out, because ReconnectAnalyse and ExitServerAnalyse
        // take the room id from here.
        room.roomId = roomId;
        room.gameId = entry->gameId;
        const StructAccount& a = m_pGlobal->account;
        line.Format("EnterServer|0|%d|%s|%s|%d|%d|%d|%d|%d", a.userId, a.loginName.GetString(),
                    a.password.GetString(), a.accountValue, room.gameId, roomId, 1000, flag);
    }
    // The network thread closes the connection first; the request then opens
    // one to the room's server.
    DropConnection();
    OnSendPacketToServer(line);
    SetTimer(LOBBY_TIMER_NETBUSY, kLobbyNetBusyMs);
}

void CLobbyDlg::UpdateGameAnalyse(const CString& p) {
    // UpdateGame|12|x|1 posts 12 as wParam and 1 as lParam.
    PostToParent(WM_LOBBY_UPDATE_GAME, static_cast<WPARAM>(FieldNumber(p, 1)), FieldNumber(p, 3));
}

// The lines are made under the state lock and queued after it: the outbound
// lock is never taken while the state lock is held.
void CLobbyDlg::ReconnectAnalyse(const CString& p) {
    if (Field(p, 1) != "0") return;
    CString line;
    {
        Section lock(m_pGlobal->csState);
        const StructAccount& a = m_pGlobal->account;
        line.Format("Reconnect|0|%d|%s|%s|%d|10000", a.userId, a.loginName.GetString(),
                    a.password.GetString(), m_pGlobal->roomState.roomId);
    }
    OnSendPacketToServer(line);
}

void CLobbyDlg::ExitServerAnalyse(const CString& p) {
    // This command is marked by 3 in field 1, where the other handlers that check it expect 0.
    if (Field(p, 1) != "3") return;
    CString line;
    {
        Section lock(m_pGlobal->csState);
        line.Format("ExitServer|3|%d|%d", m_pGlobal->account.userId, m_pGlobal->roomState.roomId);
    }
    // The reverse order of EnterServerAnalyse: the wake-up to write is posted ahead of the close,
    // so this line goes to the current server.
    OnSendPacketToServer(line);
    DropConnection();
}

void CLobbyDlg::AddMoneyAnalyse(const CString& p) {
    if (Field(p, 1) != "0") return;
    CString line;
    {
        Section lock(m_pGlobal->csState);
        // The user id comes from the account, not from the movie's text; only the amount fields
        // starting at 3 are passed on.
        line.Format("AddMoney|0|%d|%s", m_pGlobal->account.userId, GetFieldRange(p, 3, 4, "|").GetString());
    }
    OnSendPacketToServer(line);
}

void CLobbyDlg::AddMoneyNewAnalyse(const CString&) {
    // Does nothing unless SetParam stored a width, a height and an address.
    if (m_rechargeWidth && m_rechargeHeight && m_rechargeUrl[0])
        OpenWebPaneYeYou(m_hWnd, m_rechargeWidth, m_rechargeHeight, 0, "更多充值", m_rechargeUrl);
}

void CLobbyDlg::ReDianHuoDongAnalyse(const CString&) {
    if (m_hotEventWidth && m_hotEventHeight && m_hotEventUrl[0])
        OpenWebPaneYeYou(m_hWnd, m_hotEventWidth, m_hotEventHeight, 0, m_hotEventTitle, m_hotEventUrl);
}

void CLobbyDlg::TableMatchMsg(const CString& p) {
    if (Field(p, 1) != "0") return;
    const CString kind = Field(p, 2);
    // Kinds 6 and 7 enter a room: TableMatchMsg|0|6|x|10001 becomes EnterServer|0|0|10001 with
    // flag 1, and kind 7 does the same with flag 0. Field 4 thus lands where EnterServerAnalyse
    // reads the room id.
    if (kind == "6" || kind == "7") {
        CString enter;
        enter.Format("EnterServer|0|0|%s", Field(p, 4).GetString());
        EnterServerAnalyse(enter, kind == "6" ? 1 : 0);
        return;
    }
    CString line;
    {
        Section lock(m_pGlobal->csState);
        const StructAccount& a = m_pGlobal->account;
        // The password goes before the login name here, the opposite of the EnterServer and
        // Reconnect lines.
        line.Format("TableMatchMsg|0|%d|%s|%s|%s|%s|%s", a.userId, Field(p, 2).GetString(),
                    Field(p, 3).GetString(), Field(p, 4).GetString(), a.password.GetString(),
                    a.loginName.GetString());
    }
    OnSendPacketToServer(line);
}
