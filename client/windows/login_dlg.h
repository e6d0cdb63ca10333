// The login dialog (template 131): the server box, the name and password and
// the log-in and quit buttons. It puts the Login line on the outbound queue,
// wakes the network thread and shows the outcome that arrives as
// WM_LOGIN_RESULT; quitting posts WM_UPDATE_GAME (0) to its parent.
//
// Threads: owner (user-interface) thread only.
#pragma once

#include "client/core/global.h"
#include "platform/ui/controls/afx_controls.h"

inline constexpr UINT IDD_LOGIN = 131;
inline constexpr int IDC_LOGIN_SERVER = 1013;
inline constexpr int IDC_LOGIN_NAME = 1014;
inline constexpr int IDC_LOGIN_PASSWORD = 1016;
inline constexpr int IDC_LOGIN_QUIT = 1012;
inline constexpr int IDC_LOGIN_GO = 1023;
inline constexpr int IDC_LOGIN_STATUS = 1030;

class CLoginDlg : public CDialog {
public:
    CLoginDlg(StructGlobal& global, CWnd* parent);
    static void RegisterTemplate(HINSTANCE module);

    // Creates the window, hidden; true when it was made.
    BOOL Create();
    // Shows the dialog and makes it the active window.
    void ShowDialog(int showCommand = SW_SHOW);
    // The server box: the main dialog refills it when the list file changes.
    CComboBox& ServerBox() { return serverBox_; }
    // Fills the server box from the game kind list (under the state lock).
    void FillServerBox();

    int m_nListVersion = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnLogin();
    afx_msg void OnQuit();
    afx_msg LRESULT OnLoginResult(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();

private:
    void SetBusy(bool busy);
    StructGlobal& global_;
    CWnd* parent_;
    CComboBox serverBox_;
    DECLARE_MESSAGE_MAP()
};

// The Login line for a name, a password, the first-run flag and the machine address.
CString MakeLoginLine(const CString& name, const CString& password, bool firstRun, const CString& macAddress);
