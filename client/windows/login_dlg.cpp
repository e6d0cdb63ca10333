/*
 * Logs a player in or registers a new one from a single window with two layouts; layoutMode_ is 1
 * for login and 0 for registration. A submit handler copies the controls into members, checks
 * them, saves the remembered values and queues one text line for the network thread. The window
 * then waits behind a progress bar until WM_LOGIN_RESULT arrives, either with an answer or posted
 * by its own timer when time runs out. The account's name and password are written under csState
 * and the outgoing queue under csOutbound, as other threads share them.
 */
#include "client/windows/login_dlg.h"

#include "client/core/app.h"
#include "client/core/login_result.h"
#include "client/core/messages.h"
#include "client/windows/dialog_item.h"
#include "client/windows/login_rules.h"
#include "client/windows/login_store.h"
#include "client/windows/proxy_set_dlg.h"
#include "platform/base/profile.h"
#include "platform/gfx/resources.h"
#include "platform/maker/nubrakit.h"
#include "platform/maker/webpane.h"
#include "platform/net/notify_codes.h"
#include "platform/thread/message.h"
#include "platform/ui/message_box.h"

BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
ON_BN_CLICKED(IDC_LOGIN_GO, OnLogin)
ON_BN_CLICKED(IDC_LOGIN_REGISTER, OnRegisterLayout)
ON_BN_CLICKED(IDC_LOGIN_SEND_REGISTER, OnSendRegister)
ON_BN_CLICKED(IDC_LOGIN_BACK, OnBack)
ON_BN_CLICKED(IDC_LOGIN_PROXY, OnProxy)
ON_BN_CLICKED(IDC_LOGIN_QUIT, OnQuit)
ON_MESSAGE(WM_LOGIN_RESULT, OnLoginResult)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// Upper limits, set on the edit controls in OnInitDialog. The lower limits, 6 for a password and 4
// for a full name, are tested in CheckRegisterInput.
constexpr int kMaxPassword = 16;
constexpr int kMaxFullName = 10;
constexpr int kMaxIdentity = 18;
constexpr int kMaxPhone = 16;
// Added to the registration places to get the login places, which moves the shared fields to the
// right of the first column.
constexpr int kLoginShiftX = 270;
constexpr int kLoginShiftY = 15;
constexpr char kHint[] = "提示";
constexpr UINT kContextMenuMessage = 0x007B;  // WM_CONTEXTMENU
constexpr WPARAM kAppsKey = 0x5D;             // VK_APPS, the context-menu key

// The seven controls the login layout moves, in the order of recorded_.
constexpr int kMovedIds[7] = {
    IDC_LOGIN_LABEL_FIRST, IDC_LOGIN_LABEL_FIRST + 1, IDC_LOGIN_LABEL_FIRST + 2, IDC_LOGIN_SERVER,
    IDC_LOGIN_NAME,        IDC_LOGIN_PASSWORD,        IDC_LOGIN_REMEMBER};
// Controls only the register layout shows.
constexpr int kRegisterOnlyIds[] = {IDC_LOGIN_LABEL_FIRST + 3, IDC_LOGIN_LABEL_FIRST + 4,
                                    IDC_LOGIN_LABEL_FIRST + 5, IDC_LOGIN_LABEL_FIRST + 6,
                                    IDC_LOGIN_LABEL_FIRST + 7, IDC_LOGIN_MARK_FIRST,
                                    IDC_LOGIN_MARK_FIRST + 1,  IDC_LOGIN_MARK_FIRST + 2,
                                    IDC_LOGIN_MARK_FIRST + 3,  IDC_LOGIN_MARK_FIRST + 4,
                                    IDC_LOGIN_MARK_FIRST + 5,  IDC_LOGIN_CONFIRM,
                                    IDC_LOGIN_FULLNAME,        IDC_LOGIN_PHONE,
                                    IDC_LOGIN_IDENTITY,        IDC_LOGIN_MALE,
                                    IDC_LOGIN_FEMALE};
// BeginWait disables these except the quit button; EndWait enables them all.
constexpr int kButtonIds[] = {IDC_LOGIN_BACK,  IDC_LOGIN_REGISTER, IDC_LOGIN_SEND_REGISTER,
                              IDC_LOGIN_PROXY, IDC_LOGIN_GO,       IDC_LOGIN_QUIT};

// Entry i is the text of control IDC_LOGIN_LABEL_FIRST + i, so order matters. The first three
// labels serve both layouts, the other five only registration.
const char* const kLabels[8] = {"登陆服务器：", "昵    称：", "密    码：", "确认密码：",
                                "性    别：",   "真实姓名：", "身份证号：", "联系电话："};

using dialog_items::Item;

}  // namespace

