// The chat input line of both panels (dialog control 14000): it refuses the
// characters the protocol reserves and reports Enter to its panel.
//
// Typed text arrives one CP936 byte per WM_CHAR. The filter decides per
// character: a lead byte waits for its trail, and a double-byte character
// whose trail byte is one of the reserved bytes (\ { | } are valid trail
// bytes) is refused whole, so no lone lead byte is left to pair with the
// next key and no reserved byte reaches the wire. A paste is scanned the
// same way and refused whole when anything in it is refused.
//
// Threads: owner (user-interface) thread only.
#pragma once

#include <string>

#include "platform/base/codepage.h"
#include "platform/ui/controls/afx_controls.h"

inline constexpr UINT IDC_CHAT_INPUT = 14000;
// The panels' send trigger: WM_COMMAND with wParam 0 and this lParam.
inline constexpr LPARAM kChatEnterCommand = 13;

class CChatEdit : public CEdit {
public:
    CChatEdit();
    ~CChatEdit() override;

    // False when |text| holds a reserved character, alone or as a trail byte.
    virtual BOOL IsTextAllowed(const std::string& text) const;
    static bool IsReservedByte(unsigned char c) {
        return c == '/' || c == '\\' || c == '{' || c == '|' || c == '}';
    }

protected:
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg LRESULT OnPaste(WPARAM, LPARAM);
    afx_msg UINT OnGetDlgCode();
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    platform::Cp936CharJoiner typed_;
    CBrush brush_;
};
