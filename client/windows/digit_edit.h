#pragma once

#include "platform/ui/controls/afx_controls.h"

class CDigitEdit : public CEdit {
public:
    virtual BOOL IsTextAllowed(LPCSTR text, int length);
    // Digits, and the editing keys Backspace, Ctrl+A, Ctrl+C, Ctrl+V and
    // Ctrl+X (a paste still passes IsTextAllowed).
    static bool IsCharAllowed(UINT ch);

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg LRESULT OnPaste(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
