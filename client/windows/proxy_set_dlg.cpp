/*
 * Lets the player choose a proxy server and keeps the choice both in the running program and in an
 * ini file. ReadStoredProxy and StoreProxy convert between a ProxySetting and two ini values, and
 * ApplyProxy swaps the record the account points to. The dialog copies that record into its fields
 * on opening; OnOK checks the fields, builds a new setting, applies it, stores it and closes. The
 * account's proxy pointer is read and replaced under the state lock, and replaced records are kept
 * alive, since another thread may still be copying one.
 */
#include "client/windows/proxy_set_dlg.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/app.h"
#include "client/core/frame_codec.h"
#include "client/windows/dialog_item.h"
#include "platform/base/profile.h"
#include "platform/base/secret_store.h"
#include "platform/ui/controls/combo.h"
#include "platform/ui/message_box.h"

BEGIN_MESSAGE_MAP(CProxySetDlg, CDialog)
ON_BN_CLICKED(IDC_PROXY_USE, OnUseProxy)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

// Buffer size for one ini value with its terminating zero, so at most 260 characters are read.
constexpr DWORD kValueSize = 261;

using dialog_items::Item;

// Records replaced while the program runs: the network thread copies the
// current one without the state lock while it connects.
void Retire(ProxySetting* old) {
    static std::mutex mutex;
    // Owns the old records until the program ends; none is freed earlier. The list grows by one
    // with each replaced proxy.
    static std::vector<std::unique_ptr<ProxySetting>> retired;
    // Nothing to keep when no proxy was set before.
    if (!old) return;
    std::lock_guard<std::mutex> g(mutex);
    retired.emplace_back(old);
}

// Accepts numeric dotted IPv4 text only: a host name fails the conversion, and the all-zero
// address is refused by the second test.
bool IsDottedAddress(const CString& text) {
    in_addr a;
    return inet_pton(AF_INET, text.GetString(), &a) == 1 && a.s_addr != 0;
}

CString Base64Of(const CString& text) {
    // Four characters for every three bytes begun, plus one spare: 10 bytes need 4 * 4 + 1 = 17.
    // The string is then cut to the length the encoder returns.
    std::string out(static_cast<size_t>(4 * ((text.GetLength() + 2) / 3) + 1), '\0');
    out.resize(static_cast<size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(text.GetString()),
                                                out.data(), text.GetLength())));
    return CString(out);
}

CString TextOf(const char* encoded) {
    const int count = static_cast<int>(std::char_traits<char>::length(encoded));
    // The reverse estimate, three bytes for every four characters begun: 16 characters reserve 3 *
    // 4 + 1 = 13 bytes.
    std::string out(static_cast<size_t>(3 * ((count + 3) / 4) + 1), '\0');
    out.resize(
        static_cast<size_t>(Base64Decode(encoded, reinterpret_cast<unsigned char*>(out.data()), count)));
    return CString(out);
}

}  // namespace

// Writes to out only when every check has passed; on false the caller's setting is untouched.
bool ReadStoredProxy(const CString& iniPath, ProxySetting* out) {
    char value[kValueSize] = {};
    GetPrivateProfileString("ProxyInfo", "Proxy", "", value, sizeof value, iniPath.GetString());
    // An empty value is also what StoreProxy writes when no proxy is used.
    if (!value[0]) return false;
    // "type|address|port|user", the user last (it may hold "|").
    const CString text = TextOf(value);
    // Finds the first three bars, and a missing one makes the later positions -1 too. In
    // "1|h|1080|a|b" they are at 1, 3 and 8, so the port is "1080" and the user is "a|b".
    const int a = text.Find('|'), b = a < 0 ? -1 : text.Find('|', a + 1),
              c = b < 0 ? -1 : text.Find('|', b + 1);
    if (c < 0) return false;
    ProxySetting s;
    s.type = std::atoi(text.Left(a).GetString());
    s.host = text.Mid(a + 1, b - a - 1);
    const CString port = text.Mid(b + 1, c - b - 1);
    // More than five characters become 0, which keeps atoi away from numbers too large for an int.
    s.port = port.GetLength() <= 5 ? std::atoi(port.GetString()) : 0;
    s.user = text.Mid(c + 1);
    if ((s.type != kProxySocks5 && s.type != kProxyHttp) || !IsDottedAddress(s.host) || !s.IsSet())
        return false;
    char sealed[kValueSize] = {};
    GetPrivateProfileString("ProxyInfo", "ProxyPassword", "", sealed, sizeof sealed, iniPath.GetString());
    std::string password;
    // A password that cannot be opened is left empty, and the proxy is still returned.
    if (sealed[0] && platform::OpenSecret(sealed, &password)) s.password = CString(password);
    // Not stored on its own but derived from the user name, by the same rule as in OnOK.
    s.hasCredentials = !s.user.IsEmpty();
    *out = s;
    return true;
}