// Field order is the message format. Name N, password P, first number 1 and address M give
// "Login|0|0|N|P|0|2|1|1010|M".
CString MakeLoginLine(const CString& name, const CString& password, int firstNumber,
                      const CString& macAddress) {
    CString line;
    line.Format("Login|0|0|%s|%s|0|2|%d|%d|%s", name.GetString(), password.GetString(), firstNumber, 1010,
                macAddress.GetString());
    return line;
}

// OnLogin sends this shorter line instead of the login line when the chosen server carries the
// check-only label. It has no first number and no address.
CString MakeCheckLine(const CString& name, const CString& password) {
    CString line;
    line.Format("Check|0|0|%s|%s|0", name.GetString(), password.GetString());
    return line;
}

// An empty identity or phone is sent as "0", so neither field is ever blank in the line. With full
// name F, male 1, identity I, no phone and first number 1 the result is
// "Register|0|0|N|P|F|1|I|0|0|1|1|1010".
CString MakeRegisterLine(const CString& name, const CString& password, const CString& fullName, int male,
                         const CString& identity, const CString& phone, int firstNumber) {
    CString line;
    line.Format("Register|0|0|%s|%s|%s|%d|%s|%s|0|1|%d|%d", name.GetString(), password.GetString(),
                fullName.GetString(), male, identity.IsEmpty() ? "0" : identity.GetString(),
                phone.IsEmpty() ? "0" : phone.GetString(), firstNumber, 1010);
    return line;
}

void CLoginDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_LOGIN))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.exStyle = WS_EX_APPWINDOW;
    // Places below are pixels, not dialog units, so that they agree with the bitmaps and with the
    // fixed pixel size of the web pane.
    t.pixels = true;
    t.cx = 636;
    t.cy = 580;
    t.caption = "Vormi游戏登陆";
    // Field places are those of the register layout; the login layout moves
    // the first column's seven controls right and down.
    const int rows[5] = {340, 368, 396, 424, 452};
    auto& items = t.items;
    items.push_back(Item("Static", IDC_LOGIN_BROWSER, "", 0, 2, -2, 632, 328));
    items.back().style &= ~WS_VISIBLE;  // kept for its id; the web pane is shown instead
    for (int i = 0; i < 3; ++i)
        items.push_back(Item("Static", IDC_LOGIN_LABEL_FIRST + i, kLabels[i], 0, 20, rows[i] + 4, 78, 16));
    items.push_back(
        Item("ComboBox", IDC_LOGIN_SERVER, "", WS_TABSTOP | CBS_DROPDOWNLIST, 100, rows[0], 150, 120));
    items.push_back(Item("ComboBox", IDC_LOGIN_NAME, "", WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL, 100,
                         rows[1], 150, 120));
    items.push_back(Item("Edit", IDC_LOGIN_PASSWORD, "",
                         WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 100, rows[2], 150, 22));
    items.push_back(
        Item("Button", IDC_LOGIN_REMEMBER, "记住密码", WS_TABSTOP | BS_AUTOCHECKBOX, 100, 472, 90, 18));
    // The register layout's own fields: confirmation and sex under the password,
    // full name, identity and telephone in a second column.
    items.push_back(Item("Static", IDC_LOGIN_LABEL_FIRST + 3, kLabels[3], 0, 20, rows[3] + 4, 78, 16));
    items.push_back(Item("Edit", IDC_LOGIN_CONFIRM, "", WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL,
                         100, rows[3], 150, 22));
    items.push_back(Item("Static", IDC_LOGIN_LABEL_FIRST + 4, kLabels[4], 0, 20, rows[4] + 4, 78, 16));
    // WS_GROUP opens a radio group here. The next button carries no such style and so belongs to
    // the same group, which makes the two clear each other.
    items.push_back(Item("Button", IDC_LOGIN_MALE, "男", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 100,
                         rows[4] + 2, 50, 18));
    items.push_back(Item("Button", IDC_LOGIN_FEMALE, "女", BS_AUTORADIOBUTTON, 160, rows[4] + 2, 50, 18));
    // The order must follow labels 5, 6 and 7: full name, identity, telephone.
    const int secondColumn[3] = {IDC_LOGIN_FULLNAME, IDC_LOGIN_IDENTITY, IDC_LOGIN_PHONE};
    for (int i = 0; i < 3; ++i) {
        items.push_back(
            Item("Static", IDC_LOGIN_LABEL_FIRST + 5 + i, kLabels[5 + i], 0, 280, rows[i] + 4, 78, 16));
        items.push_back(Item("Edit", secondColumn[i], "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 360,
                             rows[i], 150, 22));
    }
    // Required-field marks: name, password, confirmation, sex, full name, identity.
    const POINT marks[6] = {{254, rows[1] + 4}, {254, rows[2] + 4}, {254, rows[3] + 4},
                            {214, rows[4] + 4}, {514, rows[0] + 4}, {514, rows[1] + 4}};
    // The telephone gets no mark because CheckRegisterInput lets it stay empty.
    for (int i = 0; i < 6; ++i)
        items.push_back(Item("Static", IDC_LOGIN_MARK_FIRST + i, "*", 0, marks[i].x, marks[i].y, 10, 16));
    // Buttons on the right; each pair shares a place, one per layout.
    const struct {
        int id;
        int y;
    } buttons[] = {{IDC_LOGIN_GO, 340},   {IDC_LOGIN_SEND_REGISTER, 340}, {IDC_LOGIN_REGISTER, 376},
                   {IDC_LOGIN_BACK, 376}, {IDC_LOGIN_PROXY, 412},         {IDC_LOGIN_QUIT, 448}};
    // Captions stay empty and the style is owner-drawn, since OnInitDialog attaches a CSkinButton
    // with its own bitmap to each of these ids.
    for (const auto& b : buttons)
        items.push_back(Item("Button", b.id, "", WS_TABSTOP | BS_OWNERDRAW, 550, b.y, 70, 30));
    // Lies across the rows of input fields, which BeginWait hides before it shows the bar.
    items.push_back(Item(PROGRESS_CLASS, IDC_LOGIN_PROGRESS, "", 0, 100, 410, 420, 20));
    platform::ui::RegisterDialogTemplate(module, IDD_LOGIN, std::move(t));
}

