// Raw input queues and their translation into mouse and keyboard messages,
// mouse tracking (leave and hover), the cursor position and key states.
#include "platform/ui/input.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/base/clock.h"
#include "platform/gfx/rect.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail {

namespace {

// Turns injected raw input into window messages, one queue per thread. The Inject functions update
// the shared cursor, button and key state, copy it into a RawInput, queue that for the thread of
// the target window and wake the thread. There Source takes the front event, Translate picks the
// window and builds the message, and paint messages are tried when input yields none. The state
// behind S() is guarded by its mutex, which is released before messages are sent or posted and
// before threads are woken, because window procedures can come back into these functions.
constexpr UINT_PTR kHoverTimerId = 0xFFFF0E01u;
// The limit is inclusive: a second press exactly 500 ms after the first still counts as a double
// click.
constexpr DWORD kDoubleClickMs = 500;

// Index 0 is the left button, 1 the right and 2 the middle. The left button with Shift gives
// MK_LBUTTON | MK_SHIFT, 1 | 4 = 5.
WPARAM KeyFlags(const bool* buttons, const bool* keys) {
    WPARAM k = 0;
    if (buttons[0]) k |= MK_LBUTTON;
    if (buttons[1]) k |= MK_RBUTTON;
    if (buttons[2]) k |= MK_MBUTTON;
    if (keys[VK_SHIFT]) k |= MK_SHIFT;
    if (keys[VK_CONTROL]) k |= MK_CONTROL;
    return k;
}

// Uses the live state, for the hover message, which has no raw event behind it. Call it with the
// mutex held.
WPARAM KeyFlags() {
    return KeyFlags(S().buttons, S().keys);
}

// The copy lets a message translated later report the keys and buttons as they were at injection.
// Call it with the mutex held, after the live state has been updated.
void Snapshot(RawInput* ev) {
    std::copy(std::begin(S().buttons), std::end(S().buttons), ev->buttons);
    std::copy(std::begin(S().keys), std::end(S().keys), ev->keys);
}

// Keeps the low 16 bits of each coordinate, so (-1, 5) becomes 0x0005FFFF. Readers have to
// sign-extend both halves to get negative positions back.
LPARAM PackPoint(POINT p) {
    return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

bool Passes(const MSG& m, HWND filter, UINT min, UINT max) {
    // A filter of -1 asks for messages that belong to no window, and input messages have a window.
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return false;
    if (filter && filter != m.hwnd) return false;
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

// 0 means that the window no longer exists. Call it with the mutex held.
DWORD ThreadOf(HWND h) {
    Win* w = Find(h);
    return w ? w->thread : 0;
}

void Push(DWORD thread, const RawInput& ev) {
    if (!thread) return;
    auto& q = S().input[thread].queue;
    // Only neighbouring moves are merged. In move, press, move all three stay, so a press keeps
    // its place and position between the moves.
    if (ev.kind == RawInput::kMove && !q.empty() && q.back().kind == RawInput::kMove)
        q.back() = ev;  // moves are coalesced, as the system does
    else
        q.push_back(ev);
}

// The window a mouse event at |pt| goes to, asking windows of this thread
// for their hit-test code (HTTRANSPARENT passes the point to the window below).
HWND MouseTarget(POINT pt, LRESULT* hit) {
    // Windows that answered HTTRANSPARENT. Each pass adds at most one and searches again from the
    // top; after 64 passes the point counts as hitting nothing.
    std::vector<HWND> skip;
    for (int guard = 0; guard < 64; ++guard) {
        HWND h = nullptr;
        {
            Lock g(S().mutex);
            for (HWND top : S().topLevels) {
                Win* w = Find(top);
                if (!w || !(Style(top) & WS_VISIBLE)) continue;
                if (!platform::RectContains(WindowRectScreen(w), pt.x, pt.y)) continue;
                // Deepest visible, enabled child not skipped.
                Win* cur = w;
                // A transparent top-level window is still searched, because its children may take
                // the point. It is passed over only if none of them does.
                bool skipped = std::find(skip.begin(), skip.end(), top) != skip.end();
                for (;;) {
                    Win* next = nullptr;
                    // Children are looked at only inside the client area; on the caption or border
                    // the window itself is the target.
                    if (!platform::RectContains(ClientRectScreen(cur), pt.x, pt.y)) break;
                    for (auto it = cur->children.rbegin(); it != cur->children.rend();
                         ++it) {  // top drawn first
                        HWND c = *it;
                        Win* cw = Find(c);
                        const DWORD st = Style(c);
                        // A disabled child is passed over, so the point falls to a sibling beneath
                        // it or to the parent.
                        if (!cw || !(st & WS_VISIBLE) || (st & WS_DISABLED)) continue;
                        if (std::find(skip.begin(), skip.end(), c) != skip.end()) continue;
                        if (platform::RectContains(WindowRectScreen(cw), pt.x, pt.y)) {
                            next = cw;
                            break;
                        }
                    }
                    if (!next) break;
                    cur = next;
                }
                if (cur == w && skipped) continue;
                h = cur->hwnd;
                break;
            }
            if (!h) return nullptr;
            // Another thread's window is not asked for its hit code here. Translate reroutes the
            // event, and the owning thread does its own hit test.
            if (ThreadOf(h) != GetCurrentThreadId()) {
                *hit = HTCLIENT;
                return h;
            }
        }
        *hit = SendMessage(h, WM_NCHITTEST, 0, PackPoint(pt));
        if (*hit != HTTRANSPARENT) return h;
        skip.push_back(h);
    }
    return nullptr;
}

void HoverTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // Timers repeat, while a hover is reported once per request.
    KillTimer(hwnd, id);
    POINT client;
    bool fire = false;
    WPARAM keys = 0;
    {
        Lock g(S().mutex);
        auto& t = S().track;
        Win* w = Find(hwnd);
        // The request may have been cancelled or taken over by another window since the timer was
        // set, so everything is checked again. If the cursor is outside, nothing is posted, but
        // the request stays armed and a later move can restart the timer.
        if (w && t.hwnd == hwnd && (t.flags & TME_HOVER) && t.hoverArmed &&
            platform::RectContains(WindowRectScreen(w), S().cursor.x, S().cursor.y)) {
            POINT o = ClientOrigin(w);
            client = POINT{S().cursor.x - o.x, S().cursor.y - o.y};
            t.flags &= ~TME_HOVER;
            t.hoverArmed = false;
            // Without a leave request nothing is left to track, so the record is cleared.
            if (!(t.flags & TME_LEAVE)) t = MouseTrack{};
            keys = KeyFlags();
            fire = true;
        }
    }
    if (fire) PostMessage(hwnd, WM_MOUSEHOVER, keys, PackPoint(client));
}

// kMessage: |m| is ready. kDrop: the event is discarded. kReroute: another thread owns the target.
// kWait: the caller's filter refuses the message, so the event stays queued.
enum class Outcome { kMessage, kDrop, kReroute, kWait };

// Builds the message for |ev| on this thread. Side effects (activation,
// cursor, tracking) happen only when |take| is set and the message passes.
Outcome Translate(const RawInput& ev, MSG* m, DWORD* reroute, HWND filter, UINT min, UINT max, bool take) {
    const DWORD self = GetCurrentThreadId();
    *m = MSG{};
    m->pt = ev.pt;
    m->time = ev.time;
    if (ev.kind == RawInput::kKey || ev.kind == RawInput::kChar) {
        HWND target;
        {
            Lock g(S().mutex);
            // Looked up now and not at injection, so keys follow a focus that changed while they
            // were queued.
            target = S().focus ? S().focus : S().active;
            if (!target) return Outcome::kDrop;
            DWORD owner = ThreadOf(target);
            // If the target has been destroyed, the owner is 0; Source then removes the event and
            // queues it nowhere.
            if (owner != self) {
                *reroute = owner;
                return Outcome::kReroute;
            }
        }
        m->hwnd = target;
        if (ev.kind == RawInput::kChar) {
            m->message = WM_CHAR;
            m->wParam = ev.code;
            m->lParam = 1;
        } else {
            const bool alt = ev.keys[VK_MENU];
            // Releasing Alt needs the VK_MENU test: the snapshot is taken after the key went up,
            // so |alt| is already false then.
            const bool sys = alt || ev.code == VK_F10 || ev.code == VK_MENU;
            m->message = ev.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
            m->wParam = ev.code;
            // Repeat count 1, the virtual key in the scan code field, and bits 30 and 31 set on
            // release. Enter gives 0x000D0001 down and 0xC00D0001 up.
            m->lParam = static_cast<LPARAM>(1u | ((ev.code & 0xFFu) << 16) | (ev.down ? 0u : 0xC0000000u));
        }
        if (!Passes(*m, filter, min, max)) return Outcome::kWait;
        return Outcome::kMessage;
    }

    HWND capture;
    {
        Lock g(S().mutex);
        capture = S().capture;
        if (capture && !Find(capture)) capture = nullptr;
        if (capture && ThreadOf(capture) != self) {
            *reroute = ThreadOf(capture);
            return Outcome::kReroute;
        }
    }
    LRESULT hit = HTCLIENT;
    // With a capture no hit test is made and |hit| stays HTCLIENT, so the capturing window gets
    // client messages wherever the pointer is. Otherwise WM_NCHITTEST is sent even for a mere
    // peek.
    HWND target = capture ? capture : MouseTarget(ev.pt, &hit);
    if (!target) return Outcome::kDrop;
    WPARAM keys;
    HWND root;
    bool dbl = false;
    POINT client;
    {
        Lock g(S().mutex);
        DWORD owner = ThreadOf(target);
        // The mutex was free during the hit test, so the window may have been destroyed in the
        // meantime.
        if (!owner) return Outcome::kDrop;
        if (owner != self) {
            *reroute = owner;
            return Outcome::kReroute;
        }
        root = RootOf(target);
        // A disabled top-level window, such as the owner of a modal dialog, gets no mouse input
        // unless a window holds the capture.
        if (!capture && (Style(root) & WS_DISABLED)) return Outcome::kDrop;
        keys = KeyFlags(ev.buttons, ev.keys);
        Win* w = Find(target);
        POINT o = ClientOrigin(w);
        client = POINT{ev.pt.x - o.x, ev.pt.y - o.y};
        if (ev.kind == RawInput::kButton && ev.down) {
            auto& s = S();
            const bool nc = hit != HTCLIENT;
            // Caption and border clicks can be double whatever the class style; client clicks need
            // CS_DBLCLKS.
            const bool classDbl = nc || (w->cls->wc.style & CS_DBLCLKS);
            // The second press needs the same window, button and area, and at most 2 pixels of
            // drift each way. After a press at (10,10), one at (12,9) 500 ms later is double; at
            // (13,10) it is not.
            dbl = classDbl && s.lastClickWindow == target && s.lastClickButton == ev.button &&
                  s.lastClickNc == nc && ev.time - s.lastClickTime <= kDoubleClickMs &&
                  std::abs(ev.pt.x - s.lastClickPt.x) <= 2 && std::abs(ev.pt.y - s.lastClickPt.y) <= 2;
        }
    }
    m->hwnd = target;
    const bool nc = hit != HTCLIENT;
    static const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT kNcDown[3] = {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN};
    switch (ev.kind) {
        case RawInput::kMove:
            m->message = nc ? WM_NCMOUSEMOVE : WM_MOUSEMOVE;
            break;
        case RawInput::kButton: {
            const int b = ev.button < 0 || ev.button > 2 ? 0 : ev.button;
            UINT base = nc ? kNcDown[b] : kDown[b];
            // The message numbers run down, up, double: WM_LBUTTONDOWN is 0x201, the release 0x202
            // and the double click 0x203. The non-client set has the same layout.
            m->message = ev.down ? (dbl ? base + 2 : base) : base + 1;
            break;
        }
        case RawInput::kWheel: {
            Lock g(S().mutex);
            // The wheel goes to the focus window when this thread owns it, not to the window under
            // the pointer.
            if (S().focus && ThreadOf(S().focus) == self) m->hwnd = S().focus;
            m->message = WM_MOUSEWHEEL;
            // The signed delta sits in the high word, so -120 is stored as 0xFF88. The position
            // stays in screen coordinates.
            m->wParam = MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(static_cast<SHORT>(ev.delta)));
            m->lParam = PackPoint(ev.pt);
            break;
        }
        default:
            return Outcome::kDrop;
    }
    if (ev.kind != RawInput::kWheel) {
        // Non-client messages carry the hit code and the screen position, client ones the key
        // flags and the client position.
        m->wParam = nc ? static_cast<WPARAM>(hit) : keys;
        m->lParam = nc ? PackPoint(ev.pt) : PackPoint(client);
    }
    if (!Passes(*m, filter, min, max)) return Outcome::kWait;
    if (!take) return Outcome::kMessage;

    // Leaving the tracked window: judged by the window under the point, so a
    // window that holds the capture hears that the mouse has left it too.
    HWND under = target;
    bool underNc = nc;
    if (capture && ev.kind == RawInput::kMove) {
        bool tracking;
        {
            Lock g(S().mutex);
            tracking = S().track.hwnd && (S().track.flags & TME_LEAVE);
        }
        // The second hit test sends messages to windows, so it is made only when someone waits for
        // a leave.
        if (tracking) {
            LRESULT underHit = HTCLIENT;
            under = MouseTarget(ev.pt, &underHit);
            underNc = underHit != HTCLIENT;
        }
    }
    HWND leaveTo = nullptr;
    UINT leaveMsg = 0;
    bool rearmHover = false;
    DWORD hoverMs = 0;
    {
        Lock g(S().mutex);
        auto& t = S().track;
        if (t.hwnd && (t.flags & TME_LEAVE)) {
            const bool trackNc = (t.flags & TME_NONCLIENT) != 0;
            // Moving between the client and non-client area of one window also counts as leaving.
            // In that case only the leave request ends, and a hover request on the window lives
            // on.
            if (t.hwnd != under || trackNc != underNc) {
                leaveTo = t.hwnd;
                leaveMsg = trackNc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE;
                if (t.hwnd != under)
                    t = MouseTrack{};
                else
                    t.flags &= ~TME_LEAVE;
            }
        }
        // Small jitter does not restart the hover time. With the anchor at (50,50), a move to
        // (52,50) changes nothing, while (53,50) becomes the new anchor and restarts the timer.
        if (t.hwnd == target && (t.flags & TME_HOVER) && t.hoverArmed &&
            (std::abs(ev.pt.x - t.anchor.x) > 2 || std::abs(ev.pt.y - t.anchor.y) > 2)) {
            t.anchor = ev.pt;
            rearmHover = true;
            hoverMs = t.hoverMs;
        }
        if (ev.kind == RawInput::kButton && ev.down) {
            auto& s = S();
            if (dbl) {
                // Forgets the pair, so a quick third press counts as a new first click and not as
                // another double click.
                s.lastClickWindow = nullptr;
            } else {
                s.lastClickWindow = target;
                s.lastClickButton = ev.button;
                s.lastClickTime = ev.time;
                s.lastClickPt = ev.pt;
                s.lastClickNc = nc;
            }
        }
        // Read back by GetMessagePos; a peek returns earlier and leaves it unchanged.
        S().input[self].lastPos = static_cast<DWORD>(PackPoint(ev.pt));
    }
    if (leaveTo) PostMessage(leaveTo, leaveMsg, 0, 0);
    if (rearmHover) SetTimer(target, kHoverTimerId, hoverMs, &HoverTimer);
    if (!capture && (ev.kind == RawInput::kMove || (ev.kind == RawInput::kButton && ev.down)))
        SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                    MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(m->message)));
    // The WM_SETCURSOR handler may have destroyed the window.
    if (ev.kind == RawInput::kButton && ev.down && IsWindow(target)) {
        bool inactive;
        {
            Lock g(S().mutex);
            inactive = S().active != root && !(ExStyle(root) & WS_EX_NOACTIVATE);
        }
        if (inactive) {
            LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                                     MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(m->message)));
            // An answer of 0 is treated like MA_ACTIVATE. The two "eat" answers make the press
            // vanish, one of them after activating the window.
            if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0) {
                Activate(root, WA_CLICKACTIVE);
            }
            if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return Outcome::kDrop;
        }
    }
    // Activation and the messages sent above run window code that may have destroyed the receiver.
    if (!IsWindow(m->hwnd)) return Outcome::kDrop;
    return Outcome::kMessage;
}

