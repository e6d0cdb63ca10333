// Window classes, creation and destruction, geometry, z-order, visibility,
// activation, focus, capture, text and the default window procedure.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <future>

#include "platform/base/codepage.h"
#include "platform/gfx/ddraw.h"
#include "platform/gfx/draw_helpers.h"
#include "platform/gfx/rect.h"
#include "platform/thread/last_error.h"
#include "platform/thread/thread.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail {

namespace {

// Win32 error numbers, stored with SetLastError so that callers see the values they know from the
// system.
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorClassAlreadyExists = 1410;
constexpr DWORD kErrorClassDoesNotExist = 1411;
constexpr DWORD kErrorCannotFindClass = 1407;
constexpr DWORD kErrorChildWithoutParent = 1406;

// Optional callbacks for the layer above. The create hook runs before the first message reaches a
// new window, and the destroy hook runs after its record is gone; both are called with the state
// lock released.
DestroyHook g_afxDestroy = nullptr;
CreateHook g_afxCreate = nullptr;
std::vector<std::string> g_atoms;  // atom - 0xC000 -> class name (guarded by the state lock)

// The cast to unsigned char matters: tolower is undefined for negative values, and bytes of
// double-byte text are negative where char is signed.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Turns a class name or atom into the key of the class map. Names are lower-cased, so "Button" and
// "BUTTON" are one class. An atom indexes g_atoms: 0xC002 gives entry 2. Null and unknown atoms
// give an empty key, which RegisterClass refuses to store, so a lookup with it finds nothing.
// Needs the state lock because of g_atoms.
std::string ClassKey(LPCSTR name) {
    if (name == nullptr) return {};
    if (IS_INTRESOURCE(name)) {
        size_t atom = reinterpret_cast<uintptr_t>(name);
        if (atom >= 0xC000 && atom - 0xC000 < g_atoms.size()) return g_atoms[atom - 0xC000];
        return {};
    }
    return Lower(name);
}

// The list that holds the window's z-order: the parent's children, or the top-level list when
// there is no parent or the parent's record is already gone. Callers must hold the lock for as
// long as they use the reference.
std::vector<HWND>& SiblingList(Win* w) {
    if (w->parent) {
        if (Win* p = Find(w->parent)) return p->children;
    }
    return S().topLevels;
}

bool IsTopmost(HWND h) {
    return (ExStyle(h) & WS_EX_TOPMOST) != 0;
}

// Places |w| in its sibling list below |after| (or at the top or bottom), and
// keeps a top-level window's owned windows above it.
void Reorder(Win* w, HWND after) {
    auto& list = SiblingList(w);
    // Taken out first, so that the positions worked out below refer to the list without this
    // window and it can't appear twice.
    std::erase(list, w->hwnd);
    const bool top = !w->parent;
    // The two topmost values change the extended style and then act as HWND_TOP. The style must be
    // set before the position is computed, because the scan below asks whether this window is
    // topmost.
    if (after == HWND_TOPMOST && top) {
        SetWindowLongPtr(w->hwnd, GWL_EXSTYLE, ExStyle(w->hwnd) | WS_EX_TOPMOST);
        after = HWND_TOP;
    } else if (after == HWND_NOTOPMOST && top) {
        SetWindowLongPtr(w->hwnd, GWL_EXSTYLE, ExStyle(w->hwnd) & ~WS_EX_TOPMOST);
        after = HWND_TOP;
    }
    size_t pos = 0;
    if (after == HWND_BOTTOM) {
        pos = list.size();
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        // An ordinary top-level window goes below the topmost ones. With two topmost windows at
        // the front it lands at index 2, and a topmost window lands at index 0.
        if (top && !IsTopmost(w->hwnd)) {
            while (pos < list.size() && IsTopmost(list[pos])) ++pos;
        }
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        // One place behind the named window; if that window isn't in this list, the front is used.
        pos = it == list.end() ? 0 : static_cast<size_t>(it - list.begin()) + 1;
    }
    list.insert(list.begin() + static_cast<long>(pos), w->hwnd);
    if (top) {
        // Owned windows (and theirs) stay above their owner.
        std::vector<HWND> owned;
        // A growing work list: each owned window found is also treated as an owner, so owners of
        // owners are followed to the end. The check against owned keeps a window from being added
        // twice.
        std::vector<HWND> owners{w->hwnd};
        for (size_t i = 0; i < owners.size(); ++i) {
            for (HWND h : list) {
                Win* o = Find(h);
                if (o && o->owner == owners[i] && std::find(owned.begin(), owned.end(), h) == owned.end()) {
                    owned.push_back(h);
                    owners.push_back(h);
                }
            }
        }
        if (!owned.empty()) {
            // The owned windows are collected in list order, so their order among themselves
            // survives the move. If A owns P and raising A gives A, B, P, then P is lifted out and
            // put in front of A, giving P, A, B.
            std::vector<HWND> keep;
            for (HWND h : list)
                if (std::find(owned.begin(), owned.end(), h) != owned.end()) keep.push_back(h);
            std::erase_if(list, [&](HWND h) { return std::find(keep.begin(), keep.end(), h) != keep.end(); });
            auto at = std::find(list.begin(), list.end(), w->hwnd);
            list.insert(at, keep.begin(), keep.end());
        }
    }
}

// The target went away (DestroyWindow or the end of its thread).
void OnTargetRemoved(HWND hwnd) {
    std::vector<DWORD> wake;
    std::vector<HWND> orphans;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return;
        // Visibility and area are read while the window is still linked to its parents; once it is
        // out of the lists its place on the screen can't be worked out the same way.
        const bool visible = IsVisibleChain(w);
        const RECT area = WindowRectScreen(w);
        std::erase(SiblingList(w), hwnd);
        orphans = w->children;
        auto& s = S();
        // Handles left in these fields would point at a window that no longer exists, and later
        // input or activation would start from them.
        if (s.active == hwnd) s.active = nullptr;
        if (s.focus == hwnd) s.focus = nullptr;
        if (s.capture == hwnd) s.capture = nullptr;
        if (s.track.hwnd == hwnd) s.track = MouseTrack{};
        if (s.lastClickWindow == hwnd) s.lastClickWindow = nullptr;
        // Owned windows that outlive their owner become unowned instead of keeping a dead handle.
        for (auto& [h, other] : s.windows)
            if (other->owner == hwnd) other->owner = nullptr;
        auto keep = s.windows[hwnd];  // keep the record alive until the lock is released
        s.windows.erase(hwnd);
        // Done after the removal, so the windows underneath are marked for painting and the one
        // going away is not.
        if (visible) ExposeLocked(Region(area), &wake);
        for (HWND c : orphans)
            if (Win* cw = Find(c)) cw->parent = nullptr;
    }
    // Destroying an orphan's target comes back into this function through the observer, so it is
    // done after the lock is released. Children of children go the same way, one level at a time.
    for (HWND c : orphans) platform::DestroyWindowTarget(c);
    WakeAll(wake);
    if (g_afxDestroy) g_afxDestroy(hwnd);
}

// The desktop has no painting of its own: ExposeLocked fills its bare areas directly on the
// display surface. Answering 0 here keeps the default procedure from painting over it.
LRESULT DesktopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT || message == WM_NCPAINT || message == WM_ERASEBKGND) return 0;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

// The single shared state behind the functions here. It is allocated once and not freed, so
// threads still running at process exit can go on using it. Its mutex must be held to read or
// change the window records.
State& S() {
    static State* state = new State;  // outlives every thread
    return *state;
}

// The pointer belongs to the window map and is good only while the lock is held. After the lock is
// released and taken again, look the handle up anew, as the window may have been destroyed in
// between.
Win* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& w = S().windows;
    auto it = w.find(hwnd);
    return it == w.end() ? nullptr : it->second.get();
}

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}
DWORD ExStyle(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
}

