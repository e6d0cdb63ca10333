/*
 * Runs a combo box and its drop-down list as two window classes that share one ComboState, held by
 * the combo. OpenList creates the list as a popup, stores the combo's handle in it and gives it
 * the mouse capture; ListProc then follows that handle to change the combo's state directly.
 * CloseList takes the popup down and reports how it ended. Editable kinds hold their text in a
 * child edit control, to which text messages are forwarded, while the drop-down-list kind takes
 * its text from the selected item. SetSel keeps selection and edit in step, and its callers decide
 * whether to send CBN_SELCHANGE.
 */
#include "platform/ui/controls/combo.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gfx/draw_helpers.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

constexpr int kButton = 16;  // width of the drop button

struct ComboItem {
    std::string text;
    LPARAM data = 0;
};
// sel is -1 or an index into items, so code that inserts or removes items must adjust it. edit
// stays null for the drop-down-list kind, and list is null while the list is closed.
struct ComboState {
    std::vector<ComboItem> items;
    int sel = -1;
    int hot = -1;  // item under the pointer in the open list
    HWND edit = nullptr;
    HWND list = nullptr;  // the open drop-down list
};

// The kind is a number in the low two bits, not a set of flags.
DWORD KindOf(HWND h) {
    return StyleOf(h) & 3;
}
bool Editable(HWND h) {
    return KindOf(h) != CBS_DROPDOWNLIST;
}

// The font has to be selected before it can be measured. The result is both the row height of the
// list and the base for the height of the closed box.
int ItemHeight(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(h));
    const int fh = FontHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return fh + 2;
}

// i must be -1 or a valid index, as it is not checked here. Sends no CBN_SELCHANGE itself.
void SetSel(HWND h, ComboState* s, int i) {
    s->sel = i;
    if (s->edit) SetWindowText(s->edit, i >= 0 ? s->items[static_cast<size_t>(i)].text.c_str() : "");
    InvalidateRect(h, nullptr, TRUE);
}