CLoginDlg::CLoginDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_LOGIN, parent), global_(global), parent_(parent) {
    // Must be done before Create, which looks the template up by its id.
    RegisterTemplate(AfxGetResourceHandle());
}

CLoginDlg::~CLoginDlg() {
    // A raw handle loaded from a file belongs to this object. The other bitmaps are CBitmap
    // members and release themselves.
    if (logo_) DeleteObject(logo_);
}

BOOL CLoginDlg::Create() {
    // Modeless: the call returns once the window exists, and results come in later as messages.
    return CDialog::Create(IDD_LOGIN, parent_);
}

BOOL CLoginDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The pane may fail to be created, so each later use tests the handle first.
    webPane_ = CreateHtmlChildWnd(m_hWnd, _Nubra_IsInstallCompleted(), 0);
    if (webPane_) {
        ::ShowWindow(webPane_, SW_HIDE);
        ::MoveWindow(webPane_, 2, -2, 632, 328, FALSE);
    }
    ModifyStyleEx(0, WS_EX_APPWINDOW);
    // Keeps the window hidden until ShowDialog is called.
    ModifyStyle(WS_VISIBLE, 0);
    edgeSkin_.InstallFrame(this, 0);
    // Publishes the handle to the rest of the client; OnQuit and OnDestroy take it back.
    global_.hLoginDlg = m_hWnd;
    CenterWindow();

    band_.LoadBitmap(152);
    bottomRight_.LoadBitmap(151);
    bottomLeft_.LoadBitmap(153);
    logo_ = static_cast<HBITMAP>(LoadImage(nullptr, MakeAppPath("\\MainImage\\BackLogo.bmp").GetString(),
                                           IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    CRect client;
    GetClientRect(&client);
    // Zeroed so that a bitmap that failed to load counts as size 0. The logo starts 10 pixels
    // below the top edge of the band: with a client bottom of 580 and a band 150 high, top is 440.
    BITMAP bandInfo{}, logoInfo{};
    if (band_.GetSafeHandle()) band_.GetBitmap(&bandInfo);
    if (logo_) ::GetObject(logo_, sizeof logoInfo, &logoInfo);
    const int top = client.bottom - bandInfo.bmHeight + 10;
    logoRect_.SetRect(client.left + 30, top, client.left + 30 + logoInfo.bmWidth, top + logoInfo.bmHeight);

    // The members have to be attached before the layout, fill and limit calls further down, which
    // work through them.
    serverBox_.SubclassDlgItem(IDC_LOGIN_SERVER, this);
    nameBox_.SubclassDlgItem(IDC_LOGIN_NAME, this);
    passwordEdit_.SubclassDlgItem(IDC_LOGIN_PASSWORD, this);
    confirmEdit_.SubclassDlgItem(IDC_LOGIN_CONFIRM, this);
    fullNameEdit_.SubclassDlgItem(IDC_LOGIN_FULLNAME, this);
    identityEdit_.SubclassDlgItem(IDC_LOGIN_IDENTITY, this);
    phoneEdit_.SubclassDlgItem(IDC_LOGIN_PHONE, this);
    rememberCheck_.SubclassDlgItem(IDC_LOGIN_REMEMBER, this);
    maleRadio_.SubclassDlgItem(IDC_LOGIN_MALE, this);
    femaleRadio_.SubclassDlgItem(IDC_LOGIN_FEMALE, this);
    for (int i = 0; i < 8; ++i) labels_[i].SubclassDlgItem(IDC_LOGIN_LABEL_FIRST + i, this);
    for (int i = 0; i < 6; ++i) {
        marks_[i].SubclassDlgItem(IDC_LOGIN_MARK_FIRST + i, this);
        marks_[i].textColor = RGB(255, 0, 0);
    }
    progress_.SubclassDlgItem(IDC_LOGIN_PROGRESS, this);
    const struct {
        CSkinButton* button;
        int id;
        UINT bitmap;
    } buttons[] = {
        {&registerButton_, IDC_LOGIN_REGISTER, 130}, {&sendRegisterButton_, IDC_LOGIN_SEND_REGISTER, 156},
        {&loginButton_, IDC_LOGIN_GO, 132},          {&backButton_, IDC_LOGIN_BACK, 136},
        {&proxyButton_, IDC_LOGIN_PROXY, 133},       {&quitButton_, IDC_LOGIN_QUIT, 131}};
    for (const auto& b : buttons) {
        b.button->SubclassDlgItem(b.id, this);
        b.button->LoadBitmaps(b.bitmap);
    }
    // Taken before the first layout change, while the controls still stand at their template
    // places, and in client coordinates as MoveWindow expects. Both layouts start from these
    // rectangles, so switching back and forth never adds up shifts.
    for (int i = 0; i < 7; ++i) {
        CWnd* w = GetDlgItem(kMovedIds[i]);
        if (!w) continue;
        w->GetWindowRect(&recorded_[i]);
        ScreenToClient(&recorded_[i]);
    }
    ShowLoginLayout();
    FillServerBox();
    passwordEdit_.SetLimitText(kMaxPassword);
    confirmEdit_.SetLimitText(kMaxPassword);
    fullNameEdit_.SetLimitText(kMaxFullName);
    identityEdit_.SetLimitText(kMaxIdentity);
    phoneEdit_.SetLimitText(kMaxPhone);
    LoadRemembered();

    progress_.ShowWindow(SW_HIDE);
    proxyButton_.EnableWindow(FALSE);  // usable once the first wait has ended
    if (toolTip_.Create(this)) {
        // The mouse over the name box is mostly over its inner edit control, so the tip is tied to
        // that child, or to the box itself if the child is not found.
        struct {
            CWnd* field;
            const char* text;
        } tips[] = {
            {nameBox_.GetDlgItem(kComboEditId) ? nameBox_.GetDlgItem(kComboEditId) : &nameBox_,
             "您登陆的用户名与游戏中的角色昵称，整个系统唯一，后期不能修改。（必填项）"},
            {&passwordEdit_, "长度不能少于6位，注册成功后可在房间中的设置界面中修改。（必填项）"},
            {&confirmEdit_, "必须和密码一模一样才能注册成功。（必填项）"},
            {&fullNameEdit_, "填写真实姓名，用于保护账号安全。（必填项）"},
            {&identityEdit_, "长度18位，用于保护账号安全。（必填项）"},
            {&phoneEdit_, "找回账号和密码的依据，后期不能修改，请认真填写并且牢记。"},
        };
        for (auto& tip : tips) {
            CRect r;
            tip.field->GetClientRect(&r);
            toolTip_.AddTool(tip.field, tip.text, &r, 1);
        }
        toolTip_.Activate(FALSE);  // the register layout turns them on
    }
    return TRUE;
}

void CLoginDlg::FillServerBox() {
    if (!serverBox_.GetSafeHwnd()) return;
    serverBox_.ResetContent();
    // Held over the count and the entries together, so the list cannot change between the two
    // under a thread that takes the same lock.
    EnterCriticalSection(&global_.csState);
    for (int i = 0; i < global_.gameKinds.GetServerCount(); ++i)
        if (ServerEntry* e = global_.gameKinds.GetServer(i)) serverBox_.AddString(e->label);
    LeaveCriticalSection(&global_.csState);
    // An empty server list leaves the box without a selection.
    if (serverBox_.GetCount() > 0) serverBox_.SetCurSel(0);
}

void CLoginDlg::ShowDialog(int showCommand) {
    ShowWindow(showCommand);
    // The pane was hidden separately in OnInitDialog and has to be shown separately. Any command
    // other than SW_HIDE shows it.
    if (webPane_) ::ShowWindow(webPane_, showCommand == SW_HIDE ? SW_HIDE : SW_SHOW);
    SetActiveWindow();
}

BOOL CLoginDlg::PreTranslateMessage(MSG* msg) {
    // Relayed before the filter below, so the tips also see messages that are then swallowed.
    if (toolTip_.GetSafeHwnd()) toolTip_.RelayEvent(msg);
    switch (msg->message) {
        // Returning TRUE stops the message before it reaches any child window, so right clicks and
        // the menu key open no context menu in the edit fields, and Escape has no effect.
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case kContextMenuMessage:
            return TRUE;
        case WM_KEYDOWN:
            if (msg->wParam == VK_ESCAPE || msg->wParam == kAppsKey) return TRUE;
            break;
        default:
            break;
    }
    return CDialog::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------
// Remembered values

void CLoginDlg::LoadRemembered() {
    const CString ini = MakeAppPath("\\userinfo.ini");
    for (const CString& name : ReadRememberedNames(ini)) nameBox_.AddString(name);
    // The first remembered name is the one offered; with no names the field starts from loginName_
    // as it stands.
    if (nameBox_.GetCount() > 0) nameBox_.GetLBText(0, loginName_);
    password_ = ReadRememberedPassword(ini);
    // The tick is not stored by itself: a stored password means it was set.
    remember_ = password_.IsEmpty() ? 0 : 1;
    // A missing key reads as 0 and so counts as a first run; any other value makes firstRun_ 0.
    firstRun_ = static_cast<int>(GetPrivateProfileInt("FIRST", "FIRST", 0, ini.GetString())) == 0 ? 1 : 0;
    // The proxy chosen in an earlier run carries the connections of this one.
    ProxySetting stored;
    // Only the test runs under the lock, and ApplyProxy is called after its release. A proxy that
    // is already set wins over the stored one.
    EnterCriticalSection(&global_.csState);
    const bool haveProxy = global_.account.proxy != nullptr;
    LeaveCriticalSection(&global_.csState);
    if (!haveProxy && ReadStoredProxy(ini, &stored)) ApplyProxy(global_, stored);
    nameBox_.SetWindowText(loginName_);
    passwordEdit_.SetWindowText(password_);
    rememberCheck_.SetCheck(remember_ ? BST_CHECKED : BST_UNCHECKED);
}

// Returns the drop-down entries in display order. Text typed into the box is not among them, which
// is why SaveRemembered passes loginName_ separately.
std::vector<CString> CLoginDlg::NameBoxEntries() {
    std::vector<CString> entries;
    for (int i = 0; i < nameBox_.GetCount(); ++i) {
        CString text;
        nameBox_.GetLBText(i, text);
        entries.push_back(text);
    }
    return entries;
}

// Works on the members, so ReadControls must have run since the last edit.
void CLoginDlg::SaveRemembered() {
    const CString ini = MakeAppPath("\\userinfo.ini");
    SaveRememberedNames(ini, loginName_, NameBoxEntries());
    SaveRememberedPassword(ini, password_, remember_ != 0);
}

// ---------------------------------------------------------------------------
// Input

void CLoginDlg::ReadControls() {
    nameBox_.GetWindowText(loginName_);
    passwordEdit_.GetWindowText(password_);
    confirmEdit_.GetWindowText(confirm_);
    fullNameEdit_.GetWindowText(fullName_);
    phoneEdit_.GetWindowText(phone_);
    identityEdit_.GetWindowText(identity_);
    remember_ = rememberCheck_.GetCheck() == BST_CHECKED ? 1 : 0;
}

// Stops at the first failed test, with one message box. The password is only tested for being
// present; the length and pattern rules apply to registration alone.
bool CLoginDlg::CheckLoginInput() {
    if (loginName_.IsEmpty()) {
        MessageBox("请输入用户昵称!", kHint, MB_OK);
        return false;
    }
    if (NameHasForbiddenByte(loginName_)) {
        MessageBox("你的用户昵称中包含禁止的字符!", kHint, MB_OK);
        return false;
    }
    if (password_.IsEmpty()) {
        MessageBox("请输入用户密码!", platform::ui::AppTitle().c_str(), MB_OK);
        return false;
    }
    return true;
}

bool CLoginDlg::CheckRegisterInput() {
    // Held in a local so that the caption pointer stays valid through all the calls below.
    const std::string app = platform::ui::AppTitle();
    auto refuse = [this](const char* text, const char* caption) {
        MessageBox(text, caption, MB_OK);
        return false;
    };
    if (loginName_.IsEmpty()) return refuse("请输入用户昵称!", app.c_str());
    if (NameHasForbiddenByte(loginName_)) return refuse("你的用户昵称中包含禁止的字符!", app.c_str());
    if (password_.IsEmpty()) return refuse("请输入用户密码!", kHint);
    // The order decides which message appears: "abcde" is refused here for its 5 characters before
    // the confirmation is looked at. ClassifyPassword therefore only gets passwords of at least 6
    // that match their confirmation and differ from the name.
    if (password_.GetLength() < 6) return refuse("你的密码不能少于6位!", kHint);
    if (confirm_.IsEmpty()) return refuse("请输入确认密码!", kHint);
    if (confirm_ != password_) return refuse("两次输入的用户密码不相同!", kHint);
    if (password_ == loginName_) return refuse("您的用户昵称与密码相同，请重新设置!", kHint);
    const PasswordPattern pattern = ClassifyPassword(password_);
    if (pattern != PasswordPattern::kAcceptable) return refuse(PasswordPatternText(pattern), kHint);
    if (fullName_.IsEmpty()) return refuse("请输入真实姓名!", kHint);
    if (fullName_.GetLength() < 4) return refuse("请正确输入真实姓名!", kHint);
    if (identity_.IsEmpty()) return refuse("请输入身份证号码!", kHint);
    if (!IsValidIdentityNumber(identity_)) return refuse("请正确输入身份证号码!", kHint);
    return true;
}

void CLoginDlg::SendAndWait(const CString& line) {
    // Emptied before the line leaves: the network thread may set it at once.
    LoginResultText.Empty();
    EnterCriticalSection(&global_.csOutbound);
    global_.outbound.PushBack(line);
    LeaveCriticalSection(&global_.csOutbound);
    // The line is already queued; this posts a write notification to the network thread, so that
    // it need not wait for one from the socket.
    PostThreadMessage(global_.netThreadId, WM_SOCKET_NOTIFY, 0, FD_WRITE);
    // WM_LOGIN_RESULT is handled only when this thread processes messages again, so even an
    // immediate answer cannot end the wait before it has begun.
    BeginWait();
}

void CLoginDlg::OnLogin() {
    // The waiting_ test keeps a second submit from queueing another line while an answer is due.
    if (waiting_ || layoutMode_ != 1) return;
    ReadControls();
    // Stored before the input check, so the chosen server is kept even if the input is refused.
    if (CGameClientApp* app = GetClientApp()) app->SelectedServerIndex = serverBox_.GetCurSel();
    if (!CheckLoginInput()) return;
    SaveRemembered();
    EnterCriticalSection(&global_.csState);
    // Filled in before the line is queued, so the account already holds these values when the
    // network thread gets to it.
    global_.account.loginName = loginName_;
    global_.account.password = password_;
    LeaveCriticalSection(&global_.csState);
    CString server;
    serverBox_.GetWindowText(server);
    // The server box decides the kind of request: its displayed text is compared with the
    // check-only label.
    SendAndWait(server == kCheckOnlyServerLabel
                    ? MakeCheckLine(loginName_, password_)
                    : MakeLoginLine(loginName_, password_, FirstNumber(), g_strMacAddress));
}

void CLoginDlg::OnSendRegister() {
    // Mirrors OnLogin for the other layout; the two mode tests keep each handler to its own form.
    if (waiting_ || layoutMode_ != 0) return;
    ReadControls();
    if (CGameClientApp* app = GetClientApp()) app->SelectedServerIndex = serverBox_.GetCurSel();
    if (!CheckRegisterInput()) return;
    SaveRemembered();
    EnterCriticalSection(&global_.csState);
    global_.account.loginName = loginName_;
    global_.account.password = password_;
    LeaveCriticalSection(&global_.csState);
    // Sent as 1 for male and 0 for female. ShowRegisterLayout preselects male, so one of the two
    // is set from the start.
    const int male = maleRadio_.GetCheck() == BST_CHECKED ? 1 : 0;
    SendAndWait(MakeRegisterLine(loginName_, password_, fullName_, male, identity_, phone_, FirstNumber()));
}

void CLoginDlg::OnOK() {
    // Enter submits nothing in the registration layout; that form goes out through its own button.
    if (layoutMode_ == 1 && !waiting_) OnLogin();  // Enter while a wait runs sends nothing
}

void CLoginDlg::OnCancel() {}  // Esc and the frame's close leave the dialog up; "退出" quits

// ---------------------------------------------------------------------------
// Layouts

void CLoginDlg::ShowLayoutControls(bool show) {
    const int cmd = show ? SW_SHOW : SW_HIDE;
    for (int id : kMovedIds)
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(cmd);
    for (int id : kRegisterOnlyIds)
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(layoutMode_ == 0 ? cmd : SW_HIDE);
}

void CLoginDlg::ShowLoginLayout() {
    layoutMode_ = 1;
    for (int id : kRegisterOnlyIds)
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
    sendRegisterButton_.ShowWindow(SW_HIDE);
    backButton_.ShowWindow(SW_HIDE);
    registerButton_.ShowWindow(SW_SHOW);
    loginButton_.ShowWindow(SW_SHOW);
    for (int i = 0; i < 7; ++i) {
        CWnd* w = GetDlgItem(kMovedIds[i]);
        // Shifts a copy and leaves recorded_ untouched. A field recorded at (100, 340) goes to
        // (370, 355).
        CRect r = recorded_[i];
        r.OffsetRect(kLoginShiftX, kLoginShiftY);
        if (w) w->MoveWindow(&r);
    }
    // The first call comes from OnInitDialog, before the tip window has been created.
    if (toolTip_.GetSafeHwnd()) toolTip_.Activate(FALSE);
    logoOn_ = 1;
    InvalidateLogo();
}

void CLoginDlg::ShowRegisterLayout() {
    layoutMode_ = 0;
    for (int id : kRegisterOnlyIds)
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_SHOW);
    registerButton_.ShowWindow(SW_HIDE);
    loginButton_.ShowWindow(SW_HIDE);
    sendRegisterButton_.ShowWindow(SW_SHOW);
    backButton_.ShowWindow(SW_SHOW);
    for (int i = 0; i < 7; ++i)
        if (CWnd* w = GetDlgItem(kMovedIds[i])) w->MoveWindow(&recorded_[i]);
    // Members and controls are both cleared, so a remembered login name or password does not carry
    // over into the new account. Going back to the login layout does not restore them.
    loginName_.Empty();
    password_.Empty();
    confirm_.Empty();
    fullName_.Empty();
    phone_.Empty();
    identity_.Empty();
    nameBox_.SetWindowText("");
    passwordEdit_.SetWindowText("");
    confirmEdit_.SetWindowText("");
    fullNameEdit_.SetWindowText("");
    phoneEdit_.SetWindowText("");
    identityEdit_.SetWindowText("");
    maleRadio_.SetCheck(BST_CHECKED);
    femaleRadio_.SetCheck(BST_UNCHECKED);
    if (toolTip_.GetSafeHwnd()) toolTip_.Activate(TRUE);
    // The first column starts at x 20 again and the logo at x 30, so the logo is switched off
    // here.
    logoOn_ = 0;
    InvalidateLogo();
}

void CLoginDlg::OnRegisterLayout() {
    if (layoutMode_ == 1 && !waiting_) ShowRegisterLayout();
}

void CLoginDlg::OnBack() {
    if (waiting_) return;
    ShowLoginLayout();
}

void CLoginDlg::InvalidateLogo() {
    if (!m_hWnd) return;
    // The band behind the logo is drawn from the bitmaps, so the whole band is redrawn.
    CRect client;
    GetClientRect(&client);
    BITMAP bandInfo{};
    if (band_.GetSafeHandle()) band_.GetBitmap(&bandInfo);
    CRect band(client.left, client.bottom - bandInfo.bmHeight, client.right, client.bottom);
    // The logo rectangle is added because it may reach beyond the band.
    band.UnionRect(&band, &logoRect_);
    // No background erase is asked for: OnPaint covers the band completely.
    InvalidateRect(&band, FALSE);
}

// ---------------------------------------------------------------------------
// Waiting

void CLoginDlg::BeginWait() {
    waiting_ = true;
    // Quit stays enabled so that a wait can be abandoned.
    for (int id : kButtonIds)
        if (id != IDC_LOGIN_QUIT)
            if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
    ShowLayoutControls(false);
    // With the fields hidden the logo has room in either layout; EndWait removes it again for
    // registration.
    logoOn_ = 1;
    InvalidateLogo();
    // Counts down while the bar, with the same range, counts up.
    waitCounter_ = kLoginWaitTicks;
    progress_.SetRange(0, kLoginWaitTicks);
    progress_.startColor = RGB(255, 255, 0);
    progress_.endColor = RGB(0, 147, 0);
    progress_.backgroundColor = RGB(230, 230, 250);
    progress_.textColor = RGB(0, 0, 0);
    progress_.showText = 0;
    progress_.SetPos(0);
    progress_.ShowWindow(SW_SHOW);
    SetTimer(kLoginWaitTimer, kLoginWaitTickMs, nullptr);
}

void CLoginDlg::EndWait() {
    KillTimer(kLoginWaitTimer);
    // OnQuit also calls this when no wait is running; the fields are shown again only if one was.
    const bool was = waiting_;
    waiting_ = false;
    // Includes the proxy button, which OnInitDialog had left disabled.
    for (int id : kButtonIds)
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(TRUE);
    if (was) ShowLayoutControls(true);
    if (layoutMode_ == 0) {
        logoOn_ = 0;
        InvalidateLogo();
    }
    progress_.ShowWindow(SW_HIDE);
}

void CLoginDlg::OnTimer(UINT_PTR id) {
    if (id != kLoginWaitTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // With 3 ticks as the limit the bar would show 0, 1, 2 and 3, and the fourth timer message
    // would bring the counter to -1 and end the wait.
    progress_.SetPos(kLoginWaitTicks - waitCounter_);
    if (--waitCounter_ < 0) {
        KillTimer(kLoginWaitTimer);
        // A timeout takes the same way as an answer: text first, then the message, so the cleanup
        // stays in OnLoginResult alone.
        LoginResultText.Set(kLoginNetworkText);
        PostMessage(WM_LOGIN_RESULT, 0, kLoginNoConnection);
    }
}

LRESULT CLoginDlg::OnLoginResult(WPARAM, LPARAM code) {
    // Must come before the message box, which is modal: otherwise the timer would go on running
    // and the fields would stay hidden behind it.
    EndWait();
    CString text = LoginResultText.Get();
    // A text already set wins over the one looked up from the code. If both are empty the wait
    // ends without a box.
    if (text.IsEmpty()) text = LoginResultMessage(static_cast<int>(code));
    if (!text.IsEmpty()) MessageBox(text, kHint, MB_OK);
    return 0;
}

void CLoginDlg::OnProxy() {
    CProxySetDlg dlg(global_);
    dlg.DoModal();
}

void CLoginDlg::OnQuit() {
    EndWait();
    // Cleared before the parent is told, so that code reading the handle no longer finds this
    // window. The window itself is not destroyed here.
    global_.hLoginDlg = nullptr;
    if (parent_) parent_->PostMessage(WM_UPDATE_GAME, 0, 0);
}

// ---------------------------------------------------------------------------
// Painting and upkeep

BOOL CLoginDlg::OnEraseBkgnd(CDC* dc) {
    // The area above the band is the dialog's face; the band is painted whole.
    CRect client;
    GetClientRect(&client);
    BITMAP bandInfo{};
    if (band_.GetSafeHandle()) band_.GetBitmap(&bandInfo);
    // Leaving the band out avoids flicker, as OnPaint covers it anyway. Without a band bitmap its
    // height is 0 and the whole client area is filled.
    dc->FillSolidRect(client.left, client.top, client.Width(), client.Height() - bandInfo.bmHeight,
                      RGB(255, 236, 204));
    return TRUE;
}

void CLoginDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    // A negative width or height means the bitmap's own size; a bitmap that did not load is
    // skipped. The previous bitmap is selected back so that |bmp| is not left tied to the memory
    // context.
    auto draw = [&](CBitmap& bmp, int x, int y, int w, int h) {
        BITMAP info{};
        if (!bmp.GetSafeHandle() || !bmp.GetBitmap(&info)) return;
        CBitmap* old = mem.SelectObject(&bmp);
        dc.StretchBlt(x, y, w < 0 ? info.bmWidth : w, h < 0 ? info.bmHeight : h, &mem, 0, 0, info.bmWidth,
                      info.bmHeight, SRCCOPY);
        mem.SelectObject(old);
    };
    BITMAP info{};
    // Drawn first, stretched to the full width, because the logo and the two corner pieces lie on
    // top of it.
    if (band_.GetSafeHandle() && band_.GetBitmap(&info))
        draw(band_, 0, client.bottom - info.bmHeight, client.Width(), info.bmHeight);
    if (logoOn_ == 1 && logo_) {
        // A temporary wrapper that does not own the handle; the destructor still deletes logo_.
        CBitmap* logo = CBitmap::FromHandle(logo_);
        CBitmap* old = mem.SelectObject(logo);
        // Magenta pixels of the logo are left out, so the band shows through.
        dc.TransparentBlt(logoRect_.left, logoRect_.top, logoRect_.Width(), logoRect_.Height(), &mem, 0, 0,
                          logoRect_.Width(), logoRect_.Height(), RGB(255, 0, 255));
        mem.SelectObject(old);
    }
    if (bottomLeft_.GetSafeHandle() && bottomLeft_.GetBitmap(&info))
        draw(bottomLeft_, 0, client.bottom - info.bmHeight, -1, -1);
    if (bottomRight_.GetSafeHandle() && bottomRight_.GetBitmap(&info))
        draw(bottomRight_, client.right - info.bmWidth, client.bottom - info.bmHeight, -1, -1);
}

void CLoginDlg::OnMove(int, int) {
    // The pane is a child placed in client coordinates: it moves with the dialog.
    if (webPane_ && ::IsWindow(webPane_)) ::MoveWindow(webPane_, 2, -2, 632, 328, FALSE);
}

void CLoginDlg::OnDestroy() {
    KillTimer(kLoginWaitTimer);
    // Sent rather than posted, so the pane handles its close while this window still exists. The
    // handle is then nulled, and later calls skip it.
    if (webPane_ && ::IsWindow(webPane_)) ::SendMessage(webPane_, WM_CLOSE, 0, 0);
    webPane_ = nullptr;
    // Another login window may have published its handle since, and that one must not be cleared.
    if (global_.hLoginDlg.load() == m_hWnd) global_.hLoginDlg = nullptr;
    CDialog::OnDestroy();
}
