/*
 * Filters what is typed or pasted before the edit control takes it in. Typed bytes collect in
 * |typed_| until a whole character is there, which then faces the same IsTextAllowed test as
 * pasted text.
 */
#include "client/windows/name_edit.h"

#include <string>

BEGIN_MESSAGE_MAP(CNameEdit, CEdit)
ON_WM_CHAR()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

BOOL CNameEdit::IsTextAllowed(LPCSTR text, int length) {
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A lead byte without a valid trail byte falls through and is judged as a single byte.
        if (platform::IsCp936LeadByte(c) && i + 1 < length &&
            platform::IsCp936TrailByte(static_cast<unsigned char>(text[i + 1]))) {
            ++i;  // a double-byte character: its trail byte is no separator
            continue;
        }
        if (c == 0x20 || c == '/' || c == '\\' || (c >= 0x7B && c <= 0x7D)) return FALSE;
    }
    return TRUE;
}

void CNameEdit::OnChar(UINT ch, UINT, UINT) {
    const std::string whole = typed_.Take(static_cast<unsigned char>(ch));
    if (whole.empty() || !IsTextAllowed(whole.data(), static_cast<int>(whole.size()))) return;
    const LPARAM flags = GetCurrentMessage()->lParam;
    // Calling DefWindowProc directly keeps these bytes from coming back through OnChar.
    for (char b : whole) DefWindowProc(WM_CHAR, static_cast<unsigned char>(b), flags);
}

void CNameEdit::OnKillFocus(CWnd* newWnd) {
    // Drops a waiting lead byte, which would otherwise join the first byte typed after the focus
    // returns.
    typed_.Reset();
    CEdit::OnKillFocus(newWnd);
}

LRESULT CNameEdit::OnPaste(WPARAM, LPARAM) {
    std::string text;
    if (!platform::ui::GetClipboardText(&text)) return Default();
    text = text.c_str();  // up to the terminating zero
    if (IsTextAllowed(text.c_str(), static_cast<int>(text.size()))) return Default();
    return 0;
}
