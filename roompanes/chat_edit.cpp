/*
 * Filters what goes into the chat line and hands Enter to the parent window. A typed byte first
 * passes through typed_, which yields a character only once it is whole, then through
 * IsTextAllowed, and only then reaches the default procedure. A paste takes the same check in one
 * piece.
 */
#include "roompanes/chat_edit.h"

namespace {

constexpr COLORREF kInputBackground = RGB(57, 130, 170);

}  // namespace

BEGIN_MESSAGE_MAP(CChatEdit, CEdit)
ON_WM_CHAR()
ON_WM_KILLFOCUS()
ON_WM_GETDLGCODE()
ON_MESSAGE(WM_PASTE, OnPaste)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CChatEdit::CChatEdit() {
    brush_.CreateSolidBrush(kInputBackground);
}

CChatEdit::~CChatEdit() = default;

BOOL CChatEdit::IsTextAllowed(const std::string& text) const {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A lead byte at the end of the text, or before a byte that cannot be a trail, is judged
        // alone: a final 0x81 passes.
        if (platform::IsCp936LeadByte(c) && i + 1 < text.size() &&
            platform::IsCp936TrailByte(static_cast<unsigned char>(text[i + 1]))) {
            if (IsReservedByte(static_cast<unsigned char>(text[i + 1]))) return FALSE;
            ++i;
            continue;
        }
        if (IsReservedByte(c)) return FALSE;
    }
    return TRUE;
}

void CChatEdit::OnChar(UINT ch, UINT, UINT) {
    const LPARAM flags = GetCurrentMessage()->lParam;
    if (ch == '\r') {
        // Drops a waiting lead byte so it cannot pair with the first key after Enter.
        typed_.Reset();
        if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, 0, kChatEnterCommand);
        if (!m_hWnd || !::IsWindow(m_hWnd)) return;  // the panel may have gone meanwhile
        DefWindowProc(WM_CHAR, ch, flags);
        return;
    }
    if (ch > 0xFF) return;
    const std::string whole = typed_.Take(static_cast<unsigned char>(ch));
    // Empty means a lead byte is still waiting for its trail.
    if (whole.empty() || !IsTextAllowed(whole)) return;
    for (char b : whole) DefWindowProc(WM_CHAR, static_cast<unsigned char>(b), flags);
}

void CChatEdit::OnKillFocus(CWnd* newWnd) {
    typed_.Reset();
    CEdit::OnKillFocus(newWnd);
}

LRESULT CChatEdit::OnPaste(WPARAM, LPARAM) {
    std::string text;
    if (!platform::ui::GetClipboardText(&text)) return Default();
    text = text.c_str();  // up to the terminating zero
    if (IsTextAllowed(text)) return Default();
    return 0;
}

UINT CChatEdit::OnGetDlgCode() {
    // Enter belongs to the line (it sends), not to the dialog's default button.
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS;
}

// The brush is a member because the control paints with the handle after this returns.
HBRUSH CChatEdit::CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kInputBackground);
    return static_cast<HBRUSH>(brush_.GetSafeHandle());
}
