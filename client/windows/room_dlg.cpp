/*
 * Connects a room window on the user-interface thread with a scene thread that draws above the
 * panel strip. OnInitDialog publishes the window handle, makes the panel and starts the scene
 * thread; the window stays hidden until WM_ROOM_READY comes back and OnRoomReady shows it. From
 * then on, input and sizes go into the scene view under the state lock, other requests go to the
 * scene thread as posted messages, and user commands become text lines for the server. Closing
 * runs in steps through OnCloseDialog, driven by a timer and by the scene thread's answer.
 * OnDestroy ends the thread before the handle is withdrawn and leftover notices are freed.
 */
#include "client/windows/room_dlg.h"

#include <cstdlib>

#include "client/core/client_log.h"
#include "client/core/messages.h"
#include "client/core/msg_processor.h"
#include "client/core/scene_link.h"
#include "client/room/room_map_settings.h"
#include "client/updater/update_manager.h"
#include "client/windows/list_pick_dlg.h"
#include "client/windows/present_money_dlg.h"
#include "client/windows/real_info_dlg.h"
#include "client/windows/room_panel_host.h"
#include "client/windows/user_set_dlg.h"
#include "platform/base/clock.h"
#include "platform/thread/handle.h"
#include "platform/ui/dialog_template.h"
#include "shared/protocol/field_splitter.h"

namespace {

constexpr int kNoticeSavingData = 220;  // "系统正在保存用户数据，请稍等！"
constexpr int kNoticeMatching = 229;
constexpr int kNoticeNoCoinsToMatch = 230;
constexpr int kSeatedState = 5;  // a user at a table has state 5 or more

// Both texts of an entry say the same thing and differ in the form of address. OnCardCommand takes
// toMan when the addressed user's sex is not 0, else toWoman.
struct CannedChat {
    const char* toMan;
    const char* toWoman;
};
// Indexed by command id minus ID_CARD_CANNED_CHAT1, so 1062 picks entry 2. The order and the count
// of 4 must stay in step with the id range 1060 to 1063.
constexpr CannedChat kCannedChats[4] = {
    {"帅哥!我的心还没有死呢,再给我一次机会吧!", "美女!我的心还没有死呢,再给我一次机会吧!"},
    {"帅哥!可以和你一起游戏吗!", "美女!可以和你一起游戏吗!"},
    {"帅哥!你咋还不去死呢,瞧上帝叫你呢!", "美女!你咋还不去死呢,瞧上帝叫你呢!"},
    {"帅哥!还没看到你我就感到恶心!", "美女!还没看到你我就感到恶心!"},
};

// Fields count from 0, and the line's name is field 0: in "Invite|1|77" field 2 is "77".
CString Field(const CString& line, int i) {
    return GetField(line, i, "|");
}

// The format must hold exactly one int conversion such as %d, since the value is passed on as a
// variadic argument that nothing checks.
CString Text(const char* format, int value) {
    CString s;
    s.Format(format, value);
    return s;
}

}  // namespace

// WM_COMMAND has no entry because OnCommand is overridden as a virtual function. Messages that
// carry a step or a text in wParam go through ON_MESSAGE.
BEGIN_MESSAGE_MAP(CRoomDlg, CDialog)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(WM_ROOM_READY, OnRoomReady)
ON_MESSAGE(WM_ROOM_RELAYOUT, OnRelayout)
ON_MESSAGE(WM_CLOSE_ROOM, OnCloseDialog)
ON_MESSAGE(WM_SHOW_USER_MENU, OnShowUserMenu)
ON_MESSAGE(WM_MATCH_REAL_INFO, OnMatchRealInfo)
ON_MESSAGE(WM_NOTICE_USER, OnInviteReceived)
END_MESSAGE_MAP()

void CRoomDlg::RegisterTemplate(HINSTANCE module) {
    // Every constructor call comes through here, so a second room window finds the template
    // registered and leaves it alone.
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_ROOM_DIALOG))) return;
    platform::ui::DialogTemplate t;
    // WS_VISIBLE is left out on purpose: creation must not show the window, since OnRoomReady does
    // that once there is a scene to see.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    t.pixels = true;
    t.cx = kRoomWindowWidth;
    t.cy = kRoomWindowHeight;
    t.caption = "房间";
    platform::ui::RegisterDialogTemplate(module, IDD_ROOM_DIALOG, std::move(t));
}

