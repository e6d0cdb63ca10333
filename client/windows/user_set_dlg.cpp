/*
 * Edits a working copy of the player's settings and applies it in one go on OK. OnInitDialog fills
 * the members from the account and the ini file, clicks change only those members and invalidate
 * the touched spots, and the erase step redraws them from the strips. OnOK compares the copy with
 * the account, writes it back and passes text lines to the network thread through a queue. The
 * account and the queue have separate locks, and a line is queued only after the account's lock is
 * released, so the two are not held together.
 */
#include "client/windows/user_set_dlg.h"

#include "client/core/app.h"
#include "client/windows/dialog_item.h"
#include "client/windows/login_rules.h"
#include "platform/base/profile.h"
#include "platform/gfx/resources.h"
#include "platform/net/notify_codes.h"
#include "platform/thread/message.h"
#include "platform/ui/controls/combo.h"
#include "platform/ui/message_box.h"

BEGIN_MESSAGE_MAP(CUserSetDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {

// Upper limit set on the three password edits; CheckPassword therefore tests only the lower one,
// 6.
constexpr int kMaxPassword = 16;
constexpr int kLookWidth = 70;  // one cell of a look strip: 0 off, 1 on
constexpr int kLookHeight = 30;
// Top to bottom order on the dialog. OnInitDialog pairs these ids by index with the old, new and
// repeated edit, so both lists must keep the same order.
constexpr int kPasswordIds[3] = {IDC_USER_SET_OLD, IDC_USER_SET_NEW, IDC_USER_SET_NEW_AGAIN};

using dialog_items::Item;

}  // namespace

// Used for drawing as well as for hit tests, so a look and its click area can't drift apart. The
// index isn't checked and must be below kSpotCount. Spot 8, for example, gives 220, 172 to 290,
// 202, which ends 10 pixels before spot 9 begins.
CRect CUserSetDlg::SpotRect(int spot) {
    // Values 1-7 in two columns, then the password switch and the two screen choices.
    static constexpr POINT kPlaces[kSpotCount] = {{20, 16},  {220, 16}, {20, 52},  {220, 52},  {20, 88},
                                                  {220, 88}, {20, 124}, {20, 172}, {220, 172}, {300, 172}};
    const POINT p = kPlaces[spot];
    return CRect(p.x, p.y, p.x + kLookWidth, p.y + kLookHeight);
}

// The first two entries are swapped and options[3] is left out. Options {1, 0, 1, 9, 0, 1, 0, 1}
// give values {0, 1, 1, 0, 0, 1, 1}: options[5] is 1, so values[4] is 0, and options[6] is 0, so
// values[5] is 1.
void CUserSetDlg::ValuesFromOptions(const int options[8], int values[kValueCount]) {
    values[0] = options[1];
    values[1] = options[0];
    values[2] = options[2];
    values[3] = options[4];
    values[4] = options[5] == 0 ? 1 : 0;
    values[5] = options[6] == 0 ? 1 : 0;
    values[6] = options[7];
}

// Doesn't write options[3], so the caller must pass the account's own array, or one that already
// holds that entry. The two inverted entries come back as 0 or 1, whatever non-zero number they
// held before.
void CUserSetDlg::OptionsFromValues(const int values[kValueCount], int options[8]) {
    options[1] = values[0];
    options[0] = values[1];
    options[2] = values[2];
    options[4] = values[3];
    options[5] = values[4] == 0 ? 1 : 0;
    options[6] = values[5] == 0 ? 1 : 0;
    options[7] = values[6];
}

void CUserSetDlg::RegisterTemplate(HINSTANCE module) {
    // Each constructed dialog calls this, so a template that is already registered is left as it
    // is.
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_USER_SET))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.pixels = true;
    t.cx = 420;
    t.cy = 330;
    t.caption = "设置";
    auto& items = t.items;
    for (int i = 0; i < 3; ++i)
        items.push_back(Item("Edit", kPasswordIds[i], WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL,
                             110, 212 + 28 * i, 150, 22));
    // These three edits and the combo box below are disabled in OnInitDialog, and their content
    // isn't read here.
    for (int i = 0; i < 3; ++i)
        items.push_back(
            Item("Edit", 1014 + i, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 280, 212 + 28 * i, 120, 22));
    items.push_back(Item("ComboBox", 1017, WS_TABSTOP | CBS_DROPDOWNLIST, 20, 290, 80, 100));
    items.push_back(Item("Button", IDOK, WS_TABSTOP | BS_OWNERDRAW, 240, 292, 70, 30));
    items.push_back(Item("Button", IDCANCEL, WS_TABSTOP | BS_OWNERDRAW, 330, 292, 70, 30));
    platform::ui::RegisterDialogTemplate(module, IDD_USER_SET, std::move(t));
}