bool Source(HWND filter, UINT min, UINT max, UINT flags, MSG* out) {
    const DWORD self = GetCurrentThreadId();
    const bool take = (flags & PM_REMOVE) != 0;
    for (int guard = 0; guard < 1024; ++guard) {
        RawInput ev;
        {
            Lock g(S().mutex);
            auto it = S().input.find(self);
            if (it == S().input.end() || it->second.queue.empty()) break;
            // Worked on as a copy, because Translate sends messages and so must run without the
            // mutex.
            ev = it->second.queue.front();
        }
        DWORD reroute = 0;
        MSG m;
        Outcome o = Translate(ev, &m, &reroute, filter, min, max, take);
        // Later events are not examined when the front one is refused, which keeps input in order.
        // Paint messages can still be returned.
        if (o == Outcome::kWait) break;
        if (o == Outcome::kMessage && !take) {
            *out = m;
            return true;
        }
        {
            Lock g(S().mutex);
            auto& ti = S().input[self];
            auto& q = ti.queue;
            if (!q.empty()) q.pop_front();
            if (o == Outcome::kMessage) {
                // From now on GetKeyState on this thread answers from the states stored with this
                // message.
                ti.synced = true;
                std::copy(std::begin(ev.buttons), std::end(ev.buttons), ti.buttons);
                std::copy(std::begin(ev.keys), std::end(ev.keys), ti.keys);
            }
            if (o == Outcome::kReroute && reroute && reroute != self) S().input[reroute].queue.push_back(ev);
        }
        if (o == Outcome::kReroute && reroute) WakeThread(reroute);
        if (o == Outcome::kMessage) {
            *out = m;
            return true;
        }
    }
    // Reached only when input has nothing to deliver, so painting comes after input.
    return NextPaintMessage(filter, min, max, out);
}

}  // namespace

