// "Edit": a one-line (or simple multi-line) text field. Characters arrive as
// WM_CHAR, one per CP936 byte, so a window that replaces the procedure sees
// and can drop each of them before it is inserted. The edit joins the two
// bytes of a double-byte character and takes or refuses it whole; a first
// byte whose second never comes is dropped, never joined to a later key.
// Ctrl+V arrives as WM_CHAR 0x16 and becomes WM_PASTE sent to the window
// itself, which such a window sees too.
#include <algorithm>

#include "platform/base/codepage.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

// Pixels kept free at the left and right of the text. The scroll width, the ES_RIGHT padding and
// the paint clip all use it, so they must change together.
constexpr int kMargin = 2;

// Per-window state, made in WM_NCCREATE and freed in WM_NCDESTROY. Offsets count bytes of |text|,
// not characters, and must lie on character starts or at the end; SetSel snaps to them, while
// ReplaceSel and WM_SETTEXT set offsets that already do. User edits reach |text| through
// ReplaceSel, which applies the limit and moves the caret.
struct EditState {
    std::string text;
    size_t anchor = 0;  // selection: anchor..caret, either order
    size_t caret = 0;
    // In bytes, so a double-byte character uses up two. Lowering it leaves longer text in place;
    // only later insertions are held back.
    size_t limit = 30000;
    // 0 shows the text itself.
    char passwordChar = 0;
    int scrollX = 0;  // pixels of text hidden at the left
    bool focus = false;
    bool dragging = false;
    bool modified = false;
    platform::Cp936CharJoiner typed;  // holds the first byte of a double-byte character
};

bool Multiline(HWND h) {
    return (StyleOf(h) & ES_MULTILINE) != 0;
}
bool ReadOnly(HWND h) {
    return (StyleOf(h) & ES_READONLY) != 0;
}

size_t SelStart(const EditState* s) {
    return std::min(s->anchor, s->caret);
}
size_t SelEnd(const EditState* s) {
    return std::max(s->anchor, s->caret);
}

// Start offsets of the characters of |t|, plus its length at the end.
std::vector<size_t> Boundaries(const std::string& t) {
    std::vector<size_t> b;
    for (size_t i = 0; i < t.size();) {
        b.push_back(i);
        i += (IsCp936LeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size()) ? 2 : 1;
    }
    b.push_back(t.size());
    return b;
}
// Start of the character before |pos|: with boundaries 0, 1, 3, 4, position 3 gives 1. Position 0
// stays 0.
size_t PrevBoundary(const std::string& t, size_t pos) {
    size_t prev = 0;
    for (size_t b : Boundaries(t)) {
        if (b >= pos) break;
        prev = b;
    }
    return prev;
}
size_t NextBoundary(const std::string& t, size_t pos) {
    for (size_t b : Boundaries(t))
        if (b > pos) return b;
    return t.size();
}
// Cuts |t| to at most |n| bytes without splitting a character.
std::string CutToFit(const std::string& t, size_t n) {
    // With boundaries 0, 1, 3, 4 and n = 2 this keeps 1 byte, as the second character would end at
    // 3.
    size_t keep = 0;
    for (size_t b : Boundaries(t)) {
        if (b > n) break;
        keep = b;
    }
    return t.substr(0, keep);
}

// What is drawn and measured: the text, or one mask character per character rather than per byte.
// Boundaries holds one entry more than there are characters, hence the - 1.
std::string Shown(HWND h, const EditState* s) {
    if (!s->passwordChar) return s->text;
    (void)h;
    return std::string(Boundaries(s->text).size() - 1, s->passwordChar);
}
// Offset in the shown text of text offset |pos|.
size_t ShownOffset(const EditState* s, size_t pos) {
    if (!s->passwordChar) return pos;
    auto b = Boundaries(s->text);
    // The index of a boundary is the number of characters before it, which is also the number of
    // mask characters: offset 3 in 0, 1, 3, 4 gives 2.
    return static_cast<size_t>(std::lower_bound(b.begin(), b.end(), pos) - b.begin());
}

// Width in pixels of the shown text before |pos|, without margin, padding or scrolling; callers
// add OriginX to get a client x. The control's font must be selected for measuring, or the result
// would not match what Paint draws.
int TextX(HWND h, const EditState* s, size_t pos) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(h));
    const std::string shown = Shown(h, s);
    SIZE sz{};
    GetTextExtentPoint32(dc, shown.c_str(), static_cast<int>(ShownOffset(s, pos)), &sz);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return static_cast<int>(sz.cx);
}

