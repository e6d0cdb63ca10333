// "msctls_progress32": a bar filled by (position - low) / (high - low).
#include <algorithm>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

// State of one bar. The range is stored as given, so high may be below low; pos is kept inside it
// by Clamp whenever either changes.
struct ProgressState {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT_BAR;
    COLORREF back = CLR_DEFAULT_BAR;
    // Marks a colour as not set, so Paint uses the system colour. Its top byte is non-zero, which
    // no RGB() value has, so even black can be chosen explicitly.
    static constexpr COLORREF CLR_DEFAULT_BAR = 0xFF000000;
};

int Clamp(const ProgressState* s, int v) {
    // Ordering the ends first matters because std::clamp needs lo <= hi. With low 100 and high 20,
    // a value of 150 becomes 100.
    const int lo = std::min(s->low, s->high), hi = std::max(s->low, s->high);
    return std::clamp(v, lo, hi);
}

LRESULT SetPos(HWND h, ProgressState* s, int v) {
    const int old = s->pos;
    s->pos = Clamp(s, v);
    if (s->pos != old) InvalidateRect(h, nullptr, TRUE);
    return old;
}

void Paint(HWND h, ProgressState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH back = s->back == ProgressState::CLR_DEFAULT_BAR ? GetSysColorBrush(COLOR_3DFACE)
                                                            : CreateSolidBrush(s->back);
    FillRect(dc, &rc, back);
    // Only a brush made here is deleted; system colour brushes are shared and must be left alone.
    if (s->back != ProgressState::CLR_DEFAULT_BAR) DeleteObject(back);
    const int span = s->high - s->low;
    // An empty or reversed range shows just the background, and the division below never sees
    // zero.
    if (span <= 0) return;
    // The product needs 64 bits: position 1,000,000 of 2,000,000 on a bar 3000 pixels wide gives
    // 3,000,000,000 before the division brings it to 1500.
    const long long done = static_cast<long long>(s->pos - s->low) * (rc.right - rc.left) / span;
    RECT fill{rc.left, rc.top, rc.left + static_cast<int>(done), rc.bottom};
    if (fill.right <= fill.left) return;
    HBRUSH bar = s->bar == ProgressState::CLR_DEFAULT_BAR ? GetSysColorBrush(COLOR_HIGHLIGHT)
                                                          : CreateSolidBrush(s->bar);
    FillRect(dc, &fill, bar);
    if (s->bar != ProgressState::CLR_DEFAULT_BAR) DeleteObject(bar);
}

LRESULT ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<ProgressState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            // Paint fills the whole client area, so erasing first would only add flicker.
            return 1;
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            // The old range is returned packed into two 16-bit halves, so an old high of 70000
            // comes back as 4464. PBM_GETRANGE gives the full values.
            const LRESULT old = MAKELPARAM(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
            if (m == PBM_SETRANGE) {
                // Going through SHORT keeps the sign: a low word of 0xFFF6 means -10, not 65526.
                s->low = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l)));
                s->high = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)));
            } else {
                s->low = static_cast<int>(w);
                s->high = static_cast<int>(l);
            }
            s->pos = Clamp(s, s->pos);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case PBM_GETRANGE: {
            if (auto* r = reinterpret_cast<PBRANGE*>(l)) {
                r->iLow = s->low;
                r->iHigh = s->high;
            }
            return w ? s->low : s->high;
        }
        case PBM_SETPOS:
            return SetPos(h, s, static_cast<int>(w));
        case PBM_DELTAPOS:
            return SetPos(h, s, s->pos + static_cast<int>(w));
        case PBM_GETPOS:
            return s->pos;
        case PBM_SETSTEP: {
            const int old = s->step;
            s->step = static_cast<int>(w);
            return old;
        }
        case PBM_STEPIT: {
            // Stepping past the end wraps round to the start, as the system's bar does.
            int next = s->pos + s->step;
            // With range 0 to 100, position 95 and step 10, next is 105 and wraps to 5. Landing
            // exactly on high stays there, and SetPos clamps whatever still falls outside.
            if (next > s->high) next = s->low + (next - s->high);
            return SetPos(h, s, next);
        }
        case PBM_SETBARCOLOR: {
            const COLORREF old = s->bar;
            s->bar = static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case PBM_SETBKCOLOR: {
            const COLORREF old = s->back;
            s->back = static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

void RegisterProgressClass() {
    RegisterControlClass(PROGRESS_CLASS, &ProgressProc);
}

}  // namespace platform::ui::controls