// panelWnd_ is derived from roomForm_, so the form has to be declared and made before it. The
// scene thread object is made here too, but its thread does not run until OnInitDialog calls
// Start.
CRoomDlg::CRoomDlg(StructGlobal& global, CMsgProcessor* processor, CUpdateManager* updates, CWnd* parent)
    : CDialog(IDD_ROOM_DIALOG, parent),
      global_(global),
      processor_(processor),
      parent_(parent),
      roomForm_(NewRoomPanel()),
      panelWnd_(RoomPanelWindow(roomForm_)),
      sceneThread_(std::make_unique<CRoomViewThread>(global, updates)),
      card_(kRoomCard) {
    // Must come before Create, which looks the template up by its id.
    RegisterTemplate(AfxGetResourceHandle());
}

// The window is destroyed while the object is still a CRoomDlg, so that this class's OnDestroy
// runs; from the base destructor its handlers could no longer be reached. The panel is a raw
// pointer and goes last, after the window that was its parent.
CRoomDlg::~CRoomDlg() {
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
    StopScene();  // nothing to stop when the window was never made
    if (card_.GetSafeHwnd()) card_.DestroyWindow();
    DeleteRoomPanel(roomForm_);
}

// The cast gives null when |updates| is some other implementation, which the constructor accepts.
// If the window cannot be made the object is deleted here, so the caller never gets a half-made
// room.
CDialog* NewRoomDialog(StructGlobal& global, CMsgProcessor& processor, IUpdateManager& updates,
                       CWnd* parent) {
    auto* room = new CRoomDlg(global, &processor, dynamic_cast<CUpdateManager*>(&updates), parent);
    if (room->Create()) return room;
    delete room;
    return nullptr;
}

BOOL CRoomDlg::Create() {
    return CDialog::Create(IDD_ROOM_DIALOG, parent_);
}

void CRoomDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
}

BOOL CRoomDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Stored before OnRoomWindowReady is called, because texts for this window are posted to the
    // handle found here.
    global_.hRoomDlg = m_hWnd;
    // Notices and the match's real-name request that came before the window.
    if (processor_) processor_->OnRoomWindowReady();
    // A popup with an owner gets no taskbar button by default; this style forces one.
    ModifyStyleEx(0, WS_EX_APPWINDOW);
    {
        // The names are strings shared with other threads, so they are read under the lock while
        // the caption is put together.
        CSectionLock lock(global_.csState);
        CString caption;
        caption.Format("%s－%s－%s", "Vormi游", global_.roomState.gameName.GetString(),
                       global_.roomState.roomName.GetString());
        SetWindowText(caption);
    }
    edgeSkin_.InstallFrame(this, 0);
    // The virtual desktop is at least 1024 x 768, so the window always fits.
    MoveWindow(0, 0, kRoomWindowWidth, kRoomWindowHeight, FALSE);
    CenterWindow();
    // A missing panel does not stop the room. Later uses of panelWnd_ check its handle first, and
    // the scene works without it.
    if (!CreateRoomPanel(roomForm_, this, &global_)) ClientLog("the room panel could not be made");
    if (global_.screenWidth.load() == 1024) edgeSkin_.SetShowFrame(3);
    // Started last, when the handle, the size and the panel are in place. The flag follows it, so
    // the WM_SIZE messages caused by the MoveWindow above are ignored in OnSize.
    sceneThread_->Start();  // stores its id in g_sceneThreadId
    sceneStarted = 1;
    return TRUE;  // hidden until the scene is built (WM_ROOM_READY)
}

// --- scene and panel -------------------------------------------------------------------

CRoomView* CRoomDlg::SceneView() const {
    // g_roomView serves here as the sign that a view exists; the typed pointer comes from the
    // thread object. The result may be used as long as the caller keeps the lock, because the
    // scene thread can delete the view afterwards.
    if (!sceneThread_ || !g_roomView.load()) return nullptr;  // being rebuilt
    return sceneThread_->scene;
}

// The result of the post is not looked at. Once the scene thread has ended its id is 0 and the
// message is simply dropped.
void CRoomDlg::PostToScene(UINT message, WPARAM wParam) {
    PostThreadMessage(g_sceneThreadId.load(), message, wParam, 0);
}