// True only if the window and each of its ancestors have WS_VISIBLE. The desktop counts as
// visible, and a null window or a parent without a record makes the answer false. A child with the
// style set is therefore still invisible inside a hidden parent.
bool IsVisibleChain(const Win* w) {
    while (w) {
        if (w->hwnd == S().desktop) return true;
        if (!(Style(w->hwnd) & WS_VISIBLE)) return false;
        if (!w->parent) return true;
        w = Find(w->parent);
    }
    return false;
}

// Both rect and client of a child are kept relative to the parent's client area, so the screen
// position is the sum along the parents. A client area at 10,20 inside a parent whose client area
// is at 100,130 starts at 110,150 on the screen.
POINT ClientOrigin(const Win* w) {
    POINT p{w->client.left, w->client.top};
    for (const Win* cur = w->parent ? Find(w->parent) : nullptr; cur;
         cur = cur->parent ? Find(cur->parent) : nullptr) {
        p.x += cur->client.left;
        p.y += cur->client.top;
    }
    return p;
}

RECT ClientRectScreen(const Win* w) {
    POINT o = ClientOrigin(w);
    return RECT{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
}

RECT WindowRectScreen(const Win* w) {
    // Steps back from the client origin by the frame's thickness. With rect 0,0,200,100 and client
    // 4,24,196,96 the origin is 4,24, and the result is again 0,0,200,100.
    POINT o = ClientOrigin(w);
    return RECT{o.x - (w->client.left - w->rect.left), o.y - (w->client.top - w->rect.top),
                o.x + (w->rect.right - w->client.left), o.y + (w->rect.bottom - w->client.top)};
}

// Climbs to the window without a parent. It stops early at a parent whose record is gone, and
// returns null only for an unknown handle.
HWND RootOf(HWND hwnd) {
    Win* w = Find(hwnd);
    while (w && w->parent && Find(w->parent)) w = Find(w->parent);
    return w ? w->hwnd : nullptr;
}

RECT ScreenBounds() {
    auto d = platform::GetDisplaySurface();
    return RECT{0, 0, d->Width(), d->Height()};
}

// Computes, in screen coordinates, the part of a window that nothing covers. It starts from the
// full rectangle, cuts out what is drawn over it, and at each level up clips to the parent's
// client area and repeats the cut with that parent's siblings. A window hidden anywhere along the
// chain gives an empty region.
Region VisibleRegion(const Win* w, bool clientOnly, bool clipChildren) {
    if (!IsVisibleChain(w)) return Region();
    Region r(clientOnly ? ClientRectScreen(w) : WindowRectScreen(w));
    if (clipChildren) {
        for (HWND c : w->children) {
            Win* cw = Find(c);
            if (cw && (Style(c) & WS_VISIBLE)) r.Subtract(WindowRectScreen(cw));
        }
    }
    const Win* cur = w;
    for (;;) {
        const bool child = cur->parent && Find(cur->parent);
        const auto& siblings = child ? Find(cur->parent)->children : S().topLevels;
        // Drawn over |cur|: the top-level windows above it, the children after it.
        auto self = std::find(siblings.begin(), siblings.end(), cur->hwnd);
        // The two kinds of list run in opposite directions. Top-level windows are stored topmost
        // first, so those before this one cover it; children are stored in drawing order, so those
        // after it cover it.
        auto from = child ? (self == siblings.end() ? self : self + 1) : siblings.begin();
        auto to = child ? siblings.end() : self;
        for (auto it = from; it != to; ++it) {
            Win* sw = Find(*it);
            if (sw && (Style(*it) & WS_VISIBLE)) r.Subtract(WindowRectScreen(sw));
        }
        if (!child) break;
        cur = Find(cur->parent);
        r.Intersect(ClientRectScreen(cur));
    }
    r.Intersect(ScreenBounds());
    return r;
}

// Adds a region, in the client coordinates of w, to its pending update area and passes the
// overlapping part on to its visible children. Threads that have to paint are only collected in
// wake; the caller wakes them after releasing the lock. The erase flag is only ever added, so an
// earlier request to erase isn't lost.
void InvalidateLocked(Win* w, const Region& region, bool erase, bool allChildren, std::vector<DWORD>* wake) {
    const int cw = w->client.right - w->client.left;
    const int ch = w->client.bottom - w->client.top;
    Region r = region;
    r.Intersect(RECT{0, 0, cw, ch});
    if (r.IsEmpty()) return;
    w->update.Unite(r);
    w->erase = w->erase || erase;
    wake->push_back(w->thread);
    // With WS_CLIPCHILDREN the parent doesn't draw over its children, so they need no repaint
    // unless the caller asks for all of them.
    if (!allChildren && (Style(w->hwnd) & WS_CLIPCHILDREN)) return;
    for (HWND c : w->children) {
        Win* child = Find(c);
        if (!child || !(Style(c) & WS_VISIBLE)) continue;
        Region part = r;
        part.Intersect(child->rect);
        if (part.IsEmpty()) continue;
        // Equal rectangles mean that the child has no frame. Otherwise the frame is marked only if
        // the region touches the band between rect and client.
        if (!EqualRect(&child->rect, &child->client)) {
            Region nc = part;
            nc.Subtract(child->client);
            if (!nc.IsEmpty()) child->ncDirty = true;
        }
        // Moves the part into the child's own client coordinates. For a child with client corner
        // 12,12, the part 10,10,20,20 becomes -2,-2,8,8, and the recursive call trims it to
        // 0,0,8,8.
        part.Offset(-child->client.left, -child->client.top);
        InvalidateLocked(child, part, erase, allChildren, wake);
    }
}

// Marks for repainting whatever top-level windows lie in a screen region that has just been
// uncovered, and fills the rest with the desktop colour. A window is marked even where a higher
// one covers it. Call it after the z-order or visibility has changed, so that it works with the
// new arrangement.
void ExposeLocked(const Region& screen, std::vector<DWORD>* wake) {
    Region desktop = screen;
    desktop.Intersect(ScreenBounds());
    for (HWND h : S().topLevels) {
        Win* w = Find(h);
        if (!w || !(Style(h) & WS_VISIBLE)) continue;
        RECT wr = WindowRectScreen(w);
        Region part = screen;
        part.Intersect(wr);
        // Each visible window takes its rectangle out of the bare desktop, whether or not it needs
        // painting itself.
        desktop.Subtract(wr);
        if (part.IsEmpty()) continue;
        RECT cr = ClientRectScreen(w);
        Region nc = part;
        nc.Subtract(cr);
        if (!nc.IsEmpty()) {
            w->ncDirty = true;
            wake->push_back(w->thread);
        }
        part.Offset(-cr.left, -cr.top);
        InvalidateLocked(w, part, true, true, wake);
    }
    if (!desktop.IsEmpty()) {
        // No window will paint these areas, so they are filled at once, with the colour converted
        // to the surface's own pixel format.
        auto surface = platform::GetDisplaySurface();
        const uint32_t raw = surface->Format().FromRgb(ColorrefToXrgb(GetSysColor(COLOR_DESKTOP)));
        for (const RECT& r : desktop.Rects()) surface->FillRaw(r, raw);
    }
}

// Wakes each thread once, in the order of first mention: 7, 9, 7 wakes 7 and then 9. Callers use
// it with the state lock released, so that a woken thread doesn't run straight into it.
void WakeAll(const std::vector<DWORD>& threads) {
    std::vector<DWORD> seen;
    for (DWORD t : threads) {
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        WakeThread(t);
    }
}

void SetAfxDestroyHook(DestroyHook hook) {
    g_afxDestroy = hook;
}
void SetAfxCreateHook(CreateHook hook) {
    g_afxCreate = hook;
}

// Connects the window records to the lower layer once per process: the destroy observer, the input
// source and the provider of visible areas. CreateWindowEx and GetDesktopWindow both call it
// before they create a target.
void EnsureInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::SetWindowDestroyObserver(&OnTargetRemoved);
        InstallInputSource();
        platform::SetWindowAreaProvider([](HWND hwnd, Region* out) {
            // Returns false for a handle without a record here. Otherwise the children are cut out
            // only if the window has WS_CLIPCHILDREN.
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            if (!w) return false;
            *out = VisibleRegion(w, true, (Style(hwnd) & WS_CLIPCHILDREN) != 0);
            return true;
        });
    });
}