// Client x of the text's first pixel: a single-line ES_RIGHT edit puts a
// text shorter than the box against its right margin.
int OriginX(HWND h, const EditState* s) {
    int pad = 0;
    if ((StyleOf(h) & ES_RIGHT) && !Multiline(h)) {
        RECT rc;
        GetClientRect(h, &rc);
        // In a box 100 wide, a text of 40 gets 100 - 4 - 40 = 56 pixels of padding and starts at x
        // = 58. A text wider than the box gets 0 and scrolls as a left-aligned one does.
        pad = std::max(0, static_cast<int>(rc.right) - 2 * kMargin - TextX(h, s, s->text.size()));
    }
    return kMargin + pad - s->scrollX;
}

// The text offset nearest to client x.
size_t HitOffset(HWND h, const EditState* s, int x) {
    const int target = x - OriginX(h, s);
    size_t best = 0;
    int bestDist = 1 << 30;
    for (size_t b : Boundaries(s->text)) {
        const int d = std::abs(TextX(h, s, b) - target);
        // The strict comparison gives a tie to the left offset. With boundaries at 0, 8 and 16
        // pixels, a target of 11 picks the one at 8. Points beyond either end give the first or
        // last offset, which lets a drag outside the box reach them.
        if (d < bestDist) {
            bestDist = d;
            best = b;
        }
    }
    return best;
}

// Scrolls only when the caret is out of view. With 96 usable pixels, a caret at 120 sets scrollX
// to 24, just enough to show it at the right edge. A caret left of the view is placed a third of
// the width in, so some text before it shows: x = 50 with scrollX = 60 gives 50 - 32 = 18.
void ScrollToCaret(HWND h, EditState* s) {
    RECT rc;
    GetClientRect(h, &rc);
    const int width = std::max(1, static_cast<int>(rc.right) - 2 * kMargin);
    const int x = TextX(h, s, s->caret);
    if (x - s->scrollX > width) s->scrollX = x - width;
    if (x < s->scrollX) s->scrollX = std::max(0, x - width / 3);
}

// Runs after text and selection are updated, so a handler that reads the edit during either
// notification finds the new content and the modified flag set.
void Changed(HWND h, EditState* s) {
    s->modified = true;
    ScrollToCaret(h, s);
    InvalidateRect(h, nullptr, TRUE);
    NotifyCommand(h, EN_UPDATE);
    NotifyCommand(h, EN_CHANGE);
}

// Takes any offsets: each is cut to the text length, then moved back to the start of the character
// it falls in. With boundaries 0, 1, 3, 4, offset 2 becomes 1 and 32767 becomes 4. The first
// boundary is 0, so upper_bound never returns begin() and std::prev is valid.
void SetSel(HWND h, EditState* s, size_t anchor, size_t caret) {
    const auto b = Boundaries(s->text);
    auto snap = [&](size_t p) {
        p = std::min(p, s->text.size());
        return *std::prev(std::upper_bound(b.begin(), b.end(), p));
    };
    s->anchor = snap(anchor);
    s->caret = snap(caret);
    ScrollToCaret(h, s);
    InvalidateRect(h, nullptr, TRUE);
}

// Replaces the selection with |insert| (cut to the limit); false when
// nothing of it fits and the selection was empty.
bool ReplaceSel(HWND h, EditState* s, std::string insert, bool notify = true) {
    if (!Multiline(h)) {
        // A single-line edit keeps only what comes before the first line break.
        const size_t eol = insert.find_first_of("\r\n");
        if (eol != std::string::npos) insert.resize(eol);
    }
    const size_t a = SelStart(s), e = SelEnd(s);
    // The selected bytes are about to go, so they count as free: limit 3 and text "255" with one
    // digit selected leave room for 1. The comparison comes first because the sizes are unsigned,
    // and a text already over the limit would otherwise wrap to a huge room.
    const size_t room = s->limit > s->text.size() - (e - a) ? s->limit - (s->text.size() - (e - a)) : 0;
    bool cut = false;
    if (insert.size() > room) {
        insert = CutToFit(insert, room);
        cut = true;
    }
    if (cut && notify) NotifyCommand(h, EN_MAXTEXT);
    // When nothing fits but there is a selection, the code goes on and the selection is still
    // deleted.
    if (insert.empty() && a == e) return false;
    s->text.replace(a, e - a, insert);
    s->anchor = s->caret = a + insert.size();
    if (notify)
        Changed(h, s);
    else {
        ScrollToCaret(h, s);
        InvalidateRect(h, nullptr, TRUE);
    }
    return true;
}