void StoreProxy(const CString& iniPath, const ProxySetting& setting) {
    // Both values are blanked, so the password of an earlier proxy does not stay in the file.
    if (setting.type == kProxyNone) {
        WritePrivateProfileString("ProxyInfo", "Proxy", "", iniPath.GetString());
        WritePrivateProfileString("ProxyInfo", "ProxyPassword", "", iniPath.GetString());
        return;
    }
    CString fields;
    fields.Format("%d|%s|%d|%s", setting.type, setting.host.GetString(), setting.port,
                  setting.user.GetString());
    // The fields are joined in the order ReadStoredProxy splits them. Base64 keeps characters in
    // the user name from disturbing the ini line.
    WritePrivateProfileString("ProxyInfo", "Proxy", Base64Of(fields).GetString(), iniPath.GetString());
    std::string sealed;
    // With no password, or when sealing fails, an empty value is written; the plain text is not
    // stored in its place.
    if (setting.password.IsEmpty() || !platform::SealSecret(setting.password.view(), &sealed)) sealed.clear();
    WritePrivateProfileString("ProxyInfo", "ProxyPassword", sealed.c_str(), iniPath.GetString());
}

// The setting is copied, so the caller's object may go afterwards. A null pointer in the account
// stands for no proxy.
void ApplyProxy(StructGlobal& global, const ProxySetting& setting) {
    // Allocated before the lock is taken, so the lock covers just the exchange of two pointers.
    ProxySetting* fresh = setting.IsSet() ? new ProxySetting(setting) : nullptr;
    EnterCriticalSection(&global.csState);
    ProxySetting* old = global.account.proxy;
    global.account.proxy = fresh;
    LeaveCriticalSection(&global.csState);
    // Retired and not deleted: a reader that fetched the pointer earlier may still be copying from
    // it.
    Retire(old);
}

void CProxySetDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_PROXY_SET))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.pixels = true;
    t.cx = 380;
    t.cy = 312;
    t.caption = "设置代理服务器";
    // The fields sit under the picture band at the top.
    const int top = 62;
    auto& items = t.items;
    // BS_CHECKBOX does not toggle by itself on a click; OnUseProxy sets the mark.
    items.push_back(
        Item("Button", IDC_PROXY_USE, "设置代理服务器", WS_TABSTOP | BS_CHECKBOX, 20, top + 16, 150, 18));
    items.push_back(Item("Static", 1025, "IP地址：", 0, 30, top + 50, 70, 16));
    items.push_back(
        Item(WC_IPADDRESS, IDC_PROXY_ADDRESS, "", WS_TABSTOP | WS_BORDER, 100, top + 46, 150, 22));
    items.push_back(Item("Static", 1026, "端口：", 0, 260, top + 50, 44, 16));
    items.push_back(
        Item("Edit", IDC_PROXY_PORT, "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 304, top + 46, 56, 22));
    items.push_back(Item("Static", 1037, "代理类型：", 0, 30, top + 84, 70, 16));
    // WS_GROUP starts the radio group here. The HTTP button has no such style and so belongs to
    // the same group, which makes the two exclude each other on a click.
    items.push_back(Item("Button", IDC_PROXY_SOCKS5, "Socket5代理",
                         WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 100, top + 82, 110, 18));
    items.push_back(Item("Button", IDC_PROXY_HTTP, "Http代理", BS_AUTORADIOBUTTON, 220, top + 82, 100, 18));
    items.push_back(Item("Button", IDC_PROXY_AUTH, "代理服务器身份验证", WS_TABSTOP | BS_AUTOCHECKBOX, 20,
                         top + 114, 170, 18));
    items.push_back(Item("Static", 1028, "用户名：", 0, 30, top + 146, 70, 16));
    items.push_back(
        Item("Edit", IDC_PROXY_USER, "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 100, top + 142, 150, 22));
    items.push_back(Item("Static", 1029, "密码：", 0, 30, top + 176, 70, 16));
    items.push_back(Item("Edit", IDC_PROXY_PASSWORD, "",
                         WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 100, top + 172, 150, 22));
    items.push_back(Item("Button", IDOK, "", WS_TABSTOP | BS_OWNERDRAW, 200, top + 210, 70, 30));
    items.push_back(Item("Button", IDCANCEL, "", WS_TABSTOP | BS_OWNERDRAW, 290, top + 210, 70, 30));
    platform::ui::RegisterDialogTemplate(module, IDD_PROXY_SET, std::move(t));
}

CProxySetDlg::CProxySetDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_PROXY_SET, parent), global_(global) {
    RegisterTemplate(AfxGetResourceHandle());
}

BOOL CProxySetDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    frame_.LoadFrameBitmaps(155, 141, 142, 140);
    frame_.LoadButtonBitmaps(143);
    frame_.Install(this, 13);
    background_.LoadBitmap(154);
    okButton_.SubclassDlgItem(IDOK, this);
    okButton_.LoadBitmaps(156);
    cancelButton_.SubclassDlgItem(IDCANCEL, this);
    cancelButton_.LoadBitmaps(157);
    useCheck_.SubclassDlgItem(IDC_PROXY_USE, this);
    socksRadio_.SubclassDlgItem(IDC_PROXY_SOCKS5, this);
    httpRadio_.SubclassDlgItem(IDC_PROXY_HTTP, this);
    authCheck_.SubclassDlgItem(IDC_PROXY_AUTH, this);
    // Must match the ids of the five Static items in RegisterTemplate.
    const int labelIds[5] = {1025, 1026, 1037, 1028, 1029};
    for (int i = 0; i < 5; ++i) labels_[i].SubclassDlgItem(labelIds[i], this);
    // Five digits are enough for 65535 but also let 99999 through, so OnOK still checks the range.
    SendDlgItemMessage(IDC_PROXY_PORT, EM_LIMITTEXT, 5, 0);
    // A proxy in use is shown as it is: box on, its values in the fields.
    ProxySetting current;
    // The record is copied under the lock and the controls are filled from the copy, so the lock
    // is not held during window calls.
    EnterCriticalSection(&global_.csState);
    if (global_.account.proxy) current = *global_.account.proxy;
    LeaveCriticalSection(&global_.csState);
    if (current.IsSet()) {
        in_addr a{};
        if (inet_pton(AF_INET, current.host.GetString(), &a) == 1)
            SendDlgItemMessage(IDC_PROXY_ADDRESS, IPM_SETADDRESS, 0, static_cast<LPARAM>(ntohl(a.s_addr)));
        m_nPort = current.port;
        m_strUser = current.user;
        m_strPassword = current.password;
        m_bUseProxy = 1;
        UpdateData(FALSE);
        // The radio buttons and the address are not part of DoDataExchange and have to be set
        // separately.
        SelectKind(current.type == kProxyHttp ? IDC_PROXY_HTTP : IDC_PROXY_SOCKS5);
    } else {
        UpdateData(FALSE);
        // Must follow the exchange, which writes the port member into this field.
        SetDlgItemText(IDC_PROXY_PORT, "");  // no port until one is typed
    }
    return TRUE;
}

void CProxySetDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_PROXY_USE, m_bUseProxy);
    DDX_Text(dx, IDC_PROXY_PORT, m_nPort);
    DDX_Text(dx, IDC_PROXY_USER, m_strUser);
    DDX_Text(dx, IDC_PROXY_PASSWORD, m_strPassword);
}

