// The window records of this layer and the one lock that guards them.
// Internal to platform/ui.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gfx/region.h"
#include "platform/thread/thread.h"
#include "platform/ui/winuser.h"

namespace platform::ui::detail {

struct WindowClass {
    std::string name;
    WNDCLASS wc;
    std::string menuName;
};

struct Win {
    HWND hwnd = nullptr;
    DWORD thread = 0;
    std::shared_ptr<WindowClass> cls;
    HWND parent = nullptr;  // the parent of a child window; null for top-level windows
    HWND owner = nullptr;   // the owner of a top-level window
    // In creation order, which is the z-order from the top as GetWindow walks
    // it (GW_CHILD is the first control of a template, GW_HWNDNEXT the next).
    // Where children overlap, the later one is drawn over the earlier and
    // takes the mouse, as controls without WS_CLIPSIBLINGS look on Windows.
    std::vector<HWND> children;
    RECT rect;    // window rectangle in the parent's client coordinates (screen for top-level)
    RECT client;  // client rectangle in the same coordinates
    RECT normal;  // the rectangle to restore from minimised or maximised
    bool restoreToMaximized = false;
    std::string text;
    Region update;  // client coordinates
    bool erase = false;
    bool ncDirty = false;
    bool destroying = false;
    bool created = false;  // WM_CREATE has returned
    HFONT font = nullptr;
    HICON iconSmall = nullptr;
    HICON iconBig = nullptr;
    LRESULT ncPressed = 0;  // non-client button pressed by the default handling
    // dialogs
    bool dialog = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    HWND lastFocus = nullptr;
    UINT defId = 0;
    int baseX = 6;
    int baseY = 12;
};

struct RawInput {
    enum Kind { kMove, kButton, kWheel, kKey, kChar } kind = kMove;
    POINT pt;
    int button = 0;  // 0 left, 1 right, 2 middle
    bool down = false;
    int delta = 0;
    UINT code = 0;  // virtual key or character
    DWORD time = 0;
    // The button and key state right after this event.
    bool buttons[3] = {false, false, false};
    bool keys[256] = {};
};

struct ThreadInput {
    std::deque<RawInput> queue;
    DWORD lastPos = 0;
    // The state as of the last input message this thread took (GetKeyState).
    bool synced = false;
    bool buttons[3] = {false, false, false};
    bool keys[256] = {};
};

struct MouseTrack {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    DWORD hoverMs = 400;
    POINT anchor;
    bool hoverArmed = false;
};

struct State {
    std::recursive_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<WindowClass>> classes;  // lower-case names
    std::unordered_map<HWND, std::shared_ptr<Win>> windows;
    std::vector<HWND> topLevels;  // front is the top of the z-order
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND desktop = nullptr;
    POINT cursor;
    HCURSOR currentCursor = nullptr;
    int cursorShowCount = 0;
    bool buttons[3] = {false, false, false};
    bool keys[256] = {};
    MouseTrack track;
    std::unordered_map<DWORD, ThreadInput> input;
    // double clicks
    HWND lastClickWindow = nullptr;
    int lastClickButton = -1;
    DWORD lastClickTime = 0;
    POINT lastClickPt;
    bool lastClickNc = false;
};

State& S();
using Lock = std::unique_lock<std::recursive_mutex>;

// All of the following need the lock held.
Win* Find(HWND hwnd);
bool IsVisibleChain(const Win* w);
POINT ClientOrigin(const Win* w);  // screen coordinates of the client's top-left corner
RECT WindowRectScreen(const Win* w);
RECT ClientRectScreen(const Win* w);
HWND RootOf(HWND hwnd);
// What of the window may be drawn on, in screen coordinates.
Region VisibleRegion(const Win* w, bool clientOnly, bool clipChildren);
// Adds |region| (client coordinates) to the update regions of |w| and, when
// |w| lets children be drawn over, of its children. Returns threads to wake.
void InvalidateLocked(Win* w, const Region& region, bool erase, bool allChildren, std::vector<DWORD>* wake);
// Invalidates every window (and the frame) under |screen|, and fills the
// desktop's own part of it.
void ExposeLocked(const Region& screen, std::vector<DWORD>* wake);
void WakeAll(const std::vector<DWORD>& threads);
RECT ScreenBounds();
DWORD Style(HWND hwnd);
DWORD ExStyle(HWND hwnd);
// Borders of the default non-client area for a style.
RECT NcInsets(DWORD style, DWORD exStyle);
LRESULT DefaultHitTest(HWND hwnd, POINT screen);
void DefaultNcPaint(HWND hwnd);
void SizeMoveLoop(HWND hwnd, int edge);
LRESULT DefaultSetCursor(HWND hwnd, WPARAM wParam, LPARAM lParam);
void InstallInputSource();
// Makes |root| (a top-level window or null) the active window.
HWND Activate(HWND root, WORD state);
// Activates another window after |gone| stopped being active.
void ActivateNext(HWND gone);
void EnsureInit();
// Called when a window goes away, for the class-library layer.
using DestroyHook = void (*)(HWND);
void SetAfxDestroyHook(DestroyHook hook);
using CreateHook = void (*)(HWND);
void SetAfxCreateHook(CreateHook hook);
// Drops per-window state of the input code (tracking, capture, focus).
void ForgetInputWindow(HWND hwnd);

}  // namespace platform::ui::detail
