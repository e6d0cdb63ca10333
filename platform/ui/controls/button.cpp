// "Button": push buttons (owner-drawn too), check boxes, radio buttons and
// group boxes.
#include <strings.h>

#include <cstring>

#include "platform/base/types.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

// Per-window state. pushed is only how the button is drawn; tracking and spaceDown remember which
// input began the press, so a release counts only when its own press was seen here.
struct ButtonState {
    // Written only by BM_SETCHECK, which keeps it to values the button type allows.
    UINT check = BST_UNCHECKED;
    bool pushed = false;    // drawn pressed
    bool tracking = false;  // the left button went down on it
    bool spaceDown = false;
    bool focus = false;
    HBITMAP image = nullptr;
};

// Reads the style afresh on each call, so a type changed by BM_SETSTYLE applies from the next
// message on. The type is a number under a mask, not a set of flags, so compare it with ==.
DWORD TypeOf(HWND h) {
    return StyleOf(h) & BS_TYPEMASK;
}
bool IsCheck(DWORD t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadio(DWORD t) {
    return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

// The coordinates must be read as signed: while the mouse is captured, the pointer can be left of
// or above the client area. PtInRect leaves out the right and bottom edges, so in a client area 80
// wide x = 79 is inside and x = 80 is not.
bool Inside(HWND h, LPARAM lp) {
    RECT r;
    GetClientRect(h, &r);
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    return PtInRect(&r, p) != FALSE;
}

// Returns early when nothing changes, so dragging within the button does not repaint it on each
// mouse move.
void SetPushed(HWND h, ButtonState* s, bool pushed) {
    if (s->pushed == pushed) return;
    s->pushed = pushed;
    InvalidateRect(h, nullptr, TRUE);
}

// Unchecks the other automatic radio buttons of the group that holds |h|.
void UncheckGroupSiblings(HWND h) {
    // Without a parent, the neighbours in the window order would be unrelated top-level windows.
    if (!GetParent(h)) return;
    // The group starts at the nearest window at or before |h| with WS_GROUP.
    HWND first = h;
    // If no window carries WS_GROUP, this ends with the first sibling, which then starts the
    // group.
    for (HWND w = h; w; w = GetWindow(w, GW_HWNDPREV)) {
        first = w;
        if (StyleOf(w) & WS_GROUP) break;
    }
    for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
        // The first window may carry WS_GROUP itself, so only a later one ends the group. With A
        // (WS_GROUP), B, C (WS_GROUP) and h = B, the loop looks at A and B and stops at C.
        if (w != first && (StyleOf(w) & WS_GROUP)) break;
        if (w == h) continue;
        char cls[32] = {};
        GetClassName(w, cls, sizeof cls);
        // The type bits mean something else in other window classes, so the class name is checked
        // as well.
        if (strcasecmp(cls, "Button") == 0 && (StyleOf(w) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessage(w, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Shared end of a mouse click, a space press and BM_CLICK. The automatic types change their check
// first, so a parent that asks for it during BN_CLICKED gets the new value; the other types only
// notify.
void Clicked(HWND h) {
    const DWORD t = TypeOf(h);
    auto* s = StateOf<ButtonState>(h);
    if (t == BS_AUTOCHECKBOX) {
        SendMessage(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (t == BS_AUTO3STATE) {
        // Cycles 0, 1, 2, 0: unchecked, checked, indeterminate.
        SendMessage(h, BM_SETCHECK, (s->check + 1) % 3, 0);
    } else if (t == BS_AUTORADIOBUTTON) {
        // The walk skips h, so its own check is set separately.
        UncheckGroupSiblings(h);
        SendMessage(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    NotifyCommand(h, BN_CLICKED);
}

// The mark is a filled square inset by 3 on each side, so a 13-pixel box gets a 7-pixel mark. Grey
// instead of text colour shows the indeterminate state.
void DrawCheckMark(HDC dc, const RECT& box, UINT check, bool radio) {
    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &box, GetSysColorBrush(COLOR_3DSHADOW));
    if (check == BST_UNCHECKED) return;
    RECT mark = box;
    InflateRect(&mark, -3, -3);
    FillRect(dc, &mark, GetSysColorBrush(check == BST_INDETERMINATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    (void)radio;
}

void Paint(HWND h, ButtonState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const DWORD t = TypeOf(h);
    const bool enabled = IsWindowEnabled(h) != FALSE;
    if (t == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState =
            (s->pushed ? ODS_SELECTED : 0) | (s->focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = rc;
        // SendMessage returns only after the parent has handled the message, so passing a pointer
        // to the local struct is enough.
        if (HWND parent = GetParent(h))
            SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(h));
    char text[512] = {};
    GetWindowText(h, text, sizeof text);
    SetBkMode(dc, TRANSPARENT);
    if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON) {
        HBRUSH br = ParentBrush(h, dc, WM_CTLCOLORBTN);
        (void)br;
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        const COLORREF hi = GetSysColor(COLOR_3DHIGHLIGHT), lo = GetSysColor(COLOR_3DDKSHADOW);
        RECT edge = rc;
        if (t == BS_DEFPUSHBUTTON) {
            // The default button gets an extra one-pixel frame, and the bevel moves inside it.
            FrameRect(dc, &edge, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&edge, -1, -1);
        }
        // Light top and left edges with dark bottom and right ones look raised; swapping the pens
        // makes the button look sunken.
        HPEN pen1 = CreatePen(PS_SOLID, 1, s->pushed ? lo : hi);
        HPEN pen2 = CreatePen(PS_SOLID, 1, s->pushed ? hi : lo);
        HGDIOBJ old = SelectObject(dc, pen1);
        MoveToEx(dc, edge.left, edge.bottom - 1, nullptr);
        LineTo(dc, edge.left, edge.top);
        LineTo(dc, edge.right - 1, edge.top);
        SelectObject(dc, pen2);
        LineTo(dc, edge.right - 1, edge.bottom - 1);
        // LineTo leaves out its end point, so the line aims one pixel past the left edge to cover
        // the corner.
        LineTo(dc, edge.left - 1, edge.bottom - 1);
        // The pens must be out of the device context before they are deleted.
        SelectObject(dc, old);
        DeleteObject(pen1);
        DeleteObject(pen2);
        RECT tr = rc;
        if (s->pushed) OffsetRect(&tr, 1, 1);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        DrawText(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s->focus) {
            RECT f = rc;
            InflateRect(&f, -4, -4);
            FrameRect(dc, &f, GetSysColorBrush(COLOR_3DSHADOW));
        }
    } else if (t == BS_GROUPBOX) {
        HBRUSH br = ParentBrush(h, dc, WM_CTLCOLORSTATIC);
        const int fh = FontHeight(dc);
        RECT frame = rc;
        // The top line runs through the middle of the title: with a font height of 16 it starts at
        // y = 8.
        frame.top += fh / 2;
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_3DSHADOW));
        SIZE sz{};
        GetTextExtentPoint32(dc, text, static_cast<int>(strlen(text)), &sz);
        // Leaves 2 pixels on both sides of the text: a title 40 wide is drawn from 10 to 50 and
        // clears 8 to 52. An empty title clears nothing, so the line stays whole.
        RECT label{8, 0, 8 + sz.cx + 4, fh};
        if (text[0]) FillRect(dc, &label, br);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOut(dc, 10, 0, text, static_cast<int>(strlen(text)));
    } else {
        HBRUSH br = ParentBrush(h, dc, WM_CTLCOLORBTN);
        FillRect(dc, &rc, br);
        const int box = 13;
        const bool left = (StyleOf(h) & BS_LEFTTEXT) != 0;
        // Centres the box vertically: in a height of 20 it spans 3 to 16. BS_LEFTTEXT puts it at
        // the right edge and the text before it.
        RECT b{left ? rc.right - box : 0, (rc.bottom - box) / 2, 0, 0};
        b.right = b.left + box;
        b.bottom = b.top + box;
        DrawCheckMark(dc, b, s->check, IsRadio(t));
        RECT tr = rc;
        if (left)
            tr.right -= box + 4;
        else
            tr.left += box + 4;
        SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        DrawText(dc, text, -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldFont);
}

LRESULT ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<ButtonState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    const DWORD t = TypeOf(h);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            return 1;
        case WM_GETDLGCODE:
            if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (t == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        case WM_LBUTTONDOWN:
        // The second press of a fast pair can arrive as a double click; handling it as a press
        // makes both clicks count.
        case WM_LBUTTONDBLCLK:
            if (t == BS_GROUPBOX) return 0;
            // With the capture, the release arrives here even when the pointer has left the
            // button.
            SetCapture(h);
            if (GetFocus() != h) SetFocus(h);
            s->tracking = true;
            SetPushed(h, s, true);
            return 0;
        case WM_MOUSEMOVE:
            if (s->tracking && GetCapture() == h) SetPushed(h, s, Inside(h, l));
            return 0;
        case WM_LBUTTONUP: {
            if (!s->tracking) return 0;
            const bool inside = Inside(h, l);
            // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise be taken for
            // a cancelled press.
            s->tracking = false;
            SetPushed(h, s, false);
            if (GetCapture() == h) ReleaseCapture();
            // Comes last because the parent may react to the click by destroying this window; do
            // not use s after it.
            if (inside) Clicked(h);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Losing the capture to another window cancels the press without a click.
            if (s->tracking && reinterpret_cast<HWND>(l) != h) {
                s->tracking = false;
                SetPushed(h, s, false);
            }
            return 0;
        case WM_KEYDOWN:
            // Key repeat sends more key-downs while space is held; spaceDown lets only the first
            // one through.
            if (w == VK_SPACE && !s->spaceDown) {
                s->spaceDown = true;
                SetPushed(h, s, true);
            }
            return 0;
        case WM_KEYUP:
            if (w == VK_SPACE && s->spaceDown) {
                s->spaceDown = false;
                SetPushed(h, s, false);
                Clicked(h);
            }
            return 0;
        case WM_SETFOCUS:
            s->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_KILLFOCUS:
            s->focus = false;
            // The key-up will go to the window that gets the focus, so the press is dropped here
            // or the button would stay down.
            if (s->spaceDown) {
                s->spaceDown = false;
                SetPushed(h, s, false);
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProc(h, m, w, l);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case BM_GETCHECK:
            return (IsCheck(t) || IsRadio(t)) ? s->check : BST_UNCHECKED;
        case BM_SETCHECK: {
            UINT v = static_cast<UINT>(w);
            // Forces the value into range: 5 becomes checked, and so does indeterminate on a type
            // with only two states.
            if (v > BST_INDETERMINATE || (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE))
                v = v ? BST_CHECKED : BST_UNCHECKED;
            if (!IsCheck(t) && !IsRadio(t)) return 0;
            if (s->check != v) {
                s->check = v;
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        }
        case BM_GETSTATE:
            // The parts use separate bits, so a checked button with the focus gives 1 | 8 = 9.
            return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
        case BM_SETSTATE:
            SetPushed(h, s, w != 0);
            return 0;
        case BM_SETSTYLE: {
            LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
            // Replaces only the type bits and keeps the rest of the style; l says whether to
            // repaint.
            style = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | static_cast<LONG_PTR>(w & BS_TYPEMASK);
            SetWindowLongPtr(h, GWL_STYLE, style);
            if (l) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(h)) Clicked(h);
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

void RegisterButtonClass() {
    RegisterControlClass("Button", &ButtonProc);
}

}  // namespace platform::ui::controls