// The base class gets only the template's id, so the template has to be registered before the
// dialog is run; doing it here ensures that. The global state is held by reference and must
// outlive the dialog.
CUserSetDlg::CUserSetDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_USER_SET, parent), global_(global) {
    RegisterTemplate(AfxGetResourceHandle());
}

CUserSetDlg::~CUserSetDlg() {
    // The background is a plain handle owned by this class and is null when no picture was loaded.
    if (picture_) DeleteObject(picture_);
}

BOOL CUserSetDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    frame_.LoadFrameBitmaps(139, 141, 142, 140);
    frame_.LoadButtonBitmaps(143);
    frame_.Install(this, 13);
    // The picture sets the dialog's size, so it has to be loaded before CenterWindow, which would
    // otherwise centre the old size.
    picture_ = LoadDialogBackground(this, "\\MainImage\\BackUserSet.bmp");
    CenterWindow();
    okButton_.SubclassDlgItem(IDOK, this);
    okButton_.LoadBitmaps(144);
    cancelButton_.SubclassDlgItem(IDCANCEL, this);
    cancelButton_.LoadBitmaps(145);
    for (int i = 0; i < 4; ++i) looks_[i].LoadBitmap(146 + i);
    CNameEdit* edits[3] = {&oldEdit_, &newEdit_, &againEdit_};
    for (int i = 0; i < 3; ++i) {
        edits[i]->SubclassDlgItem(kPasswordIds[i], this);
        edits[i]->SetLimitText(kMaxPassword);
        // Matches m_nPasswordSwitch, which starts at 0; the edits open when the switch is clicked
        // on.
        edits[i]->EnableWindow(FALSE);
    }
    for (int i = 0; i < 3; ++i) {
        unused_[i].SubclassDlgItem(1014 + i, this);
        unused_[i].EnableWindow(FALSE);
    }
    if (CWnd* combo = GetDlgItem(1017)) combo->EnableWindow(FALSE);

    // The lock covers just the copying. From here on the dialog works on m_nValues, which needs no
    // lock.
    EnterCriticalSection(&global_.csState);
    ValuesFromOptions(global_.account.options, m_nValues);
    LeaveCriticalSection(&global_.csState);

    char screen[16] = {};
    GetPrivateProfileString("GameSetInfo", "ScreenSize_new", "", screen, sizeof screen,
                            MakeAppPath("\\userinfo.ini").GetString());
    // A missing key leaves the text empty and so selects 1024. Both flags are derived from one
    // test, so exactly one of them is set.
    const bool is800 = ScreenWidthFromSetting(screen) == 800;
    m_b800 = is800 ? 1 : 0;
    m_b1024 = is800 ? 0 : 1;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Drawing

BOOL CUserSetDlg::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    if (picture_) {
        // FromHandle only wraps the handle, so picture_ keeps the ownership. The old bitmap is
        // selected back afterwards because a bitmap can't be deleted properly while a device
        // context holds it.
        CBitmap* old = mem.SelectObject(CBitmap::FromHandle(picture_));
        dc->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
    } else {
        dc->FillSolidRect(&client, RGB(255, 236, 204));
    }
    // Must follow the background, which would otherwise cover the looks.
    DrawLooks(dc);
    return TRUE;
}

void CUserSetDlg::DrawLooks(CDC* dc) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    auto draw = [&](CBitmap& strip, int spot, int on) {
        // A strip that failed to load is skipped, and the background shows in its place.
        if (!strip.GetSafeHandle()) return;
        const CRect r = SpotRect(spot);
        CBitmap* old = mem.SelectObject(&strip);
        // The source offset selects the cell: 0 for off, 70 for on. Any non-zero value counts as
        // on.
        dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, on ? kLookWidth : 0, 0, SRCCOPY);
        mem.SelectObject(old);
    };
    for (int i = 0; i < kValueCount; ++i) draw(looks_[0], kValue1 + i, m_nValues[i]);
    draw(looks_[1], kPasswordSwitch, m_nPasswordSwitch);
    draw(looks_[2], kScreen800, m_b800);
    draw(looks_[3], kScreen1024, m_b1024);
}

// CPaintDC is still needed: it triggers the erase step and validates the area. Without it WM_PAINT
// would keep coming back.
void CUserSetDlg::OnPaint() {
    CPaintDC dc(this);  // everything is drawn in the erase step
}

// The erase flag must be TRUE because the looks are drawn in the erase step and not in OnPaint.
void CUserSetDlg::InvalidateSpot(int spot) {
    const CRect r = SpotRect(spot);
    InvalidateRect(&r, TRUE);
}

// ---------------------------------------------------------------------------
// Clicks and OK