// A masked edit gives nothing to the clipboard, and an empty selection leaves the clipboard as it
// was.
void Copy(HWND h, EditState* s) {
    if (s->passwordChar || SelStart(s) == SelEnd(s)) return;
    (void)h;
    SetClipboardText(s->text.substr(SelStart(s), SelEnd(s) - SelStart(s)));
}

// A whole typed character: refused or inserted as one.
void InsertTyped(HWND h, EditState* s, std::string ch) {
    const DWORD style = StyleOf(h);
    // A double-byte character fails the size test, so ES_NUMBER refuses it before its bytes are
    // looked at.
    if ((style & ES_NUMBER) && (ch.size() != 1 || ch[0] < '0' || ch[0] > '9')) {
        MessageBeep(0);
        return;
    }
    // Case is changed for single bytes only: the second byte of a double-byte character may equal
    // an ASCII letter, and changing it would make another character. The unsigned value is needed
    // because toupper and tolower are undefined for negative arguments other than EOF.
    if (ch.size() == 1) {
        const auto c = static_cast<unsigned char>(ch[0]);
        if (style & ES_UPPERCASE) ch[0] = static_cast<char>(toupper(c));
        if (style & ES_LOWERCASE) ch[0] = static_cast<char>(tolower(c));
    }
    ReplaceSel(h, s, ch);
}

// Handles one byte of input. Control codes act at once; other bytes go through |typed|, which
// returns nothing until a character is complete. Copy, cut and paste are sent as messages to the
// window, so keyboard and program requests share the handlers in EditProc, where the read-only and
// password checks are.
void OnChar(HWND h, EditState* s, unsigned char ch) {
    if (ch < 0x20 || ch == 0x7F) s->typed.Reset();  // a control key ends a half-typed character
    switch (ch) {
        case 0x01:  // Ctrl+A
            SetSel(h, s, 0, s->text.size());
            return;
        case 0x03:  // Ctrl+C
            SendMessage(h, WM_COPY, 0, 0);
            return;
        case 0x16:  // Ctrl+V
            SendMessage(h, WM_PASTE, 0, 0);
            return;
        case 0x18:  // Ctrl+X
            SendMessage(h, WM_CUT, 0, 0);
            return;
        case VK_BACK:
            if (ReadOnly(h)) return;
            // With no selection, the character before the caret is selected and then removed by
            // the same ReplaceSel call. Using the boundary takes both bytes of a double-byte
            // character.
            if (SelStart(s) == SelEnd(s)) {
                if (s->caret == 0) return;
                s->anchor = PrevBoundary(s->text, s->caret);
            }
            ReplaceSel(h, s, "");
            return;
        case '\r':
            if (Multiline(h) && (StyleOf(h) & ES_WANTRETURN) && !ReadOnly(h)) ReplaceSel(h, s, "\r\n");
            return;
        default:
            break;
    }
    // Read-only is tested before Take, so a refused first byte is not left waiting in |typed|.
    if (ch < 0x20 || ch == 0x7F || ReadOnly(h)) return;
    std::string whole = s->typed.Take(ch);
    if (!whole.empty()) InsertTyped(h, s, std::move(whole));
}

// Movement keys compute a new caret and fall out to SetSel at the end; editing keys return on
// their own.
void OnKeyDown(HWND h, EditState* s, UINT vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    size_t caret = s->caret;
    switch (vk) {
        case VK_LEFT:
            // Without Shift, an arrow key first collapses a selection to its near end instead of
            // moving by a character.
            if (!shift && SelStart(s) != SelEnd(s))
                caret = SelStart(s);
            else
                caret = PrevBoundary(s->text, caret);
            break;
        case VK_RIGHT:
            if (!shift && SelStart(s) != SelEnd(s))
                caret = SelEnd(s);
            else
                caret = NextBoundary(s->text, caret);
            break;
        case VK_HOME:
            caret = 0;
            break;
        case VK_END:
            caret = s->text.size();
            break;
        case VK_DELETE:
            if (ReadOnly(h)) return;
            if (shift) {
                SendMessage(h, WM_CUT, 0, 0);
                return;
            }
            if (SelStart(s) == SelEnd(s)) {
                if (s->caret >= s->text.size()) return;
                s->anchor = NextBoundary(s->text, s->caret);
            }
            ReplaceSel(h, s, "");
            return;
        case VK_INSERT:
            if (shift)
                SendMessage(h, WM_PASTE, 0, 0);
            else if (GetKeyState(VK_CONTROL) < 0)
                SendMessage(h, WM_COPY, 0, 0);
            return;
        default:
            return;
    }
    // Shift keeps the anchor and so grows or shrinks the selection: anchor 2 and caret 4 become 2
    // and 3 after Shift+Left in single-byte text. Without Shift both ends meet at the new caret.
    SetSel(h, s, shift ? s->anchor : caret, caret);
}

