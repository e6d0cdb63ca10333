// "ScrollBar": a vertical or horizontal bar with arrows, a track and a
// thumb; it tells its parent with WM_VSCROLL or WM_HSCROLL. Also the
// scroll-information calls.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/gfx/draw_helpers.h"
#include "platform/ui/controls/controls_internal.h"
#include "platform/ui/controls/richedit.h"

namespace platform::ui::controls {
namespace {

// Runs a scroll bar control that draws itself and reports mouse actions, and answers the calls
// that read and store scroll information for other windows. BarProc keeps one BarState per
// control; Measure turns it into pixel places used by both Paint and the mouse handling, so what
// is drawn and what is hit agree. Clicks and drags leave nPos alone: Tell notifies the parent, and
// the thumb moves once a set message brings a new position. The global calls forward SB_CTL to the
// control; for other bars, reading asks the window first and falls back to a mutex-guarded table,
// which is also where setting writes.
struct BarState {
    SCROLLINFO info;
    bool dragging = false;
    // Pixels from the thumb's leading edge to the point where it was grabbed; meaningful only
    // while dragging.
    int dragOffset = 0;
};

bool Vertical(HWND h) {
    return (StyleOf(h) & SBS_VERT) != 0;
}

// The last position that still shows a full page: range 0 to 100 with page 10 gives 91, and page 0
// gives 100. A page larger than the range gives nMin, so the result is never below nMin, as
// std::clamp requires of its bounds.
int MaxPos(const SCROLLINFO& si) {
    return std::max(si.nMin, si.nMax - std::max(0, static_cast<int>(si.nPage) - 1));
}

void Clamp(SCROLLINFO& si) {
    si.nPos = std::clamp(si.nPos, si.nMin, MaxPos(si));
}

// Length of the bar along its axis, its arrow size and the thumb's place.
struct Geometry {
    int length, arrow, thumbStart, thumbSize;
};
// For a vertical bar 16 wide and 200 high with range 0 to 99, page 10 and position 45: the arrows
// take 16 each, the track is 168, the thumb 168 * 10 / 100 = 16, and it starts at 16 + 152 * 45 /
// 90 = 92.
Geometry Measure(HWND h, const BarState* s) {
    RECT rc;
    GetClientRect(h, &rc);
    Geometry g{};
    g.length = Vertical(h) ? rc.bottom : rc.right;
    // Arrows are square until the bar is too short for two of them; then each takes half and the
    // track shrinks to nothing.
    g.arrow = std::min(Vertical(h) ? static_cast<int>(rc.right) : static_cast<int>(rc.bottom), g.length / 2);
    const int track = std::max(0, g.length - 2 * g.arrow);
    const int range = s->info.nMax - s->info.nMin + 1;
    // At least 8 pixels, so that a long range still leaves something to grab; the next step caps
    // it again for a track shorter than that.
    g.thumbSize =
        range > 0 && s->info.nPage > 0 ? std::max(8, track * static_cast<int>(s->info.nPage) / range) : 8;
    g.thumbSize = std::min(g.thumbSize, track);
    const int span = MaxPos(s->info) - s->info.nMin;
    g.thumbStart = g.arrow + (span > 0 ? (track - g.thumbSize) * (s->info.nPos - s->info.nMin) / span : 0);
    return g;
}

// Only the low 16 bits of pos fit in wParam; during a drag the full value can be read from
// nTrackPos with SBM_GETSCROLLINFO.
void Tell(HWND h, UINT code, int pos = 0) {
    HWND parent = GetParent(h);
    if (!parent) return;
    SendMessage(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL,
                MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(h));
}

void Paint(HWND h, BarState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    platform::FillSolidRect(dc, rc, GetSysColor(COLOR_SCROLLBAR));
    const Geometry g = Measure(h, s);
    auto part = [&](int from, int size) {
        return Vertical(h) ? RECT{0, from, rc.right, from + size} : RECT{from, 0, from + size, rc.bottom};
    };
    for (RECT r : {part(0, g.arrow), part(g.length - g.arrow, g.arrow), part(g.thumbStart, g.thumbSize)}) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
        FrameRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW));
    }
}

