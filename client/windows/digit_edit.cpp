#include "client/windows/digit_edit.h"

#include <string>

BEGIN_MESSAGE_MAP(CDigitEdit, CEdit)
ON_WM_CHAR()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

BOOL CDigitEdit::IsTextAllowed(LPCSTR text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return FALSE;
    return TRUE;
}

void CDigitEdit::OnChar(UINT ch, UINT, UINT) {
    // Joined first, so that the second byte of a refused double-byte
    // character is not taken for a character of its own.
    const std::string whole = typed_.Take(static_cast<unsigned char>(ch));
    if (whole.empty() || !IsTextAllowed(whole.data(), static_cast<int>(whole.size()))) return;
    DefWindowProc(WM_CHAR, static_cast<unsigned char>(whole[0]), GetCurrentMessage()->lParam);
}

void CDigitEdit::OnKillFocus(CWnd* newWnd) {
    typed_.Reset();
    CEdit::OnKillFocus(newWnd);
}

LRESULT CDigitEdit::OnPaste(WPARAM, LPARAM) {
    std::string text;
    if (!platform::ui::GetClipboardText(&text)) return Default();
    text = text.c_str();  // up to the terminating zero
    if (IsTextAllowed(text.c_str(), static_cast<int>(text.size()))) return Default();
    return 0;
}
