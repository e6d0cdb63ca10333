// Update regions, WM_PAINT, and the device contexts of windows. Window DCs
// draw on the display surface, clipped to what of the window is visible.
#include <algorithm>

#include "platform/gfx/rect.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail {

namespace {

// Tracks which parts of windows need painting, turns that into WM_PAINT and supplies the device
// contexts to draw with. Invalidating adds to a window's update region under the global lock and
// collects the threads to wake, which are woken once the lock is released. NextPaintMessage makes
// up a WM_PAINT from this state without clearing it, so a window is reported again until
// BeginPaint or validation has dealt with it. Messages are sent without the lock, so windows are
// looked up again by handle afterwards. MakeDC shifts the visible region to the DC's own origin
// before narrowing it to a limit.
HDC MakeDC(Win* w, bool clientOnly, const Region* limit) {
    const bool clipChildren = (Style(w->hwnd) & WS_CLIPCHILDREN) != 0;
    RECT area = clientOnly ? ClientRectScreen(w) : WindowRectScreen(w);
    POINT origin{area.left, area.top};
    Region clip = VisibleRegion(w, clientOnly, clipChildren);
    clip.Offset(-origin.x, -origin.y);
    if (limit) clip.Intersect(*limit);
    return platform::CreateSurfaceDC(platform::GetDisplaySurface(), origin, &clip);
}

// A filter of -1 asks for messages that belong to no window, which a paint never is. Another
// filter matches that very window and not its children, and a range of 0 to 0 means no range.
bool PaintPasses(HWND hwnd, HWND filter, UINT min, UINT max) {
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return false;
    if (filter && filter != hwnd) return false;
    if (min == 0 && max == 0) return true;
    return WM_PAINT >= min && WM_PAINT <= max;
}

// Depth first, parents before their children.
HWND FindDirty(const std::vector<HWND>& list, DWORD thread, HWND filter, UINT min, UINT max) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Win* w = Find(*it);
        // Skipping a hidden or dying window skips its children too, as they can't be seen either.
        if (!w || !(Style(w->hwnd) & WS_VISIBLE) || w->destroying) continue;
        // The thread is checked per window and the search goes on below a window of another
        // thread, since its children may belong to this one.
        if (w->thread == thread && (w->ncDirty || !w->update.IsEmpty()) &&
            PaintPasses(w->hwnd, filter, min, max))
            return w->hwnd;
        if (HWND c = FindDirty(w->children, thread, filter, min, max)) return c;
    }
    return nullptr;
}

}  // namespace

bool NextPaintMessage(HWND filter, UINT min, UINT max, MSG* out) {
    Lock g(S().mutex);
    HWND h = FindDirty(S().topLevels, GetCurrentThreadId(), filter, min, max);
    if (!h) return false;
    *out = MSG{};
    out->hwnd = h;
    out->message = WM_PAINT;
    out->time = GetTickCount();
    return true;
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;
using platform::Region;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    std::vector<DWORD> wake;
    {
        Lock g(S().mutex);
        // A null window repaints every top-level window with its frame and children; the rectangle
        // is then ignored.
        if (!hwnd) {
            for (HWND h : S().topLevels) {
                Win* w = Find(h);
                if (!w) continue;
                w->ncDirty = true;
                InvalidateLocked(
                    w, Region(RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}),
                    erase != FALSE, true, &wake);
                wake.push_back(w->thread);
            }
        } else {
            Win* w = Find(hwnd);
            if (!w) return FALSE;
            RECT all{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
            InvalidateLocked(w, Region(rect ? platform::RectNormalized(*rect) : all), erase != FALSE, false,
                             &wake);
        }
    }
    // Done after unlocking, so that a woken thread doesn't run straight into the held lock.
    WakeAll(wake);
    return TRUE;
}

// Works with the region's bounding box, so more than the region itself may be repainted. A null
// region means the whole client area.
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
    RECT box;
    if (GetRgnBox(rgn, &box) == ERROR) return FALSE;
    return InvalidateRect(hwnd, &box, erase);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return FALSE;
    if (rect)
        w->update.Subtract(platform::RectNormalized(*rect));
    else
        w->update.Clear();
    // With nothing left to paint, a pending erase is void too. A dirty frame is not touched here
    // and can still bring a WM_PAINT.
    if (w->update.IsEmpty()) w->erase = false;
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
    if (!hwnd) hwnd = GetDesktopWindow();
    RECT box{};
    const RECT* area = rect;
    // The region counts only when no rectangle is given, and again only by its bounding box.
    if (!rect && rgn && GetRgnBox(rgn, &box) != ERROR) area = &box;
    std::vector<DWORD> wake;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return FALSE;
        RECT all{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
        // The desktop has no update region of its own: invalidating it exposes the area for the
        // windows there, and the validate and frame flags have no effect.
        if (hwnd == S().desktop) {
            if (flags & RDW_INVALIDATE) ExposeLocked(Region(area ? *area : all), &wake);
        } else {
            if (flags & RDW_INVALIDATE)
                InvalidateLocked(w, Region(area ? platform::RectNormalized(*area) : all),
                                 (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0, &wake);
            if (flags & RDW_VALIDATE) {
                if (area)
                    w->update.Subtract(*area);
                else
                    w->update.Clear();
            }
            // Equal rectangles mean that there is no frame to repaint.
            if ((flags & RDW_FRAME) && !EqualRect(&w->rect, &w->client)) {
                w->ncDirty = true;
                wake.push_back(w->thread);
            }
        }
    }
    WakeAll(wake);
    // Must come after the lock is released, as this sends WM_PAINT and so runs window procedures.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
    return TRUE;
}

