// Edit boxes that refuse characters: CNameEdit the separators of the
// protocol and spaces, CDigitEdit everything but digits. A paste that holds
// a refused character is dropped whole.
#pragma once

#include "platform/ui/controls/afx_controls.h"

class CNameEdit : public CEdit {
public:
    virtual BOOL IsTextAllowed(LPCSTR text, int length);
    // Whether a typed character goes into the edit.
    static bool IsCharAllowed(UINT ch);

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg LRESULT OnPaste(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