// For a client of 1000 x 700 and a height of 147 this gives (-1, 552, 1001, 701): 149 rows, with
// the outermost pixel on the left, right and bottom lying outside the client area.
CRect CRoomDlg::PanelRect(const CRect& client, int height) {
    return CRect(client.left - 1, client.bottom - height - 1, client.right + 1, client.bottom + 1);
}

void CRoomDlg::PlacePanel(int height) {
    if (!panelWnd_->GetSafeHwnd()) return;
    CRect client;
    GetClientRect(&client);
    const CRect r = PanelRect(client, height);
    panelWnd_->MoveWindow(r.left, r.top, r.Width(), r.Height(), TRUE);
}

LRESULT CRoomDlg::OnRoomReady(WPARAM, LPARAM) {
    // Set before ShowWindow, so that a WM_SIZE sent while the window is being shown already
    // reaches the scene.
    roomReady = 1;
    g_roomPanelHeight = kRoomPanelNormal;
    PlacePanel(kRoomPanelNormal);
    ShowWindow(SW_SHOW);
    if (panelWnd_->GetSafeHwnd()) panelWnd_->ShowWindow(SW_SHOW);
    PostToScene(WM_SCENE_ACTIVATE, 1);
    global_.clientState = kClientRoom;
    CString sitLine;
    int gameId = 0;
    bool seated = false;
    {
        // What the rest of the handler needs is copied out here, so that the lock is free again
        // before windows are changed and lines are sent.
        CSectionLock lock(global_.csState);
        const CRoomState& room = global_.roomState;
        gameId = room.gameId;
        seated = room.me && room.me->state >= kSeatedState;
        // Rooms whose seats the server assigns: the window goes again and the seat is asked for.
        if ((room.roomType == 5 || room.roomType == 6) && room.me)
            sitLine.Format("SitDown|0|%d|%d|%d|%d|%d|%d|2", room.me->userId, room.roomId, 49, 0,
                           room.me->posX, room.me->posY);
    }
    // A player who already has a seat when the scene is ready goes on to the game. It is posted,
    // so this handler finishes before the parent acts.
    if (seated && parent_ && parent_->GetSafeHwnd())
        parent_->PostMessage(WM_CREATE_GAME, static_cast<WPARAM>(gameId), 5);
    if (!sitLine.IsEmpty()) {
        ShowWindow(SW_HIDE);
        Send(sitLine);
    }
    return 0;
}

// Sizes are ignored before the scene thread is started and again once closing has begun. Between
// start and WM_ROOM_READY just the panel follows the window; after that the scene is resized first
// and then the panel.
void CRoomDlg::OnSize(UINT type, int cx, int cy) {
    Default();
    if (!sceneStarted) return;
    if (roomReady) {
        if (type == SIZE_MINIMIZED) {
            // Returns before any resize, since a minimised window has an empty client area: the
            // scene is paused and keeps the back buffer it has.
            PostToScene(WM_SCENE_ACTIVATE, 0);
            return;
        }
        if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) PostToScene(WM_SCENE_ACTIVATE, 1);
        // Whenever the device exists: a resize that failed is tried again.
        CSectionLock lock(global_.csState);
        if (CRoomView* view = SceneView(); view && TheSceneDevice().dd) view->Resize(cx, cy);
    }
    PlacePanel(g_roomPanelHeight.load());
}

// An lParam of exactly 1 asks for the tall panel; any other value, 7 for example, gives the normal
// height. The height is changed under the lock because the scene's own height depends on it.
LRESULT CRoomDlg::OnRelayout(WPARAM, LPARAM tall) {
    CSectionLock lock(global_.csState);
    g_roomPanelHeight = tall == 1 ? kRoomPanelTall : kRoomPanelNormal;
    PlacePanel(g_roomPanelHeight.load());
    return 0;
}

template <typename Fn>
void CRoomDlg::ToScene(Fn&& fn) {
    // Both flags are needed: roomReady keeps input out while the scene is being built, and
    // sceneStarted drops back to 0 when closing begins.
    if (sceneStarted != 1 || roomReady != 1) return;
    // Held for the whole call of |fn|, so that the scene thread cannot delete the view in the
    // middle of it.
    CSectionLock lock(global_.csState);
    if (CRoomView* view = SceneView()) fn(*view);
}