// Paints the window and its children at once, past the message queue. The dirty windows are listed
// under the lock first, then sent to one by one without it.
BOOL UpdateWindow(HWND hwnd) {
    std::vector<HWND> order;
    {
        Lock g(S().mutex);
        Win* root = Find(hwnd);
        if (!root) return FALSE;
        // A window of another thread is left to that thread, which gets its WM_PAINT from its own
        // queue.
        if (root->thread != GetCurrentThreadId()) return TRUE;
        std::vector<Win*> stack{root};
        while (!stack.empty()) {
            Win* w = stack.back();
            stack.pop_back();
            if (!IsVisibleChain(w)) continue;
            if (w->ncDirty || !w->update.IsEmpty()) order.push_back(w->hwnd);
            // Pushed in reverse, so that children come off the stack in list order, after their
            // parent.
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
                if (Win* c = Find(*it)) stack.push_back(c);
        }
    }
    for (HWND h : order) {
        bool dirty;
        {
            Lock g(S().mutex);
            Win* w = Find(h);
            // Checked again because an earlier handler may have destroyed this window or painted
            // it already.
            dirty = w && (w->ncDirty || !w->update.IsEmpty());
        }
        if (dirty) SendMessage(h, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// Reports the bounds of the update region and leaves it in place; with erase set, the background
// is drawn now and the pending erase is dropped.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    bool empty;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return FALSE;
        empty = w->update.IsEmpty();
        if (rect) *rect = empty ? RECT{} : w->update.Bounds();
    }
    if (!empty && erase) {
        HDC dc = GetDC(hwnd);
        SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
        Lock g(S().mutex);
        if (Win* w = Find(hwnd)) w->erase = false;
    }
    return empty ? FALSE : TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    bool nc = false;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return nullptr;
        nc = w->ncDirty;
        // Cleared before WM_NCPAINT is sent, so that a frame made dirty again by the handler is
        // not forgotten.
        w->ncDirty = false;
    }
    if (nc) SendMessage(hwnd, WM_NCPAINT, 1, 0);
    Region update;
    bool erase;
    HDC dc;
    {
        Lock g(S().mutex);
        // Looked up again, since the frame handler may have destroyed the window.
        Win* w = Find(hwnd);
        if (!w) return nullptr;
        update = w->update;
        erase = w->erase;
        // Emptied before the caller draws, so that whatever is invalidated during painting brings
        // a new WM_PAINT. The copy limits the DC and gives rcPaint.
        w->update.Clear();
        w->erase = false;
        dc = MakeDC(w, true, &update);
    }
    ps->hdc = dc;
    ps->rcPaint = update.IsEmpty() ? RECT{} : update.Bounds();
    ps->fErase = TRUE;
    // A nonzero answer to WM_ERASEBKGND says that the background is drawn, which clears fErase for
    // the caller.
    if (erase && !update.IsEmpty())
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

// Only frees the DC; the update region was already emptied in BeginPaint.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) DeleteDC(ps->hdc);
    return TRUE;
}

// A null or desktop window gives a DC on the whole display. Others get their visible client area,
// not narrowed to the update region.
HDC GetDC(HWND hwnd) {
    if (!hwnd) return platform::CreateSurfaceDC(platform::GetDisplaySurface());
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return nullptr;
    if (hwnd == S().desktop) return platform::CreateSurfaceDC(platform::GetDisplaySurface());
    return MakeDC(w, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
    if (!hwnd) return platform::CreateSurfaceDC(platform::GetDisplaySurface());
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return nullptr;
    return MakeDC(w, false, nullptr);
}

// GetDC and GetWindowDC make a new DC on each successful call, so releasing one deletes it.
int ReleaseDC(HWND, HDC hdc) {
    return hdc && DeleteDC(hdc) ? 1 : 0;
}

// The border values 1, 3 and 4 and the caption height 19 repeat those used by NcInsets and must
// change together with them. An index not listed gives 0.
int GetSystemMetrics(int index) {
    RECT s = ScreenBounds();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXMAXIMIZED:
            return s.right;
        case SM_CYSCREEN:
        case SM_CYMAXIMIZED:
            return s.bottom;
        case SM_CYFULLSCREEN:
            return s.bottom - 19;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 16;
        case SM_CYCAPTION:
            return 19;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYMENU:
            return 19;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        default:
            return 0;
    }
}

BOOL SystemParametersInfo(UINT action, UINT, PVOID value, UINT) {
    // The work area is the whole screen, with nothing set aside for a task bar; ShowBox centres
    // its box in it. Other actions fail.
    if (action == SPI_GETWORKAREA && value) {
        *static_cast<RECT*>(value) = ScreenBounds();
        return TRUE;
    }
    return FALSE;
}
