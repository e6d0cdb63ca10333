#include "client/windows/login_dlg.h"

#include <cstring>

#include "client/core/app.h"
#include "client/core/frame_codec.h"
#include "client/core/login_result.h"
#include "client/core/messages.h"
#include "platform/base/profile.h"
#include "platform/net/notify_codes.h"
#include "platform/thread/message.h"

BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
ON_BN_CLICKED(IDC_LOGIN_GO, OnLogin)
ON_BN_CLICKED(IDC_LOGIN_QUIT, OnQuit)
ON_MESSAGE(WM_LOGIN_RESULT, OnLoginResult)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
constexpr int kMaxPassword = 16;
}  // namespace

CString MakeLoginLine(const CString& name, const CString& password, bool firstRun,
                      const CString& macAddress) {
    CString line;
    line.Format("Login|0|0|%s|%s|0|2|%d|%d|%s", name.GetString(), password.GetString(), firstRun ? 1000 : 0,
                1010, macAddress.GetString());
    return line;
}

void CLoginDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_LOGIN))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.exStyle = WS_EX_APPWINDOW;
    t.cx = 220;
    t.cy = 110;
    t.caption = "Vormi游戏登陆";
    t.items = {
        {"Static", 0, "登陆服务器：", WS_CHILD | WS_VISIBLE, 0, 10, 12, 60, 10},
        {"ComboBox", IDC_LOGIN_SERVER, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 75, 10,
         130, 80},
        {"Static", 0, "昵    称：", WS_CHILD | WS_VISIBLE, 0, 10, 30, 60, 10},
        {"Edit", IDC_LOGIN_NAME, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 75,
         28, 130, 13},
        {"Static", 0, "密    码：", WS_CHILD | WS_VISIBLE, 0, 10, 48, 60, 10},
        {"Edit", IDC_LOGIN_PASSWORD, "",
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 0, 75, 46, 130, 13},
        {"Static", IDC_LOGIN_STATUS, "", WS_CHILD | WS_VISIBLE, 0, 10, 66, 200, 10},
        {"Button", IDC_LOGIN_GO, "登陆", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 75, 84, 60,
         16},
        {"Button", IDC_LOGIN_QUIT, "退出", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 145, 84, 60, 16},
    };
    platform::ui::RegisterDialogTemplate(module, IDD_LOGIN, std::move(t));
}

CLoginDlg::CLoginDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_LOGIN, parent), global_(global), parent_(parent) {
    RegisterTemplate(AfxGetResourceHandle());
}

BOOL CLoginDlg::Create() {
    return CDialog::Create(IDD_LOGIN, parent_);
}

BOOL CLoginDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    global_.hLoginDlg = m_hWnd;
    serverBox_.SubclassDlgItem(IDC_LOGIN_SERVER, this);
    SendDlgItemMessage(IDC_LOGIN_PASSWORD, EM_LIMITTEXT, kMaxPassword, 0);
    FillServerBox();
    char name[64] = {};
    // The last name used, as the ini keeps it (Base64 of its bytes).
    GetPrivateProfileString("UserNameInfo", "UserName0", "", name, sizeof name,
                            MakeAppPath("\\userinfo.ini").GetString());
    if (name[0]) {
        unsigned char decoded[64] = {};  // 3 * ceil(63 / 4) + 1 bytes at most
        Base64Decode(name, decoded, static_cast<int>(std::strlen(name)));
        SetDlgItemText(IDC_LOGIN_NAME, reinterpret_cast<const char*>(decoded));
    }
    return TRUE;
}

void CLoginDlg::FillServerBox() {
    if (!serverBox_.GetSafeHwnd()) return;
    serverBox_.ResetContent();
    EnterCriticalSection(&global_.csState);
    for (int i = 0; i < global_.gameKinds.GetServerCount(); ++i)
        if (ServerEntry* e = global_.gameKinds.GetServer(i)) serverBox_.AddString(e->label);
    LeaveCriticalSection(&global_.csState);
    if (serverBox_.GetCount() > 0) serverBox_.SetCurSel(0);
}

void CLoginDlg::ShowDialog(int showCommand) {
    ShowWindow(showCommand);
    SetActiveWindow();
}

void CLoginDlg::SetBusy(bool busy) {
    GetDlgItem(IDC_LOGIN_GO)->EnableWindow(!busy);
    SetDlgItemText(IDC_LOGIN_STATUS, busy ? "正在登陆，请稍候……" : "");
}

void CLoginDlg::OnLogin() {
    CString name, password;
    GetDlgItemText(IDC_LOGIN_NAME, name);
    GetDlgItemText(IDC_LOGIN_PASSWORD, password);
    name.Trim();
    if (name.IsEmpty() || password.IsEmpty()) {
        MessageBox("请输入昵称和密码！", "提示", MB_OK);
        return;
    }
    if (CGameClientApp* app = GetClientApp()) app->SelectedServerIndex = serverBox_.GetCurSel();
    EnterCriticalSection(&global_.csState);
    global_.account.loginName = name;
    global_.account.password = password;
    LeaveCriticalSection(&global_.csState);
    const int firstRun = static_cast<int>(GetPrivateProfileInt(
                             "FIRST", "FIRST", 0, MakeAppPath("\\userinfo.ini").GetString())) == 0;
    LoginResultText.Empty();
    const CString line = MakeLoginLine(name, password, firstRun != 0, g_strMacAddress);
    EnterCriticalSection(&global_.csOutbound);
    global_.outbound.PushBack(line);
    LeaveCriticalSection(&global_.csOutbound);
    PostThreadMessage(global_.netThreadId, WM_SOCKET_NOTIFY, 0, FD_WRITE);
    SetBusy(true);
}

LRESULT CLoginDlg::OnLoginResult(WPARAM, LPARAM code) {
    SetBusy(false);
    CString text = LoginResultText.Get();
    if (text.IsEmpty()) text = LoginResultMessage(static_cast<int>(code));
    if (!text.IsEmpty()) MessageBox(text, "提示", MB_OK);
    return 0;
}

void CLoginDlg::OnQuit() {
    if (parent_) parent_->PostMessage(WM_UPDATE_GAME, 0, 0);
}

void CLoginDlg::OnOK() {
    OnLogin();
}

void CLoginDlg::OnCancel() {
    OnQuit();
}

void CLoginDlg::OnDestroy() {
    if (global_.hLoginDlg.load() == m_hWnd) global_.hLoginDlg = nullptr;
    CDialog::OnDestroy();
}
