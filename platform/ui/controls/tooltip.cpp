// "tooltips_class32": tools (window, id, rectangle, text); relayed mouse
// moves over an active tool show its tip after the initial delay.
#include <vector>

#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

// Keeps a list of tool rectangles and shows one popup window with the text of the tool under the
// pointer. The owner forwards mouse messages with TTM_RELAYEVENT; Relay finds the tool that was
// hit, stores its index in hot and starts the show timer. When that timer fires, TipProc calls
// Show, which sizes and places the window, and then the hide timer limits how long it stays up.
// The other TTM_ messages edit the tool list, the delays and the width limit held in the window's
// TipState.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kHideTimer = 2;

// The pair of hwnd and id identifies a tool; the list holds no two tools with the same pair. With
// TTF_IDISHWND in flags, id is itself a window handle and rect is not used for hit testing.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect;
    std::string text;
};

// Per-window state. The delays are in milliseconds. A maxWidth of zero or less means no limit, and
// the tip is then laid out and painted on a single line.
struct TipState {
    std::vector<Tool> tools;
    bool active = true;
    int initial = 500;
    int autopop = 5000;
    int maxWidth = -1;
    int hot = -1;  // the tool under the pointer
};

// Linear search by window and id. A null ti gives -1, so callers that test for an index of 0 or
// more may read ti afterwards without a null check of their own.
int FindTool(TipState* s, const TOOLINFO* ti) {
    if (!ti) return -1;
    for (size_t i = 0; i < s->tools.size(); ++i)
        if (s->tools[i].hwnd == ti->hwnd && s->tools[i].id == ti->uId) return static_cast<int>(i);
    return -1;
}

// Cancels both timers, so no pending show can bring the tip back. Clearing hot makes the next move
// over the same tool count as a fresh entry that starts the delay again.
void Hide(HWND h, TipState* s) {
    KillTimer(h, kShowTimer);
    KillTimer(h, kHideTimer);
    s->hot = -1;
    ShowWindow(h, SW_HIDE);
}