// Activation of a top-level window (or none) with the messages both sides get.
HWND Activate(HWND root, WORD state) {
    HWND old;
    {
        Lock g(S().mutex);
        if (root && !Find(root)) return nullptr;
        old = S().active;
        if (old == root) return old;
        S().active = root;
    }
    // The old window hears of the change first. The lock has been released, so it may have been
    // destroyed by now and is checked again.
    if (old && IsWindow(old)) {
        SendMessage(old, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(root));
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                    reinterpret_cast<LPARAM>(root));
    }
    if (root) {
        // Raises the window without activating it; without SWP_NOACTIVATE this call would be
        // asking for the activation already under way.
        SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessage(root, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
        SendMessage(root, WM_ACTIVATE, MAKEWPARAM(state, IsIconic(root) ? 1 : 0),
                    reinterpret_cast<LPARAM>(old));
    } else {
        // With no active window nothing may keep the focus. If another window is activated
        // instead, its WM_ACTIVATE handling moves the focus.
        HWND focus;
        {
            Lock g(S().mutex);
            focus = S().focus;
            S().focus = nullptr;
        }
        if (focus && IsWindow(focus)) SendMessage(focus, WM_KILLFOCUS, 0, 0);
    }
    return old;
}

// After |gone| stopped being active: the owner, else the top visible window.
void ActivateNext(HWND gone) {
    HWND next = nullptr;
    {
        Lock g(S().mutex);
        if (S().active != gone) return;
        Win* w = Find(gone);
        if (w && w->owner && IsVisibleChain(Find(w->owner)) && !(Style(w->owner) & WS_DISABLED))
            next = w->owner;
        for (size_t i = 0; !next && i < S().topLevels.size(); ++i) {
            HWND h = S().topLevels[i];
            Win* t = Find(h);
            if (h != gone && t && (Style(h) & WS_VISIBLE) && !(Style(h) & (WS_DISABLED | WS_MINIMIZE)) &&
                !(ExStyle(h) & WS_EX_NOACTIVATE))
                next = h;
        }
    }
    Activate(next, WA_ACTIVE);
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;
using platform::Region;

// --- classes -----------------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc) {
    // A class needs a name and a window procedure. Any other refusal below is reported as an
    // already existing class, even when the name is an atom that isn't known.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(platform::kErrorInvalidParameter);
        return 0;
    }
    Lock g(S().mutex);
    std::string key = ClassKey(wc->lpszClassName);
    if (key.empty() || S().classes.count(key)) {
        SetLastError(kErrorClassAlreadyExists);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    // The name keeps the caller's spelling for GetClassName, while the map is keyed by the
    // lower-case form.
    cls->name = IS_INTRESOURCE(wc->lpszClassName) ? key : std::string(wc->lpszClassName);
    cls->wc = *wc;
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) cls->menuName = wc->lpszMenuName;
    // The strings belong to the caller and may not outlive the call, so the record keeps its own
    // copies and clears the pointers.
    cls->wc.lpszClassName = nullptr;
    cls->wc.lpszMenuName = nullptr;
    S().classes[key] = cls;
    // Entries are only appended, also when a class is registered again after removal. An atom
    // already handed out therefore keeps its position and its name; the first one is 0xC000.
    g_atoms.push_back(key);
    return static_cast<ATOM>(0xC000 + g_atoms.size() - 1);
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
    Lock g(S().mutex);
    std::string key = ClassKey(className);
    auto it = S().classes.find(key);
    if (it == S().classes.end()) {
        SetLastError(kErrorClassDoesNotExist);
        return FALSE;
    }
    // A class can't go while a window uses it. The records are compared by pointer, so a window
    // counts only if it was made from this very registration.
    for (auto& [h, w] : S().windows)
        if (w->cls == it->second) {
            SetLastError(1412);  // class still has windows
            return FALSE;
        }
    S().classes.erase(it);
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS* out) {
    Lock g(S().mutex);
    auto it = S().classes.find(ClassKey(className));
    if (it == S().classes.end()) {
        SetLastError(kErrorClassDoesNotExist);
        return FALSE;
    }
    if (out) {
        *out = it->second->wc;
        out->lpszClassName = className;
    }
    return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    // Copies at most size - 1 bytes and ends the text: "Button" with a size of 4 gives "But" and
    // returns 3.
    int n = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
    memcpy(buffer, w->cls->name.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

DWORD GetClassLong(HWND hwnd, int index) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return 0;
    if (index == -26) return w->cls->wc.style;  // GCL_STYLE
    return 0;
}

// --- creation and destruction ----------------------------------------------------------
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Creates the target, then the record, then sends the creation messages in their fixed order:
    // WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE. The window stays hidden until all
    // of them are answered. Handlers may destroy the window at any of these points, so its record
    // is looked up again after each stage.
    EnsureInit();
    std::shared_ptr<WindowClass> cls;
    // Fetched before the lock is taken: the first call waits for the desktop's thread, and that
    // thread needs the state lock itself.
    HWND desktop = GetDesktopWindow();
    const bool child = (style & WS_CHILD) != 0;
    {
        Lock g(S().mutex);
        auto it = S().classes.find(ClassKey(className));
        if (it == S().classes.end()) {
            SetLastError(kErrorCannotFindClass);
            return nullptr;
        }
        // The shared pointer keeps the class record alive for the rest of the creation, even if
        // another thread unregisters the class meanwhile.
        cls = it->second;
        if (parent && parent != desktop && !Find(parent)) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return nullptr;
        }
    }
    // A child must have a real parent; the desktop doesn't count as one.
    if (child && (!parent || parent == desktop)) {
        SetLastError(kErrorChildWithoutParent);
        return nullptr;
    }
    // Neither child nor popup means an overlapped window, which gets a caption whether or not the
    // caller asked for it.
    const bool overlapped = !child && !(style & WS_POPUP);
    if (overlapped) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // The default in x decides for both coordinates and the one in width for both sizes, so a
    // given y or height is then ignored. Only overlapped windows get a real place and size; for
    // the others the default is 0.
    if (x == CW_USEDEFAULT) {
        x = overlapped ? 40 : 0;
        y = overlapped ? 40 : 0;
    }
    if (width == CW_USEDEFAULT) {
        width = overlapped ? 640 : 0;
        height = overlapped ? 480 : 0;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    HWND hwnd = platform::CreateWindowTarget(cls->wc.lpfnWndProc);
    HWND owner = nullptr;
    {
        Lock g(S().mutex);
        // An owner is always a top-level window. If a popup is given a child window as parent, the
        // root of that child becomes the owner.
        if (!child && parent && parent != desktop) owner = RootOf(parent);
    }
    // WS_VISIBLE is held back here so that nothing shows or paints before WM_CREATE has been
    // answered. ShowWindow sets it at the end, and the CREATESTRUCT still carries the style with
    // the flag.
    SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_VISIBLE));
    SetWindowLongPtr(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
    // For a child the menu argument carries the control's number, which GetDlgItem looks for
    // later.
    SetWindowLongPtr(hwnd, GWLP_ID, child ? reinterpret_cast<LONG_PTR>(menu) : 0);
    SetWindowLongPtr(hwnd, GWLP_HINSTANCE, reinterpret_cast<LONG_PTR>(instance));
    SetWindowLongPtr(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(child ? parent : owner));
    {
        Lock g(S().mutex);
        auto w = std::make_shared<Win>();
        w->hwnd = hwnd;
        w->thread = GetCurrentThreadId();
        w->cls = cls;
        w->parent = child ? parent : nullptr;
        w->owner = owner;
        w->rect = RECT{x, y, x + width, y + height};
        // Until WM_NCCALCSIZE is answered the client area equals the whole window, as if there
        // were no frame.
        w->client = w->rect;
        w->normal = w->rect;
        w->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
        S().windows[hwnd] = w;
        // Children go in creation order (a template's order), top-level windows on top.
        Reorder(w.get(), child ? HWND_BOTTOM : HWND_TOP);
    }
    // Must come before WM_NCCREATE, so that the layer above knows the handle when the first
    // message arrives.
    if (g_afxCreate) g_afxCreate(hwnd);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // A zero answer stops the creation, and the half-made window is destroyed before null is
    // returned.
    if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    RECT r;
    {
        Lock g(S().mutex);
        if (Win* w = Find(hwnd)) r = w->rect;
    }
    // With FALSE as wParam the message carries a single rectangle: it goes in as the window's
    // rectangle and comes back as the client area, in the same coordinates. It is normalized
    // before it is stored, as a handler can return its edges in any order.
    SendMessage(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    {
        Lock g(S().mutex);
        if (Win* w = Find(hwnd)) w->client = platform::RectNormalized(r);
    }
    // Only -1 refuses the window here; any other answer, 0 included, lets it go on.
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    RECT client{};
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        // The WM_CREATE handler may have destroyed the window, and then there is nothing left to
        // return.
        if (!w) return nullptr;
        w->created = true;
        client = w->client;
    }
    // These two go out directly. No SetWindowPos has run yet whose default handling would have
    // sent them.
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(client.right - client.left),
                           static_cast<WORD>(client.bottom - client.top)));
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)));
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(parent))
        SendMessage(parent, WM_PARENTNOTIFY,
                    MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<uintptr_t>(menu))),
                    reinterpret_cast<LPARAM>(hwnd));
    if (!IsWindow(hwnd)) return nullptr;
    if (style & WS_VISIBLE) {
        if (style & WS_MAXIMIZE)
            ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        else
            ShowWindow(hwnd, child ? SW_SHOWNA : SW_SHOW);
    }
    return hwnd;
}

