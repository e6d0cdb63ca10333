/*
 * Runs the room panel: user list, chat pane, input line and skinned buttons around a painted
 * frame. CreateRoom must come first, as it stores the shared model that the other methods read.
 * Core packets wait in a list; WM_ROOM_PACKET drains it through RoomAnalyse, which updates rows,
 * own figures or chat. In the other direction, Enter in the input runs SendChat, which checks the
 * text and queues a line for the server. The model is read under csState, while nickname, coins
 * and chat target are kept as copies for painting.
 */
#include "roompanes/room_form.h"

#include "client/windows/skin_button.h"
#include "platform/base/clock.h"
#include "platform/base/path.h"
#include "roompanes/panes_resources.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

using namespace roompanes;

namespace {

constexpr UINT ID_ROOM_SETTINGS = 10003;

struct ButtonSpec {
    UINT id;
    UINT bitmap;
    const char* tip;  // null: none
};
// A button's index here is also its index in buttons_, so the two must stay the same length. A
// zero bitmap means the button is hidden at start.
constexpr ButtonSpec kButtons[] = {
    {10001, 11012, "Vormi主页"},
    {10002, 11008, "Vormi竞技正在建设中"},
    {10003, 11007, "游戏设置"},
    {10004, 11010, "Vormi交友正在建设中"},
    {10005, 14039, nullptr},
    {10006, 14001, "聊天信息滚动"},
    {10007, 14000, "聊天信息静止"},
    {10008, 14008, nullptr},
    {10009, 14007, nullptr},
    {10010, 14009, nullptr},
    {10011, 14011, "正在建设中"},
    {10012, 14012, "正在建设中"},
    {10013, 14010, "正在建设中"},
    {10014, 14020, "进行私聊"},
    {10015, 14021, "进行公聊"},
    {10016, 14019, "显示公聊信息"},
    {10017, 14018, "显示私聊信息"},
    {10018, 14033, "热点活动"},
    {11003, 11009, "退出房间"},
    {14053, 14052, "正在建设中"},
    {14050, 0, nullptr},
    {14051, 0, nullptr},
};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

int64_t NowSeconds() {
    return platform::GetClock().UnixSeconds();
}

CString F(const CString& line, int i) {
    return GetField(line, i, "|");
}

void MoveTo(CWnd* w, int x, int y, int cx, int cy) {
    if (w && w->m_hWnd) w->MoveWindow(x, y, cx, cy, TRUE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CRoomForm, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_MESSAGE(WM_ROOM_PACKET, OnSendTForm)
ON_MESSAGE(WM_USERLIST_DBLCLK, OnListDblclk)
ON_MESSAGE(WM_USERLIST_RCLICK, OnListRclick)
ON_MESSAGE(WM_ROOMFORM_LISTUPDATE, OnListUpdate)
ON_MESSAGE(WM_ROOMFORM_CHATTARGET, OnFormName)
ON_MESSAGE(WM_SHOW_PEIZHUO, OnShowPeiZhuoButton)
END_MESSAGE_MAP()

CRoomForm::CRoomForm(CWnd* parent) : CDialog(IDD_ROOM_FORM, parent), lastChat_(NowSeconds()) {
    // The wrappers exist from construction on, so Btn returns a usable object for a listed id even
    // before the window is created.
    for (int i = 0; i < kButtonCount; ++i) buttons_[i] = std::make_unique<CSkinButton>();
    font14_.CreateFont(14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
    font12_.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
}

CRoomForm::~CRoomForm() {
    // The window has to go while this object is still a CRoomForm; in the base destructor
    // OnDestroy would no longer be reached and the published handle would stay behind.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

int CRoomForm::CreateRoom(CWnd* parent, StructGlobal* global) {
    if (!global) return 0;
    global_ = global;
    // The core sees no panel until OnInitDialog stores the handle. A null model returns 0 without
    // creating a window.
    global_->hRoomPanel = nullptr;
    // The scope lasts until Create returns, so the dialog template is found in RoomPanes' module,
    // and then restores the caller's module.
    CRoomPanesResourceScope resources;
    return Create(IDD_ROOM_FORM, parent);
}

void CRoomForm::ShowPeiZhuoBtn(bool) {}

void CRoomForm::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
}

// The null result for an id outside the table matters: OnCommand uses it to tell the panel's own
// buttons from other commands.
CSkinButton* CRoomForm::Btn(UINT id) {
    for (int i = 0; i < kButtonCount; ++i)
        if (kButtons[i].id == id) return buttons_[i].get();
    return nullptr;
}

BOOL CRoomForm::OnInitDialog() {
    CDialog::OnInitDialog();
    CRoomPanesResourceScope resources;
    for (int i = 0; i < kButtonCount; ++i) {
        CSkinButton* b = buttons_[i].get();
        // A button missing from the template is skipped and keeps its windowless wrapper, which
        // MoveTo then ignores.
        if (!b->SubclassDlgItem(kButtons[i].id, this)) continue;
        if (kButtons[i].bitmap) b->LoadBitmaps(kButtons[i].bitmap);
        if (kButtons[i].tip) b->SetToolTipText(kButtons[i].tip);
        if (!kButtons[i].bitmap) b->ShowWindow(SW_HIDE);
    }
    input_.SubclassDlgItem(IDC_CHAT_INPUT, this);
    const std::string vip = platform::MakeAppPath("Icons/vip.bmp");
    badges_.Attach(
        ::LoadImage(nullptr, vip.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    // The layout step creates the list and chat windows, so it must run before InitRoomControl
    // adds columns to the list.
    OnLayOutWindow();
    InitRoomControl();
    // The handle is published only after the controls exist, so a packet message cannot reach a
    // half-built panel.
    if (global_) global_->hRoomPanel = m_hWnd;
    // Set after the first layout on purpose: it lets OnSize act from now on and switches
    // ReLayOutWindow to its wider list and buttons.
    laidOut_ = TRUE;
    return TRUE;
}

void CRoomForm::OnDestroy() {
    // A stale handle would keep the core queuing lines for a panel that is gone.
    if (global_) {
        // The handle is cleared only if it still names this window, so a panel created later keeps
        // its own. The exchange needs a local copy because it overwrites the expected value on
        // failure.
        HWND self = m_hWnd;
        global_->hRoomPanel.compare_exchange_strong(self, nullptr);
    }
    CDialog::OnDestroy();
}

// --- layout and painting ----------------------------------------------------------------

void CRoomForm::OnLayOutWindow() {
    top_.LoadBitmap(11003);
    strip_.LoadBitmap(11005);
    bar_.LoadBitmap(14027);
    bottom_.LoadBitmap(14029);
    border_.LoadBitmap(14030);
    left_.LoadBitmap(collapsed_ ? 14032 : 14031);
    tab_.LoadBitmap(listMode_ == 3 ? 14014 : 14013);
    // The picture is loaded before the layout, and the load brings its own resource scope if it
    // falls back to a built-in bitmap.
    OnChangePoser();
    CRect c;
    GetClientRect(&c);
    list_.Create(WS_VISIBLE | WS_BORDER, CRect(c.right - 335, c.top + 3, c.right, c.bottom - 36), this, 2);
    // The size is a placeholder; ReLayOutWindow below gives both windows their real places.
    chat_.Create(WS_VISIBLE | WS_BORDER, CRect(0, 0, 10, 10), this, kPaneVerticalBar);
    ReLayOutWindow();
}

void CRoomForm::ReLayOutWindow() {
    // Everything is derived from the client rectangle, so this can be repeated at any size. At a
    // width of 1000 after the first layout, the head takes 0 to 119, the left column ends at 165,
    // the strip at 168, the list starts at 645 and the border at 615, which leaves 168 to 615 for
    // the chat and its bar.
    CRect c;
    GetClientRect(&c);
    const int headW = 119;
    bandRect_ = CRect(c.left, c.bottom - 36, c.right, c.bottom);
    headRect_ = CRect(c.left, c.top + 3, c.left + headW, c.top + 3 + (collapsed_ ? 110 : 197));
    leftRect_ = CRect(headRect_.right, c.top + 3, headRect_.right + 46, bandRect_.top);
    stripRect_ = CRect(leftRect_.right, c.top + 3, leftRect_.right + 3, bandRect_.top);
    const int listW = laidOut_ ? 355 : 335;
    const CRect listRect(c.right - listW, c.top + 3, c.right, bandRect_.top);
    borderRect_ = CRect(listRect.left - 30, c.top + 3, listRect.left, bandRect_.top);
    barRect_ = CRect(stripRect_.right, bandRect_.top - 22, borderRect_.left, bandRect_.top);
    // Bottom band: 退出 at the right end, 设置 left of it, then 投诉 and 帮助.
    const CRect band(bandRect_.left + 10, bandRect_.top + 5, bandRect_.right - 10, bandRect_.top + 31);
    const int w = laidOut_ ? 98 : 88;
    MoveTo(Btn(11003), band.right - w, band.top, w, 26);
    // The band is filled from the right. With band.right 990 and w 98, the exit button starts at
    // 892, settings at 794, and the two 121-wide buttons at 663 and 532, with gaps of 10.
    const int d = band.right - 2 * w;
    MoveTo(Btn(10003), d, band.top, w, 26);
    MoveTo(Btn(10018), d - 131, band.top, 121, 26);
    MoveTo(Btn(10005), d - 262, band.top, 121, 26);
    MoveTo(Btn(14053), band.left, band.top, band.Width(), 26);
    const UINT column[] = {10001, 10004, 10002};
    // The three buttons stack upwards from the bottom band: the first starts 99 above it, the last
    // 33.
    for (int i = 0; i < 3; ++i) MoveTo(Btn(column[i]), leftRect_.left, bandRect_.top - 33 * (3 - i), 46, 33);
    // Two buttons share one place here and in the pairs below; the click handlers show one and
    // hide the other.
    MoveTo(Btn(10008), borderRect_.left, c.top + 3, 30, 21);
    MoveTo(Btn(10009), borderRect_.left, c.top + 3, 30, 21);
    const UINT tabs[] = {10010, 10012, 10011, 10013};
    for (int i = 0; i < 4; ++i) MoveTo(Btn(tabs[i]), borderRect_.left, c.top + 3 + 22 + 21 * i, 30, 21);
    // The highlighted tab follows the list mode: mode 3 marks the fourth slot, 63 below the first.
    const int tabIndex = listMode_ == 3 ? 3 : 0;
    tabRect_ =
        CRect(borderRect_.left, c.top + 25 + 21 * tabIndex, borderRect_.right, c.top + 46 + 21 * tabIndex);
    // The 224 covers the 174 in front of the input and 50 behind it for the small buttons. The
    // lower bound of 10 keeps the width positive in a narrow panel.
    MoveTo(&input_, barRect_.left + 174, barRect_.top + 5, std::max(10, barRect_.Width() - 224), 13);
    MoveTo(Btn(10006), barRect_.right - 18, barRect_.top + 4, 15, 15);
    MoveTo(Btn(10007), barRect_.right - 18, barRect_.top + 4, 15, 15);
    MoveTo(Btn(10016), barRect_.right - 37, barRect_.top + 4, 15, 15);
    MoveTo(Btn(10017), barRect_.right - 37, barRect_.top + 4, 15, 15);
    MoveTo(Btn(10015), barRect_.left + 136, barRect_.top + 4, 15, 15);
    MoveTo(Btn(10014), barRect_.left + 136, barRect_.top + 4, 15, 15);
    targetRect_ = CRect(barRect_.left + 30, barRect_.top + 2, barRect_.left + 134, barRect_.bottom - 2);
    nickRect_ = CRect(bandRect_.left + 14, bandRect_.top + 2, bandRect_.left + 152, bandRect_.bottom - 4);
    coinsRect_ =
        laidOut_ ? CRect(bandRect_.left + 226, bandRect_.top + 2, bandRect_.left + 312, bandRect_.bottom - 4)
                 : CRect(bandRect_.left + 186, bandRect_.top + 2, bandRect_.left + 272, bandRect_.bottom - 4);
    MoveTo(&list_, listRect.left, listRect.top, listRect.Width(), listRect.Height());
    MoveTo(&chat_, stripRect_.right, c.top + 3, barRect_.Width(), barRect_.top - (c.top + 3));
}

void CRoomForm::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // Size messages that arrive during creation are ignored, as the list and chat windows may not
    // exist yet.
    if (!laidOut_) return;
    ReLayOutWindow();
    Invalidate(TRUE);
}

BOOL CRoomForm::OnEraseBkgnd(CDC*) {
    // OnPaint fills the whole client area itself, so erasing first would only add flicker.
    return FALSE;
}

void CRoomForm::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    CDC mem;
    if (!mem.CreateCompatibleDC(&dc)) return;
    // A picture that failed to load is skipped and leaves the black ground. The old bitmap is
    // selected back each time, so no member bitmap stays bound to the memory device and blocks its
    // later deletion.
    auto stretch = [&](CBitmap& b, const CRect& to, int sx, int sy, int sw, int sh) {
        if (!b.m_hObject) return;
        CBitmap* old = mem.SelectObject(&b);
        dc.StretchBlt(to.left, to.top, to.Width(), to.Height(), &mem, sx, sy, sw, sh, SRCCOPY);
        mem.SelectObject(old);
    };
    auto size = [](CBitmap& b) {
        BITMAP bm{};
        if (b.m_hObject) b.GetBitmap(&bm);
        return CSize(bm.bmWidth, bm.bmHeight);
    };
    dc.FillSolidRect(c, RGB(0, 0, 0));
    stretch(top_, CRect(c.left, c.top, c.right, c.top + 3), 0, 0, size(top_).cx, size(top_).cy);
    // One source column is stretched across the area. It starts 130 to the left of the column,
    // further than the head's 119, so it also lies behind the head, which is drawn next.
    stretch(left_, CRect(leftRect_.left - 130, leftRect_.top, leftRect_.right, leftRect_.bottom), 0, 0, 1,
            size(left_).cy);
    if (head_.m_hObject) {
        const CSize hs = size(head_);
        stretch(head_,
                CRect(headRect_.left, headRect_.top + (collapsed_ ? 0 : 2), headRect_.left + hs.cx,
                      headRect_.top + (collapsed_ ? 0 : 2) + hs.cy),
                0, 0, hs.cx, hs.cy);
    }
    const CSize bs = size(bottom_);
    // All but the last 10 columns keep their width; those 10 are stretched over the rest. An
    // 800-wide picture in a 1000-wide band is copied up to 790, and its last 10 columns fill the
    // remaining 210.
    stretch(bottom_, CRect(bandRect_.left, bandRect_.top, bandRect_.left + bs.cx - 10, bandRect_.bottom), 0,
            0, bs.cx - 10, bs.cy);
    stretch(bottom_, CRect(bandRect_.left + bs.cx - 10, bandRect_.top, bandRect_.right, bandRect_.bottom),
            bs.cx - 10, 0, 10, bs.cy);
    stretch(strip_, stripRect_, 0, 0, size(strip_).cx, size(strip_).cy);
    const CSize br = size(border_);
    stretch(border_, CRect(borderRect_.left, borderRect_.top, borderRect_.right, borderRect_.top + 22), 0, 0,
            br.cx, 22);
    // The top 22 rows are drawn at their own height above and only the rest is stretched. The
    // lower bound keeps the source height at 1 or more when the picture is missing or short.
    stretch(border_, CRect(borderRect_.left, borderRect_.top + 22, borderRect_.right, borderRect_.bottom), 0,
            22, br.cx, std::max(1L, static_cast<long>(br.cy) - 22));
    stretch(tab_, tabRect_, 0, 0, size(tab_).cx, size(tab_).cy);
    const CSize ib = size(bar_);
    // The bar keeps its ends and stretches its middle. A 300-wide picture in a 447-wide bar puts
    // its first 200 columns at the left and its last 100 at the right, and 5 columns from 200 on
    // fill the 147 between.
    const int third = ib.cx / 3;
    stretch(bar_, CRect(barRect_.left, barRect_.top, barRect_.left + 2 * third, barRect_.bottom), 0, 0,
            2 * third, ib.cy);
    stretch(bar_, CRect(barRect_.left + 2 * third, barRect_.top, barRect_.right - third, barRect_.bottom),
            2 * third, 0, 5, ib.cy);
    stretch(bar_, CRect(barRect_.right - third, barRect_.top, barRect_.right, barRect_.bottom), ib.cx - third,
            0, third, ib.cy);
    if (global_ && badges_.m_hObject) {
        const std::vector<int> badges = CopyOwnBadges(*global_);  // copied under the lock
        CBitmap* old = mem.SelectObject(&badges_);
        // Badge numbers start at 1 and index a strip of 18-pixel squares, so badge 3 is cut from x
        // 36. Magenta in the strip is left undrawn.
        for (size_t n = 0; n < badges.size(); ++n)
            dc.TransparentBlt(nickRect_.left - 6 + 18 * static_cast<int>(n), nickRect_.top + 7, 18, 18, &mem,
                              (badges[n] - 1) * 18, 0, 18, 18, RGB(255, 0, 255));
        mem.SelectObject(old);
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CFont* oldFont = dc.SelectObject(&font14_);
    // Coins, nickname and target are the panel's own copies, so drawing the text needs no state
    // lock.
    CString coins;
    coins.Format("%d", ownCoins_);
    dc.DrawText(coins, -1, coinsRect_, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc.DrawText(ownNick_, -1, nickRect_, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc.SelectObject(&font12_);
    dc.DrawText(target_, -1, targetRect_, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc.SelectObject(oldFont);
}

void CRoomForm::OnShowWindow(BOOL show, UINT status) {
    CDialog::OnShowWindow(show, status);
    // Becoming visible reloads the head picture and the list from the model; hiding needs no work.
    if (!show) return;
    OnChangePoser();
    InitRoomData();
}

void CRoomForm::OnChangePoser() {
    int pose = 0;
    if (global_) {
        // Only the pose number is read under the lock; the picture file is loaded after its
        // release, so a slow disk does not hold up other threads.
        CSectionLock lock(global_->csState);
        if (global_->roomState.me) pose = global_->roomState.me->pose;
    }
    // The old picture must be released before a new one is attached to the same object.
    head_.DeleteObject();
    CString file;
    file.Format(collapsed_ ? "MenFace/LabelHead%d.bmp" : "MenFace/LabelHeadMax%d.bmp", pose);
    const std::string path = platform::MakeAppPath(std::string(file));
    // A file that cannot be loaded gives a null handle, the attach fails, and a picture from
    // RoomPanes' own module takes its place.
    if (!head_.Attach(::LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))) {
        CRoomPanesResourceScope resources;
        head_.LoadBitmap(collapsed_ ? 14036 : 14035);
    }
    if (m_hWnd) InvalidateRect(&headRect_, FALSE);
}

// --- list ------------------------------------------------------------------------------

void CRoomForm::InitRoomControl() {
    list_.InsertColumn(0, "", LVCFMT_LEFT, 20);
    list_.InsertColumn(1, "昵称", LVCFMT_LEFT, 90);
    list_.InsertColumn(2, "Vormi币", LVCFMT_LEFT, 90);
    list_.InsertColumn(3, "技能值", LVCFMT_LEFT, 75);
    list_.InsertColumn(4, "等级", LVCFMT_LEFT, 80);
    // Redrawing stays off until UpdateListData has filled the list and turns it on again.
    list_.SetRedraw(FALSE);
    input_.SetLimitText(40);
    listMode_ = 0;
    // These two lists must agree with the starting state below: public chat, running text, the
    // ordinary user list and the full chat display. The handlers later swap the buttons pair by
    // pair.
    for (UINT id : {10012u, 10011u, 10013u, 10015u, 10016u, 10006u}) Btn(id)->ShowWindow(SW_SHOW);
    for (UINT id : {10010u, 10014u, 10017u, 10007u, 10008u, 14053u}) Btn(id)->ShowWindow(SW_HIDE);
    publicMode_ = TRUE;
    target_ = "所有人";
}

bool CRoomForm::Listed(const StructUser& u) const {
    // The two modes do not cover every value: a user whose chatBlocked is neither 0 nor 3 appears
    // in neither list.
    return listMode_ == 3 ? u.chatBlocked == 3 : u.chatBlocked == 0;
}

void CRoomForm::UpdateListData() {
    // Takes no lock itself, so callers have to hold csState while the user array is walked.
    if (!global_ || !list_.m_hWnd) return;
    list_.SetRedraw(FALSE);
    list_.DeleteAllItems();
    auto& users = global_->roomState.users;
    for (int i = 0; i < users.GetSize(); ++i) {
        auto* u = static_cast<StructUser*>(users.GetAt(i));
        if (!u || !Listed(*u)) continue;
        // Users left out make the row count fall behind the array index. If the user at index 1 is
        // not listed, the one at index 2 goes to row 1, while its row record keeps 2 as order
        // number.
        const int at = list_.InsertItem(std::min(i, list_.GetItemCount()));
        list_.SetItemData(at, MakeUserRow(*global_, *u, i, false));
    }
    list_.SetRedraw(TRUE);
    list_.List().Invalidate(FALSE);
}

int CRoomForm::RowOf(int userId) {
    // The row is searched by id, since row numbers shift whenever a user is inserted or deleted.
    for (int i = 0; i < list_.GetItemCount(); ++i)
        if (CItemData* r = list_.GetItemData(i); r && r->userId == userId) return i;
    return -1;
}

CItemData* CRoomForm::GetUserFromList(int userId) {
    return list_.GetItemData(RowOf(userId));
}

void CRoomForm::AddUserToList(int userId) {
    if (!global_) return;
    CSectionLock lock(global_->csState);
    StructUser* u = RoomUserById(*global_, userId);
    // An unknown user, or one who already has a row, means that list and model disagree; a full
    // rebuild settles both cases and avoids a duplicate row.
    if (!u || RowOf(userId) >= 0) return UpdateListData();
    if (!Listed(*u)) return;  // the list mode holds for single rows too
    const int at = list_.InsertItem(list_.GetItemCount());
    list_.SetItemData(at, MakeUserRow(*global_, *u, -1, false));
}

void CRoomForm::UpdateUserToList(int userId) {
    if (!global_) return;
    CSectionLock lock(global_->csState);
    StructUser* u = RoomUserById(*global_, userId);
    const int row = RowOf(userId);
    // The test is true when a row is missing for a user who should be listed, or present for one
    // who should not. Both cases are repaired by a rebuild, as is a user gone from the model.
    if (!u || (row < 0) == Listed(*u)) return UpdateListData();
    if (row < 0) return;  // not listed in this mode, and rightly so
    // The fresh row is only a carrier for new cells and colour. The list keeps its existing
    // record, so pointers to it stay valid, and the temporary one is deleted here.
    CItemData* fresh = MakeUserRow(*global_, *u, list_.GetItemData(row)->orderNumber, true);
    CItemData* old = list_.GetItemData(row);
    old->cells.Copy(fresh->cells);
    old->colour = fresh->colour;
    delete fresh;
    list_.Update(row);
}

void CRoomForm::DeleteUserToList(int userId) {
    if (!global_) return;
    CSectionLock lock(global_->csState);
    // The model decides: as long as it still holds the user, the row is not simply removed and the
    // list is rebuilt instead.
    if (RoomUserById(*global_, userId)) return UpdateListData();
    const int row = RowOf(userId);
    if (row >= 0) list_.DeleteItem(row);
}

void CRoomForm::InitRoomData() {
    if (!global_) return;
    // Held across both steps so that rows and own figures come from the same state of the model.
    CSectionLock lock(global_->csState);
    UpdateListData();
    RefreshOwn();
}

void CRoomForm::RefreshOwn() {
    if (!global_) return;
    CSectionLock lock(global_->csState);
    // With no own record in the model the last known nickname and coins stay on show.
    if (const StructUser* me = global_->roomState.me) {
        ownNick_ = me->nickName;
        ownCoins_ = me->coins;
    }
    if (m_hWnd) {
        InvalidateRect(&nickRect_, FALSE);
        InvalidateRect(&coinsRect_, FALSE);
    }
}

LRESULT CRoomForm::OnListUpdate(WPARAM, LPARAM) {
    if (global_) {
        CSectionLock lock(global_->csState);
        UpdateListData();
    }
    return 0;
}

LRESULT CRoomForm::OnListDblclk(WPARAM, LPARAM row) {
    // The row number arrives in a message and the list may have changed since, so it is checked
    // against the present count.
    if (!global_ || row < 0 || row >= list_.GetItemCount()) return 0;
    const CString nick = list_.GetItemText(static_cast<int>(row), 1);
    {
        CSectionLock lock(global_->csState);
        // The player's own name is not accepted as a chat target; the earlier target then stays.
        if (nick != global_->account.loginName) {
            target_ = nick;
            InvalidateRect(&targetRect_, FALSE);
        }
    }
    if (target_ == "所有人" || target_.IsEmpty()) SetPublicMode(TRUE);
    return 0;
}

LRESULT CRoomForm::OnListRclick(WPARAM, LPARAM row) {
    if (!global_ || row < 0 || row >= list_.GetItemCount()) return 0;
    const CString nick = list_.GetItemText(static_cast<int>(row), 1);
    if (nick.IsEmpty()) return 0;
    {
        CSectionLock lock(global_->csState);
        // The choice is stored in the model because the parent gets only a posted message without
        // data and handles it later. It is null if the user has left in the meantime.
        global_->roomState.selectedUser = RoomUserByNick(*global_, nick);
    }
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_SHOW_USER_MENU, 0, 0);
    return 0;
}

LRESULT CRoomForm::OnFormName(WPARAM, LPARAM) {
    if (!global_) return 0;
    CSectionLock lock(global_->csState);
    // The nickname is copied under the lock, so the target text stays valid even if the selected
    // user leaves.
    if (const StructUser* sel = global_->roomState.selectedUser) {
        target_ = sel->nickName;
        InvalidateRect(&targetRect_, FALSE);
    }
    return 0;
}

LRESULT CRoomForm::OnShowPeiZhuoButton(WPARAM, LPARAM) {
    return 0;
}

// --- packets ---------------------------------------------------------------------------

int CRoomForm::AnalyseCommand(const CString& word) {
    // The order of the words is tied to the case numbers in RoomAnalyse, which count from 1:
    // NewEnterInfo is 1, RoomChat 3 and CashChange 9. A new word needs its case at the matching
    // number.
    static constexpr std::string_view kWords[10] = {
        "NewEnterInfo", "NewExitInfo",  "RoomChat",   "ChangePoser", "MinusScoreToZero",
        "PresentMoney", "SysBroadcast", "GameResult", "CashChange",  ""};
    return LookupKeyword(KeywordTable{kWords, 10}, std::string_view(word.GetString(), word.GetLength()));
}

bool CRoomForm::OnReadRFormPacket1(CString& line) {
    return roompanes::TakePanelPacket(*global_, global_->roomState.roomPackets, line);
}

LRESULT CRoomForm::OnSendTForm(WPARAM, LPARAM) {
    if (!global_) return 0;
    CString line;
    // One message may stand for several queued lines, so the loop goes on until the list runs out
    // or a line is empty. The lock is taken anew for each line, not held while one is handled.
    while (OnReadRFormPacket1(line) && !line.IsEmpty()) {
        RoomAnalyse(line);
        // Handling a line may end with the window destroyed; further lines would then address dead
        // controls.
        if (!m_hWnd) break;
    }
    return 0;
}

void CRoomForm::RoomAnalyse(const CString& line) {
    if (!global_) return;
    CString notice;
    switch (AnalyseCommand(F(line, 0))) {
        case 1:
            AddUserToList(FieldInt(F(line, 2)));
            // The option silences only the notice; the list is updated either way.
            if (global_->account.options[4] == 1) {
                notice.Format("[系统信息:%s进入房间]", F(line, 5).GetString());
                writer_.SystemLine(notice);
            }
            break;
        case 2:
            DeleteUserToList(FieldInt(F(line, 2)));
            if (global_->account.options[4] == 1) {
                notice.Format("[系统信息:%s离开房间]", F(line, 3).GetString());
                writer_.SystemLine(notice);
            }
            break;
        case 3:
            RoomChatAnalyse(line);
            break;
        case 4:
            UpdateUserToList(FieldInt(F(line, 2)));
            OnChangePoser();
            RefreshOwn();
            break;
        case 5:
            UpdateUserToList(FieldInt(F(line, 2)));
            RefreshOwn();
            break;
        case 6:
            // Two users change at once here, so the rows for the ids in fields 2 and 4 are both
            // refreshed.
            UpdateUserToList(FieldInt(F(line, 2)));
            UpdateUserToList(FieldInt(F(line, 4)));
            RefreshOwn();
            break;
        case 7:
            notice.Format("[系统信息:%s]", F(line, 3).GetString());
            writer_.SystemLine(notice);
            break;
        case 8:
            // Fields 3 to 9 hold up to seven entries, and the first empty one ends them. The part
            // before the slash is the user id, so "12/5" refreshes user 12.
            for (int i = 3; i <= 9; ++i) {
                const CString field = F(line, i);
                if (field.IsEmpty()) break;
                UpdateUserToList(FieldInt(GetField(field, 0, "/")));
            }
            {
                CSectionLock lock(global_->csState);
                // Here the own figures come from the account and not from the room's record of the
                // player, as RefreshOwn would take them.
                ownNick_ = global_->account.loginName;
                ownCoins_ = global_->account.coins;
            }
            InvalidateRect(&nickRect_, FALSE);
            InvalidateRect(&coinsRect_, FALSE);
            break;
        case 9: {
            // Both calls below enter csState again, so the section must let the same thread nest
            // its locks.
            CSectionLock lock(global_->csState);
            UpdateUserToList(FieldInt(F(line, 2)));
            InitRoomData();
            break;
        }
        default:
            // An unknown word does not tell what changed, so everything is reloaded from the
            // model.
            InitRoomData();
    }
}

void CRoomForm::RoomChatAnalyse(const CString& line) {
    auto chat = std::make_unique<StructChat>();
    {
        CSectionLock lock(global_->csState);
        const StructUser* sender = RoomUserById(*global_, FieldInt(F(line, 2)));
        // Lines from unknown or blocked senders are dropped before they reach the history, so
        // switching the filter later does not bring them back.
        if (!sender || sender->chatBlocked == 3) return;
        // Any mode other than "Public" counts as private.
        chat->kind = F(line, 3) == "Public" ? 1 : 2;
        chat->speaker = sender->nickName;
        chat->target = F(line, 5) == "0" ? CString("所有人") : F(line, 5);
        chat->text = F(line, 6);
    }
    // The record holds copies, so the lock is already released while the pane is drawn. Display
    // must come before the push, because the move leaves chat empty.
    UpdateRoomChat(*chat);
    history_.push_back(std::move(chat));
    while (static_cast<int>(history_.size()) > kMaxChatHistory) history_.pop_front();
}

void CRoomForm::UpdateRoomChat(const StructChat& chat) {
    writer_.Chat(chat);
}

// --- chat ------------------------------------------------------------------------------

void CRoomForm::SetPublicMode(BOOL on) {
    publicMode_ = on;
    // A public line may have 40 characters and a private one 80, so the limit has to change
    // together with the mode.
    input_.SetLimitText(on ? 40 : 80);
    Btn(10015)->ShowWindow(on ? SW_SHOW : SW_HIDE);
    Btn(10014)->ShowWindow(on ? SW_HIDE : SW_SHOW);
}

BOOL CRoomForm::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Enter in the input is recognised by this exact pair of values and must be tested before
    // wParam is split into id and notification code.
    if (wParam == 0 && lParam == kChatEnterCommand) {
        if (!global_) return 0;
        SendChat();
        return TRUE;
    }
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && Btn(id)) {
        OnButton(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CRoomForm::SendChat() {
    const int64_t now = NowSeconds();
    // Times are whole seconds: after a line at 100, one at 101 is refused and one at 102 passes. A
    // refused try restarts the wait, and its text stays in the input. The constructor sets the
    // same time, so the rule also holds just after opening.
    if (now <= lastChat_ + 1) {
        lastChat_ = now;
        writer_.SystemLine("[系统信息:发送聊天信息时间间隔不能快于1秒]");
        return;
    }
    lastChat_ = now;
    CString text;
    input_.GetWindowText(text);
    {
        // The lock covers the checks and the sending, since target points into the user array and
        // is still read when the line is built.
        CSectionLock lock(global_->csState);
        if (text.IsEmpty()) {
            writer_.SystemLine("[系统信息:你不能发送空的聊天信息]");
        } else {
            // The target is looked up in public mode too, so a public line can still be addressed
            // to one user.
            StructUser* target = RoomUserByNick(*global_, target_);
            CString mode = "Public";
            bool refused = false;
            if (!publicMode_) {
                mode = "Private";
                if (target_ != "所有人" && !target_.IsEmpty() && !target) {
                    writer_.SystemLine("[系统信息:你要聊天的用户已经离开了]");
                    refused = true;
                } else if (target_ == "所有人" || target_.IsEmpty()) {
                    // A private line to nobody in particular is not refused; the panel falls back
                    // to public mode and sends it that way.
                    SetPublicMode(TRUE);
                    mode = "Public";
                } else if (target && target->state == kUserPlaying && global_->roomState.me &&
                           global_->roomState.me->state == kUserPlaying &&
                           target->tableIndex == global_->roomState.me->tableIndex) {
                    writer_.SystemLine("[系统信息:现在正在游戏中,你不能和同游戏桌的玩家私聊]");
                    refused = true;
                }
            }
            if (!refused) {
                // Without a target both its id and its name go out as 0. User 12 in room 3 writing
                // "hi" to everybody sends "RoomChat|0|12|3|Public|0|0|hi".
                const CString name = target ? target->nickName : CString("0");
                if (!target) target_ = "所有人";
                CString out;
                out.Format("RoomChat|0|%d|%d|%s|%d|%s|%s", global_->account.userId, global_->roomState.roomId,
                           mode.GetString(), target ? target->userId : 0, name.GetString(), text.GetString());
                SendPacketToServer(*global_, out);
            }
        }
    }
    // The input is emptied after a refused private line as well, unlike after the time check
    // above.
    input_.SetWindowText("");
    InvalidateRect(&targetRect_, FALSE);
}

void CRoomForm::ShowHistory(bool privateOnly) {
    // The pane is rebuilt from the stored chat records. System notices are not among them, so they
    // disappear when the filter changes.
    writer_.Clear();
    for (const auto& chat : history_)
        if (!privateOnly || chat->kind == 2) UpdateRoomChat(*chat);
}

void CRoomForm::OnButton(UINT id) {
    CWnd* parent = GetParent();
    switch (id) {
        case 10001:
            OpenHomePage();
            break;
        case 10003:
            if (parent) parent->SendMessage(WM_COMMAND, ID_ROOM_SETTINGS, 0);
            break;
        case 10005:
            OpenSetupPage(m_hWnd, "RECHARGE", "快速充值", 0, false);
            break;
        case 10018: {
            int userId = 0;
            if (global_) userId = global_->account.userId;
            OpenSetupPage(m_hWnd, "ACTIVE", "", userId, true);
            break;
        }
        case 14053:
            OpenSetupPage(m_hWnd, "DAYAWARD", "每日奖励", 0, false);
            break;
        case 10006:
            running_ = FALSE;
            Btn(10006)->ShowWindow(SW_HIDE);
            Btn(10007)->ShowWindow(SW_SHOW);
            // Only the view stands still; new lines are still appended, and ChatWriter notes the
            // top line before each one.
            chat_.Pause(TRUE);
            break;
        case 10007:
            running_ = TRUE;
            Btn(10006)->ShowWindow(SW_SHOW);
            Btn(10007)->ShowWindow(SW_HIDE);
            chat_.Pause(FALSE);
            break;
        case 10008:
        case 10009:
            collapsed_ = id == 10008;
            // The old bitmap has to be released first, as the object can hold only one.
            left_.DeleteObject();
            {
                CRoomPanesResourceScope resources;
                left_.LoadBitmap(collapsed_ ? 14032 : 14031);
            }
            OnChangePoser();
            // The new state is set and the pictures are loaded before this call, because the
            // parent may resize the panel at once and the layout reads collapsed_.
            if (parent) parent->SendMessage(WM_ROOM_RELAYOUT, 0, collapsed_ ? 0 : 1);
            Btn(10009)->ShowWindow(collapsed_ ? SW_SHOW : SW_HIDE);
            Btn(10008)->ShowWindow(collapsed_ ? SW_HIDE : SW_SHOW);
            break;
        case 10010:
        case 10013: {
            listMode_ = id == 10013 ? 3 : 0;
            Btn(10010)->ShowWindow(listMode_ == 3 ? SW_SHOW : SW_HIDE);
            Btn(10013)->ShowWindow(listMode_ == 3 ? SW_HIDE : SW_SHOW);
            tab_.DeleteObject();
            {
                CRoomPanesResourceScope resources;
                tab_.LoadBitmap(listMode_ == 3 ? 14014 : 14013);
            }
            if (global_) {
                CSectionLock lock(global_->csState);
                UpdateListData();
            }
            // The layout has to run again because the highlighted tab's rectangle depends on the
            // list mode.
            ReLayOutWindow();
            Invalidate(FALSE);
            break;
        }
        case 10014:
            SetPublicMode(TRUE);
            break;
        case 10015:
            // Private chat needs a named partner, so the click has no effect while everybody is
            // addressed.
            if (target_ != "所有人" && !target_.IsEmpty()) SetPublicMode(FALSE);
            break;
        case 10016:
            Btn(10016)->ShowWindow(SW_HIDE);
            Btn(10017)->ShowWindow(SW_SHOW);
            ShowHistory(true);
            break;
        case 10017:
            Btn(10017)->ShowWindow(SW_HIDE);
            Btn(10016)->ShowWindow(SW_SHOW);
            ShowHistory(false);
            break;
        case 11003:
            // The call returns only after the parent has handled the close, which may destroy this
            // panel, so nothing behind it touches a member.
            if (parent) parent->SendMessage(WM_CLOSE);
            break;
        default:
            break;
    }
}
