// Dialogs: the dialog window class and its default procedure, creation from
// templates declared in code, modal runs, keyboard handling of dialogs.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/gfx/rect.h"
#include "platform/thread/last_error.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

// Stores dialog templates by module and name, builds windows from them and runs them modally or
// modelessly. CreateFromTemplate creates the dialog hidden, measures its font for the base units,
// adds the controls and sends WM_INITDIALOG before anything is shown. DefDlgProc offers each
// message to the caller's dialog procedure first and then applies the defaults. For a modal run,
// EndDialog only marks the window's record as ended; RunModal sees the mark, leaves its loop, and
// destroys the window. The record returned by Find is shared state and is read and written under
// the window-state lock.
struct TemplateKey {
    HINSTANCE module;
    std::string name;  // "#<id>" for numeric ids
    bool operator<(const TemplateKey& o) const {
        return module != o.module ? module < o.module : name < o.name;
    }
};

// The map owns the templates. Pointers from FindDialogTemplate stay valid while others are added,
// until the same key is registered again.
struct Templates {
    std::mutex mutex;
    std::map<TemplateKey, std::unique_ptr<DialogTemplate>> map;
};

// Never deleted, so templates can be registered from static initialisers and looked up until the
// process ends.
Templates& T() {
    static Templates* t = new Templates;
    return *t;
}

// Maps numeric and text names to one key space: id 101 becomes "#101", the same form the numeric
// overload of RegisterDialogTemplate stores.
std::string KeyName(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return name ? std::string(name) : std::string();
}

}  // namespace

// Registering an id again replaces the earlier template and destroys it, so no dialog may be under
// construction from it at that time.
void RegisterDialogTemplate(HINSTANCE module, UINT id, DialogTemplate tmpl) {
    std::lock_guard<std::mutex> g(T().mutex);
    T().map[TemplateKey{module, "#" + std::to_string(id)}] =
        std::make_unique<DialogTemplate>(std::move(tmpl));
}

void RegisterDialogTemplate(HINSTANCE module, const std::string& name, DialogTemplate tmpl) {
    std::lock_guard<std::mutex> g(T().mutex);
    T().map[TemplateKey{module, name}] = std::make_unique<DialogTemplate>(std::move(tmpl));
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, LPCSTR name) {
    std::lock_guard<std::mutex> g(T().mutex);
    auto it = T().map.find(TemplateKey{module, KeyName(name)});
    // A template registered with a null module serves as a fallback for every module that has none
    // of its own under that name.
    if (it == T().map.end() && module) it = T().map.find(TemplateKey{nullptr, KeyName(name)});
    return it == T().map.end() ? nullptr : it->second.get();
}

}  // namespace platform::ui

using namespace platform::ui;
using namespace platform::ui::detail;

namespace {

constexpr const char* kDialogClass = "#32770";

// Called at every dialog creation; call_once makes the registration happen a single time, even
// with several threads.
void RegisterDialogClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = &DefDlgProc;
        // Reserves the per-window slots for DWLP_DLGPROC and DWLP_MSGRESULT, which DefDlgProc
        // relies on.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kDialogClass;
        RegisterClass(&wc);
    });
}

// Walks the direct children in sibling order and returns the first that is a tab stop, visible and
// enabled, or null. Controls inside nested child windows are not considered.
HWND FirstTabStop(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const DWORD st = static_cast<DWORD>(GetWindowLongPtr(c, GWL_STYLE));
        if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) return c;
    }
    return nullptr;
}

// Remembers the focused control when the dialog is deactivated. If the focus is outside the
// dialog, the earlier value stays.
void SaveFocus(HWND dialog) {
    HWND f = GetFocus();
    if (f && IsChild(dialog, f)) {
        Lock g(S().mutex);
        if (Win* w = Find(dialog)) w->lastFocus = f;
    }
}

// Copies the remembered handle out under the lock and sets the focus after releasing it, since
// SetFocus sends messages to window procedures.
void RestoreFocus(HWND dialog) {
    HWND target = nullptr;
    {
        Lock g(S().mutex);
        if (Win* w = Find(dialog)) target = w->lastFocus;
    }
    // The remembered control may have been destroyed or moved elsewhere since it was saved; the
    // first tab stop then takes its place.
    if (!target || !IsWindow(target) || !IsChild(dialog, target)) target = FirstTabStop(dialog);
    if (target) SetFocus(target);
}