namespace {

// Sends WM_DESTROY from the top down and WM_NCDESTROY from the bottom up: a parent hears first
// that it is going, but its target is removed only after its children's. The children are copied
// after WM_DESTROY, so those the handler has already destroyed aren't visited.
void SendDestroyTree(HWND hwnd) {
    {
        Lock g(S().mutex);
        if (Win* w = Find(hwnd)) w->destroying = true;
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        Lock g(S().mutex);
        if (Win* w = Find(hwnd)) children = w->children;
    }
    for (HWND c : children)
        if (IsWindow(c)) SendDestroyTree(c);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    platform::DestroyWindowTarget(hwnd);
}

// True also for root itself. SetParent depends on this to refuse making a window its own parent or
// the child of a descendant.
bool InSubtree(HWND root, HWND h) {
    for (Win* w = Find(h); w; w = w->parent ? Find(w->parent) : nullptr)
        if (w->hwnd == root) return true;
    return false;
}

}  // namespace

// Takes a window down in stages: owned windows, hiding, activation, capture and focus, then the
// destroy messages. Only the thread that created the window may do this. The desktop can't be
// destroyed.
BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
    HWND capture = nullptr;
    HWND focus = nullptr;
    bool child = false;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w || hwnd == S().desktop) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return FALSE;
        }
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(kErrorAccessDenied);
            return FALSE;
        }
        // The mark makes a second call from inside a handler, such as one for WM_DESTROY, return
        // FALSE instead of starting over.
        if (w->destroying) return FALSE;
        w->destroying = true;
        child = w->parent != nullptr;
        // Owned windows are copied out first, because destroying them changes the map this loop
        // walks through.
        for (auto& [h, other] : S().windows)
            if (other->owner == hwnd) owned.push_back(h);
        if (S().capture && InSubtree(hwnd, S().capture)) capture = S().capture;
        if (S().focus && InSubtree(hwnd, S().focus)) focus = S().focus;
    }
    // Destroying one owned window can take others with it, hence the check before each call.
    for (HWND o : owned)
        if (IsWindow(o)) DestroyWindow(o);
    // Hiding first lets the windows below repaint and passes on the activation while this window
    // still exists to get its messages.
    if (IsWindowVisible(hwnd))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Hiding already does this for a visible window; the call here serves one that was active
    // while hidden.
    if (!child) ActivateNext(hwnd);
    if (capture) ReleaseCapture();
    if (focus) {
        bool still;
        {
            Lock g(S().mutex);
            // The handlers called above may have moved the focus. Only if it is still where it was
            // is it cleared and the loss reported.
            still = S().focus == focus;
            if (still) S().focus = nullptr;
        }
        if (still) SendMessage(focus, WM_KILLFOCUS, 0, 0);
    }
    SendDestroyTree(hwnd);
    return TRUE;
}

