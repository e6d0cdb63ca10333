// "Static": text labels, bitmaps and frames.
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

// Draws a label, bitmap, etched line or frame according to the style's type bits, and repaints
// when the text, image or enabled state changes. StaticProc keeps only an image handle per
// control; the text stays with the window and Paint fetches it each time. The image is borrowed:
// it is never deleted here, and STM_SETIMAGE hands the previous one back to the caller.
struct StaticState {
    HANDLE image = nullptr;
};

void Paint(HWND h, StaticState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const DWORD style = StyleOf(h);
    const DWORD type = style & SS_TYPEMASK;
    HBRUSH br = ParentBrush(h, dc, WM_CTLCOLORSTATIC);
    if (type == SS_ETCHEDHORZ) {
        // A shadow row with a highlight row directly beneath gives the engraved look. Lines and
        // frames return before the background fill, leaving the rest of the client area untouched.
        RECT line{rc.left, rc.top, rc.right, rc.top + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_3DSHADOW));
        OffsetRect(&line, 0, 1);
        FillRect(dc, &line, GetSysColorBrush(COLOR_3DHIGHLIGHT));
        return;
    }
    if (type == SS_BLACKFRAME) {
        FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
        return;
    }
    if (!(GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) FillRect(dc, &rc, br);
    if (type == SS_BITMAP) {
        if (!s->image) return;
        BITMAP bm;
        GetObject(s->image, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        // The bitmap is drawn unscaled from the top left corner, and must be selected out again
        // before the memory DC is deleted.
        HGDIOBJ old = SelectObject(mem, s->image);
        BitBlt(dc, 0, 0, static_cast<int>(bm.bmWidth), static_cast<int>(bm.bmHeight), mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        return;
    }
    char text[1024] = {};
    GetWindowText(h, text, sizeof text);
    if (!text[0]) return;
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(h));
    SetBkMode(dc, TRANSPARENT);
    // Set after ParentBrush has had the dc, so grey wins over a text colour chosen there.
    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type == SS_CENTER)
        fmt |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        fmt |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFTNOWORDWRAP)
        fmt |= DT_LEFT | DT_SINGLELINE;
    else
        fmt |= DT_LEFT | DT_WORDBREAK;
    // DrawText centres vertically only for single-line text, so word wrapping is dropped.
    if (style & SS_CENTERIMAGE) fmt = (fmt & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    DrawText(dc, text, -1, &rc, fmt);
    SelectObject(dc, oldFont);
}

LRESULT StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<StaticState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            // Paint fills the background itself, unless the control is transparent; erasing first
            // would flicker.
            return 1;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_SETTEXT: {
            // The new text must be stored before the repaint, which reads it back.
            LRESULT r = DefWindowProc(h, m, w, l);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            if (StyleOf(h) & SS_NOTIFY) NotifyCommand(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (StyleOf(h) & SS_NOTIFY) NotifyCommand(h, STN_DBLCLK);
            return 0;
        case STM_SETIMAGE: {
            HANDLE old = s->image;
            s->image = reinterpret_cast<HANDLE>(l);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
            return reinterpret_cast<LRESULT>(s->image);
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

void RegisterStaticClass() {
    RegisterControlClass("Static", &StaticProc);
}

}  // namespace platform::ui::controls