// As in the other mouse handlers, Default runs after ToScene has released the lock, so default
// processing never happens while the scene is held up.
void CRoomDlg::OnLButtonDown(UINT, CPoint point) {
    ToScene([&](CRoomView& v) { v.OnLButtonDown(point.x, point.y); });
    Default();
}

void CRoomDlg::OnLButtonUp(UINT, CPoint point) {
    ToScene([&](CRoomView& v) { v.OnLButtonUp(point.x, point.y); });
    Default();
}

void CRoomDlg::OnRButtonDown(UINT, CPoint point) {
    ToScene([&](CRoomView& v) { v.OnRButtonDown(point.x, point.y); });
    Default();
}

void CRoomDlg::OnMouseMove(UINT, CPoint point) {
    ToScene([&](CRoomView& v) { v.OnMouseMove(point.x, point.y); });
    Default();
}

BOOL CRoomDlg::OnEraseBkgnd(CDC*) {
    return FALSE;  // the scene and the panel cover the client area
}

// --- closing ---------------------------------------------------------------------------

void CRoomDlg::OnCancel() {
    // While a game window exists the room itself does nothing yet: no line is sent, no timer
    // starts and the scene keeps running.
    if (HWND game = global_.hGameWnd.load()) {
        ::PostMessage(game, WM_CLOSE_ROOM, 0, 1);  // the game's window ends the game first
        return;
    }
    OnCloseDialog(0, 0);
}

// The close sequence, one step for each kind. Kind 0 or 3 tells the server and starts the timer;
// the timer calls kind 1, which asks the scene thread to quit; the thread answers with kind 2,
// which empties the room state and tells the main window. The steps must keep this order because
// the scene draws from the room state.
LRESULT CRoomDlg::OnCloseDialog(WPARAM kind, LPARAM) {
    switch (kind) {
        case 0:
        case 3: {
            CString line;
            {
                CSectionLock lock(global_.csState);
                // The player's own entry may be missing from the room, in which case the account's
                // id takes its place.
                const int me = global_.roomState.me ? global_.roomState.me->userId : global_.account.userId;
                line.Format("ExitServer|3|%d|%d", me, global_.roomState.roomId);
                global_.connState = kConnIdle;
            }
            Send(line);
            PostToScene(WM_SCENE_NOTICE_CODE, kNoticeSavingData);
            // Stops mouse input and resizes from reaching the scene, while the scene thread goes
            // on drawing and can show the notice during the wait.
            sceneStarted = 0;
            // Setting a timer with the same id again restarts it, so a repeated close request
            // lengthens the wait and does not add a second timer.
            SetTimer(TIMER_ROOM_CLOSE, kind == 0 ? kRoomCloseLeaveMs : kRoomCloseMovedMs, nullptr);
            break;
        }
        // The timer is still running here, so the quit request is repeated at each tick until kind
        // 2 kills it.
        case 1:
            // The scene thread deletes the scene and answers with WM_CLOSE_ROOM 2.
            if (sceneThread_ && sceneThread_->threadId)
                PostThreadMessage(sceneThread_->threadId, WM_QUIT, 2, 0);
            break;
        case 2:
            KillTimer(TIMER_ROOM_CLOSE);
            {
                CSectionLock lock(global_.csState);
                // This frees the users, and with them every pointer into the list. It may happen
                // now because the scene that used them is gone.
                global_.roomState.Clear();
            }
            // Posted, not sent: the main window answers by destroying this room, which must not
            // happen inside the room's own handler.
            if (parent_ && parent_->GetSafeHwnd()) parent_->PostMessage(WM_ROOM_CLOSED, 0, 0);
            PostThreadMessage(global_.netThreadId.load(), WM_SOCKET_NOTIFY, 1, FD_CLOSE);
            break;
        default:
            break;
    }
    return 0;
}

void CRoomDlg::OnTimer(UINT_PTR id) {
    if (id == TIMER_ROOM_CLOSE) OnCloseDialog(1, 0);
    Default();
}