LRESULT BarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = StateOf<BarState>(h);
    switch (m) {
        case WM_NCCREATE:
            s = MakeState<BarState>(h);
            s->info.nMax = 100;
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            FreeState<BarState>(h);
            return DefWindowProc(h, m, w, l);
    }
    // No state exists before WM_NCCREATE or after WM_NCDESTROY, so the cases below may use s
    // freely.
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
        // A quick second press arrives as a double click, so it is handled as another press. The
        // line and page codes have the same values for horizontal bars.
        case WM_LBUTTONDBLCLK: {
            const Geometry g = Measure(h, s);
            const int at = Vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
            if (at < g.arrow)
                Tell(h, SB_LINEUP);
            else if (at >= g.length - g.arrow)
                Tell(h, SB_LINEDOWN);
            else if (at < g.thumbStart)
                Tell(h, SB_PAGEUP);
            else if (at >= g.thumbStart + g.thumbSize)
                Tell(h, SB_PAGEDOWN);
            else {
                s->dragging = true;
                // Kept for the whole drag so the thumb does not jump to put its edge under the
                // pointer.
                s->dragOffset = at - g.thumbStart;
                SetCapture(h);
                return 0;
            }
            Tell(h, SB_ENDSCROLL);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!s->dragging) return 0;
            const Geometry g = Measure(h, s);
            // Where the thumb's leading edge would now be, counted from the start of the track. In
            // the example at Measure, a grab at 100 gives offset 8; moving to 138 gives 114, and
            // 114 * 90 / 152 is position 67.
            const int at = (Vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l)) - s->dragOffset - g.arrow;
            // The distance the thumb can travel; at least 1 because it is a divisor below.
            const int track = std::max(1, g.length - 2 * g.arrow - g.thumbSize);
            const int span = MaxPos(s->info) - s->info.nMin;
            // The pointer may leave the bar while captured, so the result is held within the valid
            // positions.
            s->info.nTrackPos = std::clamp(s->info.nMin + at * span / track, s->info.nMin, MaxPos(s->info));
            Tell(h, SB_THUMBTRACK, s->info.nTrackPos);
            return 0;
        }
        case WM_LBUTTONUP:
            if (s->dragging) {
                s->dragging = false;
                if (GetCapture() == h) ReleaseCapture();
                Tell(h, SB_THUMBPOSITION, s->info.nTrackPos);
                Tell(h, SB_ENDSCROLL);
            }
            return 0;
        case SBM_SETSCROLLINFO: {
            auto* si = reinterpret_cast<const SCROLLINFO*>(l);
            if (!si) return s->info.nPos;
            if (si->fMask & SIF_RANGE) {
                s->info.nMin = si->nMin;
                s->info.nMax = si->nMax;
            }
            if (si->fMask & SIF_PAGE) s->info.nPage = si->nPage;
            if (si->fMask & SIF_POS) s->info.nPos = si->nPos;
            // Clamped only after every masked field is in, since range, page and position may
            // change together. With range 0 to 100 and position 95, setting just the page to 20
            // pulls the position back to 81.
            Clamp(s->info);
            s->info.nTrackPos = s->info.nPos;
            if (w) InvalidateRect(h, nullptr, TRUE);
            return s->info.nPos;
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(l);
            if (!si) return FALSE;
            // Fields outside the caller's mask are left as they were.
            const UINT mask = si->fMask;
            if (mask & SIF_RANGE) {
                si->nMin = s->info.nMin;
                si->nMax = s->info.nMax;
            }
            if (mask & SIF_PAGE) si->nPage = s->info.nPage;
            if (mask & SIF_POS) si->nPos = s->info.nPos;
            if (mask & SIF_TRACKPOS) si->nTrackPos = s->info.nTrackPos;
            return TRUE;
        }
        case SBM_SETPOS: {
            const int old = s->info.nPos;
            s->info.nPos = static_cast<int>(w);
            Clamp(s->info);
            if (l) InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case SBM_GETPOS:
            return s->info.nPos;
        case SBM_SETRANGE:
            s->info.nMin = static_cast<int>(w);
            s->info.nMax = static_cast<int>(l);
            Clamp(s->info);
            InvalidateRect(h, nullptr, TRUE);
            return s->info.nPos;
        case SBM_GETRANGE:
            if (w) *reinterpret_cast<LPINT>(w) = s->info.nMin;
            if (l) *reinterpret_cast<LPINT>(l) = s->info.nMax;
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

// Bars of plain windows: kept here, per window and bar.
std::mutex& InfoMutex() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit; the same goes for the table below, which it guards.
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::pair<HWND, int>, SCROLLINFO>& Infos() {
    static auto* m = new std::map<std::pair<HWND, int>, SCROLLINFO>;
    return *m;
}

}  // namespace

