// The settings dialog (template 132, modal, opened from the room window):
// on one picture, seven option values of the player's account, the choice
// between the 800 and the 1024 pixel wide layout, and a password change.
//
// OK writes [GameSetInfo] ScreenSize_new and StructGlobal's screen width
// (the layouts follow at once; the virtual desktop keeps the width it was
// started with until the next start), sends "SetProperty|0|..." when the
// options changed, and "ModifyPassword|0|..." when the password part is on
// and its input passes the rules; a failed rule keeps the dialog open.
//
// The screen choice shown is the width in force: start-up runs 800 only for
// the exact text "800", so any other text shows 1024 chosen.
//
// Threads: user-interface thread; the options are read and written and the
// ModifyPassword line is formatted under StructGlobal's state lock.
#pragma once

#include "client/core/global.h"
#include "client/windows/name_edit.h"
#include "client/windows/skin_button.h"
#include "client/windows/skin_frame.h"

inline constexpr UINT IDD_USER_SET = 132;
inline constexpr int IDC_USER_SET_NEW_AGAIN = 1011;
inline constexpr int IDC_USER_SET_NEW = 1012;
inline constexpr int IDC_USER_SET_OLD = 1013;

class CUserSetDlg : public CDialog {
public:
    static constexpr int kValueCount = 7;
    // Click rectangles relative to the picture: values 1 to 7, the password
    // switch, the 800 and the 1024 choice.
    enum Spot { kValue1 = 0, kPasswordSwitch = 7, kScreen800 = 8, kScreen1024 = 9, kSpotCount = 10 };
    static CRect SpotRect(int spot);

    explicit CUserSetDlg(StructGlobal& global, CWnd* parent = nullptr);
    ~CUserSetDlg() override;
    static void RegisterTemplate(HINSTANCE module);

    // The dialog's values from the account's options (1-based option n is
    // options[n - 1]) and back; values 5 and 6 are the inverse of options 6 and 7.
    static void ValuesFromOptions(const int options[8], int values[kValueCount]);
    static void OptionsFromValues(const int values[kValueCount], int options[8]);

    int m_nValues[kValueCount] = {};
    int m_nPasswordSwitch = 0;
    int m_b800 = 1;
    int m_b1024 = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);

private:
    void DrawLooks(CDC* dc);
    void InvalidateSpot(int spot);
    bool CheckPassword(CString* oldPassword, CString* newPassword);
    void Send(const CString& line);

    StructGlobal& global_;
    CSkinFrame frame_;
    HBITMAP picture_ = nullptr;
    CBitmap looks_[4];  // 146 options, 147 password switch, 148 the 800 choice, 149 the 1024 choice
    CSkinButton okButton_, cancelButton_;
    CNameEdit oldEdit_, newEdit_, againEdit_, unused_[3];
    DECLARE_MESSAGE_MAP()
};