// Asks the scene thread to quit and waits in slices of 10 ms, for at most about kSceneStopMs.
// Afterwards the thread has either been joined, or its controller has been given up and
// sceneThread_ is null. With no thread it returns at once, so the destructor can call it again
// after OnDestroy.
void CRoomDlg::StopScene() {
    if (!sceneThread_ || !sceneThread_->thread) return;
    PostThreadMessage(sceneThread_->threadId, WM_QUIT, 2, 0);
    const uint64_t until = GetTickCount64() + kSceneStopMs;
    while (WaitForSingleObject(sceneThread_->thread, 10) == WAIT_TIMEOUT) {
        // The thread may be waiting in a send to this thread (a load-failure report).
        MSG msg;
        // PeekMessage is called for its side effect: it delivers messages that other threads have
        // sent and are waiting on. The narrow filter and PM_NOREMOVE leave the posted messages in
        // the queue. Without this call, a scene thread blocked in a send and this waiting loop
        // would hold each other up until the time limit.
        PeekMessage(&msg, reinterpret_cast<HWND>(-1), WM_USER, WM_USER, PM_NOREMOVE);
        if (GetTickCount64() >= until) {
            // Freeing the scene under a running thread would be worse than keeping it.
            ClientLog("the room scene thread did not end within %u ms; its scene is kept",
                      static_cast<unsigned>(kSceneStopMs));
            // Never freed, not even at exit (its destructor would wait for the thread).
            static auto* kept = new std::vector<CRoomViewThread*>;
            // release leaves the member null, so SceneView and SceneThreadId report no scene from
            // now on and the destructor does not touch the kept controller.
            kept->push_back(sceneThread_.release());
            return;
        }
    }
    sceneThread_->Stop(2);  // joins the ended thread and closes its handle
}

// wParam carries a text that belongs to the receiver, so removing the message alone would leak it.
// The temporary string returned by TakePostedText frees it.
void CRoomDlg::DrainNotices() {
    MSG msg;
    // PeekMessage returns WM_QUIT whatever the filter says, so the message is checked before its
    // wParam is treated as a text.
    while (PeekMessage(&msg, m_hWnd, WM_NOTICE_USER, WM_NOTICE_USER, PM_REMOVE))
        if (msg.message == WM_NOTICE_USER) TakePostedText(msg.wParam);
}

// The order matters: the scene thread ends first, then the handle is withdrawn, and the queue is
// drained last. Draining earlier would let a text slip in between the drain and the withdrawal.
void CRoomDlg::OnDestroy() {
    StopScene();
    if (card_.GetSafeHwnd()) card_.DestroyWindow();
    {
        // Under the lock the notice handler reads the handle and posts: after
        // this no further text can come for this window.
        CSectionLock lock(global_.csState);
        // A failed exchange writes the current handle into its first argument, so a local copy is
        // used and m_hWnd stays as it is.
        HWND self = m_hWnd;
        global_.hRoomDlg.compare_exchange_strong(self, nullptr);
    }
    DrainNotices();
    if (processor_) processor_->OnRoomLeft();
    CDialog::OnDestroy();
}

// --- the user card ---------------------------------------------------------------------

CRect CRoomDlg::CardRect(POINT c, const RECT& d) {
    // The card goes 10 pixels right of the cursor, or 380 left of it (its width of 370 plus the
    // same gap). On a desktop 1024 wide the limit is 1004: a cursor at 634 still fits, 635 puts
    // the card at 255.
    const int left = c.x + kUserCardWidth > d.right - 20 ? c.x - 380 : c.x + 10;
    // Near the bottom the card stands on the cursor's row, without a gap: on 768 rows a cursor at
    // 499 gives 499 + 240 = 739, past 738, so the top becomes 259.
    const int top = c.y + kUserCardHeight > d.bottom - 30 ? c.y - kUserCardHeight : c.y;
    return CRect(left, top, left + kUserCardWidth, top + kUserCardHeight);
}

std::vector<CRoomDlg::CardItem> CRoomDlg::CardItems(bool isMe, int myState, int roomType, int chatBlocked) {
    const bool autoSeatRoom = roomType == 2 || roomType == 4;
    if (isMe) {
        if (myState >= kSeatedState) return {{"自动找座位", ID_CARD_AUTO_SEAT}};
        if (autoSeatRoom)
            return {{"自动找座位", ID_CARD_AUTO_SEAT},
                    {"换形象", ID_CARD_CHANGE_POSE},
                    {"换新形象", ID_CARD_CHANGE_POSE_NEW}};
        return {{"分值还原", ID_CARD_RESET_SCORE},
                {"找座位", ID_CARD_FIND_SEAT},
                {"换形象", ID_CARD_CHANGE_POSE},
                {"换新形象", ID_CARD_CHANGE_POSE_NEW}};
    }
    std::vector<CardItem> items;
    if (autoSeatRoom)
        items = {{"自动找座位", ID_CARD_AUTO_SEAT}, {"聊天", ID_CARD_CHAT}};
    else
        items = {{"聊天", ID_CARD_CHAT}, {"邀请游戏", ID_CARD_INVITE}, {"走到旁边", ID_CARD_WALK_BESIDE}};
    // Values other than 0 and 3 get no blacklist item at all, which matches OnCardCommand, where
    // those two are the values it toggles.
    if (chatBlocked == 0) items.push_back({"加入黑名单", ID_CARD_BLACKLIST});
    if (chatBlocked == 3) items.push_back({"取消黑名单", ID_CARD_BLACKLIST});
    return items;
}