// Draws in layers: background and border, the whole text, then either the selection over it or the
// caret.
void Paint(HWND h, EditState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    HBRUSH br = ParentBrush(h, dc, (ReadOnly(h) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &rc, br);
    if (GetWindowLongPtr(h, GWL_STYLE) & WS_BORDER) FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(h));
    const int fh = FontHeight(dc);
    const int y = Multiline(h) ? kMargin : (rc.bottom - fh) / 2;
    const std::string shown = Shown(h, s);
    SetBkMode(dc, TRANSPARENT);
    // Set after ParentBrush, since a parent answering the colour message may set its own text
    // colour on the DC.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const int x0 = OriginX(h, s);
    // Clipping starts only after the background and border, which need the full box. From here on,
    // scrolled text cannot run into the margins.
    IntersectClipRect(dc, kMargin, 0, rc.right - kMargin, rc.bottom);
    TextOut(dc, x0, y, shown.c_str(), static_cast<int>(shown.size()));
    const size_t a = SelStart(s), e = SelEnd(s);
    if (a != e && (s->focus || (StyleOf(h) & ES_NOHIDESEL))) {
        const int xa = x0 + TextX(h, s, a), xe = x0 + TextX(h, s, e);
        RECT sel{xa, y, xe, y + fh};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        // In a masked edit, byte offsets do not index |shown|: selecting a double-byte character
        // at bytes 1 to 3 covers one mask character.
        const size_t sa = ShownOffset(s, a), se = ShownOffset(s, e);
        TextOut(dc, xa, y, shown.c_str() + sa, static_cast<int>(se - sa));
    }
    // The caret is a plain one-pixel bar drawn here, so it moves only when the window is
    // repainted; SetSel and the focus messages invalidate for that.
    if (s->focus && a == e) {
        const int xc = x0 + TextX(h, s, s->caret);
        RECT caret{xc, y, xc + 1, y + fh};
        FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    SelectObject(dc, oldFont);
}

// Creation and destruction are handled first, as the state does not yet exist for the one and must
// be freed in the other.
LRESULT EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = StateOf<EditState>(h);
    switch (m) {
        case WM_NCCREATE: {
            s = MakeState<EditState>(h);
            auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
            if (cs && (cs->style & ES_PASSWORD)) s->passwordChar = '*';
            if (cs && cs->lpszName) s->text = cs->lpszName;
            return DefWindowProc(h, m, w, l);
        }
        case WM_NCDESTROY:
            FreeState<EditState>(h);
            return DefWindowProc(h, m, w, l);
    }
    // Windows can send messages such as WM_GETMINMAXINFO before WM_NCCREATE, when there is no
    // state yet.
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            // Paint fills the whole client area, so erasing first would only cause flicker.
            return 1;
        case WM_GETDLGCODE:
            // DLGC_HASSETSEL lets a dialog select the whole text when Tab moves here. Enter is
            // claimed only by a multi-line edit with ES_WANTRETURN; otherwise it stays with the
            // dialog's default button.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
                   (Multiline(h) && (StyleOf(h) & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
        // Does not go through Changed, which would mark the text as modified. An overlong text is
        // cut without EN_MAXTEXT.
        case WM_SETTEXT: {
            s->text = l ? reinterpret_cast<LPCSTR>(l) : "";
            if (s->text.size() > s->limit) s->text = CutToFit(s->text, s->limit);
            s->anchor = s->caret = 0;
            s->scrollX = 0;
            s->modified = false;
            InvalidateRect(h, nullptr, TRUE);
            NotifyCommand(h, EN_CHANGE);
            return TRUE;
        }
        case WM_GETTEXT: {
            if (w == 0 || !l) return 0;
            // |w| counts the terminating zero: a buffer of 8 takes at most 7 bytes, fewer if the
            // cut would split a character. The zero test above keeps w - 1 from wrapping.
            const std::string t = CutToFit(s->text, static_cast<size_t>(w) - 1);
            std::copy(t.begin(), t.end(), reinterpret_cast<char*>(l));
            reinterpret_cast<char*>(l)[t.size()] = 0;
            return static_cast<LRESULT>(t.size());
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(s->text.size());
        case WM_CHAR:
            OnChar(h, s, static_cast<unsigned char>(w));
            return 0;
        case WM_KEYDOWN:
            OnKeyDown(h, s, static_cast<UINT>(w));
            return 0;
        case WM_PASTE: {
            if (ReadOnly(h)) return 0;
            std::string t;
            if (GetClipboardText(&t)) ReplaceSel(h, s, t);
            return 0;
        }
        case WM_COPY:
            Copy(h, s);
            return 0;
        case WM_CUT:
            // Copy does nothing for a masked edit, so going on would delete the selection without
            // having saved it.
            if (ReadOnly(h) || s->passwordChar) return 0;
            Copy(h, s);
            ReplaceSel(h, s, "");
            return 0;
        case WM_CLEAR:
            if (!ReadOnly(h)) ReplaceSel(h, s, "");
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != h) SetFocus(h);
            const size_t p = HitOffset(h, s, GET_X_LPARAM(l));
            // Shift+click extends the selection from the old anchor; a plain click starts a new
            // one, and dragging then moves only the caret end.
            SetSel(h, s, (w & MK_SHIFT) ? s->anchor : p, p);
            s->dragging = true;
            SetCapture(h);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            SetSel(h, s, 0, s->text.size());
            return 0;
        case WM_MOUSEMOVE:
            if (s->dragging && GetCapture() == h) SetSel(h, s, s->anchor, HitOffset(h, s, GET_X_LPARAM(l)));
            return 0;
        case WM_LBUTTONUP:
            if (s->dragging) {
                s->dragging = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        // Another window may take the capture without a button-up arriving here; the drag must end
        // then too.
        case WM_CAPTURECHANGED:
            s->dragging = false;
            return 0;
        case WM_SETFOCUS:
            s->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            NotifyCommand(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            s->focus = false;
            // A first byte typed before leaving must not pair with a byte typed after coming back.
            s->typed.Reset();
            InvalidateRect(h, nullptr, TRUE);
            NotifyCommand(h, EN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_SETCURSOR:
            SetCursor(LoadCursor(nullptr, IDC_IBEAM));
            return TRUE;
        case EM_GETSEL: {
            if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(SelStart(s));
            if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(SelEnd(s));
            // The packed result holds only the low 16 bits of each offset; the two optional
            // pointers receive 32 bits. Start comes before end whichever side the caret is on.
            return MAKELONG(static_cast<WORD>(SelStart(s)), static_cast<WORD>(SelEnd(s)));
        }
        case EM_SETSEL: {
            // Narrowing to int makes -1 negative whether it was passed as a 32-bit or a 64-bit
            // value.
            const auto start = static_cast<intptr_t>(static_cast<int>(w));
            const auto end = static_cast<intptr_t>(static_cast<int>(l));
            if (start < 0) {  // -1 removes the selection
                SetSel(h, s, s->caret, s->caret);
                return 0;
            }
            // So 0, -1 selects everything, with the caret at the end.
            const size_t e = end < 0 ? s->text.size() : static_cast<size_t>(end);
            SetSel(h, s, static_cast<size_t>(start), e);
            return 0;
        }
        // Has no read-only test, unlike typing, paste, cut and clear, so a program can write into
        // a read-only edit. The limit and notifications still apply.
        case EM_REPLACESEL:
            ReplaceSel(h, s, l ? reinterpret_cast<LPCSTR>(l) : "");
            return 0;
        case EM_LIMITTEXT:
            s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(s->limit);
        case EM_SETPASSWORDCHAR:
            s->passwordChar = static_cast<char>(w);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case EM_GETPASSWORDCHAR:
            return static_cast<unsigned char>(s->passwordChar);
        case EM_SETREADONLY: {
            LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
            style = w ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY));
            SetWindowLongPtr(h, GWL_STYLE, style);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case EM_GETLINECOUNT: {
            if (!Multiline(h)) return 1;
            // "a\r\nb" gives 2 and an empty text 1. Counting bytes works because a newline value
            // is never the second byte of a CP936 character.
            return 1 + std::count(s->text.begin(), s->text.end(), '\n');
        }
        case EM_GETMODIFY:
            return s->modified;
        case EM_SETMODIFY:
            s->modified = w != 0;
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

// Must run before a window of this class is created, including the four fields of the IP address
// control.
void RegisterEditClass() {
    RegisterControlClass("Edit", &EditProc);
}

}  // namespace platform::ui::controls