// --- geometry ----------------------------------------------------------------------------
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp;
    wp.hwnd = hwnd;
    wp.hwndInsertAfter = insertAfter;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w || hwnd == S().desktop) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return FALSE;
        }
        // Fills in the current values for what isn't to change, so that the handlers see a
        // complete rectangle whatever the flags are.
        if (flags & SWP_NOMOVE) {
            x = w->rect.left;
            y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            cx = w->rect.right - w->rect.left;
            cy = w->rect.bottom - w->rect.top;
        }
    }
    wp.x = x;
    wp.y = y;
    wp.cx = std::max(cx, 0);
    wp.cy = std::max(cy, 0);
    wp.flags = flags;
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // The window may have altered the request, so from here on the position, size and flags are
    // taken from wp and not from the arguments.
    flags = wp.flags;
    bool moved = false, sized = false, shown = false, hidden = false, wasVisible = false;
    RECT oldScreen{}, oldRect{}, oldClient{};
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return FALSE;
        // The old state is saved before anything changes: the place the window leaves has to be
        // exposed later, when the record no longer shows it.
        wasVisible = IsVisibleChain(w);
        oldScreen = WindowRectScreen(w);
        oldRect = w->rect;
        oldClient = w->client;
        const int oldW = w->rect.right - w->rect.left, oldH = w->rect.bottom - w->rect.top;
        // Only a real difference counts. Moving a window to where it already is sets neither flag,
        // and the final message then says so with SWP_NOMOVE and SWP_NOSIZE.
        moved = !(flags & SWP_NOMOVE) && (wp.x != w->rect.left || wp.y != w->rect.top);
        sized = !(flags & SWP_NOSIZE) && (wp.cx != oldW || wp.cy != oldH);
        if (moved || sized) {
            const int dx = wp.x - w->rect.left, dy = wp.y - w->rect.top;
            w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
            // The client area travels with the window and then grows or shrinks by the same
            // amount. A window going from 200 to 250 wide gets a client area 50 wider, though
            // never less than zero.
            OffsetRect(&w->client, dx, dy);
            // Until WM_NCCALCSIZE answers, the client keeps its borders.
            w->client.right = std::max(w->client.left, w->client.right + (wp.cx - oldW));
            w->client.bottom = std::max(w->client.top, w->client.bottom + (wp.cy - oldH));
        }
        if (!(flags & SWP_NOZORDER)) Reorder(w, wp.hwndInsertAfter);
        const DWORD style = Style(hwnd);
        if ((flags & SWP_SHOWWINDOW) && !(style & WS_VISIBLE)) {
            SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style | WS_VISIBLE));
            shown = true;
        } else if ((flags & SWP_HIDEWINDOW) && (style & WS_VISIBLE)) {
            SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_VISIBLE));
            hidden = true;
        }
    }
    // SWP_FRAMECHANGED has the frame measured again at an unchanged size, which is needed after a
    // style change that adds or removes borders.
    if (sized || (flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p;
        // The first rectangle is the proposed window and comes back as the new client area; the
        // other two tell the handler the old window and the old client area.
        p.rgrc[0] = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
        p.rgrc[1] = oldRect;
        p.rgrc[2] = oldClient;
        p.lppos = &wp;
        SendMessage(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
        Lock g(S().mutex);
        if (Win* w = Find(hwnd)) {
            RECT c = platform::RectNormalized(p.rgrc[0]);
            // If only the frame changed, the client area may still have another size. It then
            // counts as sized, so that the default handling sends WM_SIZE.
            sized = sized || c.right - c.left != oldClient.right - oldClient.left ||
                    c.bottom - c.top != oldClient.bottom - oldClient.top;
            w->client = c;
        }
    }
    std::vector<DWORD> wake;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return FALSE;
        const bool visible = IsVisibleChain(w);
        const bool changed =
            moved || sized || shown || hidden || (flags & SWP_FRAMECHANGED) || !(flags & SWP_NOZORDER);
        // Nothing needs painting if the window was invisible before and still is, for instance
        // when its parent is hidden.
        if (changed && !(flags & SWP_NOREDRAW) && (visible || wasVisible)) {
            // Exposes the old place for the windows beneath; the new place is marked separately
            // below.
            if (wasVisible && (moved || sized || hidden)) ExposeLocked(Region(oldScreen), &wake);
            if (visible &&
                (moved || sized || shown || (flags & SWP_FRAMECHANGED) || !(flags & SWP_NOZORDER))) {
                w->ncDirty = true;
                InvalidateLocked(
                    w, Region(RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}),
                    true, true, &wake);
                wake.push_back(w->thread);
                // Children with frames need theirs again too.
                std::vector<Win*> stack{w};
                while (!stack.empty()) {
                    Win* cur = stack.back();
                    stack.pop_back();
                    for (HWND c : cur->children)
                        if (Win* cw = Find(c)) {
                            cw->ncDirty = true;
                            stack.push_back(cw);
                        }
                }
            }
        }
    }
    // After the lock is released, so that the woken threads can read the new state at once.
    WakeAll(wake);
    WINDOWPOS done = wp;
    if (!moved) done.flags |= SWP_NOMOVE;
    // With SWP_STATECHANGED the flag stays clear even at an equal size, so that a window being
    // maximized or restored still gets its WM_SIZE.
    if (!sized && !(flags & SWP_STATECHANGED)) done.flags |= SWP_NOSIZE;
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    bool topLevel;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        topLevel = w && !w->parent;
    }
    // Only a window that has just become visible is activated here. Callers who want to activate
    // one already on the screen must do so themselves, as ShowWindow does.
    if (topLevel && shown && !(flags & SWP_NOACTIVATE)) Activate(hwnd, WA_ACTIVE);
    if (topLevel && hidden) ActivateNext(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Turns a show command into style changes and one SetWindowPos call. The result is whether the
// window had WS_VISIBLE before, not whether the call succeeded. The state is read once at the
// start, and the later steps go by that copy.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible, child, minimized, maximized;
    RECT normal{};
    bool restoreMax = false;
    RECT maxRect{};
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return FALSE;
        }
        const DWORD style = Style(hwnd);
        wasVisible = (style & WS_VISIBLE) != 0;
        child = w->parent != nullptr;
        minimized = (style & WS_MINIMIZE) != 0;
        maximized = (style & WS_MAXIMIZE) != 0;
        normal = w->normal;
        restoreMax = w->restoreToMaximized;
        if (child) {
            Win* p = Find(w->parent);
            // A maximized child fills its parent's client area, in the parent's coordinates; a
            // top-level window fills the screen.
            maxRect =
                p ? RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top} : RECT{};
        } else {
            maxRect = ScreenBounds();
        }
    }
    auto setState = [&](DWORD add, DWORD remove, const RECT* rect, bool saveNormal) {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return;
        // The normal place is saved only from the normal state. Going from maximized to minimized
        // must not overwrite it with the full-screen rectangle, or restoring would have nothing to
        // go back to.
        if (saveNormal && !minimized && !maximized) w->normal = w->rect;
        SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>((Style(hwnd) & ~remove) | add));
        (void)rect;
    };
    const UINT noAct = SWP_NOACTIVATE;
    switch (cmd) {
        case SW_HIDE:
            if (!wasVisible) return FALSE;
            SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | noAct);
            return TRUE;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: {
            if (!wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
            {
                Lock g(S().mutex);
                // Remembered so that SW_RESTORE brings a window minimized from the maximized state
                // back to maximized.
                if (Win* w = Find(hwnd)) w->restoreToMaximized = maximized;
            }
            setState(WS_MINIMIZE, WS_MAXIMIZE, nullptr, true);
            // A minimized window keeps WS_VISIBLE but is parked far off the screen, so nothing of
            // it is painted or hit by the mouse.
            SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 24,
                         SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_STATECHANGED);
            // Acts only if this was the active window, which then hands over to the next one.
            if (!child) ActivateNext(hwnd);
            return wasVisible;
        }
        case SW_SHOWMAXIMIZED: {
            if (!wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
            setState(WS_MAXIMIZE, WS_MINIMIZE, nullptr, true);
            SetWindowPos(hwnd, nullptr, maxRect.left, maxRect.top, maxRect.right - maxRect.left,
                         maxRect.bottom - maxRect.top, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_STATECHANGED);
            // SetWindowPos activates a window only when it has just shown it; this call covers one
            // that was already visible.
            if (!child) Activate(hwnd, WA_ACTIVE);
            return wasVisible;
        }
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
        case SW_SHOWNOACTIVATE:
            if (!wasVisible && cmd != SW_RESTORE) SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
            // Only SW_RESTORE goes back to maximized. The other commands in this group always lead
            // to the normal rectangle.
            if (minimized && restoreMax && cmd == SW_RESTORE) {
                setState(WS_MAXIMIZE, WS_MINIMIZE, nullptr, false);
                SetWindowPos(hwnd, nullptr, maxRect.left, maxRect.top, maxRect.right - maxRect.left,
                             maxRect.bottom - maxRect.top, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_STATECHANGED);
            } else if (minimized || maximized) {
                setState(0, WS_MINIMIZE | WS_MAXIMIZE, nullptr, false);
                SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left,
                             normal.bottom - normal.top,
                             SWP_NOZORDER | SWP_SHOWWINDOW | SWP_STATECHANGED |
                                 (cmd == SW_SHOWNOACTIVATE ? noAct : 0u));
            } else {
                // The window is already in its normal state, so only its visibility changes and
                // the place it has now is kept.
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW |
                                 (cmd == SW_SHOWNOACTIVATE || child ? noAct : 0u));
            }
            if (!child && cmd != SW_SHOWNOACTIVATE) Activate(hwnd, WA_ACTIVE);
            return wasVisible;
        case SW_SHOW:
        case SW_SHOWNA:
        default:
            if (!wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW |
                             (cmd == SW_SHOWNA || child ? noAct : 0u));
            if (!child && cmd == SW_SHOW) Activate(hwnd, WA_ACTIVE);
            return wasVisible;
    }
}