// Shared by the modal and modeless entry points. Returns null if there is no template, if a window
// cannot be created, or if the dialog is destroyed during WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                        LPARAM param) {
    if (!tmpl) {
        SetLastError(1814);  // resource name not found
        return nullptr;
    }
    RegisterDialogClass();
    LOGFONTA lf;
    // Converts points to pixels at 96 dpi: 9 points become 12. The negative sign asks for
    // character height rather than cell height.
    lf.lfHeight = -MulDiv(tmpl->pointSize > 0 ? tmpl->pointSize : 9, 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", tmpl->fontFace.c_str());
    HFONT font = CreateFontIndirect(&lf);
    // Kept as the base units if measuring the font fails.
    int baseX = 6, baseY = 12;
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE sz;
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        // Average letter width, rounded: for 52 letters spanning 364 pixels, 364 / 26 is 14, and
        // (14 + 1) / 2 gives 7.
        if (GetTextExtentPoint32(dc, kLetters, 52, &sz)) baseX = (sz.cx / 26 + 1) / 2;
        TEXTMETRICA tm;
        if (GetTextMetrics(dc, &tm)) baseY = tm.tmHeight;
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // A horizontal dialog unit is a quarter of baseX and a vertical one an eighth of baseY. With
    // baseX 7, 40 units become 70 pixels. Templates marked pixels skip the conversion.
    auto toPx = [&](int v, bool horizontal) {
        if (tmpl->pixels) return v;
        return horizontal ? MulDiv(v, baseX, 4) : MulDiv(v, baseY, 8);
    };
    DWORD style = tmpl->style;
    DWORD exStyle = tmpl->exStyle;
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    const bool child = (style & WS_CHILD) != 0;
    // The template gives the size of the client area; AdjustWindowRectEx adds the borders and
    // caption around it.
    RECT r{0, 0, toPx(tmpl->cx, true), toPx(tmpl->cy, false)};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    int x = toPx(tmpl->x, true), y = toPx(tmpl->y, false);
    // The position of an owned top-level dialog is relative to the owner's client area but has to
    // be passed in screen coordinates. A child's position is already relative to its parent.
    if (!child && parent) {
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        x += o.x;
        y += o.y;
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Overrides the template's position. In an area from 0 to 1920, a dialog 400 wide gets x =
    // 760.
    if (style & DS_CENTER) {
        RECT area{};
        if (child && parent)
            GetClientRect(parent, &area);
        else
            SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
        x = area.left + (area.right - area.left - w) / 2;
        y = area.top + (area.bottom - area.top - h) / 2;
    }
    const std::string cls = tmpl->className.empty() ? kDialogClass : tmpl->className;
    // WS_VISIBLE is held back so the user does not see the dialog before its controls exist and
    // WM_INITDIALOG has run.
    HWND dlg = CreateWindowEx(exStyle, cls.c_str(), tmpl->caption.c_str(), style & ~WS_VISIBLE, x, y, w, h,
                              parent, nullptr, instance, nullptr);
    if (!dlg) {
        DeleteObject(font);
        return nullptr;
    }
    {
        // Recorded before WM_INITDIALOG, so the dialog procedure can already call MapDialogRect
        // there.
        Lock g(S().mutex);
        if (Win* win = Find(dlg)) {
            win->dialog = true;
            win->baseX = baseX;
            win->baseY = baseY;
        }
    }
    // Set only after creation, so messages sent during CreateWindowEx do not reach the caller's
    // procedure. WM_SETFONT and later ones do.
    SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const DialogItem& item : tmpl->items) {
        HWND c =
            CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                           toPx(item.x, true), toPx(item.y, false), toPx(item.cx, true), toPx(item.cy, false),
                           dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
        if (!c) {
            // A control that cannot be made fails the dialog, as the system does.
            DestroyWindow(dlg);
            SetLastError(1407);
            return nullptr;
        }
        SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    HWND first = FirstTabStop(dlg);
    LRESULT setFocus = SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The dialog procedure may have destroyed the window, in which case the handle must not be
    // used further.
    if (!IsWindow(dlg)) return nullptr;
    // Stored before the dialog is shown, because activation leads to RestoreFocus, which then
    // finds this control.
    if (setFocus && first && IsWindow(first)) {
        Lock g(S().mutex);
        if (Win* win = Find(dlg)) win->lastFocus = first;
    }
    // EndDialog may already have been called inside WM_INITDIALOG; such a dialog is never shown,
    // and RunModal returns its result at once.
    bool ended;
    {
        Lock g(S().mutex);
        Win* win = Find(dlg);
        ended = win && win->dialogEnded;
    }
    if ((style & WS_VISIBLE) && !ended) ShowWindow(dlg, SW_SHOWNORMAL);
    // The focus moves only if the dialog is active, so a dialog opened in the background does not
    // take it.
    if (setFocus && first && IsWindow(first) && GetActiveWindow() == dlg) SetFocus(first);
    return dlg;
}

// Pumps messages until the dialog is marked ended, its window is gone, or GetMessage stops. The
// owner is passed only if the caller disabled it, and is enabled again here.
INT_PTR RunModal(HWND dlg, HWND owner) {
    bool show = !IsWindowVisible(dlg);
    for (;;) {
        {
            Lock g(S().mutex);
            Win* w = Find(dlg);
            if (!w || w->dialogEnded) break;
        }
        MSG msg;
        // A dialog that is still hidden appears once the queue is first empty, so messages already
        // waiting are handled before that.
        if (show && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            ShowWindow(dlg, SW_SHOWNORMAL);
            show = false;
            continue;
        }
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // This loop has consumed WM_QUIT, so it is posted again for the loop outside to see,
            // with the same exit code.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessage(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // Stays -1 if the window was destroyed or the loop was left without EndDialog.
    INT_PTR result = -1;
    {
        Lock g(S().mutex);
        if (Win* w = Find(dlg); w && w->dialogEnded) result = w->dialogResult;
    }
    // Must come before DestroyWindow: a disabled window cannot be activated, so the activation
    // would otherwise pass to some other window.
    if (owner) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) {
        if (owner && GetActiveWindow() == dlg) SetActiveWindow(owner);
        DestroyWindow(dlg);
    }
    return result;
}

}  // namespace

HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    return CreateFromTemplate(instance, FindDialogTemplate(instance, templateName), parent, proc, param);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                               LPARAM param) {
    return CreateFromTemplate(instance, tmpl, parent, proc, param);
}

// Disables the top-level window above parent while the dialog runs. If creation fails, the owner
// is enabled again and the result is -1.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                               LPARAM param) {
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    // An owner that was already disabled, for instance by an outer modal dialog, is left alone and
    // stays disabled afterwards.
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    HWND dlg = CreateFromTemplate(instance, tmpl, parent, proc, param);
    if (!dlg) {
        if (disabled) EnableWindow(owner, TRUE);
        return -1;
    }
    return RunModal(dlg, disabled ? owner : nullptr);
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    return DialogBoxIndirectParam(instance, FindDialogTemplate(instance, templateName), parent, proc, param);
}

// Works for a window on any thread. It does not destroy the dialog: a modal one is destroyed by
// RunModal, a modeless one stays until its owner destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::vector<DWORD> wake;
    {
        Lock g(S().mutex);
        Win* w = Find(dialog);
        if (!w) return FALSE;
        w->dialogEnded = true;
        w->dialogResult = result;
        wake.push_back(w->thread);
    }
    // A modal loop sees the flag after its next message; wake it.
    WakeAll(wake);
    PostMessage(dialog, WM_NULL, 0, 0);
    return TRUE;
}

// Window procedure of the dialog class. A nonzero return from the dialog procedure ends
// processing; zero passes the message on to the defaults below.
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWLP_DLGPROC));
    if (proc) {
        // Cleared before the call so that a result left from an earlier message is not returned
        // for this one.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(hwnd, message, wParam, lParam);
        if (r) {
            switch (message) {
                case WM_CTLCOLORMSGBOX:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSCROLLBAR:
                case WM_CTLCOLORSTATIC:
                case WM_INITDIALOG:
                case WM_QUERYDRAGICON:
                    // For these messages the procedure's return value is itself the answer, such
                    // as the brush for a WM_CTLCOLOR message. For others it only says "handled",
                    // and the answer is in DWLP_MSGRESULT.
                    return r;
                default:
                    return GetWindowLongPtr(hwnd, DWLP_MSGRESULT);
            }
        }
        // The procedure may have destroyed the window while handling the message; the defaults
        // must not run on it then.
        if (!IsWindow(hwnd)) return 0;
    }
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_3DFACE));
            return 1;
        }
        // Closing is turned into a Cancel command, so the dialog procedure decides what happens.
        // The window is not destroyed here, and lParam is null if there is no IDCANCEL control.
        case WM_CLOSE:
            PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
            return 0;
        case WM_ACTIVATE:
            // Leaving saves the focus and returning restores it. A nonzero high word means the
            // window is minimised, and the focus is then left alone.
            if (LOWORD(wParam) == WA_INACTIVE)
                SaveFocus(hwnd);
            else if (!HIWORD(wParam))
                RestoreFocus(hwnd);
            return 0;
        case WM_SETFOCUS:
            RestoreFocus(hwnd);
            return 0;
        case WM_KILLFOCUS:
            return 0;
        // With a nonzero lParam, wParam is the control to focus. Otherwise it is a direction:
        // nonzero goes to the previous tab stop, zero to the next.
        case WM_NEXTDLGCTL: {
            HWND target =
                lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
            if (target) SetFocus(target);
            return 0;
        }
        case DM_GETDEFID: {
            Lock g(S().mutex);
            Win* w = Find(hwnd);
            // Packs the id into the low word and DC_HASDEFID into the high word. A stored id of 0
            // counts as no default button.
            return w && w->defId ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(w->defId), DC_HASDEFID))
                                 : 0;
        }
        case DM_SETDEFID: {
            Lock g(S().mutex);
            if (Win* w = Find(hwnd)) w->defId = static_cast<UINT>(wParam);
            return TRUE;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORMSGBOX:
            // The colours must match the returned brush, or text would stand on a patch of a
            // different background.
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_3DFACE));
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// Collects the usable tab stops among the direct children and steps from control with wrap-around.
// Returns null if there are none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const DWORD st = static_cast<DWORD>(GetWindowLongPtr(c, GWL_STYLE));
        if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) stops.push_back(c);
    }
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    // If the control is not itself a tab stop, the search starts from the end that fits the
    // direction.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Adding n before subtracting keeps the unsigned index from wrapping: with 3 stops, going back
    // from 0 gives (0 + 3 - 1) % 3 = 2.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// TRUE means the message has been dealt with, either as a dialog key or by dispatching it here, so
