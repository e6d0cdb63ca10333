// See name_edit.h. CDigitEdit takes the digits 0 to 9 only: every other
// character that arrives as WM_CHAR is refused, Backspace and the Ctrl
// editing keys (Ctrl+A, C, V, X) included; Delete still deletes (it arrives
// as a key-down) and a paste of digits still pastes.
#pragma once

#include "platform/base/codepage.h"
#include "platform/ui/controls/afx_controls.h"

class CDigitEdit : public CEdit {
public:
    // True when |text| is digits only (or empty).
    virtual BOOL IsTextAllowed(LPCSTR text, int length);

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg LRESULT OnPaste(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    platform::Cp936CharJoiner typed_;  // UI thread only
};
