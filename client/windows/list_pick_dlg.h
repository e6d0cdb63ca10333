// A small modal dialog: a title, a line of explanation and a one-column
// list; one click on an entry picks it and closes the dialog.
#pragma once

#include "platform/ui/controls/afx_controls.h"

inline constexpr UINT IDD_LIST_PICK = 167;
inline constexpr int IDC_LIST_PICK_LABEL = 1048;
inline constexpr int IDC_LIST_PICK_LIST = 1076;

class CListPickDlg : public CDialog {
public:
    explicit CListPickDlg(CWnd* parent = nullptr);
    void SetTexts(const CString& title, const CString& label, const CString& items);

    CString title;
    CString label;
    CString items;  // the entries, separated by "/"
    int hasEntries = 0;
    int pickedIndex = -1;

    // The dialog's template (registered in the resource module on first use).
    static void RegisterTemplate(HINSTANCE module);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnClickList(NMHDR* nm, LRESULT* result);
    CListCtrl list;
    DECLARE_MESSAGE_MAP()
};