// the caller must not dispatch it again. FALSE means it belongs to another window.
BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
    if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    // Asks the target control whether it wants the key for itself, as a multi-line edit may with
    // Enter. The message goes along so the answer can depend on it.
    auto wants = [&](LRESULT bits) {
        LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        return (code & bits) != 0;
    };
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_RETURN:
                if (wants(DLGC_WANTALLKEYS)) break;
                {
                    // Enter picks the focused push button, then the default id of the dialog, then
                    // IDOK.
                    int id = IDOK;
                    HWND focus = GetFocus();
                    LRESULT code = focus ? SendMessage(focus, WM_GETDLGCODE, 0, 0) : 0;
                    // A push button with the focus is the default button: Enter presses it.
                    if (focus && IsChild(dialog, focus) &&
                        (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
                        id = GetDlgCtrlID(focus);
                    else if (LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0); HIWORD(def) == DC_HASDEFID)
                        id = LOWORD(def);
                    HWND ctl = GetDlgItem(dialog, id);
                    // With the chosen button disabled, Enter is consumed without sending a
                    // command.
                    if (ctl && !IsWindowEnabled(ctl)) return TRUE;
                    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                                reinterpret_cast<LPARAM>(ctl));
                }
                return TRUE;
            case VK_ESCAPE:
                if (wants(DLGC_WANTALLKEYS)) break;
                // Sent even without a Cancel button in the dialog; lParam is then null.
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                return TRUE;
            case VK_TAB:
                if (wants(DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
                if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0))
                    SetFocus(next);
                return TRUE;
            default:
                break;
        }
    } else if (msg->message == WM_CHAR) {
        // The characters of keys the dialog has taken go nowhere.
        if ((msg->wParam == '\r' || msg->wParam == 0x1B) && !wants(DLGC_WANTALLKEYS | DLGC_WANTCHARS))
            return TRUE;
        if (msg->wParam == '\t' && !wants(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS)) return TRUE;
    }
    // Reached by keys the control wants for itself and by all other messages for the dialog and
    // its children.
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

// Converts dialog units to pixels in place, using the base units stored at creation. Fails for
// windows not made by CreateFromTemplate. With base units 6 and 12, a right edge of 50 becomes 75
// and a bottom of 14 becomes 21.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect) return FALSE;
    int bx = 6, by = 12;
    {
        Lock g(S().mutex);
        Win* w = Find(dialog);
        if (!w || !w->dialog) return FALSE;
        bx = w->baseX;
        by = w->baseY;
    }
    rect->left = MulDiv(rect->left, bx, 4);
    rect->right = MulDiv(rect->right, bx, 4);
    rect->top = MulDiv(rect->top, by, 8);
    rect->bottom = MulDiv(rect->bottom, by, 8);
    return TRUE;
}

// Horizontal units in the low word, vertical in the high word. These are the fallback values of
// CreateFromTemplate, not those of a particular dialog's font; MapDialogRect uses the latter.
LONG GetDialogBaseUnits() {
    return MAKELONG(6, 12);
}
