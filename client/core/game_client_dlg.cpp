/*
 * Runs the client from a hidden main dialog whose messages open and close the login, update, lobby
 * and room windows. OnInitDialog starts the processor and network threads and then the login;
 * OnUpdateGame leads on to the lobby, the update servers or the room, and the later handlers move
 * between these. Windows are held by raw pointers where null means not open, so handlers test them
 * before use. Data shared with the threads is read under the locks in StructGlobal. Ending goes
 * through one posted message, and Shutdown stops the threads after the windows are gone.
 */
#include "client/core/game_client_dlg.h"

#include <cstring>
#include <string>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/frame_codec.h"
#include "client/core/lobby_pages.h"
#include "client/core/messages.h"
#include "client/updater/startup_dlg.h"
#include "client/updater/update_manager.h"
#include "client/updater/update_server_dlg.h"
#include "client/windows/login_dlg.h"
#include "client/windows/login_store.h"
#include "hallhost/lobby_dlg.h"
#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/module.h"
#include "platform/base/profile.h"
#include "platform/maker/nubrakit.h"
#include "platform/maker/webpane.h"
#include "platform/thread/message.h"

namespace {

// Ends the program once the current message has been handled.
constexpr UINT kEndProgram = WM_APP + 0x102;
constexpr int kAppIcon = 128;

// The first 4-byte word of a list file (little-endian); 0 when it cannot be read.
int ReadListVersion(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes) || bytes.size() < 4) return 0;
    // Read as unsigned bytes, so a byte from 0x80 up does not spread its sign over the others: 01
    // 02 00 00 gives 513.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return static_cast<int>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Copies |text| into a 260-byte field, cut to 259 bytes without leaving half
// a double-byte character at the end.
void CopyLobbyText(char (&field)[260], const CString& text) {
    const std::string_view s(text.GetString(), static_cast<size_t>(text.GetLength()));
    size_t n = 0;
    while (n < s.size()) {
        const size_t len = static_cast<size_t>(platform::Cp936CharLength(s, n));
        // Keeps one byte for the NUL. With 258 bytes taken, a two-byte character would make 260,
        // so it is left out whole and the NUL goes to index 258.
        if (n + len > sizeof field - 1) break;
        n += len;
    }
    std::memcpy(field, s.data(), n);
    field[n] = '\0';
}

// Null until SetRoomDialogFactory is called; until then MakeRoomDialog logs a line and gives no
// window.
RoomDialogFactory g_roomDialogFactory = nullptr;

CString DecodeBase64Text(const char* text) {
    const int count = static_cast<int>(std::strlen(text));
    // Room for the decoded bytes and the NUL that Base64Decode writes: 8 characters need 3 * 2 + 1
    // = 7 bytes.
    std::string out(static_cast<size_t>(3 * ((count + 3) / 4) + 1), '\0');
    const int n = Base64Decode(text, reinterpret_cast<unsigned char*>(out.data()), count);
    out.resize(static_cast<size_t>(n));
    // Built from c_str(), so the text ends at the first NUL among the decoded bytes.
    return CString(out.c_str());
}

}  // namespace

// 0x468 has a handler that does nothing and answers 0.
BEGIN_MESSAGE_MAP(CGameClientDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_SHOW_LOGIN, OnShowLogin)
ON_MESSAGE(WM_UPDATE_GAME, OnUpdateGame)
ON_MESSAGE(WM_LOBBY_UPDATE_GAME, OnLobbyUpdateGame)
ON_MESSAGE(WM_SHOW_UPDATE_SERVERS, OnShowUpdateServers)
ON_MESSAGE(WM_UPDATE_DONE, OnUpdateDone)
ON_MESSAGE(WM_CREATE_LOBBY, OnCreateLobby)
ON_MESSAGE(WM_DELETE_LOBBY, OnDeleteLobby)
ON_MESSAGE(WM_CREATE_ROOM, OnCreateRoomDlg)
ON_MESSAGE(WM_ROOM_CLOSED, OnCloseRoom)
ON_MESSAGE(WM_FLASH_LINE, OnFlashLine)
ON_MESSAGE(0x468, OnIgnored)
ON_MESSAGE(WM_LOGIN_RESULT, OnLoginFailed)
ON_MESSAGE(WM_LOBBY_STARTUP, OnLobbyReady)
ON_MESSAGE(WM_LOBBY_WEBPANE, OnHandOver)
ON_MESSAGE(kEndProgram, OnEndProgram)
ON_MESSAGE(WM_CREATE_GAME, OnCreateGame)
ON_MESSAGE(WM_SEND_GAME_READY, OnSendGameReady)
ON_MESSAGE(WM_DELETE_GAME, OnDeleteGame)
ON_WM_TIMER()
END_MESSAGE_MAP()