void CUserSetDlg::OnLButtonDown(UINT flags, CPoint point) {
    // Values 4, 5, 6, 7, 1 and 2 change on a click; value 3 only shows.
    static constexpr int kClickable[] = {3, 4, 5, 6, 0, 1};
    bool done = false;
    for (int v : kClickable) {
        if (!SpotRect(kValue1 + v).PtInRect(point)) continue;
        // The result is 0 or 1 even if the account held another number; a stored 2 counts as on
        // and turns into 0.
        m_nValues[v] = m_nValues[v] ? 0 : 1;
        InvalidateSpot(kValue1 + v);
        done = true;
        break;
    }
    if (!done && SpotRect(kPasswordSwitch).PtInRect(point)) {
        m_nPasswordSwitch = m_nPasswordSwitch ? 0 : 1;
        for (int id : kPasswordIds)
            if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nPasswordSwitch);
        InvalidateSpot(kPasswordSwitch);
    } else if (!done && SpotRect(kScreen800).PtInRect(point)) {
        // Choosing one width clears the other, so both spots need a redraw.
        m_b800 = 1;
        m_b1024 = 0;
        InvalidateSpot(kScreen800);
        InvalidateSpot(kScreen1024);
    } else if (!done && SpotRect(kScreen1024).PtInRect(point)) {
        m_b800 = 0;
        m_b1024 = 1;
        InvalidateSpot(kScreen800);
        InvalidateSpot(kScreen1024);
    }
    CDialog::OnLButtonDown(flags, point);
}

// Appends the line under the queue's own lock, then posts a write notification to the network
// thread, as if its socket had become writable, so that it looks at the queue.
void CUserSetDlg::Send(const CString& line) {
    EnterCriticalSection(&global_.csOutbound);
    global_.outbound.PushBack(line);
    LeaveCriticalSection(&global_.csOutbound);
    PostThreadMessage(global_.netThreadId.load(), WM_SOCKET_NOTIFY, 0, FD_WRITE);
}

// Stops at the first broken rule and shows one message. "ab12" typed twice fails on length, while
// "666666" typed twice passes length and comparison and fails on its pattern. The old password is
// only checked for being empty. The output strings are filled even when the result is false, so
// use them only after true.
bool CUserSetDlg::CheckPassword(CString* oldPassword, CString* newPassword) {
    CString again;
    oldEdit_.GetWindowText(*oldPassword);
    newEdit_.GetWindowText(*newPassword);
    againEdit_.GetWindowText(again);
    const std::string app = platform::ui::AppTitle();
    if (oldPassword->IsEmpty() || newPassword->IsEmpty() || again.IsEmpty()) {
        MessageBox("密码不能为空！", app.c_str(), MB_OK);
        return false;
    }
    if (newPassword->GetLength() < 6) {
        MessageBox("你的密码不能少于6位!", "提示", MB_OK);
        return false;
    }
    if (*newPassword != again) {
        MessageBox("两次输入的密码不同！", app.c_str(), MB_OK);
        return false;
    }
    const PasswordPattern pattern = ClassifyPassword(*newPassword);
    if (pattern != PasswordPattern::kAcceptable) {
        MessageBox(PasswordPatternText(pattern), "提示", MB_OK);
        return false;
    }
    return true;
}

void CUserSetDlg::OnOK() {
    WritePrivateProfileString("GameSetInfo", "ScreenSize_new", m_b800 ? "800" : "1024",
                              MakeAppPath("\\userinfo.ini").GetString());
    global_.screenWidth = m_b800 ? 800 : 1024;

    CString line;
    // Comparing, writing back and formatting happen under one lock, so the line matches what the
    // account holds at that moment.
    EnterCriticalSection(&global_.csState);
    int held[kValueCount];
    // Reads the account again instead of remembering the state at opening, so the comparison is
    // with its present options.
    ValuesFromOptions(global_.account.options, held);
    bool changed = false;
    for (int i = 0; i < kValueCount; ++i) changed = changed || held[i] != m_nValues[i];
    if (changed) {
        OptionsFromValues(m_nValues, global_.account.options);
        // The values go out in the dialog's order and not in the order of the options array.
        line.Format("SetProperty|0|%d|%d|%d|%d|%d|%d|%d|%d", global_.account.userId, m_nValues[0],
                    m_nValues[1], m_nValues[2], m_nValues[3], m_nValues[4], m_nValues[5], m_nValues[6]);
    }
    LeaveCriticalSection(&global_.csState);
    // An empty line means that nothing changed, and then nothing is sent.
    if (!line.IsEmpty()) Send(line);

    if (m_nPasswordSwitch) {
        CString oldPassword, newPassword;
        if (!CheckPassword(&oldPassword, &newPassword)) return;  // screen and options already applied
        EnterCriticalSection(&global_.csState);
        line.Format("ModifyPassword|0|%d|%s|%s", global_.account.userId, oldPassword.GetString(),
                    newPassword.GetString());
        LeaveCriticalSection(&global_.csState);
        Send(line);
    }
    EndDialog(IDOK);
}