MenuUser* CRoomDlg::BuildUserCardText(const StructUser& u, const CRoomState& room) {
    auto* r = new MenuUser;
    const char* kind = u.memberKind == 1                           ? "会员玩家"
                       : (u.memberKind == 0 || u.memberKind == 14) ? "普通玩家"
                                                                   : "";
    CString level;
    level.Format("等级：%s", room.GetLevelName(u.skill).GetString());
    // wins x 100 does not fit an int for large counts.
    const long long rate = u.games > 0 ? static_cast<long long>(u.wins) * 100 / u.games : 0;
    CString winRate;
    // The rate is cut to whole percent: 2 wins in 3 games show 66. With no games it is 0, which
    // avoids a division by zero.
    winRate.Format("胜率：%lld%%", rate);
    // The card finds its texts by position, so the empty strings in slots 3 and 12 must stay;
    // without them the win rate would no longer be slot 13.
    r->slots = {Text("%d", u.userId),
                u.nickName,
                kind,
                CString(),
                Text("Vormi币：%d", u.coins),
                level,
                Text("技能值：%d", u.skill),
                Text("总局：%d", u.games),
                Text("赢局：%d", u.wins),
                Text("输局：%d", u.losses),
                Text("平局：%d", u.draws),
                Text("逃跑：%d", u.escapes),
                CString(),
                winRate};
    r->headIndex = u.pose;
    return r;
}

LRESULT CRoomDlg::OnShowUserMenu(WPARAM, LPARAM) {
    // Held to the end, because the selected user and the room are read until the last item has
    // been added, and the user could otherwise be removed meanwhile.
    CSectionLock lock(global_.csState);
    const CRoomState& room = global_.roomState;
    const StructUser* sel = room.selectedUser;
    if (!sel) return 0;
    // card_ is one object used for every card, so the old window has to go before Create can make
    // the next.
    if (card_.GetSafeHwnd()) card_.DestroyWindow();
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    CRect desktop;
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    const CRect rect = CardRect(cursor, desktop);
    card_.SetUser(BuildUserCardText(*sel, room), sel);
    if (!card_.Create(WS_VISIBLE, rect, this)) {
        ClientLog("the user card could not be made");
        return 0;
    }
    card_.SetFocus();
    // Comparing pointers is enough: both point into the same list of users.
    const bool isMe = sel == room.me;
    const int myState = room.me ? room.me->state : 0;
    for (const CardItem& item : CardItems(isMe, myState, room.roomType, sel->chatBlocked))
        card_.AddItem(item.text, item.id);
    card_.Invalidate(FALSE);
    return 0;
}

// --- commands --------------------------------------------------------------------------

