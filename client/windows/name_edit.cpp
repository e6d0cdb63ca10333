#include "client/windows/name_edit.h"

#include <string>

BEGIN_MESSAGE_MAP(CNameEdit, CEdit)
ON_WM_CHAR()
ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

bool CNameEdit::IsCharAllowed(UINT ch) {
    return !(ch == 0x20 || ch == '/' || ch == '\\' || (ch >= 0x7B && ch <= 0x7D));
}

BOOL CNameEdit::IsTextAllowed(LPCSTR text, int length) {
    for (int i = 0; i < length; ++i)
        if (!IsCharAllowed(static_cast<unsigned char>(text[i]))) return FALSE;
    return TRUE;
}

void CNameEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (!IsCharAllowed(ch)) return;
    CEdit::OnChar(ch, repeat, flags);
}

LRESULT CNameEdit::OnPaste(WPARAM, LPARAM) {
    std::string text;
    if (!platform::ui::GetClipboardText(&text)) return Default();
    text = text.c_str();  // up to the terminating zero
    if (IsTextAllowed(text.c_str(), static_cast<int>(text.size()))) return Default();
    return 0;
}