void SetRoomDialogFactory(RoomDialogFactory factory) {
    g_roomDialogFactory = factory;
}

void CGameClientDlg::RegisterTemplate(HINSTANCE module) {
    // A template already registered for this module is kept, so making a second dialog does not
    // register it again.
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_GAMECLIENT_DIALOG))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    t.exStyle = WS_EX_APPWINDOW;
    // The log fills this area with a margin of 7 on every side: 320 - 14 = 306 and 200 - 14 = 186.
    t.cx = 320;
    t.cy = 200;
    t.caption = "GameClient";
    t.items.push_back({"RichEdit20A", IDC_MAIN_LOG, "",
                       WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 7, 7,
                       306, 186});
    platform::ui::RegisterDialogTemplate(module, IDD_GAMECLIENT_DIALOG, std::move(t));
}

// The two callbacks capture this and look at processor_ and room_ when they are called, so the
// game modules get the handle of the room open at that moment, or null when there is none.
CGameClientDlg::CGameClientDlg(StructGlobal& global, IUpdateManager& updates, CWnd* parent)
    : CDialog(IDD_GAMECLIENT_DIALOG, parent),
      processor_(global),
      global_(global),
      updates_(updates),
      net_(global),
      gameModules_(
          global, *this, TheUpdateManager(), [this](const CString& line) { processor_.SendToServer(line); },
          [this] { return room_ ? room_->GetSafeHwnd() : nullptr; }) {
    RegisterTemplate(AfxGetResourceHandle());
}

CGameClientDlg::~CGameClientDlg() {
    Shutdown();
}

void CGameClientDlg::Shutdown() {
    // Lets Shutdown be called ahead of the destructor, whose own call then does nothing.
    if (shutDown_) return;
    shutDown_ = true;
    CloseWindows();
    // Nobody may post to a window that is going: the network thread and the
    // processor forget it before their threads end.
    net_.SetMainWindow(nullptr);
    processor_.SetMainWindow(nullptr);
    net_.Stop();
    processor_.StopThread();
    // Cleared only if it is this dialog, since OnInitDialog leaves a main window set by someone
    // else in place.
    if (AfxGetMainWnd() == this) AfxSetMainWnd(nullptr);
}

void CGameClientDlg::CloseWindows() {
    // The game modules go first, while the room whose handle their callback returns still exists.
    // Pointers are set to null as their windows go, so the second run, from Shutdown after
    // OnEndProgram, finds nothing left to delete.
    gameModules_.DeleteAll();
    if (loginDlg_) {
        loginDlg_->DestroyWindow();
        delete loginDlg_;
        loginDlg_ = nullptr;
    }
    if (updateServerDlg_) {
        updateServerDlg_->DestroyWindow();
        delete updateServerDlg_;
        updateServerDlg_ = nullptr;
    }
    if (room_) {
        room_->DestroyWindow();
        delete room_;
        room_ = nullptr;
        global_.hRoomDlg = nullptr;
    }
    // The lobby module goes only after its window.
    CloseLobbyModule();
}

void CGameClientDlg::CloseLobbyModule() {
    // The lobby was made by the module's create export and is deleted by its counterpart. This has
    // to come before FreeLibrary, which may unmap the code the lobby's own methods run in.
    if (lobby_ && lobbyModule_) {
        if (auto del = reinterpret_cast<DeleteLobbyDlgFn>(GetProcAddress(lobbyModule_, kDeleteLobbyExport)))
            del(lobby_);
    }
    lobby_ = nullptr;
    if (lobbyModule_) FreeLibrary(lobbyModule_);
    lobbyModule_ = nullptr;
}

