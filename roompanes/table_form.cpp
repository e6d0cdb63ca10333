/*
 * Runs the panel under a game: it lists the people at the player's table, shows the table chat and
 * sends what the player types. Text lines wait in a queue in the shared StructGlobal; a window
 * message makes the panel drain it, and a line's first field chooses the reaction. The list is not
 * patched from a line but rebuilt from the room model, read under csState. Painting uses cached
 * copies of the nickname, coins and target, so handlers change those and then invalidate their
 * rectangles. CreateTable has to come first, since it stores the global before the window exists.
 */
#include "roompanes/table_form.h"

#include "client/windows/skin_button.h"
#include "platform/base/clock.h"
#include "platform/base/path.h"
#include "roompanes/panes_resources.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

using namespace roompanes;

namespace {

// A bitmap of 0 means that no skin is loaded and the button is hidden at start-up; a null tip
// means that no tooltip is set.
struct ButtonSpec {
    UINT id;
    UINT bitmap;
    const char* tip;
};
// buttons_ is matched to this table by index, so the number of rows must agree with the eight
// pointers in the class.
constexpr ButtonSpec kButtons[] = {
    {10001, 11012, "Vormi主页"},
    {10005, 14039, nullptr},
    {10006, 14001, "聊天信息滚动"},
    {10007, 14000, "聊天信息静止"},
    {10018, 14033, "热点活动"},
    {11003, 11009, "退出房间"},
    {10014, 0, nullptr},
    {10015, 0, nullptr},
};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

// Fields count from 0: in "StandUp|0|3|玩家2", field 0 is the word and field 3 the nickname.
CString F(const CString& line, int i) {
    return GetField(line, i, "|");
}
// Passes over a null pointer or a control without a window, so the layout still works when a
// dialog item could not be subclassed.
void MoveTo(CWnd* w, int x, int y, int cx, int cy) {
    if (w && w->m_hWnd) w->MoveWindow(x, y, cx, cy, TRUE);
}
// For kinds 5 and 6 the panel shows balance2 instead of coins, and leaving the table is not
// announced in the chat.
bool TableCoins(const StructUser& u) {
    return u.balanceKind == 5 || u.balanceKind == 6;
}

// The badge strip every table panel draws from, loaded once per process.
CBitmap& SharedBadges() {
    // The lambda runs on the first call only. If the file cannot be loaded, the strip has no
    // handle for the rest of the process and OnPaint leaves the badges out.
    static CBitmap* strip = [] {
        auto* b = new CBitmap;
        const std::string vip = platform::MakeAppPath("Icons/vip.bmp");
        b->Attach(
            ::LoadImage(nullptr, vip.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        return b;
    }();
    return *strip;
}

}  // namespace

CFont& CTableForm::SharedFont12() {
    // Callers get a reference to the shared object and must not delete or re-create it, since
    // another panel may be using it.
    static CFont* font = [] {
        auto* f = new CFont;
        f->CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
        return f;
    }();
    return *font;
}

BEGIN_MESSAGE_MAP(CTableForm, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_TABLE_PACKET, OnSendTForm)
ON_MESSAGE(WM_UPDATE_CASH, OnUpdateCash)
ON_MESSAGE(WM_USERLIST_DBLCLK, OnListDblclk)
ON_MESSAGE(WM_USERLIST_RCLICK, OnListRclick)
END_MESSAGE_MAP()

CTableForm::CTableForm(CWnd* parent)
    : CDialog(IDD_TABLE_FORM, parent), lastChat_(platform::GetClock().UnixSeconds()) {
    for (auto& b : buttons_) b = std::make_unique<CSkinButton>();
    font14_.CreateFont(14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
}

CTableForm::~CTableForm() {
    // The window has to go while this object is still a CTableForm, so that OnDestroy runs and
    // takes the handle out of the global.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

int CTableForm::CreateTable(CWnd* parent, StructGlobal* global) {
    if (!global) return 0;
    // Stored before Create, because Create runs OnInitDialog before it returns and that reads the
    // model through global_.
    global_ = global;
    global_->hTablePanel = nullptr;
    CRoomPanesResourceScope resources;
    return Create(IDD_TABLE_FORM, parent);
}

// Returns null for an id that is not in kButtons; OnCommand uses this to tell the panel's own
// buttons from other controls.
CSkinButton* CTableForm::Btn(UINT id) {
    for (int i = 0; i < kButtonCount; ++i)
        if (kButtons[i].id == id) return buttons_[i].get();
    return nullptr;
}

BOOL CTableForm::OnInitDialog() {
    CDialog::OnInitDialog();
    CRoomPanesResourceScope resources;
    for (int i = 0; i < kButtonCount; ++i) {
        CSkinButton* b = buttons_[i].get();
        if (!b->SubclassDlgItem(kButtons[i].id, this)) continue;
        if (kButtons[i].bitmap) b->LoadBitmaps(kButtons[i].bitmap);
        if (kButtons[i].tip) b->SetToolTipText(kButtons[i].tip);
        if (!kButtons[i].bitmap) b->ShowWindow(SW_HIDE);
    }
    // Chat starts out scrolling (running_ is TRUE), so 10006 is visible and 10007, which lies on
    // the same spot, is hidden.
    Btn(10007)->ShowWindow(SW_HIDE);
    input_.SubclassDlgItem(IDC_CHAT_INPUT, this);
    input_.SetLimitText(40);
    top_.LoadBitmap(11003);
    strip_.LoadBitmap(11005);
    bar_.LoadBitmap(14026);
    bottom_.LoadBitmap(14029);
    left_.LoadBitmap(14032);
    OnChangePoser();
    CRect c;
    GetClientRect(&c);
    list_.Create(WS_VISIBLE | WS_BORDER, CRect(c.right - 335, c.top + 3, c.right, c.bottom - 36), this, 2);
    chat_.Create(WS_VISIBLE | WS_BORDER, CRect(0, 0, 10, 10), this, kPaneVerticalBar);
    list_.InsertColumn(0, " ", LVCFMT_LEFT, 20);
    list_.InsertColumn(1, "昵称", LVCFMT_LEFT, 90);
    list_.InsertColumn(2, "Vormi币", LVCFMT_LEFT, 90);
    list_.InsertColumn(3, "技能值", LVCFMT_LEFT, 75);
    list_.InsertColumn(4, "等级", LVCFMT_LEFT, 80);
    // Runs with laidOut_ still FALSE, so the list is 335 wide and the exit button 88. Later
    // layouts, from OnSize, use 355 and 98.
    ReLayOutWindow();
    InitTableData();
    // Published after the controls are made and filled, so a message sent to this handle finds
    // them ready.
    if (global_) global_->hTablePanel = m_hWnd;
    laidOut_ = TRUE;
    return TRUE;
}

void CTableForm::OnDestroy() {
    if (global_) {
        // Clears the handle only if it is still this panel's, because another panel may have
        // stored its own in the same global. A failed exchange overwrites its first argument, so
        // it gets a copy and not m_hWnd.
        HWND self = m_hWnd;
        global_->hTablePanel.compare_exchange_strong(self, nullptr);
    }
    CDialog::OnDestroy();
}

// Works from the edges inwards: the bottom band, the picture column, the list on the right, then
// the chat and its bar in what is left. For a client area of 1024 by 147 with laidOut_ set, the
// band starts at y 111, the list spans x 669 to 1024, the bar spans x 168 to 666 and y 89 to 111,
// and the chat gets 498 by 86 at (168, 3).
void CTableForm::ReLayOutWindow() {
    CRect c;
    GetClientRect(&c);
    bandRect_ = CRect(c.left, c.bottom - 36, c.right, c.bottom);
    headRect_ = CRect(c.left, c.top + 3, c.left + 119, c.top + 3 + 110);
    leftRect_ = CRect(headRect_.right, c.top + 3, headRect_.right + 46, bandRect_.top);
    stripRect_ = CRect(leftRect_.right, c.top + 3, leftRect_.right + 3, bandRect_.top);
    const int listW = laidOut_ ? 355 : 335;
    const CRect listRect(c.right - listW, c.top + 3, c.right, bandRect_.top);
    strip2Rect_ = CRect(listRect.left - 3, c.top + 3, listRect.left, bandRect_.top);
    barRect_ = CRect(stripRect_.right, bandRect_.top - 22, strip2Rect_.left, bandRect_.top);
    const CRect band(bandRect_.left + 10, bandRect_.top + 5, bandRect_.right - 10, bandRect_.top + 31);
    const int w = laidOut_ ? 98 : 88;
    MoveTo(Btn(11003), band.right - w, band.top, w, 26);
    const int q = band.right - w;
    MoveTo(Btn(10018), q - 121, band.top, 121, 26);
    MoveTo(Btn(10005), q - 252, band.top, 121, 26);
    MoveTo(Btn(10001), leftRect_.left, bandRect_.top - (laidOut_ ? 25 : 55) - 33, 46, 33);
    // The minimum of 10 keeps the width positive on a narrow panel. With a bar 498 wide the input
    // is 322 wide and ends 22 before the bar's right edge, clear of the scroll button.
    MoveTo(&input_, barRect_.left + 154, barRect_.top + 5, std::max(10, barRect_.Width() - 176), 13);
    MoveTo(Btn(10006), barRect_.right - 18, barRect_.top + 4, 15, 15);
    MoveTo(Btn(10007), barRect_.right - 18, barRect_.top + 4, 15, 15);
    targetRect_ = CRect(barRect_.left + 30, barRect_.top + 2, barRect_.left + 134, barRect_.bottom - 2);
    nickRect_ = CRect(bandRect_.left + 14, bandRect_.top + 2, bandRect_.left + 152, bandRect_.bottom - 4);
    coinsRect_ = CRect(bandRect_.left + 226, bandRect_.top + 2, bandRect_.left + 312, bandRect_.bottom - 4);
    MoveTo(&list_, listRect.left, listRect.top, listRect.Width(), listRect.Height());
    MoveTo(&chat_, stripRect_.right, c.top + 3, barRect_.Width(), barRect_.top - (c.top + 3));
}

void CTableForm::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // Size messages can arrive while the dialog is being created, before the list and chat exist;
    // OnInitDialog does the first layout itself.
    if (!laidOut_) return;
    ReLayOutWindow();
    Invalidate(TRUE);
}

BOOL CTableForm::OnEraseBkgnd(CDC*) {
    // OnPaint fills the whole client area, so a separate erase would only add flicker.
    return FALSE;
}

void CTableForm::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    CDC mem;
    if (!mem.CreateCompatibleDC(&dc)) return;
    auto size = [](CBitmap& b) {
        BITMAP bm{};
        if (b.m_hObject) b.GetBitmap(&bm);
        return CSize(bm.bmWidth, bm.bmHeight);
    };
    // A bitmap that failed to load is skipped and leaves the black fill visible. The old bitmap
    // goes back into mem because a bitmap can be selected into only one device context at a time.
    auto stretch = [&](CBitmap& b, const CRect& to) {
        if (!b.m_hObject) return;
        const CSize s = size(b);
        CBitmap* old = mem.SelectObject(&b);
        dc.StretchBlt(to.left, to.top, to.Width(), to.Height(), &mem, 0, 0, s.cx, s.cy, SRCCOPY);
        mem.SelectObject(old);
    };
    dc.FillSolidRect(c, RGB(0, 0, 0));
    stretch(top_, CRect(c.left, c.top, c.right, c.top + 3));
    stretch(left_, leftRect_);
    if (head_.m_hObject) {
        const CSize hs = size(head_);
        stretch(head_, CRect(headRect_.left, headRect_.top, headRect_.left + hs.cx, headRect_.top + hs.cy));
    }
    stretch(bottom_, bandRect_);
    stretch(strip_, stripRect_);
    stretch(strip_, strip2Rect_);
    stretch(bar_, barRect_);
    CBitmap& badges = SharedBadges();
    if (global_ && badges.m_hObject) {
        const std::vector<int> own = CopyOwnBadges(*global_);  // copied under the lock
        CBitmap* old = mem.SelectObject(&badges);
        // Badge numbers start at 1 and each picture is 18 wide, so badge 3 is copied from x 36.
        // Magenta is left transparent.
        for (size_t n = 0; n < own.size(); ++n)
            dc.TransparentBlt(nickRect_.left - 6 + 18 * static_cast<int>(n), nickRect_.top + 7, 18, 18, &mem,
                              (own[n] - 1) * 18, 0, 18, 18, RGB(255, 0, 255));
        mem.SelectObject(old);
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CFont* oldFont = dc.SelectObject(&font14_);
    CString coins;
    coins.Format("%d", ownCoins_);
    dc.DrawText(coins, -1, coinsRect_, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc.DrawText(ownNick_, -1, nickRect_, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc.SelectObject(&SharedFont12());
    dc.DrawText(target_, -1, targetRect_, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    dc.SelectObject(oldFont);
}

void CTableForm::OnChangePoser() {
    int pose = 0;
    if (global_) {
        // The pose is copied under the lock and the file is loaded after its release, so disk
        // access does not hold up other users of the model. Without a player, pose 0 is used.
        CSectionLock lock(global_->csState);
        if (global_->roomState.me) pose = global_->roomState.me->pose;
    }
    // The old bitmap is deleted first, since Attach takes the new handle without freeing the old
    // one.
    head_.DeleteObject();
    CString file;
    file.Format("MenFace/LabelHead%d.bmp", pose);
    const std::string path = platform::MakeAppPath(std::string(file));
    // Attach fails on the null handle of a missing file, and bitmap 14036 takes its place.
    if (!head_.Attach(::LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))) {
        CRoomPanesResourceScope resources;
        head_.LoadBitmap(14036);
    }
    if (m_hWnd) InvalidateRect(&headRect_, FALSE);
}

// If there is no table, no player or a state of 4 or less, the list is left empty and the cached
// nickname and coins stay as they were.
void CTableForm::InitTableData() {
    if (!global_ || !list_.m_hWnd) return;
    list_.SetRedraw(FALSE);
    list_.DeleteAllItems();
    CSectionLock lock(global_->csState);
    const StructTable* table = global_->roomState.myTable;
    const StructUser* me = global_->roomState.me;
    if (table && me && me->state > 4) {
        // An insert position past the end is cut to the row count, so empty seats leave no blank
        // rows: players in seats 0, 2 and 5 are added as rows 0, 1 and 2.
        for (int seat = 0; seat < kTableSeats; ++seat)
            if (const StructUser* u = table->seats[seat])
                list_.SetItemData(list_.InsertItem(std::min(seat, list_.GetItemCount())),
                                  MakeUserRow(*global_, *u, seat, true));
        for (int slot = 0; slot < kTableSeats; ++slot)
            if (const StructUser* u = table->lookers[slot])
                list_.SetItemData(list_.InsertItem(std::min(slot, list_.GetItemCount())),
                                  MakeUserRow(*global_, *u, slot, false));
        ownNick_ = me->nickName;
        ownCoins_ = TableCoins(*me) ? me->balance2 : me->coins;
        InvalidateRect(&nickRect_, FALSE);
        InvalidateRect(&coinsRect_, FALSE);
    }
    list_.SetRedraw(TRUE);
}

// Refreshes the cached balance for kinds 5 and 6. For other kinds it changes nothing; plain coins
// are reread in InitTableData.
LRESULT CTableForm::OnUpdateCash(WPARAM, LPARAM) {
    if (!global_) return 0;
    CSectionLock lock(global_->csState);
    const StructUser* me = global_->roomState.me;
    if (!me || !TableCoins(*me)) return 0;
    ownNick_ = me->nickName;
    ownCoins_ = me->balance2;
    InvalidateRect(&nickRect_, FALSE);
    InvalidateRect(&coinsRect_, FALSE);
    return 0;
}

// A row bearing the player's own login name leaves the target as it was, and an index outside the
// list, such as -1, is ignored.
LRESULT CTableForm::OnListDblclk(WPARAM, LPARAM row) {
    if (!global_ || row < 0 || row >= list_.GetItemCount()) return 0;
    const CString nick = list_.GetItemText(static_cast<int>(row), 1);
    CSectionLock lock(global_->csState);
    if (nick != global_->account.loginName) {
        target_ = nick;
        InvalidateRect(&targetRect_, FALSE);
    }
    return 0;
}

LRESULT CTableForm::OnListRclick(WPARAM, LPARAM row) {
    if (!global_ || row < 0 || row >= list_.GetItemCount()) return 0;
    const CString nick = list_.GetItemText(static_cast<int>(row), 1);
    if (nick.IsEmpty()) return 0;
    const int w = 370, h = 240;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    {
        // Finding the user and filling the card happen under one lock, so the user cannot be
        // removed in between. The window is created after its release.
        CSectionLock lock(global_->csState);
        StructUser* u = RoomUserByNick(*global_, nick);
        if (!u) return 0;
        card_.SetUser(LoadMenuUser(*global_, *u, true), u);
    }
    // The card closes when it loses the focus, so it is given the focus as soon as it exists.
    if (card_.Create(WS_VISIBLE, CRect(x, y, x + w, y + h), this)) card_.SetFocus();
    return 0;
}

// The result is the word's place in kWords counted from 1 and selects the case in TableAnalyse:
// TableChat is third and goes to case 3. Moving a word means moving its case too. CashChange has
// no case of its own and takes the default branch.
int CTableForm::AnalyseCommand(const CString& word) {
    static constexpr std::string_view kWords[8] = {"SitDown",      "StandUp", "TableChat",  "ChangePoser",
                                                   "SysBroadcast", "LookOn",  "CashChange", ""};
    return LookupKeyword(KeywordTable{kWords, 8}, std::string_view(word.GetString(), word.GetLength()));
}

bool CTableForm::ReadPacket(CString& line) {
    return roompanes::TakePanelPacket(*global_, global_->tableLists.packets, line);
}

LRESULT CTableForm::OnSendTForm(WPARAM, LPARAM) {
    if (!global_) return 0;
    CString line;
    // One message may handle several lines, and a later one may then find none. An empty line also
    // ends the loop.
    while (ReadPacket(line) && !line.IsEmpty()) {
        TableAnalyse(line);
        // Handling a line may have destroyed the window, and then there are no controls left for
        // the remaining lines.
        if (!m_hWnd) break;
    }
    return 0;
}

void CTableForm::TableAnalyse(const CString& line) {
    CString notice;
    switch (AnalyseCommand(F(line, 0))) {
        case 1:
            InitTableData();
            notice.Format("[系统信息:%s坐入游戏桌]", F(line, 3).GetString());
            writer_.SystemLine(notice);
            break;
        case 2: {
            InitTableData();
            bool quiet = false;
            {
                CSectionLock lock(global_->csState);
                // A user who can no longer be found counts as not quiet, so the notice is written.
                const StructUser* u = RoomUserById(*global_, FieldInt(F(line, 2)));
                quiet = u && TableCoins(*u);
            }
            if (!quiet) {
                notice.Format("[系统信息:%s离开游戏桌]", F(line, 3).GetString());
                writer_.SystemLine(notice);
            }
            break;
        }
        case 3:
            TableChatAnalyse(line);
            break;
        case 4:
            OnChangePoser();
            InitTableData();
            break;
        case 5:
            notice.Format("[系统信息:%s]", F(line, 3).GetString());
            writer_.SystemLine(notice);
            break;
        case 6: {
            InitTableData();
            const CString status = F(line, 1);
            // Status 3 announces a watcher arriving and 4 one leaving; another value, such as 5,
            // just rebuilds the list.
            if (status == "3" || status == "4") {
                notice.Format(status == "3" ? "[系统信息:%s进入游戏桌旁观]" : "[系统信息:%s离开游戏桌旁观]",
                              F(line, 3).GetString());
                writer_.SystemLine(notice);
            }
            break;
        }
        default:
            InitTableData();
    }
}

// Field 2 is the sender's id, field 4 the target's name or "0" for everyone, and field 5 the text.
// An unknown sender, or one with chatBlocked 3, is dropped without a notice.
void CTableForm::TableChatAnalyse(const CString& line) {
    StructChat chat;
    {
        CSectionLock lock(global_->csState);
        const StructUser* sender = RoomUserById(*global_, FieldInt(F(line, 2)));
        if (!sender || sender->chatBlocked == 3) return;
        chat.kind = 1;
        chat.speaker = sender->nickName;
        chat.target = F(line, 4) == "0" ? CString("所有人") : F(line, 4);
        chat.text = F(line, 5);
    }
    writer_.Chat(chat, " 说: ");
}

BOOL CTableForm::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0 && lParam == kChatEnterCommand) {
        if (!global_) return 0;
        SendChat();
        return TRUE;
    }
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && Btn(id)) {
        CWnd* parent = GetParent();
        switch (id) {
            case 10001:
                OpenHomePage();
                break;
            case 10005:
                OpenSetupPage(m_hWnd, "RECHARGE", "快速充值", 0, false);
                break;
            case 10018:
                OpenSetupPage(m_hWnd, "ACTIVE", "", global_ ? global_->account.userId : 0, true);
                break;
            case 10006:
            case 10007:
                // A click on 10006 stops the scrolling and one on 10007 resumes it; the buttons
                // swap so that one shows at a time.
                running_ = id == 10007;
                Btn(10006)->ShowWindow(running_ ? SW_SHOW : SW_HIDE);
                Btn(10007)->ShowWindow(running_ ? SW_HIDE : SW_SHOW);
                chat_.Pause(!running_);
                break;
            case 11003:
                // Closing the parent may destroy this panel before SendMessage returns, so no
                // member is used afterwards.
                if (parent) parent->SendMessage(WM_CLOSE);
                break;
            default:
                break;
        }
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CTableForm::SendChat() {
    const int64_t now = platform::GetClock().UnixSeconds();
    // A refused try also restarts the wait: after a send at second 100, a try at 101 is refused
    // and sets lastChat_ to 101, so the next to pass is at 103 or later. The input keeps its text
    // on this path.
    if (now <= lastChat_ + 1) {
        lastChat_ = now;
        writer_.SystemLine("[系统信息:发送聊天信息时间间隔不能快于1秒]");
        return;
    }
    lastChat_ = now;
    CString text;
    input_.GetWindowText(text);
    {
        CSectionLock lock(global_->csState);
        const StructTable* table = global_->roomState.myTable;
        // Checked before the text, so a player who has left gets this notice even with an empty
        // input.
        if (!table) {
            writer_.SystemLine("[系统信息:你已经离开了游戏桌，不能在游戏桌上发送聊天信息]");
        } else if (text.IsEmpty()) {
            writer_.SystemLine("[系统信息:你不能发送空的聊天信息]");
        } else {
            const StructUser* target = nullptr;
            for (const StructUser* const* slots : {table->seats, table->lookers})
                for (int i = 0; i < kTableSeats && !target; ++i)
                    if (slots[i] && slots[i]->nickName == target_) target = slots[i];
            if (!target && target_ != "所有人") {
                writer_.SystemLine("[系统信息:你要聊天的用户已经离开了]");
            } else {
                if (!target) target_ = "所有人";
                CString out;
                // The fields are the word, 0, sender id, room id, table index, target id, target
                // nickname and text; without a target both target fields are 0. This order differs
                // from the incoming line that TableChatAnalyse reads.
                out.Format("TableChat|0|%d|%d|%d|%d|%s|%s", global_->account.userId,
                           global_->roomState.roomId, table->tableIndex, target ? target->userId : 0,
                           target ? target->nickName.GetString() : "0", text.GetString());
                SendPacketToServer(*global_, out);
            }
        }
    }
    // Also reached after a refusal, except by the interval check, so a rejected text has to be
    // typed again.
    input_.SetWindowText("");
    InvalidateRect(&targetRect_, FALSE);
}
