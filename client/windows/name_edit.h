// Edit boxes that refuse characters: CNameEdit the separators of the
// protocol and spaces, CDigitEdit everything but digits. Both judge CP936
// characters, not bytes: a double-byte character is taken or refused whole
// (its second byte may look like "\" or "|"). A paste that holds a refused
// character is dropped whole.
#pragma once

#include "platform/base/codepage.h"
#include "platform/ui/controls/afx_controls.h"

class CNameEdit : public CEdit {
public:
    // False when |text| holds a space, "/", "\", "{", "|" or "}" as a
    // character of its own; double-byte characters pass.
    virtual BOOL IsTextAllowed(LPCSTR text, int length);

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg LRESULT OnPaste(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    platform::Cp936CharJoiner typed_;  // UI thread only
};