void CProxySetDlg::EnableFields(BOOL enable) {
    for (int id : {IDC_PROXY_SOCKS5, IDC_PROXY_HTTP, IDC_PROXY_USER, IDC_PROXY_PASSWORD, IDC_PROXY_PORT,
                   IDC_PROXY_ADDRESS})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

// Sets both buttons, because setting one from code does not clear the other as a click does.
void CProxySetDlg::SelectKind(int id) {
    socksRadio_.SetCheck(id == IDC_PROXY_SOCKS5 ? BST_CHECKED : BST_UNCHECKED);
    httpRadio_.SetCheck(id == IDC_PROXY_HTTP ? BST_CHECKED : BST_UNCHECKED);
}

void CProxySetDlg::OnUseProxy() {
    // Toggles on the member, not on the box, which the member drives.
    if (m_bUseProxy == 1) {
        EnableFields(FALSE);
        m_bUseProxy = 0;
    } else {
        EnableFields(TRUE);
        // Switching the proxy on goes back to SOCKS5, even if HTTP was chosen before.
        SelectKind(IDC_PROXY_SOCKS5);
        m_bUseProxy = 1;
    }
    useCheck_.SetCheck(m_bUseProxy ? BST_CHECKED : BST_UNCHECKED);
    socksRadio_.Invalidate();
    httpRadio_.Invalidate();
}

void CProxySetDlg::OnOK() {
    // UpdateData overwrites the member with the box's mark, so the value OnUseProxy keeps is saved
    // here and put back after the exchange.
    const int use = m_bUseProxy;
    if (!UpdateData(TRUE)) return;  // a port that is no number: the exchange said so
    m_bUseProxy = use;
    ProxySetting s;
    if (m_bUseProxy) {
        DWORD address = 0;
        const int filled = static_cast<int>(
            SendDlgItemMessage(IDC_PROXY_ADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
        // The control reports how many of its four fields are filled; fewer than four is an
        // incomplete address. This return and the one for the port leave the dialog open with
        // nothing applied or stored.
        if (filled != 4 || address == 0) {
            MessageBox("请输入正确的代理服务器IP地址!", "提示", MB_OK);
            return;
        }
        if (m_nPort < 1 || m_nPort > 65535) {
            MessageBox("代理服务器端口应在1到65535之间!", "提示", MB_OK);
            return;
        }
        s.type = IsDlgButtonChecked(IDC_PROXY_HTTP) ? kProxyHttp : kProxySocks5;
        // The first field is in the top byte: 0x0A000005 is split into 10, 0, 0 and 5. The result
        // is the dotted text that ReadStoredProxy accepts.
        s.host.Format("%u.%u.%u.%u", static_cast<unsigned>(address >> 24),
                      static_cast<unsigned>((address >> 16) & 255),
                      static_cast<unsigned>((address >> 8) & 255), static_cast<unsigned>(address & 255));
        s.port = m_nPort;
        s.user = m_strUser;
        s.password = m_strPassword;
        s.hasCredentials = !s.user.IsEmpty();
    }
    // With the box off, s keeps its default values, and these replace the former proxy in memory
    // and in the file.
    ApplyProxy(global_, s);
    StoreProxy(MakeAppPath("\\userinfo.ini"), s);
    EndDialog(IDOK);
}

BOOL CProxySetDlg::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    // Fills the whole client area; OnPaint then lays the picture over its top.
    dc->FillSolidRect(&client, RGB(255, 236, 204));
    return TRUE;
}

void CProxySetDlg::OnPaint() {
    // Created before the early return below, so the window is validated even when there is no
    // picture to draw.
    CPaintDC dc(this);
    BITMAP info{};
    if (!background_.GetSafeHandle() || !background_.GetBitmap(&info)) return;
    CRect client;
    GetClientRect(&client);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap* old = mem.SelectObject(&background_);
    // Stretched in width only. The band keeps the picture's own height, and the fields are laid
    // out below it from row 62.
    dc.StretchBlt(0, 0, client.Width(), info.bmHeight, &mem, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    mem.SelectObject(old);
}