void CloseList(HWND h, ComboState* s, bool ok) {
    if (!s->list) return;
    HWND list = s->list;
    // Cleared before the capture is released and the window destroyed: ListProc compares s->list
    // with its own handle on WM_CAPTURECHANGED and would otherwise post another close. It also
    // makes a nested call return at once.
    s->list = nullptr;
    if (GetCapture() == list) ReleaseCapture();
    DestroyWindow(list);
    NotifyCommand(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    NotifyCommand(h, CBN_CLOSEUP);
    InvalidateRect(h, nullptr, TRUE);
}

LRESULT ListProc(HWND lb, UINT m, WPARAM w, LPARAM l) {
    // OpenList stores this handle only after CreateWindowEx has returned, so messages sent during
    // creation find null and get default handling.
    HWND combo = reinterpret_cast<HWND>(GetWindowLongPtr(lb, 0));
    ComboState* s = combo ? StateOf<ComboState>(combo) : nullptr;
    if (!s) return DefWindowProc(lb, m, w, l);
    const int ih = ItemHeight(combo);
    switch (m) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(lb, &ps);
            RECT rc;
            GetClientRect(lb, &rc);
            platform::FillSolidRect(dc, rc, GetSysColor(COLOR_WINDOW));
            HGDIOBJ old = SelectObject(dc, ControlFont(combo));
            SetBkMode(dc, TRANSPARENT);
            for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
                // Rows start below the one-pixel frame: with ih = 16, row 2 spans y = 33 to 49.
                RECT r{1, 1 + i * ih, rc.right - 1, 1 + (i + 1) * ih};
                // The row under the pointer takes the highlight; the selected row has it only
                // while no row is hot.
                const bool hi = i == (s->hot >= 0 ? s->hot : s->sel);
                if (hi) platform::FillSolidRect(dc, r, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(hi ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                RECT tr = r;
                tr.left += 2;
                DrawText(dc, s->items[static_cast<size_t>(i)].text.c_str(), -1, &tr,
                         DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            }
            FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
            SelectObject(dc, old);
            EndPaint(lb, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEACTIVATE:
            // A click in the list must not activate the popup, so the window that holds the combo
            // stays active.
            return MA_NOACTIVATE;
        case WM_MOUSEMOVE: {
            RECT rc;
            GetClientRect(lb, &rc);
            const int y = GET_Y_LPARAM(l), x = GET_X_LPARAM(l);
            // With ih = 16, y = 35 gives 34 / 16 = row 2. The test y >= 1 is needed because
            // integer division rounds toward zero, so y = 0 would otherwise count as row 0.
            // Positions outside the window do arrive, as the list holds the capture.
            const int i = (x >= 0 && x < rc.right && y >= 1) ? (y - 1) / ih : -1;
            const int hot = i < static_cast<int>(s->items.size()) ? i : -1;
            if (hot != s->hot) {
                s->hot = hot;
                InvalidateRect(lb, nullptr, TRUE);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            RECT rc;
            GetClientRect(lb, &rc);
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            if (!PtInRect(&rc, p)) CloseList(combo, s, false);  // a press outside closes the list
            return 0;
        }
        case WM_LBUTTONUP: {
            RECT rc;
            GetClientRect(lb, &rc);
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // Also covers the release of the click that opened the list: the capture sends it
            // here, but the pointer is still over the combo, so the list stays open.
            if (!PtInRect(&rc, p)) return 0;
            const int i = (p.y - 1) / ih;
            if (i >= 0 && i < static_cast<int>(s->items.size())) {
                // Compared before SetSel overwrites the old selection. The parent gets
                // CBN_SELENDOK and CBN_CLOSEUP first, then CBN_SELCHANGE if the item is a
                // different one.
                const bool changed = i != s->sel;
                SetSel(combo, s, i);
                CloseList(combo, s, true);
                if (changed) NotifyCommand(combo, CBN_SELCHANGE);
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the capture. The close is posted rather than done here, so the
            // list is not destroyed in the middle of handling its own message.
            if (reinterpret_cast<HWND>(l) != lb && s->list == lb)
                PostMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
            return 0;
        default:
            return DefWindowProc(lb, m, w, l);
    }
}

void OpenList(HWND h, ComboState* s) {
    if (s->list || s->items.empty()) return;
    // Sent before the height is worked out, so items the parent adds in response are counted.
    NotifyCommand(h, CBN_DROPDOWN);
    RECT r;
    GetWindowRect(h, &r);
    // Shows at most eight rows plus the frame: with rows of 16, 3 items give 50 pixels and 20
    // items give 130.
    const int height = static_cast<int>(std::min<size_t>(s->items.size(), 8)) * ItemHeight(h) + 2;
    s->hot = -1;
    // A popup is placed in screen coordinates and can reach beyond the combo's parent, which would
    // clip a child window.
    s->list = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "ComboLBox", "", WS_POPUP, r.left, r.bottom,
                             r.right - r.left, height, GetAncestor(h, GA_ROOT), nullptr, nullptr, nullptr);
    if (!s->list) return;
    // Must be set before the list is shown, since painting needs the combo's state.
    SetWindowLongPtr(s->list, 0, reinterpret_cast<LONG_PTR>(h));
    ShowWindow(s->list, SW_SHOWNA);
    // The capture lets the list see presses outside it, which close it.
    SetCapture(s->list);
}

void Paint(HWND h, ComboState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH br = ParentBrush(h, dc, WM_CTLCOLOREDIT);
    FillRect(dc, &rc, br);
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_3DSHADOW));
    RECT button{rc.right - kButton, rc.top + 1, rc.right - 1, rc.bottom - 1};
    FillRect(dc, &button, GetSysColorBrush(COLOR_3DFACE));
    // A small down arrow.
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        // Each row is one pixel high and two narrower than the one above: 7, 5, 3, 1.
        RECT line{cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i};
        FillRect(dc, &line, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
    // In the editable kinds the child edit shows the text.
    if (Editable(h) || s->sel < 0) return;
    HGDIOBJ old = SelectObject(dc, ControlFont(h));
    SetBkMode(dc, TRANSPARENT);
    RECT tr{rc.left + 3, rc.top, rc.right - kButton - 1, rc.bottom};
    if (GetFocus() == h && !s->list) {
        RECT hi{rc.left + 2, rc.top + 2, rc.right - kButton - 1, rc.bottom - 2};
        platform::FillSolidRect(dc, hi, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    DrawText(dc, s->items[static_cast<size_t>(s->sel)].text.c_str(), -1, &tr,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

// Searches in a circle, starting after the given index and testing that index last: with 4 items
// and after = 2 the order is 3, 0, 1, 2, and after = -1 starts at 0. An empty list skips the loop,
// so n is never a zero divisor. Case is ignored; exact compares the whole text, otherwise text
// only has to be a prefix.
int Find(const ComboState* s, int after, LPCSTR text, bool exact) {
    if (!text) return static_cast<int>(CB_ERR);
    const int n = static_cast<int>(s->items.size());
    const size_t len = strlen(text);
    for (int k = 1; k <= n; ++k) {
        const int i = (after + k + n) % n;
        const std::string& t = s->items[static_cast<size_t>(i)].text;
        if (exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, len) == 0) return i;
    }
    return static_cast<int>(CB_ERR);
}

LRESULT ComboProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<ComboState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    const int n = static_cast<int>(s->items.size());
    switch (m) {
        case WM_CREATE: {
            // The height a template gives a drop-down box is its open height;
            // the closed box is one line tall.
            RECT wr;
            GetWindowRect(h, &wr);
            SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, ItemHeight(h) + 6,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (Editable(h)) {
                RECT rc;
                GetClientRect(h, &rc);
                // Leaves room for the frame and the drop button: in a box 120 wide the edit spans
                // 2 to 103 and the button begins at 104.
                s->edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 2, 2,
                                         rc.right - kButton - 3, rc.bottom - 4, h,
                                         reinterpret_cast<HMENU>(static_cast<intptr_t>(kComboEditId)),
                                         nullptr, nullptr);
            }
            return 0;
        }
        case WM_DESTROY:
            // The popup is not a child of the combo, so it does not go away with it and would be
            // left holding the handle of a dead window.
            if (s->list) {
                DestroyWindow(s->list);
                s->list = nullptr;
            }
            return 0;
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            return 1;
        case WM_SETFONT:
            DefWindowProc(h, m, w, l);
            if (s->edit) SendMessage(s->edit, WM_SETFONT, w, l);
            return 0;
        case WM_GETDLGCODE:
            // Asks a dialog to pass on arrow keys and characters instead of using them for
            // navigation.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_COMMAND:
            // The null test matters: without an edit, a command that has no control handle would
            // match l == 0.
            if (reinterpret_cast<HWND>(l) == s->edit && s->edit) {
                const UINT code = HIWORD(w);
                if (code == EN_CHANGE)
                    NotifyCommand(h, CBN_EDITCHANGE);
                else if (code == EN_UPDATE)
                    NotifyCommand(h, CBN_EDITUPDATE);
                else if (code == EN_SETFOCUS)
                    NotifyCommand(h, CBN_SETFOCUS);
                else if (code == EN_KILLFOCUS)
                    NotifyCommand(h, CBN_KILLFOCUS);
            }
            return 0;
        case WM_SETFOCUS:
            // The edit reports its new focus through EN_SETFOCUS, which WM_COMMAND turns into
            // CBN_SETFOCUS; sending it here as well would tell the parent twice.
            if (s->edit)
                SetFocus(s->edit);
            else
                NotifyCommand(h, CBN_SETFOCUS);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_KILLFOCUS:
            if (!s->edit) NotifyCommand(h, CBN_KILLFOCUS);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN: {
            if (!s->edit && GetFocus() != h) SetFocus(h);
            if (s->list)
                CloseList(h, s, false);
            else
                OpenList(h, s);
            return 0;
        }
        case WM_KEYDOWN: {
            if (s->list && (w == VK_RETURN || w == VK_ESCAPE)) {
                CloseList(h, s, w == VK_RETURN);
                return 0;
            }
            // The arrows stop at the ends: with 3 items and item 2 selected, Down gives min(2, 3)
            // = 2, so nothing changes and no CBN_SELCHANGE is sent. With nothing selected, Down
            // picks item 0.
            int next = s->sel;
            if (w == VK_DOWN)
                next = std::min(n - 1, s->sel + 1);
            else if (w == VK_UP)
                next = std::max(0, s->sel - 1);
            else if (w == VK_HOME)
                next = 0;
            else if (w == VK_END)
                next = n - 1;
            else if (w == VK_F4) {
                if (s->list)
                    CloseList(h, s, true);
                else
                    OpenList(h, s);
                return 0;
            } else
                return 0;
            if (next != s->sel && next >= 0) {
                SetSel(h, s, next);
                NotifyCommand(h, CBN_SELCHANGE);
            }
            return 0;
        }
        case WM_SETTEXT:
            if (s->edit) return SendMessage(s->edit, WM_SETTEXT, w, l);
            if (l) {
                // Without an edit, setting the text means selecting the item with exactly that
                // text, ignoring case; if there is none, the selection stays and the result is 0.
                const int i = Find(s, -1, reinterpret_cast<LPCSTR>(l), true);
                if (i >= 0) SetSel(h, s, i);
                return i >= 0;
            }
            return FALSE;
        case WM_GETTEXT: {
            if (s->edit) return SendMessage(s->edit, WM_GETTEXT, w, l);
            if (!w || !l) return 0;
            const std::string t = s->sel >= 0 ? s->items[static_cast<size_t>(s->sel)].text : "";
            // w counts the terminator: with w = 4, "apple" is cut to "app" and 3 is returned. A
            // zero w was turned away above because w - 1 would wrap around.
            const size_t k = std::min(t.size(), static_cast<size_t>(w) - 1);
            std::memcpy(reinterpret_cast<char*>(l), t.data(), k);
            reinterpret_cast<char*>(l)[k] = 0;
            return static_cast<LRESULT>(k);
        }
        case WM_GETTEXTLENGTH:
            if (s->edit) return SendMessage(s->edit, WM_GETTEXTLENGTH, 0, 0);
            return s->sel >= 0 ? static_cast<LRESULT>(s->items[static_cast<size_t>(s->sel)].text.size()) : 0;
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            ComboItem item{l ? reinterpret_cast<LPCSTR>(l) : "", 0};
            int at = n;
            // A negative index appends and one past the end is cut to n. CBS_SORT has no effect on
            // this message.
            if (m == CB_INSERTSTRING && static_cast<int>(w) >= 0) at = std::min(static_cast<int>(w), n);
            if (m == CB_ADDSTRING && (StyleOf(h) & CBS_SORT))
                at = static_cast<int>(std::upper_bound(s->items.begin(), s->items.end(), item,
                                                       [](const ComboItem& a, const ComboItem& b) {
                                                           return strcasecmp(a.text.c_str(), b.text.c_str()) <
                                                                  0;
                                                       }) -
                                      s->items.begin());
            s->items.insert(s->items.begin() + at, item);
            // Keeps the same item selected: with sel = 2, an insert at 1 makes it 3. A sel of -1
            // is below any position and stays.
            if (s->sel >= at) ++s->sel;
            return at;
        }
        case CB_DELETESTRING: {
            const int i = static_cast<int>(w);
            if (i < 0 || i >= n) return CB_ERR;
            s->items.erase(s->items.begin() + i);
            // Deleting the selected item clears the selection; deleting one before it moves the
            // index down, so sel = 3 becomes 2.
            if (s->sel == i)
                s->sel = -1;
            else if (s->sel > i)
                --s->sel;
            InvalidateRect(h, nullptr, TRUE);
            return n - 1;
        }
        case CB_RESETCONTENT:
            s->items.clear();
            SetSel(h, s, -1);
            return 0;
        case CB_GETCOUNT:
            return n;
        case CB_GETCURSEL:
            return s->sel;
        case CB_SETCURSEL: {
            const int i = static_cast<int>(w);
            // An index out of range clears the selection and returns CB_ERR, so a caller that
            // passes -1 to clear it gets CB_ERR as well.
            SetSel(h, s, i >= 0 && i < n ? i : -1);
            return i >= 0 && i < n ? i : CB_ERR;
        }
        case CB_GETLBTEXT: {
            const int i = static_cast<int>(w);
            if (i < 0 || i >= n || !l) return CB_ERR;
            const std::string& t = s->items[static_cast<size_t>(i)].text;
            // Copies the terminator too, so the caller's buffer needs one byte more than
            // CB_GETLBTEXTLEN reports.
            std::memcpy(reinterpret_cast<char*>(l), t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case CB_GETLBTEXTLEN: {
            const int i = static_cast<int>(w);
            return i >= 0 && i < n ? static_cast<LRESULT>(s->items[static_cast<size_t>(i)].text.size())
                                   : CB_ERR;
        }
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return Find(s, static_cast<int>(w), reinterpret_cast<LPCSTR>(l), m == CB_FINDSTRINGEXACT);
        case CB_SELECTSTRING: {
            // Matches by prefix from the item after w. The parent is not sent CBN_SELCHANGE, as
            // the change comes from the program.
            const int i = Find(s, static_cast<int>(w), reinterpret_cast<LPCSTR>(l), false);
            if (i >= 0) SetSel(h, s, i);
            return i;
        }
        case CB_GETITEMDATA: {
            const int i = static_cast<int>(w);
            // Stored data of -1 cannot be told apart from CB_ERR.
            return i >= 0 && i < n ? s->items[static_cast<size_t>(i)].data : CB_ERR;
        }
        case CB_SETITEMDATA: {
            const int i = static_cast<int>(w);
            if (i < 0 || i >= n) return CB_ERR;
            s->items[static_cast<size_t>(i)].data = l;
            return TRUE;
        }
        case CB_SHOWDROPDOWN:
            if (w)
                OpenList(h, s);
            else
                CloseList(h, s, false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return s->list != nullptr;
        case CB_LIMITTEXT:
            if (s->edit) SendMessage(s->edit, EM_LIMITTEXT, w, 0);
            return TRUE;
        case CB_GETEDITSEL:
            return s->edit ? SendMessage(s->edit, EM_GETSEL, w, l) : CB_ERR;
        case CB_SETEDITSEL:
            if (!s->edit) return CB_ERR;
            // Each half is widened as a signed number, so 0xFFFF reaches the edit as -1 and not
            // 65535. A start of 0 with an end of -1 selects the whole text.
            SendMessage(s->edit, EM_SETSEL,
                        static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l)))),
                        static_cast<LPARAM>(static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)))));
            return TRUE;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

// The names must match those used elsewhere: OpenList creates its popup as "ComboLBox". Editable
// boxes also need the "Edit" class to be registered before they are created.
void RegisterComboClasses() {
    RegisterControlClass("ComboBox", &ComboProc);
    RegisterControlClass("ComboLBox", &ListProc);
}

}  // namespace platform::ui::controls