BOOL CGameClientDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    log_.SubclassDlgItem(IDC_MAIN_LOG, this);
    icon_ = LoadIcon(nullptr, MAKEINTRESOURCE(kAppIcon));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    if (!AfxGetMainWnd()) AfxSetMainWnd(this);
    // Both threads are given the window before they start, so their first message already has a
    // target.
    processor_.SetMainWindow(m_hWnd);
    processor_.SetUpdateManager(&updates_);
    net_.SetMainWindow(m_hWnd);
    // Stored before the network thread starts, because a received line is announced by posting to
    // this thread id.
    global_.procThreadId = processor_.StartThread();
    net_.Start();
    global_.clientState = kClientLogin;
    // Runs the modal start-up dialog inside this call, so OnInitDialog returns only after that has
    // closed.
    OnShowLogin(0, 0);
    return TRUE;
}

LRESULT CGameClientDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The main window is never seen: it hides whenever its frame is painted.
    if (message == WM_NCPAINT) ShowWindow(SW_HIDE);
    return CDialog::WindowProc(message, wParam, lParam);
}

void CGameClientDlg::OnOK() {
    EndProgram();
}

void CGameClientDlg::OnCancel() {
    EndProgram();
}

// OnOK and OnCancel both end here, and closing the window arrives as OnCancel. The end is posted
// rather than done at once, so a handler that sends WM_CLOSE can finish before CloseWindows
// deletes the windows it may be using; ending_ keeps a second request from posting again.
void CGameClientDlg::EndProgram() {
    if (ending_) return;
    ending_ = true;
    PostMessage(kEndProgram);
}

LRESULT CGameClientDlg::OnEndProgram(WPARAM, LPARAM) {
    // The child windows are destroyed while their parent still exists; EndDialog then ends the
    // modal loop.
    CloseWindows();
    EndDialog(IDCANCEL);
    return 0;
}

void CGameClientDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    // Centres the icon, an odd remainder rounding up: a width of 37 and an icon of 32 give (37 -
    // 32 + 1) / 2 = 3.
    dc.DrawIcon((rc.Width() - cx + 1) / 2, (rc.Height() - cy + 1) / 2, icon_);
}

HCURSOR CGameClientDlg::OnQueryDragIcon() {
    return icon_;
}

int CGameClientDlg::RunStartupDialog() {
    CStartupDlg startup(nullptr);
    startup.DoModal();
    // Read after DoModal has returned, so it holds the value the start-up dialog ended with.
    return startup.listValue;
}

CDialog* CGameClientDlg::MakeUpdateServerDialog() {
    // CUpdateServerDlg needs the concrete class. With another IUpdateManager the cast gives null,
    // a line is logged and no dialog opens.
    auto* manager = dynamic_cast<CUpdateManager*>(&updates_);
    if (!manager) {
        ClientLog("the update-server dialog needs the client's own update manager");
        return nullptr;
    }
    auto* dialog = new CUpdateServerDlg(*manager, this);
    if (!dialog->Create()) ClientLog("the update-server dialog could not be made");
    return dialog;
}

CDialog* CGameClientDlg::MakeRoomDialog() {
    if (!g_roomDialogFactory) {
        ClientLog("no room window is available in this program");
        return nullptr;
    }
    CDialog* room = g_roomDialogFactory(global_, processor_, updates_, this);
    // A null result is passed on; OnCreateRoomDlg stores it, so the next WM_CREATE_ROOM tries
    // again.
    if (!room) ClientLog("the room window could not be made");
    return room;
}

CString CGameClientDlg::ReadRememberedPassword() {
    // The leading :: is needed: inside the class the bare name finds this method, which takes no
    // argument.
    return ::ReadRememberedPassword(MakeAppPath("\\userinfo.ini"));
}

