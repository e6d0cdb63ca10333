#include "client/windows/digit_edit.h"

#include <string>

BEGIN_MESSAGE_MAP(CDigitEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

bool CDigitEdit::IsCharAllowed(UINT ch) {
    return (ch >= '0' && ch <= '9') || ch == VK_BACK || ch == 0x01 || ch == 0x03 || ch == 0x16 || ch == 0x18;
}

BOOL CDigitEdit::IsTextAllowed(LPCSTR text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return FALSE;
    return TRUE;
}

void CDigitEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (!IsCharAllowed(ch)) return;
    CEdit::OnChar(ch, repeat, flags);
}

LRESULT CDigitEdit::OnPaste(WPARAM, LPARAM) {
    std::string text;
    if (!platform::ui::GetClipboardText(&text)) return Default();
    text = text.c_str();
    if (IsTextAllowed(text.c_str(), static_cast<int>(text.size()))) return Default();
    return 0;
}