BOOL IsWindowVisible(HWND hwnd) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    // Asks for the whole chain of parents, so a child in a hidden dialog is reported as invisible
    // although its own style says otherwise.
    return w && IsVisibleChain(w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    return (Style(hwnd) & WS_DISABLED) ? FALSE : TRUE;
}

// Returns whether the window was disabled before, as in Win32, and not whether the call worked.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) return FALSE;
    const DWORD style = Style(hwnd);
    const BOOL wasDisabled = (style & WS_DISABLED) ? TRUE : FALSE;
    // Both sides say "disabled": the left the wanted state, the right the present one. If they are
    // equal nothing changes and no WM_ENABLE is sent.
    if (!enable == !!wasDisabled) return wasDisabled;
    SetWindowLongPtr(hwnd, GWL_STYLE,
                     static_cast<LONG_PTR>(enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED)));
    if (!enable) {
        HWND focus, capture;
        {
            Lock g(S().mutex);
            focus = S().focus;
            capture = S().capture;
        }
        // A disabled window must not go on receiving keys or captured mouse input. Only the window
        // itself is checked; a focus inside one of its children stays.
        if (focus == hwnd) SetFocus(nullptr);
        if (capture == hwnd) ReleaseCapture();
    }
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsIconic(HWND hwnd) {
    return IsWindow(hwnd) && (Style(hwnd) & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) {
    return IsWindow(hwnd) && (Style(hwnd) & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w || !rect) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return FALSE;
    }
    *rect = WindowRectScreen(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w || !rect) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return FALSE;
    }
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = ClientOrigin(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = ClientOrigin(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

// Both origins are in screen coordinates, so their difference turns one system into the other. A
// null or unknown handle keeps the origin 0,0 and thus stands for the screen. From a client area
// at 100,50 to one at 30,20, each point moves by 70,30.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    Lock g(S().mutex);
    POINT a{}, b{};
    if (Win* w = Find(from)) a = ClientOrigin(w);
    if (Win* w = Find(to)) b = ClientOrigin(w);
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// The reverse of what WM_NCCALCSIZE does by default: a client rectangle grows by the same insets.
// Both must go on using NcInsets, or windows sized with this call would end up with a client area
// of another size. The menu argument has no effect.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) return FALSE;
    RECT in = NcInsets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// --- relations ------------------------------------------------------------------------------
HWND GetParent(HWND hwnd) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return nullptr;
    // For a top-level window this is the owner, so a result other than null doesn't prove that the
    // window is a child.
    return w->parent ? w->parent : w->owner;
}

// Moves a window under another parent, or to the top level if parent is null or the desktop. The
// old parent is returned, with the desktop standing for none. The stored rectangle isn't
// converted, so the same numbers now count from the new parent's client area.
HWND SetParent(HWND childHwnd, HWND parent) {
    std::vector<DWORD> wake;
    HWND old;
    {
        Lock g(S().mutex);
        Win* w = Find(childHwnd);
        // A window can't go below itself or its own descendant; the walks up the parent chain
        // would then never end.
        if (!w || (parent && !Find(parent)) || (parent && InSubtree(childHwnd, parent))) return nullptr;
        old = w->parent;
        // Exposed once at the old place and once at the new one, since the change of parent moves
        // the window on the screen.
        if (IsVisibleChain(w)) ExposeLocked(Region(WindowRectScreen(w)), &wake);
        // Must happen before parent changes, because SiblingList goes by that field to find the
        // list.
        std::erase(SiblingList(w), childHwnd);
        w->parent = parent == GetDesktopWindow() ? nullptr : parent;
        Reorder(w, w->parent ? HWND_BOTTOM : HWND_TOP);
        SetWindowLongPtr(childHwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(w->parent));
        if (IsVisibleChain(w)) ExposeLocked(Region(WindowRectScreen(w)), &wake);
    }
    WakeAll(wake);
    return old ? old : GetDesktopWindow();
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return nullptr;
    // The child and the owner are answered from the record itself; the other commands need the
    // window's place among its siblings.
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    const auto& list = w->parent && Find(w->parent) ? Find(w->parent)->children : S().topLevels;
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end()) return nullptr;
    switch (cmd) {
        case GW_HWNDFIRST:
            return list.front();
        case GW_HWNDLAST:
            return list.back();
        case GW_HWNDNEXT:
            return it + 1 == list.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return it == list.begin() ? nullptr : *(it - 1);
        default:
            return nullptr;
    }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return nullptr;
    // The direct parent, with the desktop for a top-level window. Owners aren't considered here,
    // unlike in GetParent.
    if (flags == GA_PARENT) return w->parent ? w->parent : S().desktop;
    HWND root = RootOf(hwnd);
    if (flags == GA_ROOTOWNER) {
        // Goes on from the root through the owners, so a dialog owned by another dialog leads to
        // the main window.
        Win* r = Find(root);
        while (r && r->owner && Find(r->owner)) r = Find(r->owner);
        return r ? r->hwnd : nullptr;
    }
    return root;
}

