// The real-information dialog (template 166, modal, opened by the room
// window when a match asks for the player's identity): full name, phone
// number and ID-card number. OK takes the three entries without any ASCII
// or full-width space and closes only when they pass the form checks (the
// first failure's message shows and the dialog stays open); the room window
// then reads the three strings. Cancel, Escape and the close box ask whether
// the player really leaves the room, and close with IDCANCEL only on OK.
//
// The entries are secrets: nothing here logs them.
//
// Threads: user-interface thread only.
#pragma once

#include "platform/ui/controls/afx_controls.h"

inline constexpr UINT IDD_REAL_INFO = 166;
inline constexpr int IDC_REAL_INFO_ID_CARD = 1043;
inline constexpr int IDC_REAL_INFO_PHONE = 1044;
inline constexpr int IDC_REAL_INFO_NAME = 1045;

class CRealInfoDlg : public CDialog {
public:
    explicit CRealInfoDlg(CWnd* parent = nullptr);
    static void RegisterTemplate(HINSTANCE module);

    // |text| without ASCII spaces and full-width spaces, matched as whole
    // characters (a double-byte character's trail byte never starts a match).
    static CString WithoutSpaces(const CString& text);
    // The message of the first check the entries fail, null when all pass.
    static const char* FirstFailure(const CString& fullName, const CString& phoneNumber,
                                    const CString& idCardNumber);

    CString idCardNumber, fullName, phoneNumber;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()
};