void RegisterScrollBarClass() {
    RegisterControlClass("ScrollBar", &BarProc);
}

}  // namespace platform::ui::controls

using platform::ui::controls::InfoMutex;
using platform::ui::controls::Infos;

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !IsWindow(hwnd)) return FALSE;
    if (bar == SB_CTL)
        return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    // The window is asked before the lock is taken, because its handler may itself call these
    // functions and the mutex is not recursive.
    SCROLLINFO own;
    if (SendMessage(hwnd, platform::ui::WM_GH_GETSCROLLINFO, static_cast<WPARAM>(bar),
                    reinterpret_cast<LPARAM>(&own))) {
        const UINT mask = info->fMask;
        if (mask & SIF_RANGE) {
            info->nMin = own.nMin;
            info->nMax = own.nMax;
        }
        if (mask & SIF_PAGE) info->nPage = own.nPage;
        if (mask & SIF_POS) info->nPos = own.nPos;
        if (mask & SIF_TRACKPOS) info->nTrackPos = own.nTrackPos;
        return TRUE;
    }
    std::lock_guard<std::mutex> g(InfoMutex());
    auto it = Infos().find({hwnd, bar});
    // Looked up without inserting: a bar that was never set reads as all zeros and gets no entry.
    SCROLLINFO si = it == Infos().end() ? SCROLLINFO{} : it->second;
    const UINT mask = info->fMask;
    if (mask & SIF_RANGE) {
        info->nMin = si.nMin;
        info->nMax = si.nMax;
    }
    if (mask & SIF_PAGE) info->nPage = si.nPage;
    if (mask & SIF_POS) info->nPos = si.nPos;
    // No drag is tracked for these bars, so the current position stands in.
    if (mask & SIF_TRACKPOS) info->nTrackPos = si.nPos;
    return TRUE;
}

// Returns the position after clamping. Outside SB_CTL the values are only stored and redraw has no
// effect; a window that answers WM_GH_GETSCROLLINFO keeps reporting its own values instead.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info || !IsWindow(hwnd)) return 0;
    if (bar == SB_CTL)
        return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    std::lock_guard<std::mutex> g(InfoMutex());
    SCROLLINFO& si = Infos()[{hwnd, bar}];
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE) si.nPage = info->nPage;
    if (info->fMask & SIF_POS) si.nPos = info->nPos;
    // The same limit as MaxPos: with range 0 to 99 and page 25, a request for 90 is stored as 75.
    const int maxPos = std::max(si.nMin, si.nMax - std::max(0, static_cast<int>(si.nPage) - 1));
    si.nPos = std::clamp(si.nPos, si.nMin, maxPos);
    return si.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

// The old position has to be read before the write, as SetScrollInfo returns the new one. The mask
// leaves range and page untouched.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    const int old = GetScrollPos(hwnd, bar);
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

// Page and position are kept, though the position is clamped into the new range.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = minPos;
    si.nMax = maxPos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

// Either pointer may be null; on failure neither target is written.
BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}