HWND GetTopWindow(HWND hwnd) {
    Lock g(S().mutex);
    if (!hwnd || hwnd == S().desktop) return S().topLevels.empty() ? nullptr : S().topLevels.front();
    Win* w = Find(hwnd);
    return w && !w->children.empty() ? w->children.front() : nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

// The first call makes the desktop and later calls return the same handle. It has a thread of its
// own, because a window goes away with its thread and the desktop must outlive whichever thread
// asked first. The caller waits until the record is complete.
HWND GetDesktopWindow() {
    static HWND desktop = [] {
        EnsureInit();
        std::promise<HWND> made;
        auto future = made.get_future();
        DWORD id = 0;
        HANDLE thread = platform::StartThread(
            [&made]() -> DWORD {
                HWND h = platform::CreateWindowTarget(&DesktopProc);
                {
                    Lock g(S().mutex);
                    auto w = std::make_shared<Win>();
                    w->hwnd = h;
                    w->thread = GetCurrentThreadId();
                    WNDCLASS wc;
                    wc.lpfnWndProc = &DesktopProc;
                    // This class isn't entered in the class map, so CreateWindowEx can't make a
                    // second window of it. Nor does the desktop join the top-level list, which
                    // keeps it out of searches and enumeration.
                    w->cls = std::make_shared<WindowClass>();
                    w->cls->name = "#32769";
                    w->cls->wc = wc;
                    w->rect = ScreenBounds();
                    w->client = w->rect;
                    S().windows[h] = w;
                    S().desktop = h;
                }
                SetWindowLongPtr(h, GWL_STYLE,
                                 static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
                made.set_value(h);
                MSG msg;
                while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
                return 0;
            },
            0, false, &id);
        (void)thread;  // lives as long as the process
        return future.get();
    }();
    return desktop;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        Lock g(S().mutex);
        // Works on a copy, so the callback runs without the lock and may create or destroy
        // windows. Those gone by their turn are skipped, and new ones aren't visited.
        list = S().topLevels;
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        Lock g(S().mutex);
        std::vector<HWND> stack;
        // Children are pushed in reverse, so that the first one comes off the stack first. Each
        // window is thus listed before its own children and these before its next sibling: A, A1,
        // A2, B.
        if (Win* w = Find(parent)) stack.assign(w->children.rbegin(), w->children.rend());
        while (!stack.empty()) {
            HWND h = stack.back();
            stack.pop_back();
            list.push_back(h);
            if (Win* c = Find(h)) stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
        }
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

namespace {

HWND DeepestChild(Win* w, POINT screen) {
    for (;;) {
        Win* next = nullptr;
        RECT cr = ClientRectScreen(w);
        // Outside the client area, for example on the frame, the window itself is the answer,
        // since its children are clipped to the client area.
        if (!platform::RectContains(cr, screen.x, screen.y)) return w->hwnd;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {  // the one drawn on top first
            HWND c = *it;
            Win* cw = Find(c);
            const DWORD style = Style(c);
            // Disabled children are passed over, so the mouse reaches whatever lies beneath them
            // or the parent.
            if (!cw || !(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
            RECT r = WindowRectScreen(cw);
            if (platform::RectContains(r, screen.x, screen.y)) {
                next = cw;
                break;
            }
        }
        if (!next) return w->hwnd;
        w = next;
    }
}

}  // namespace

HWND WindowFromPoint(POINT pt) {
    Lock g(S().mutex);
    for (HWND h : S().topLevels) {
        Win* w = Find(h);
        if (!w || !(Style(h) & WS_VISIBLE)) continue;
        RECT r = WindowRectScreen(w);
        // The topmost visible window at the point decides, even if it is disabled; the windows
        // behind it aren't tried.
        if (platform::RectContains(r, pt.x, pt.y)) return DeepestChild(w, pt);
    }
    return nullptr;
}

// Looks only at direct children, and unlike WindowFromPoint it also finds hidden and disabled
// ones. The point is in the parent's client coordinates, which the children's rectangles use as
// well, so nothing needs converting.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    Lock g(S().mutex);
    Win* w = Find(parent);
    if (!w) return nullptr;
    if (!platform::RectContains(
            RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}, pt.x, pt.y))
        return nullptr;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {  // the one drawn on top first
        Win* cw = Find(*it);
        if (cw && platform::RectContains(cw->rect, pt.x, pt.y)) return *it;
    }
    return parent;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
    Lock g(S().mutex);
    // Both sides are lower-cased, so the class name matches in any case, while the title must
    // match exactly. A null argument leaves out that test; with both null the topmost window is
    // returned.
    std::string key = className ? ClassKey(className) : std::string();
    for (HWND h : S().topLevels) {
        Win* w = Find(h);
        if (!w) continue;
        if (className && Lower(w->cls->name) != key) continue;
        if (windowName && w->text != windowName) continue;
        return h;
    }
    return nullptr;
}

// --- text and dialog items -------------------------------------------------------------------
BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) return FALSE;
    // Goes through WM_SETTEXT, so a control with its own text handling gets to see it. Null is
    // sent as an empty string.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Ended before anything is asked, so the buffer holds a valid string even if the window is
    // gone or doesn't answer the message.
    buffer[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
    return IsWindow(hwnd) ? static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::vector<HWND> children;
    {
        Lock g(S().mutex);
        Win* w = Find(dialog);
        if (!w) return nullptr;
        children = w->children;
    }
    // Searches direct children in their list order; if two share a number the first wins.
    for (HWND c : children)
        if (GetWindowLongPtr(c, GWLP_ID) == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    return SetWindowText(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // Long enough for the longest case, "-2147483648", which takes 12 bytes with its end.
    char text[16];
    if (isSigned)
        snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        snprintf(text, sizeof text, "%u", value);
    return SetDlgItemText(dialog, id, text);
}

// Since 0 is both a valid value and the failure result, callers have to look at translated to tell
// them apart. It is set to FALSE first and to TRUE only when the whole text was accepted.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    char text[64];
    if (translated) *translated = FALSE;
    if (!GetDlgItem(dialog, id)) return 0;
    GetDlgItemText(dialog, id, text, sizeof text);
    char* end = nullptr;
    const char* p = text;
    while (*p == ' ') ++p;
    long long v = strtoll(p, &end, 10);
    // No digits were read, as with an empty field or plain letters.
    if (end == p) return 0;
    while (*end == ' ') ++end;
    // Only blanks may follow the number, so "12a" is refused and not read as 12.
    if (*end) return 0;
    // The 64-bit value is checked against the wanted type before it is narrowed. "4294967295"
    // passes as unsigned but not as signed, and "-1" the other way round. Longer numbers are held
    // at the 64-bit limits by strtoll and fail here too.
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX)) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// --- activation, focus, capture ------------------------------------------------------------------
HWND SetActiveWindow(HWND hwnd) {
    HWND root;
    {
        Lock g(S().mutex);
        // A child can't be active itself, so its top-level window is taken.
        root = hwnd ? RootOf(hwnd) : nullptr;
        if (hwnd && !root) return nullptr;
    }
    return Activate(root, WA_ACTIVE);
}

HWND GetActiveWindow() {
    Lock g(S().mutex);
    Win* w = Find(S().active);
    // Reports the active window only to the thread that owns it; other threads get null and can
    // use GetForegroundWindow instead.
    return w && w->thread == GetCurrentThreadId() ? S().active : nullptr;
}

HWND GetForegroundWindow() {
    Lock g(S().mutex);
    return S().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

// Moves the keyboard focus and returns the window that had it. Null takes the focus away from all
// windows without touching the activation.
HWND SetFocus(HWND hwnd) {
    if (hwnd) {
        HWND root;
        bool activate;
        {
            Lock g(S().mutex);
            if (!Find(hwnd)) {
                SetLastError(platform::kErrorInvalidWindowHandle);
                return nullptr;
            }
            root = RootOf(hwnd);
            activate = root != S().active;
        }
        // Activation comes first, because its default handling may give the focus to the top-level
        // window. The focus then moves on from there to the window asked for.
        if (activate) Activate(root, WA_ACTIVE);
    }
    HWND old;
    {
        Lock g(S().mutex);
        old = S().focus;
        if (old == hwnd) return old;
        S().focus = hwnd;
    }
    if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    bool still;
    {
        Lock g(S().mutex);
        // The WM_KILLFOCUS handler may have put the focus somewhere else. The new window is told
        // only if it still has it.
        still = hwnd && S().focus == hwnd;
    }
    if (still) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    Lock g(S().mutex);
    Win* w = Find(S().focus);
    return w && w->thread == GetCurrentThreadId() ? S().focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        Lock g(S().mutex);
        if (hwnd && !Find(hwnd)) return nullptr;
        old = S().capture;
        S().capture = hwnd;
    }
    // Setting the capture again to the same window sends nothing, so a handler doesn't mistake it
    // for a loss.
    if (old && old != hwnd && IsWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Lock g(S().mutex);
        old = S().capture;
        S().capture = nullptr;
    }
    // The field is cleared before the message goes out, so a handler that calls ReleaseCapture
    // again finds nothing to release.
    if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    Lock g(S().mutex);
    Win* w = Find(S().capture);
    return w && w->thread == GetCurrentThreadId() ? S().capture : nullptr;
}

int MulDiv(int number, int numerator, int denominator) {
    // -1 reports a zero divisor and, further down, a result beyond 32 bits. It can also be a
    // proper result.
    if (denominator == 0) return -1;
    long long v = static_cast<long long>(number) * numerator;
    // Half the divisor, added in the direction of the product's sign, rounds to the nearest whole
    // number with halves away from zero. 7 * 1 / 2 becomes (7 + 1) / 2 = 4, and -7 * 1 / 2 becomes
    // (-7 - 1) / 2 = -4.
    long long half = (denominator < 0 ? -denominator : denominator) / 2;
    long long r = (v >= 0) == (denominator > 0) ? (v + (v >= 0 ? half : -half)) / denominator
                                                : (v + (v >= 0 ? half : -half)) / denominator;
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int>(r);
}

// --- default window procedure ------------------------------------------------------------------
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_NCCALCSIZE: {
            // wParam tells which structure lParam points to. Either way the first rectangle is
            // changed in place.
            RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                             : reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            RECT in = NcInsets(Style(hwnd), ExStyle(hwnd));
            r->left += in.left;
            r->top += in.top;
            // A window smaller than its frame gets an empty client area and not one with its edges
            // swapped.
            r->right = std::max(r->left, r->right - in.right);
            r->bottom = std::max(r->top, r->bottom - in.bottom);
            return 0;
        }
        case WM_NCHITTEST:
            return DefaultHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_NCPAINT:
            DefaultNcPaint(hwnd);
            return 0;
        case WM_NCACTIVATE: {
            std::vector<DWORD> wake;
            {
                Lock g(S().mutex);
                Win* w = Find(hwnd);
                // Only a window with a frame has something to redraw when its activation changes;
                // equal rectangles mean that there is none.
                if (w && IsVisibleChain(w) && !EqualRect(&w->rect, &w->client)) {
                    w->ncDirty = true;
                    wake.push_back(w->thread);
                }
            }
            WakeAll(wake);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = nullptr;
            {
                Lock g(S().mutex);
                // Only the handle is read under the lock; the painting happens after its release.
                if (Win* w = Find(hwnd)) brush = w->cls->wc.hbrBackground;
            }
            // Without a class brush nothing is erased, and 0 tells the sender so.
            if (!brush) return 0;
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            return 1;
        }
        case WM_SETTEXT: {
            std::vector<DWORD> wake;
            {
                Lock g(S().mutex);
                Win* w = Find(hwnd);
                if (!w) return FALSE;
                const char* text = reinterpret_cast<const char*>(lParam);
                w->text = text ? text : "";
                // WS_CAPTION is made of two bits, one of which is also WS_BORDER. Comparing with
                // the full mask keeps windows that have just a border from redrawing their frame.
                if ((Style(hwnd) & WS_CAPTION) == WS_CAPTION && IsVisibleChain(w)) {
                    w->ncDirty = true;
                    wake.push_back(w->thread);
                }
            }
            WakeAll(wake);
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buffer = reinterpret_cast<char*>(lParam);
            const int size = static_cast<int>(wParam);
            if (!buffer || size <= 0) return 0;
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            if (!w) return 0;
            int n = std::min<int>(size - 1, static_cast<int>(w->text.size()));
            // Never end on half a double-byte character.
            int cut = 0;
            // Steps through whole characters and stops before one that doesn't fit. With room for
            // 2 bytes, the text "A" plus one double-byte character gives cut = 1, so only the "A"
            // is copied.
            for (int i = 0; i < n;) {
                int len =
                    platform::IsCp936LeadByte(static_cast<unsigned char>(w->text[static_cast<size_t>(i)]))
                        ? 2
                        : 1;
                if (i + len > n) break;
                i += len;
                cut = i;
            }
            memcpy(buffer, w->text.data(), static_cast<size_t>(cut));
            buffer[cut] = 0;
            return cut;
        }
        case WM_GETTEXTLENGTH: {
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_SETFONT: {
            Lock g(S().mutex);
            if (Win* w = Find(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        }
        case WM_GETFONT: {
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            return w ? reinterpret_cast<LRESULT>(w->font) : 0;
        }
        case WM_SETICON:
        case WM_GETICON: {
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            if (!w) return 0;
            // Both messages return the icon held before; only WM_SETICON then replaces it. Any
            // wParam other than ICON_BIG means the small one.
            HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
            HICON old = slot;
            if (message == WM_SETICON) slot = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits carry extra detail, such as the edge for SC_SIZE, and must be
            // masked off before comparing. SC_MOVE | HTCAPTION is 0xF012 and becomes 0xF010.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessage(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                case SC_MOVE:
                    SizeMoveLoop(hwnd, 0);
                    return 0;
                case SC_SIZE:
                    SizeMoveLoop(hwnd, static_cast<int>(wParam & 0xF));
                    return 0;
                default:
                    return 0;
            }
        case WM_NCLBUTTONDOWN: {
            const LRESULT hit = static_cast<LRESULT>(wParam);
            if (hit == HTCAPTION) {
                // A maximized window can't be dragged or sized by its frame, so the press has no
                // effect.
                if (!IsZoomed(hwnd)) SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
                if (!IsZoomed(hwnd))
                    SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - 9), lParam);
            } else if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
                Lock g(S().mutex);
                // Only remembered here; the button acts on release.
                if (Win* w = Find(hwnd)) w->ncPressed = hit;
            }
            return 0;
        }
        case WM_NCLBUTTONUP: {
            const LRESULT hit = static_cast<LRESULT>(wParam);
            LRESULT pressed = 0;
            {
                Lock g(S().mutex);
                if (Win* w = Find(hwnd)) {
                    pressed = w->ncPressed;
                    w->ncPressed = 0;
                }
            }
            // Releasing over another part of the frame than the one pressed cancels the click. The
            // stored value has been cleared in either case.
            if (pressed != hit) return 0;
            if (hit == HTCLOSE) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            if (hit == HTMINBUTTON) SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
            if (hit == HTMAXBUTTON)
                SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            return 0;
        }
        case WM_NCLBUTTONDBLCLK:
            // The second press of a double click arrives as this message. It is treated as an
            // ordinary press, or the release after it would find no pressed button and a quick
            // second click would be lost.
            if (const LRESULT hit = static_cast<LRESULT>(wParam);
                hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON)
                return DefWindowProc(hwnd, WM_NCLBUTTONDOWN, wParam, lParam);
            if (static_cast<LRESULT>(wParam) == HTCAPTION && (Style(hwnd) & WS_MAXIMIZEBOX))
                SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            else if (static_cast<LRESULT>(wParam) == HTSYSMENU)
                SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            return 0;
        case WM_SETCURSOR:
            return DefaultSetCursor(hwnd, wParam, lParam);
        case WM_MOUSEACTIVATE: {
            HWND parent = nullptr;
            if (Style(hwnd) & WS_CHILD) parent = GetParent(hwnd);
            if (parent) {
                // The parent is asked first, and with it its own parents, so a dialog can decide
                // for its controls. Zero means that it left the decision open.
                LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) return r;
            }
            return MA_ACTIVATE;
        }
        case WM_MOUSEWHEEL:
            // An unused wheel message climbs from child to parent until a window handles it or the
            // top level is reached.
            if (Style(hwnd) & WS_CHILD) {
                HWND parent = GetParent(hwnd);
                if (parent) return SendMessage(parent, WM_MOUSEWHEEL, wParam, lParam);
            }
            return 0;
        case WM_ACTIVATE:
            // The high word is set for a minimized window, which gets no focus.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
                bool inside;
                {
                    Lock g(S().mutex);
                    // If the focus is already somewhere inside this window it stays there, so
                    // activation doesn't take it away from a control.
                    inside = S().focus && RootOf(S().focus) == hwnd;
                }
                if (!inside) SetFocus(hwnd);
            }
            return 0;
        case WM_WINDOWPOSCHANGED: {
            const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
            RECT client{};
            {
                Lock g(S().mutex);
                Win* w = Find(hwnd);
                if (!w) return 0;
                client = w->client;
            }
            // WM_MOVE and WM_SIZE come from here, so a window that handles WM_WINDOWPOSCHANGED
            // itself without passing it on doesn't get them.
            if (wp && !(wp->flags & SWP_NOMOVE))
                SendMessage(hwnd, WM_MOVE, 0,
                            MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)));
            if (wp && (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_STATECHANGED))) {
                const DWORD style = Style(hwnd);
                WPARAM type = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                              : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                      : SIZE_RESTORED;
                SendMessage(hwnd, WM_SIZE, type,
                            MAKELPARAM(static_cast<WORD>(client.right - client.left),
                                       static_cast<WORD>(client.bottom - client.top)));
            }
            return 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR:
            // The control draws with the colours set here and fills its background with the
            // returned brush, so the two have to match.
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        case WM_QUERYDRAGICON: {
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            return w ? reinterpret_cast<LRESULT>(w->cls->wc.hIcon) : 0;
        }
        default:
            return 0;
    }
}