LRESULT CGameClientDlg::OnShowLogin(WPARAM, LPARAM showCommand) {
    // Once the dialog exists, a further request just shows it with the given command; the start-up
    // part below belongs to a new dialog.
    if (loginDlg_) {
        loginDlg_->ShowDialog(static_cast<int>(showCommand));
        return 0;
    }
    loginDlg_ = new CLoginDlg(global_, this);
    if (!loginDlg_->Create()) ClientLog("the login dialog could not be made");
    // Read before the start-up dialog runs, to compare with the version that dialog returns. If
    // the file was missing (0) and start-up returns 7, the list is loaded again and the server box
    // refilled.
    const int before = ReadListVersion(MakeAppPath("\\list.dll").str());
    m_nListVersion = RunStartupDialog();
    loginDlg_->m_nListVersion = m_nListVersion;
    if (m_nListVersion != before) {
        {
            CSectionLock lock(global_.csState);  // the network thread reads the list too
            global_.gameKinds.LoadListFile();
        }
        loginDlg_->FillServerBox();
    }
    // The new login dialog is shown later, when this timer reaches OnTimer.
    SetTimer(kShowHallTimer, kShowHallDelayMs, nullptr);
    return 0;
}

LRESULT CGameClientDlg::OnLoginFailed(WPARAM, LPARAM code) {
    if (code == 0) {
        MessageBox("用户名或密码出错!", "提示", MB_OK);
    } else if (code == 1) {
        MessageBox("网络连接不通,请检查你的网络,稍后再试!", "提示", MB_OK);
    } else {
        return 0;
    }
    // Reached once the message box has been closed; if the login dialog was deleted meanwhile, a
    // new one is made. Codes other than 0 and 1 have returned above without a message.
    OnShowLogin(0, SW_SHOW);
    return 0;
}