void Show(HWND h, TipState* s) {
    if (s->hot < 0 || s->hot >= static_cast<int>(s->tools.size())) return;
    const Tool& t = s->tools[static_cast<size_t>(s->hot)];
    // A tool without text keeps its place in the list but shows no window.
    if (t.text.empty()) return;
    SetWindowText(h, t.text.c_str());
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(h));
    // Without a limit, 10000 is just a generous starting width; DT_CALCRECT replaces it with the
    // measured extent of the text.
    RECT calc{0, 0, s->maxWidth > 0 ? s->maxWidth : 10000, 0};
    DrawText(dc, t.text.c_str(), -1, &calc, DT_CALCRECT | (s->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    POINT p{};
    GetCursorPos(&p);
    // The tip opens 20 pixels below the pointer. The extra 8 by 4 pixels match the inset of 4 and
    // 2 per side in WM_PAINT: text of 100 by 16 gives a window of 108 by 20. SWP_NOACTIVATE leaves
    // the activation with the current window.
    SetWindowPos(h, HWND_TOPMOST, p.x, p.y + 20, calc.right + 8, calc.bottom + 4,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SetTimer(h, kHideTimer, static_cast<UINT>(s->autopop), nullptr);
}

// Turns a forwarded mouse message into a change of the hot tool. A button press or WM_MOUSELEAVE
// hides the tip, and messages other than these and mouse moves are ignored.
void Relay(HWND h, TipState* s, const MSG* msg) {
    if (!msg) return;
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN || msg->message == WM_MOUSELEAVE) {
        Hide(h, s);
        return;
    }
    if (msg->message != WM_MOUSEMOVE) return;
    POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    int hit = -1;
    for (size_t i = 0; i < s->tools.size(); ++i) {
        const Tool& t = s->tools[i];
        RECT r = t.rect;
        // The client rectangle is read at each move, so a tool of this kind follows a resize of
        // its window without TTM_NEWTOOLRECT.
        if (t.flags & TTF_IDISHWND) GetClientRect(reinterpret_cast<HWND>(t.id), &r);
        // Where tools overlap, the one added first wins.
        if (t.hwnd == msg->hwnd && PtInRect(&r, p)) {
            hit = static_cast<int>(i);
            break;
        }
    }
    // Moves inside the same tool must not go further, or each one would hide the tip and restart
    // the delay.
    if (hit == s->hot) return;
    Hide(h, s);
    // Must follow Hide, which resets hot to -1.
    s->hot = hit;
    if (hit >= 0 && s->active) SetTimer(h, kShowTimer, static_cast<UINT>(s->initial), nullptr);
}

LRESULT TipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<TipState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, GetSysColorBrush(COLOR_INFOBK));
            FrameRect(dc, &rc, GetSysColorBrush(COLOR_INFOTEXT));
            char text[1024] = {};
            // Paints the window text that Show set, not the tool's own string, so a changed tool
            // text appears at the next Show.
            GetWindowText(h, text, sizeof text);
            HGDIOBJ old = SelectObject(dc, ControlFont(h));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            InflateRect(&rc, -4, -2);
            DrawText(dc, text, -1, &rc, s->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
            SelectObject(dc, old);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_NCHITTEST:
            // Lets mouse input pass through the tip to the window of the same thread beneath it.
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_TIMER:
            if (w == kShowTimer) {
                // SetTimer timers repeat, so each is killed on its first tick to act as a
                // one-shot.
                KillTimer(h, kShowTimer);
                if (s->active) Show(h, s);
            } else if (w == kHideTimer) {
                KillTimer(h, kHideTimer);
                // Leaves hot as it is, unlike Hide: a tip that timed out stays away while the
                // pointer moves within the same tool.
                ShowWindow(h, SW_HIDE);
            }
            return 0;
        case TTM_ACTIVATE:
            s->active = w != 0;
            if (!s->active) Hide(h, s);
            return 0;
        case TTM_SETDELAYTIME: {
            // The low word is read as signed, so 0xFFFF becomes -1, which the automatic case takes
            // as a request for the defaults.
            const int v = static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))));
            if (w == TTDT_AUTOMATIC) {
                s->initial = v < 0 ? 500 : v;
                // An automatic delay of 300 gives 300 ms before the tip shows and 3000 ms until it
                // hides.
                s->autopop = v < 0 ? 5000 : v * 10;
            } else if (w == TTDT_INITIAL) {
                s->initial = v;
            } else if (w == TTDT_AUTOPOP) {
                s->autopop = v;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return w == TTDT_AUTOPOP ? s->autopop : s->initial;
        case TTM_ADDTOOL: {
            auto* ti = reinterpret_cast<const TOOLINFO*>(l);
            if (!ti || FindTool(s, ti) >= 0) return FALSE;
            Tool t;
            t.flags = ti->uFlags;
            t.hwnd = ti->hwnd;
            t.id = ti->uId;
            t.rect = ti->rect;
            // The text is copied, so the caller's buffer may go away after the call. A resource id
            // in place of a pointer leaves the text empty.
            if (ti->lpszText && !IS_INTRESOURCE(ti->lpszText)) t.text = ti->lpszText;
            s->tools.push_back(t);
            return TRUE;
        }
        case TTM_DELTOOL: {
            const int i = FindTool(s, reinterpret_cast<const TOOLINFO*>(l));
            if (i >= 0) {
                // Hide runs while the index still names this tool, before the erase.
                if (s->hot == i) Hide(h, s);
                s->tools.erase(s->tools.begin() + i);
            }
            return 0;
        }
        case TTM_NEWTOOLRECT: {
            auto* ti = reinterpret_cast<const TOOLINFO*>(l);
            const int i = FindTool(s, ti);
            if (i >= 0) s->tools[static_cast<size_t>(i)].rect = ti->rect;
            return 0;
        }
        case TTM_UPDATETIPTEXT: {
            auto* ti = reinterpret_cast<const TOOLINFO*>(l);
            const int i = FindTool(s, ti);
            if (i >= 0)
                s->tools[static_cast<size_t>(i)].text =
                    ti->lpszText && !IS_INTRESOURCE(ti->lpszText) ? ti->lpszText : "";
            return 0;
        }
        case TTM_GETTEXT: {
            auto* ti = reinterpret_cast<TOOLINFO*>(l);
            const int i = FindTool(s, ti);
            if (i >= 0 && ti->lpszText) {
                const std::string& t = s->tools[static_cast<size_t>(i)].text;
                // wParam is the buffer size including the terminator: 10 copies at most 9
                // characters. Zero means a buffer of 80, so at most 79 are copied.
                const size_t n = std::min(t.size(), w ? static_cast<size_t>(w) - 1 : size_t{79});
                std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), ti->lpszText);
                ti->lpszText[n] = 0;
            }
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(s->tools.size());
        case TTM_SETMAXTIPWIDTH: {
            const int old = s->maxWidth;
            s->maxWidth = static_cast<int>(l);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return s->maxWidth;
        case TTM_RELAYEVENT:
            Relay(h, s, reinterpret_cast<const MSG*>(l));
            return 0;
        case TTM_POP:
            Hide(h, s);
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

void RegisterTooltipClass() {
    RegisterControlClass(TOOLTIPS_CLASS, &TipProc);
}

}  // namespace platform::ui::controls
