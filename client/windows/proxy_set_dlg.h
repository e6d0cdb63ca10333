// The proxy settings dialog (template 150, modal, opened by the login
// dialog's "设置代理"): whether to use a proxy, its address, port and kind
// (SOCKS5 or HTTP), and a user name and password.
//
// OK applies the values: StructGlobal's ProxySetting (which the network
// thread uses for its next connection) is replaced, or cleared when no proxy
// is to be used, and the values are stored in userinfo.ini: [ProxyInfo]
// Proxy holds the Base64 of the non-secret fields, ProxyPassword the
// password sealed by the secret store. An address or port that does not
// parse is refused with a message and the dialog stays open. Cancel changes
// nothing.
//
// Threads: user-interface thread. The setting is swapped under the state
// lock; a replaced record is kept until the program ends, because the
// network thread may be copying it while it connects.
#pragma once

#include "client/core/global.h"
#include "client/windows/skin_button.h"
#include "client/windows/skin_frame.h"
#include "client/windows/transparent_check.h"
#include "client/windows/transparent_static.h"

inline constexpr UINT IDD_PROXY_SET = 150;
inline constexpr int IDC_PROXY_USE = 1000;
inline constexpr int IDC_PROXY_PORT = 1003;
inline constexpr int IDC_PROXY_SOCKS5 = 1005;
inline constexpr int IDC_PROXY_HTTP = 1007;
inline constexpr int IDC_PROXY_USER = 1009;
inline constexpr int IDC_PROXY_PASSWORD = 1011;
inline constexpr int IDC_PROXY_AUTH = 1027;
inline constexpr int IDC_PROXY_ADDRESS = 1036;

class CProxySetDlg : public CDialog {
public:
    explicit CProxySetDlg(StructGlobal& global, CWnd* parent = nullptr);
    static void RegisterTemplate(HINSTANCE module);

    CString m_strPassword;
    CString m_strUser;
    int m_nPort = 0;
    int m_bUseProxy = 0;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    afx_msg void OnUseProxy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);

private:
    void EnableFields(BOOL enable);
    void SelectKind(int radioId);
    StructGlobal& global_;
    CSkinFrame frame_;
    CBitmap background_;
    CSkinButton okButton_, cancelButton_;
    CTransparentCheck useCheck_, socksRadio_, httpRadio_, authCheck_;
    CTransparentStatic labels_[5];
    DECLARE_MESSAGE_MAP()
};

// The stored proxy of userinfo.ini; false when none is stored, it is not to
// be used, or it does not parse (then nothing is applied).
bool ReadStoredProxy(const CString& iniPath, ProxySetting* out);
// Stores |setting| (type kProxyNone: no proxy) in the ini.
void StoreProxy(const CString& iniPath, const ProxySetting& setting);
// Replaces the setting the network thread connects through (kProxyNone or
// an unset record: direct), under the state lock.
void ApplyProxy(StructGlobal& global, const ProxySetting& setting);