LRESULT CGameClientDlg::OnUpdateGame(WPARAM request, LPARAM) {
    // A late UpdateGame from a room server finds no login dialog and changes nothing.
    if (!loginDlg_) return 0;
    // The login dialog goes whatever the request is, and its null pointer makes a repeated message
    // stop at the test above.
    loginDlg_->DestroyWindow();
    delete loginDlg_;
    loginDlg_ = nullptr;
    switch (request) {
        case 0:
            SendMessage(WM_CLOSE);
            break;
        case 1:
            // A result of 0 opens the lobby. Otherwise pending entries lead to the choice of an
            // update server, and with none pending the update program is started and this one
            // closes.
            if (updates_.CheckUpdates(m_nUpdateGame) == 0) {
                PostMessage(WM_CREATE_LOBBY, 0, SW_SHOW);
            } else if (updates_.GetPendingCount() != 0) {
                PostMessage(WM_SHOW_UPDATE_SERVERS);
            } else {
                m_nFlag = 0;
                updates_.StartUpdateProgram();
                SendMessage(WM_CLOSE);
            }
            break;
        case 2:
            PostMessage(WM_CREATE_ROOM);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CGameClientDlg::OnLobbyUpdateGame(WPARAM kind, LPARAM number) {
    {
        CSectionLock lock(global_.csFlash);
        // Lines still waiting for the movie from before this request are dropped.
        global_.flashLines.RemoveAll();
    }
    // Kept in a member because OnUpdateDone names this game again in its answer.
    m_nUpdateGame = static_cast<int>(number);
    CString line;
    switch (kind) {
        case 0:
            // Numbers 601 to 699 open a web pane from their link record instead of being checked
            // for updates. Without a record, or with no width, height or address in it, nothing
            // opens and no line is sent.
            if (number >= 601 && number <= 699) {
                GameLinkRecord record;
                if (!processor_.FindRecord(m_nUpdateGame, record)) break;
                if (record.width == 0 || record.height == 0 || record.url.IsEmpty()) break;
                HWND owner = lobby_ ? lobby_->GetSafeHwnd() : nullptr;
                if (record.mode == 1)
                    OpenWebPaneYeYou(owner, record.width, record.height, record.userId, record.title,
                                     record.url);
                else
                    OpenWebPaneYeYouNew(owner, record.width, record.height, record.url);
                break;
            }
            // For game 12 a result of 0 answers "UpdateGame|2|0|12"; a result of 3 answers
            // "UpdateGame|0|0|12|3".
            if (const int r = updates_.CheckUpdates(m_nUpdateGame); r == 0)
                line.Format("UpdateGame|2|0|%d", m_nUpdateGame);
            else
                line.Format("UpdateGame|0|0|%d|%d", m_nUpdateGame, r);
            processor_.PostToFlash(line);
            break;
        case 1:
            PostMessage(WM_SHOW_UPDATE_SERVERS);
            break;
        case 2:
            // Reports the game as current without checking it.
            line.Format("UpdateGame|2|0|%d", m_nUpdateGame);
            processor_.PostToFlash(line);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CGameClientDlg::OnShowUpdateServers(WPARAM, LPARAM showCommand) {
    if (updateServerDlg_) {
        updateServerDlg_->ShowWindow(static_cast<int>(showCommand));
        return 0;
    }
    updateServerDlg_ = MakeUpdateServerDialog();
    return 0;
}

LRESULT CGameClientDlg::OnUpdateDone(WPARAM upToDate, LPARAM mode) {
    // A second report finds no dialog and changes nothing.
    if (!updateServerDlg_) return 0;
    updateServerDlg_->DestroyWindow();
    delete updateServerDlg_;
    updateServerDlg_ = nullptr;
    // Both outcomes lead back to the lobby and differ in the line sent; any other value ends the
    // program.
    if (upToDate == kUpdateDoneCurrent || upToDate == kUpdateDoneNotCurrent) {
        PostMessage(WM_CREATE_LOBBY, 0, SW_SHOW);
        CString line;
        // A game with a failed file goes back to the lobby as not current.
        if (upToDate == kUpdateDoneCurrent)
            line.Format("UpdateGame|2|0|%d", m_nUpdateGame);
        else
            line.Format("UpdateGame|0|0|%d|%d", m_nUpdateGame, static_cast<int>(mode));
        processor_.PostToFlash(line);
    } else {
        SendMessage(WM_CLOSE);
    }
    return 0;
}

void CGameClientDlg::FillLobbyParam(StartLobbyParam& p) {
    CSectionLock lock(global_.csState);  // the login replies write these on the processor thread
    const LobbyPageSettings& pages = processor_.LobbyPages();
    p.ifShowNotice = pages.ifShowNotice;
    p.ifEndedLife = pages.ifEndedLife;
    p.noticeWidth = pages.noticeWidth;
    p.noticeHeight = pages.noticeHeight;
    p.noticeFlag = pages.noticeFlag;
    // Turned round: 1 while the install is not completed, 0 once it is.
    p.ifInstallPending = _Nubra_IsInstallCompleted() == 0 ? 1 : 0;
    // Texts are copied into the struct's own arrays, so the lobby needs nothing from the
    // processor's strings once the lock is released.
    CopyLobbyText(p.noticeText, pages.noticeText);
    p.ifAddMoneyNew = pages.ifAddMoneyNew;
    CopyLobbyText(p.rechargeUrl, pages.rechargeUrl);
    p.rechargeWidth = pages.rechargeWidth;
    p.rechargeHeight = pages.rechargeHeight;
    p.ifShowHotEvent = pages.ifShowHotEvent;
    CopyLobbyText(p.hotEventTitle, pages.hotEventTitle);
    CopyLobbyText(p.hotEventUrl, pages.hotEventUrl);
    p.hotEventWidth = pages.hotEventWidth;
    p.hotEventHeight = pages.hotEventHeight;
    p.huoDongTip = pages.huoDongTip;
    CopyLobbyText(p.hideGameId, pages.hideGameId);
}

void CGameClientDlg::FailLobbyModule(DWORD lastError) {
    TheUpdateManager().AddLoadError(new LoadErrorRecord{lastError, kLoadErrorHallHost});
    TheUpdateManager().ReportLoadError();
}

LRESULT CGameClientDlg::OnCreateLobby(WPARAM, LPARAM showCommand) {
    // An open lobby is just shown; its settings are not filled in again.
    if (lobby_) {
        lobby_->ShowWindow(static_cast<int>(showCommand));
        return 0;
    }
    const int testFlag =
        GetPrivateProfileInt("TEST", "TEST", 0, MakeAppPath("\\userinfo.ini").GetString()) == 1;
    StartLobbyParam param;
    FillLobbyParam(param);
    {
        // FillLobbyParam has already released its own lock, so the settings are locked again while
        // they are written to the setup ini.
        CSectionLock lock(global_.csState);
        WriteLobbyPageSections(processor_.LobbyPages(), SetupIniPath());
    }
    // A module left loaded by an earlier attempt is used again.
    if (!lobbyModule_) lobbyModule_ = LoadGameDll(kHallHostModule);
    if (!lobbyModule_) {
        // Fetched right after the failed load, before another call can replace the error code.
        FailLobbyModule(GetLastError());
        return 0;
    }
    auto create = reinterpret_cast<CreateLobbyDlgFn>(GetProcAddress(lobbyModule_, kCreateLobbyExport));
    auto del = reinterpret_cast<DeleteLobbyDlgFn>(GetProcAddress(lobbyModule_, kDeleteLobbyExport));
    if (!create || !del) {
        // A lobby module without its two exports could never show or close a
        // lobby: it counts as a module that did not load.
        FreeLibrary(lobbyModule_);
        lobbyModule_ = nullptr;
        TheUpdateManager().AddLoadError(new LoadErrorRecord{ERROR_PROC_NOT_FOUND, kLoadErrorHallHost});
        TheUpdateManager().ShowLoadError(kLoadErrorHallHost);
        SendMessage(WM_CLOSE);
        return 0;
    }
    // If this gives null the module stays loaded, and the next WM_CREATE_LOBBY calls create again.
    lobby_ = create(this, &global_, &param, testFlag);
    if (lobby_) lobby_->m_strChongZhiMsg = processor_.m_strRechargeMsg;
    {
        CSectionLock lock(global_.csState);
        // These three have been copied into param by now. Clearing them keeps a lobby made later,
        // such as after a room, from showing the same notices again; doing it before
        // FillLobbyParam would lose them for this one too.
        processor_.SetIfShowNotice(0);
        processor_.SetIfShowHotEvent(0);
        processor_.SetHuoDongTip(0);
    }
    return 0;
}

LRESULT CGameClientDlg::OnDeleteLobby(WPARAM roomFollows, LPARAM) {
    if (lobby_ && lobbyModule_) {
        CloseLobbyModule();
        // A value of 1 means the room window follows, so the program stays open without a lobby;
        // other values end it.
        if (roomFollows != 1) SendMessage(WM_CLOSE);
        return 0;
    }
    SendMessage(WM_CLOSE);
    return 0;
}

LRESULT CGameClientDlg::OnCreateRoomDlg(WPARAM, LPARAM) {
    if (!room_) room_ = MakeRoomDialog();
    return 0;
}

LRESULT CGameClientDlg::OnCloseRoom(WPARAM, LPARAM) {
    if (!room_) return 0;
    room_->DestroyWindow();
    delete room_;
    room_ = nullptr;
    global_.hRoomDlg = nullptr;
    // Leaving the room leads back to the lobby, which is made anew if OnDeleteLobby had closed it.
    OnCreateLobby(0, 0);
    return 0;
}

LRESULT CGameClientDlg::OnFlashLine(WPARAM, LPARAM) {
    // Empties the queue on one message, so messages posted for lines already taken find nothing to
    // do.
    for (;;) {
        CString line;
        {
            // Held just for taking one line; the movie runs outside the lock, so other threads can
            // go on queueing.
            CSectionLock lock(global_.csFlash);
            if (!global_.flashLines.PopFront(line)) break;
        }
        if (line.IsEmpty()) continue;
        // Only this thread deletes movies; the processor only clears the pointer.
        CFlashMovie* movie = global_.lobbyFlash.load();
        // Without a movie the line has already left the queue and is dropped.
        if (!movie) continue;
        // The movie is stopped while the variable changes and then played, so it goes on with the
        // new line in place.
        movie->Stop();
        movie->SetVariable("gProtocal.SevData", line);
        movie->Play();
    }
    return 0;
}

LRESULT CGameClientDlg::OnIgnored(WPARAM, LPARAM) {
    return 0;
}

LRESULT CGameClientDlg::OnCreateGame(WPARAM wParam, LPARAM lParam) {
    gameModules_.OnCreateGame(static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
}

LRESULT CGameClientDlg::OnSendGameReady(WPARAM wParam, LPARAM) {
    gameModules_.OnSendGameReady(static_cast<int>(wParam));
    return 0;
}

LRESULT CGameClientDlg::OnDeleteGame(WPARAM wParam, LPARAM lParam) {
    gameModules_.OnDeleteGame(static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
}

LRESULT CGameClientDlg::OnLobbyReady(WPARAM, LPARAM) {
    int userId;
    {
        CSectionLock lock(global_.csState);
        // Copied under the lock, so that the call to the kit below runs without holding it.
        userId = global_.account.userId;
    }
    _Nubra_Startup(userId, 0);
    return 0;
}

LRESULT CGameClientDlg::OnHandOver(WPARAM, LPARAM) {
    // With the install completed the downloader is started and nothing is handed over; the rest of
    // this method prepares the files and login for the launcher.
    if (_Nubra_IsInstallCompleted() != 0) {
        _Nubra_StartDownloader();
        SendMessage(WM_CLOSE);
        return 0;
    }
    const std::string installDir = _Nubra_GetInstallDir();
    const std::string cacheDir = installDir + "/cache/";
    platform::MakeDirectories(cacheDir);
    const std::string userList = cacheDir + "userlist.xml";
    const std::string settings = installDir + "/cache/userconfig.ini";
    const CString ini = MakeAppPath("\\userinfo.ini");

    char stored[261] = {};
    GetPrivateProfileString("UserPwsInfo", "UserPassword", "", stored, sizeof stored, ini.GetString());
    // The stored text serves only to tell whether a password was remembered; the value itself
    // comes from ReadRememberedPassword.
    const CString password = stored[0] ? ReadRememberedPassword() : CString();
    if (stored[0]) WritePrivateProfileString("Login", "NetBarMode", "2", settings.c_str());

    CString firstName;
    // Runs from UserName5 down to UserName0, so entry 0 is saved last. It alone is saved with the
    // password and supplies firstName; empty entries are skipped.
    for (int n = 5; n >= 0; --n) {
        char key[16];
        std::snprintf(key, sizeof key, "UserName%d", n);
        char encoded[261] = {};
        GetPrivateProfileString("UserNameInfo", key, "", encoded, sizeof encoded, ini.GetString());
        if (!encoded[0]) continue;
        const CString name = DecodeBase64Text(encoded);
        SaveUser(userList.c_str(), name, n == 0 ? password.GetString() : nullptr);
        if (n == 0) firstName = name;
    }

    int userId;
    CString loginName, loginPassword;
    {
        CSectionLock lock(global_.csState);
        userId = global_.account.userId;
        loginName = global_.account.loginName;
        loginPassword = global_.account.password;
    }
    const bool own = userId != 0;
    // The account logged in now comes before the remembered one, which is used only when both its
    // name and its password are there.
    if (own || (!firstName.IsEmpty() && !password.IsEmpty())) {
        // If the kit or its export is not found, the login is not handed over but the launcher
        // still starts.
        if (HMODULE kit = LoadLibrary(MakeAppPath(platform::maker::kNubraKitModule).GetString())) {
            using SetPasswordFn = void (*)(const char*, const char*);
            if (auto set = reinterpret_cast<SetPasswordFn>(
                    GetProcAddress(kit, platform::maker::kNubraSetPasswordExport)))
                set(own ? loginName.GetString() : firstName.GetString(),
                    own ? loginPassword.GetString() : password.GetString());
            // Freed only after set has returned, as the function lives in this library.
            FreeLibrary(kit);
        }
    }
    _Nubra_StartLauncher();
    SendMessage(WM_CLOSE);
    return 0;
}

void CGameClientDlg::OnTimer(UINT_PTR id) {
    if (id == CNetThread::kHeartbeatTimer) {
        processor_.SendToServer("Heartbeat|0|0|0");
    } else if (id == kShowHallTimer) {
        // Makes the timer fire once. The login dialog may have gone in the meantime, hence the
        // test before showing it.
        KillTimer(kShowHallTimer);
        if (loginDlg_) loginDlg_->ShowDialog(SW_SHOW);
    }
    Default();
}
