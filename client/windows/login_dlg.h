// The login and register dialog (template 131, modeless): a web pane above,
// and below it either the login fields (server, name, password, remember
// box) or the registration fields. It checks the input, remembers names and
// the password in userinfo.ini (login_store.h), queues a Login, Check or
// Register line and wakes the network thread, then waits up to 501 ticks of
// timer 100 (50 ms) for WM_LOGIN_RESULT. Quitting posts WM_UPDATE_GAME (0)
// to its parent, which destroys the dialog.
//
// The web pane is a child window of the dialog placed in client coordinates
// at (2, -2), 632 x 328: it follows the dialog without being moved.
//
// Threads: owner (user-interface) thread only. The name and password are
// copied into StructGlobal under its state lock, lines are queued under its
// outbound lock; LoginResultText is the network and processor threads' text.
#pragma once

#include <vector>

#include "client/core/global.h"
#include "client/windows/digit_edit.h"
#include "client/windows/name_edit.h"
#include "client/windows/skin_button.h"
#include "client/windows/skin_progress.h"
#include "client/windows/transparent_check.h"
#include "client/windows/transparent_static.h"
#include "platform/maker/edgeskin.h"
#include "platform/ui/controls/combo.h"

inline constexpr UINT IDD_LOGIN = 131;
inline constexpr int IDC_LOGIN_PROGRESS = 1010;
inline constexpr int IDC_LOGIN_QUIT = 1012;
inline constexpr int IDC_LOGIN_SERVER = 1013;
inline constexpr int IDC_LOGIN_NAME = 1014;
inline constexpr int IDC_LOGIN_PASSWORD = 1016;
inline constexpr int IDC_LOGIN_FULLNAME = 1017;
inline constexpr int IDC_LOGIN_MALE = 1018;
inline constexpr int IDC_LOGIN_FEMALE = 1019;
inline constexpr int IDC_LOGIN_CONFIRM = 1020;
inline constexpr int IDC_LOGIN_REMEMBER = 1021;
inline constexpr int IDC_LOGIN_PROXY = 1022;
inline constexpr int IDC_LOGIN_GO = 1023;
inline constexpr int IDC_LOGIN_REGISTER = 1024;
inline constexpr int IDC_LOGIN_IDENTITY = 1025;
inline constexpr int IDC_LOGIN_PHONE = 1026;
inline constexpr int IDC_LOGIN_SEND_REGISTER = 1029;
inline constexpr int IDC_LOGIN_LABEL_FIRST = 1030;  // 1030-1037: the field labels
inline constexpr int IDC_LOGIN_BACK = 1038;
inline constexpr int IDC_LOGIN_BROWSER = 1039;
inline constexpr int IDC_LOGIN_MARK_FIRST = 1046;  // 1046-1051: the "*" marks

inline constexpr UINT kLoginWaitTimer = 100;
inline constexpr UINT kLoginWaitTickMs = 50;
inline constexpr int kLoginWaitTicks = 500;
// The server box label that sends a Check line instead of Login. No built-in
// entry carries it; a server list may.
inline constexpr char kCheckOnlyServerLabel[] = "验证服务器";
inline constexpr char kLoginNetworkText[] = "你的网络连接不通,请检查你的网络或者稍后再试!";

class CLoginDlg : public CDialog {
public:
    CLoginDlg(StructGlobal& global, CWnd* parent);
    ~CLoginDlg() override;
    static void RegisterTemplate(HINSTANCE module);

    // Creates the window, hidden; true when it was made.
    BOOL Create();
    // Shows the dialog and the web pane and makes the dialog the active window.
    void ShowDialog(int showCommand = SW_SHOW);
    // The server box: the main dialog refills it when the list file changes.
    CComboBox& ServerBox() { return serverBox_; }
    // Fills the server box from the game kind list (under the state lock) and selects the first.
    void FillServerBox();

    BOOL PreTranslateMessage(MSG* msg) override;

    int m_nListVersion = 0;

    // What a person sees, for tests and the main dialog.
    bool IsWaiting() const { return waiting_; }
    bool InLoginLayout() const { return layoutMode_ == 1; }
    HWND WebPane() const { return webPane_; }
    int WaitCounter() const { return waitCounter_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnLogin();
    afx_msg void OnRegisterLayout();
    afx_msg void OnSendRegister();
    afx_msg void OnBack();
    afx_msg void OnProxy();
    afx_msg void OnQuit();
    afx_msg LRESULT OnLoginResult(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnDestroy();

private:
    void ReadControls();
    void LoadRemembered();
    void SaveRemembered();
    bool CheckLoginInput();
    bool CheckRegisterInput();
    // Queues |line| after emptying LoginResultText, wakes the network thread
    // and begins the wait.
    void SendAndWait(const CString& line);
    void ShowLoginLayout();
    void ShowRegisterLayout();
    void ShowLayoutControls(bool show);
    void BeginWait();
    void EndWait();
    void InvalidateLogo();
    std::vector<CString> NameBoxEntries();
    int FirstNumber() const { return firstRun_ ? 1000 : 0; }

    StructGlobal& global_;
    CWnd* parent_;
    CComboBox serverBox_;
    CComboBox nameBox_;
    CNameEdit passwordEdit_, confirmEdit_, fullNameEdit_, identityEdit_;
    CDigitEdit phoneEdit_;
    CTransparentCheck rememberCheck_, maleRadio_, femaleRadio_;
    CTransparentStatic labels_[8];
    CTransparentStatic marks_[6];
    CSkinButton registerButton_, sendRegisterButton_, loginButton_, backButton_, proxyButton_, quitButton_;
    CSkinProgress progress_;
    CToolTipCtrl toolTip_;
    CMyEdgeSkin edgeSkin_;
    CBitmap band_, bottomLeft_, bottomRight_;
    HBITMAP logo_ = nullptr;
    CRect logoRect_;
    CRect recorded_[7];  // the seven controls the login layout moves, at their register places

    CString loginName_, password_, confirm_, fullName_, phone_, identity_;
    int remember_ = 0;
    int layoutMode_ = 1;  // 1 login, 0 register
    int logoOn_ = 1;
    int firstRun_ = 0;
    int waitCounter_ = kLoginWaitTicks;
    bool waiting_ = false;
    HWND webPane_ = nullptr;
    DECLARE_MESSAGE_MAP()
};

// The lines the dialog sends.
CString MakeLoginLine(const CString& name, const CString& password, int firstNumber,
                      const CString& macAddress);
CString MakeCheckLine(const CString& name, const CString& password);
CString MakeRegisterLine(const CString& name, const CString& password, const CString& fullName, int male,
                         const CString& identity, const CString& phone, int firstNumber);