BOOL CRoomDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // The high word is 0 for menu commands and for button clicks (BN_CLICKED is 0); other control
    // notifications go to the base class.
    if (HIWORD(wParam) == 0) {
        // The whole range from 1050 to 1077 is taken, including ids without a name. OnCardCommand
        // sends nothing for those, and the base class does not see them.
        if (id >= ID_CARD_CHANGE_POSE && id <= ID_CARD_CHANGE_POSE_NEW) {
            OnCardCommand(id);
            return TRUE;
        }
        switch (id) {
            case ID_ROOM_SETTINGS:
                OnRoomSettings();
                return TRUE;
            case ID_QUICK_MATCH:
                OnQuickMatch();
                return TRUE;
            case ID_CANCEL_MATCH:
                OnCancelMatch();
                return TRUE;
            default:
                break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CRoomDlg::Send(const CString& line) {
    SendRoomLine(global_, line);
}

void CRoomDlg::OnCardCommand(UINT id) {
    // These two leave before the common end of the method, so the selected user stays selected.
    if (id == 1054 || id == 1058) return;
    switch (id) {
        case ID_CARD_CHANGE_POSE:
            PostToScene(WM_SCENE_POSE_PICKER, 1);
            break;
        case ID_CARD_CHANGE_POSE_NEW:
            PostToScene(WM_SCENE_POSE_PICKER2, 1);
            break;
        case ID_CARD_FIND_SEAT:
            PostToScene(WM_SCENE_SEAT_SEEKER, 1);
            break;
        case ID_CARD_CHAT:
            // Sent, not posted, so the panel has handled it before the selection is cleared below.
            if (panelWnd_->GetSafeHwnd()) panelWnd_->SendMessage(WM_ROOMFORM_CHATTARGET, 0, 0);
            break;
        case ID_CARD_PRESENT_MONEY: {
            // The lock covers just this check. Holding it while a modal dialog runs would block
            // every thread that needs the room state.
            bool selected = false;
            {
                CSectionLock lock(global_.csState);
                selected = global_.roomState.selectedUser != nullptr;
            }
            if (selected) {
                CPresentMoneyDlg dialog(global_, this);
                RunModal(dialog);  // it reads the selected user and sends its own line
            }
            break;
        }
        default: {
            CString line;
            {
                // The line is put together under the lock, because the selected user may be
                // removed by another thread, and is sent after the lock is released.
                CSectionLock lock(global_.csState);
                CRoomState& room = global_.roomState;
                StructUser* sel = room.selectedUser;
                const StructUser* me = room.me;
                const int myId = global_.account.userId;
                const int roomId = room.roomId;
                // This command and the next concern the player alone, so they are tested before
                // the check for a selected user.
                if (id == ID_CARD_RESET_SCORE) {
                    line.Format("MinusScoreToZero|0|%d|%d", myId, roomId);
                } else if (id == ID_CARD_AUTO_SEAT) {
                    line.Format("MatchRoomAutoSit|0|%d|%d", myId, roomId);
                } else if (!sel) {
                    // The user may have left between the card and the click.
                } else if (id == ID_CARD_INVITE) {
                    if (me)
                        line.Format("Invite|0|%d|%d|%s|%d|%d|%d", myId, roomId, sel->accountText.GetString(),
                                    sel->userId, me->posX, me->posY);
                } else if (id == ID_CARD_LOOK_MOVE) {
                    line.Format("LookMove|0|%d|%d|%d|%d|%d|%d", myId, roomId, sel->tableIndex, sel->seatIndex,
                                sel->posX, sel->posY);
                } else if (id == ID_CARD_BLACKLIST) {
                    // Toggles 0 and 3 and leaves other values, such as 7, unchanged. The panel is
                    // told in each case, and no line goes to the server.
                    if (sel->chatBlocked == 0)
                        sel->chatBlocked = 3;
                    else if (sel->chatBlocked == 3)
                        sel->chatBlocked = 0;
                    if (HWND panel = panelWnd_->GetSafeHwnd())
                        ::PostMessage(panel, WM_ROOMFORM_LISTUPDATE, 0, 0);
                } else if (id == ID_CARD_WALK_BESIDE) {
                    // -1 in both drops a seat chosen earlier, since this walk ends beside a user
                    // and not at a table.
                    g_pendingTable = -1;
                    g_pendingSeat = -1;
                    line.Format("Move|0|%d|%d|%d|%d", myId, roomId, sel->posX, sel->posY);
                } else if (id >= ID_CARD_CANNED_CHAT1 && id <= ID_CARD_CANNED_CHAT4) {
                    const CannedChat& chat = kCannedChats[id - ID_CARD_CANNED_CHAT1];
                    line.Format("RoomChat|0|%d|%d|Public|%d|%s|%s", myId, roomId, sel->userId,
                                sel->nickName.GetString(), sel->sex != 0 ? chat.toMan : chat.toWoman);
                } else if (id == ID_CARD_SHUT_UP) {
                    line.Format("ShutUpUser|0|%ld|%ld", static_cast<long>(myId),
                                static_cast<long>(sel->userId));
                }
            }
            // An id that no branch knows, or a user who has gone, leaves the line empty, and
            // nothing is sent.
            if (!line.IsEmpty()) Send(line);
            break;
        }
    }
    // Taken anew because the branches above release it before they send or run a dialog. A command
    // uses its selection up: the next one needs a new choice.
    CSectionLock lock(global_.csState);
    global_.roomState.selectedUser = nullptr;
}

void CRoomDlg::OnQuickMatch() {
    int code = 0;
    {
        CSectionLock lock(global_.csState);
        CRoomState& room = global_.roomState;
        const StructUser* me = room.me;
        if (!me || me->state >= kSeatedState) return;
        // Having exactly the minimum is enough: with a minimum of 100, a player with 100 coins is
        // matched and one with 99 gets the other notice.
        if (me->coins >= room.minCoins) {
            CString line;
            line.Format("RoomAutoPeiZhuo|0|%ld|%ld|1", static_cast<long>(me->userId),
                        static_cast<long>(room.roomId));
            Send(line);
            room.selectedUser = nullptr;
            code = kNoticeMatching;
        } else {
            code = kNoticeNoCoinsToMatch;
        }
    }
    if (code == kNoticeNoCoinsToMatch)
        if (HWND panel = panelWnd_->GetSafeHwnd()) ::PostMessage(panel, WM_ROOMFORM_SHOWPEIZHUO, 0, 0);
    PostToScene(WM_SCENE_NOTICE_CODE, static_cast<WPARAM>(code));
}

// Sends the same line as OnQuickMatch with a last field of 0 in place of 1. As there, nothing
// happens for a player at a table.
void CRoomDlg::OnCancelMatch() {
    CSectionLock lock(global_.csState);
    CRoomState& room = global_.roomState;
    const StructUser* me = room.me;
    if (!me || me->state >= kSeatedState) return;
    CString line;
    line.Format("RoomAutoPeiZhuo|0|%ld|%ld|0", static_cast<long>(me->userId), static_cast<long>(room.roomId));
    Send(line);
    room.selectedUser = nullptr;
}

void CRoomDlg::OnRoomSettings() {
    CUserSetDlg dialog(global_, this);
    // The width is read after the dialog has closed, so a change made in it counts. Cancelling
    // keeps the present frame.
    if (RunModal(dialog) == IDOK) edgeSkin_.SetShowFrame(global_.screenWidth.load() == 800 ? 9 : 3);
}

INT_PTR CRoomDlg::RunModal(CDialog& dialog) {
    return dialog.DoModal();
}

// --- match and invitation dialogs ------------------------------------------------------

LRESULT CRoomDlg::OnMatchRealInfo(WPARAM, LPARAM) {
    CRealInfoDlg dialog(this);
    if (RunModal(dialog) != IDOK) {
        OnCloseDialog(0, 0);  // no real information: the player leaves the room
        return 0;
    }
    CString line;
    line.Format("QKMJBiSai|1|%ld|%s|%s|%s", static_cast<long>(global_.account.userId),
                dialog.fullName.GetString(), dialog.phoneNumber.GetString(), dialog.idCardNumber.GetString());
    Send(line);
    return 0;
}

LRESULT CRoomDlg::OnInviteReceived(WPARAM wParam, LPARAM) {
    const CString text = TakePostedText(wParam);  // owned here whatever it holds
    // atoi gives 0 for an empty or non-numeric field too, so such a text is handled as well; a
    // number other than 0 ends here.
    if (atoi(Field(text, 1)) != 0) return 0;
    // Not interpreted here: the number goes back in the answer, so "NoticeUser|0|1001|77|2|..." is
    // answered by "Invite|1|1001|77|" and the pick.
    const int echo = atoi(Field(text, 3));
    const int kind = atoi(Field(text, 4));
    if (kind == 1) {
        PostTextToThread(g_sceneThreadId.load(), WM_SCENE_NOTICE_TEXT, Field(text, 6));
    } else if (kind == 2) {
        CListPickDlg dialog(this);
        dialog.SetTexts(Field(text, 5), Field(text, 6), Field(text, 7));
        RunModal(dialog);
        // A list without entries gets no answer. With entries the answer goes out even when
        // nothing was picked, and the index is then -1.
        if (dialog.hasEntries) {
            CString line;
            line.Format("Invite|1|%d|%d|%d", global_.account.userId, echo, dialog.pickedIndex);
            Send(line);
        }
    }
    return 0;
}