void InstallInputSource() {
    platform::SetSyntheticMessageSource(&Source);
}

// Drops the tracking without posting a leave message.
void ForgetInputWindow(HWND hwnd) {
    Lock g(S().mutex);
    if (S().track.hwnd == hwnd) S().track = MouseTrack{};
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

namespace platform::ui {

namespace {

// Wraps after about 49.7 days. The unsigned subtraction in the double-click test survives that:
// 0x10 - 0xFFFFFF00 is 0x110, or 272 ms.
DWORD Now() {
    return static_cast<DWORD>(platform::GetClock().NowMs());
}

void QueueMouse(RawInput ev) {
    DWORD thread = 0;
    {
        Lock g(S().mutex);
        S().cursor = ev.pt;
        // Updated before the snapshot, so a press includes its own button in the key flags and a
        // release does not.
        if (ev.kind == RawInput::kButton && ev.button >= 0 && ev.button < 3) S().buttons[ev.button] = ev.down;
        Snapshot(&ev);
        HWND target = S().capture && Find(S().capture) ? S().capture : nullptr;
        if (!target) {
            // Only top-level windows are compared here. If the point turns out to lie on a child
            // of another thread, Translate reroutes the event.
            for (HWND top : S().topLevels) {
                Win* w = Find(top);
                if (w && (Style(top) & WS_VISIBLE) &&
                    platform::RectContains(WindowRectScreen(w), ev.pt.x, ev.pt.y)) {
                    target = top;
                    break;
                }
            }
        }
        // Shared by all injecting threads and guarded by the mutex.
        static DWORD lastThread = 0;
        if (target) {
            thread = Find(target)->thread;
        } else {
            // Outside every window: the thread that had the mouse last
            // decides when it takes the event (a capture may come first).
            Win* active = Find(S().active);
            thread = active ? active->thread : lastThread;
            if (!thread) return;
        }
        lastThread = thread;
        Push(thread, ev);
    }
    WakeThread(thread);
}

void QueueKey(RawInput ev) {
    DWORD thread = 0;
    {
        Lock g(S().mutex);
        // The live state changes even when no window can receive the key, so GetAsyncKeyState
        // still sees it.
        if (ev.kind == RawInput::kKey && ev.code < 256) S().keys[ev.code] = ev.down;
        Snapshot(&ev);
        HWND target = S().focus && Find(S().focus) ? S().focus : S().active;
        Win* w = Find(target);
        if (!w) return;
        thread = w->thread;
        Push(thread, ev);
    }
    WakeThread(thread);
}

}  // namespace

void InjectMouseMove(int x, int y) {
    EnsureInit();
    RawInput ev;
    ev.kind = RawInput::kMove;
    ev.pt = POINT{x, y};
    ev.time = Now();
    QueueMouse(ev);
}

void InjectMouseButton(MouseButton button, bool down, int x, int y) {
    EnsureInit();
    RawInput ev;
    ev.kind = RawInput::kButton;
    ev.pt = POINT{x, y};
    ev.button = button;
    ev.down = down;
    ev.time = Now();
    QueueMouse(ev);
}

void InjectMouseWheel(int delta, int x, int y) {
    EnsureInit();
    RawInput ev;
    ev.kind = RawInput::kWheel;
    ev.pt = POINT{x, y};
    ev.delta = delta;
    ev.time = Now();
    QueueMouse(ev);
}

// The move goes first, so leave and cursor handling see the new position before the press. Two
// calls at one spot within 500 ms make a double click if the window class has CS_DBLCLKS.
void InjectClick(int x, int y, MouseButton button) {
    InjectMouseMove(x, y);
    InjectMouseButton(button, true, x, y);
    InjectMouseButton(button, false, x, y);
}

void InjectKey(UINT vk, bool down) {
    EnsureInit();
    RawInput ev;
    ev.kind = RawInput::kKey;
    ev.code = vk;
    ev.down = down;
    ev.time = Now();
    {
        Lock g(S().mutex);
        ev.pt = S().cursor;
    }
    QueueKey(ev);
}

void InjectChar(UINT ch) {
    EnsureInit();
    RawInput ev;
    ev.kind = RawInput::kChar;
    // One byte per message; a double-byte character takes two calls, lead byte first.
    ev.code = ch & 0xFF;
    ev.time = Now();
    {
        Lock g(S().mutex);
        ev.pt = S().cursor;
    }
    QueueKey(ev);
}

// Sends characters without key-down or key-up. "中" is D6 D0 in code page 936 and arrives as two
// WM_CHAR messages.
void InjectText(std::string_view cp936) {
    for (char c : cp936) InjectChar(static_cast<unsigned char>(c));
}

// Queues key-down, character and key-up. Only the four keys listed produce a character; use
// InjectChar or InjectText for letters.
void InjectKeyStroke(UINT vk) {
    InjectKey(vk, true);
    switch (vk) {
        case VK_RETURN:
            InjectChar('\r');
            break;
        case VK_ESCAPE:
            InjectChar(0x1B);
            break;
        case VK_TAB:
            InjectChar('\t');
            break;
        case VK_BACK:
            InjectChar(0x08);
            break;
        default:
            break;
    }
    InjectKey(vk, false);
}

}  // namespace platform::ui

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme) return FALSE;
    if (tme->dwFlags & TME_QUERY) {
        // There is one tracking record for the whole process, so the answer may name another
        // thread's window.
        Lock g(S().mutex);
        tme->hwndTrack = S().track.hwnd;
        tme->dwFlags = S().track.flags;
        tme->dwHoverTime = S().track.hoverMs;
        return TRUE;
    }
    HWND h = tme->hwndTrack;
    bool leaveNow = false;
    bool armHover = false;
    DWORD hoverMs = 400;
    {
        Lock g(S().mutex);
        Win* w = Find(h);
        if (!w) return FALSE;
        auto& t = S().track;
        if (tme->dwFlags & TME_CANCEL) {
            if (t.hwnd == h) {
                // A hover timer already running is not stopped here; HoverTimer finds the flag
                // gone and posts nothing.
                t.flags &= ~(tme->dwFlags & (TME_LEAVE | TME_HOVER));
                if (!(t.flags & (TME_LEAVE | TME_HOVER))) t = MouseTrack{};
            }
            return TRUE;
        }
        const bool inside = platform::RectContains(WindowRectScreen(w), S().cursor.x, S().cursor.y);
        if (!inside && (tme->dwFlags & TME_LEAVE)) {
            // The pointer is already outside, so the leave is reported at once and nothing is
            // recorded, not even a hover asked for in the same call.
            leaveNow = true;
        } else {
            // A request from another window replaces the old one, and the previous window hears
            // nothing.
            if (t.hwnd != h) t = MouseTrack{};
            t.hwnd = h;
            // Flags add up: a leave request followed by a hover request on the same window keeps
            // both.
            t.flags |= tme->dwFlags & (TME_LEAVE | TME_HOVER | TME_NONCLIENT);
            if (tme->dwFlags & TME_HOVER) {
                t.hoverMs = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
                t.anchor = S().cursor;
                t.hoverArmed = true;
                armHover = true;
                hoverMs = t.hoverMs;
            }
        }
    }
    if (leaveNow) PostMessage(h, (tme->dwFlags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
    if (armHover)
        SetTimer(h, platform::ui::detail::kHoverTimerId, hoverMs, &platform::ui::detail::HoverTimer);
    return TRUE;
}

DWORD GetMessagePos() {
    Lock g(S().mutex);
    auto it = S().input.find(GetCurrentThreadId());
    if (it != S().input.end() && it->second.lastPos) return it->second.lastPos;
    return MAKELONG(static_cast<WORD>(S().cursor.x), static_cast<WORD>(S().cursor.y));
}

UINT GetDoubleClickTime() {
    return platform::ui::detail::kDoubleClickMs;
}

namespace {

// Only the high bit is reported, so toggle states such as Caps Lock do not show. Mouse buttons
// come from their own array and not from |keys|.
SHORT KeyState(const bool* buttons, const bool* keys, int vk) {
    const SHORT down = static_cast<SHORT>(0x8000);
    if (vk == VK_LBUTTON) return buttons[0] ? down : 0;
    if (vk == VK_RBUTTON) return buttons[1] ? down : 0;
    if (vk == VK_MBUTTON) return buttons[2] ? down : 0;
    if (vk < 0 || vk > 255) return 0;
    return keys[vk] ? down : 0;
}

}  // namespace

// As of the input message this thread took last, as the system keeps it.
SHORT GetKeyState(int vk) {
    Lock g(S().mutex);
    auto it = S().input.find(GetCurrentThreadId());
    // With Shift down, Tab and Shift up all queued, Shift still reads as down while Tab is
    // handled, though GetAsyncKeyState already says up. A thread that has taken no input yet gets
    // the live state.
    if (it != S().input.end() && it->second.synced) return KeyState(it->second.buttons, it->second.keys, vk);
    return KeyState(S().buttons, S().keys, vk);
}

SHORT GetAsyncKeyState(int vk) {
    Lock g(S().mutex);
    return KeyState(S().buttons, S().keys, vk);
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    Lock g(S().mutex);
    *pt = S().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // Goes through the input queue like a real move, so windows get their mouse messages for it.
    platform::ui::InjectMouseMove(x, y);
    return TRUE;
}
