/*
 * Implements two window classes: a column header and a report-style list that owns such a header
 * as a child window. Columns exist solely as header items, so the list asks the header by message
 * for their count, widths and alignment, while each row holds its own texts, state bits and
 * lParam. Header input comes back to the list as WM_NOTIFY and is either turned into a list
 * notification or passed on to the list's parent, whose answer travels back to the header.
 * Vertical position is a whole-row index, top, from which painting, hit testing and scrolling all
 * derive their geometry. Changes to selection and content are reported to the parent
 * synchronously, so handlers have to mind what state they hold across a notification.
 */
#include "platform/ui/controls/listview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gfx/draw_helpers.h"
#include "platform/ui/controls/controls_internal.h"
#include "platform/ui/controls/richedit.h"

namespace platform::ui::controls {
namespace {

constexpr int kDivider = 4;  // pixels either side of a column edge that start a resize
// Marks a colour that nobody has set. RGB() leaves the top byte zero, so no colour built with it
// can equal this value. Or() swaps in the fallback at the time of use.
constexpr COLORREF kDefaultColor = 0xFF000000;

// --- header --------------------------------------------------------------------------
struct HeaderItem {
    std::string text;
    int width = 0;
    int fmt = 0;
    LPARAM lParam = 0;
};
// Per-window state of the header. A press sets either tracking or pressed, not both, and -1 means
// none; losing the mouse capture resets both.
struct HeaderState {
    std::vector<HeaderItem> items;
    int pressed = -1;   // item clicked down on
    int tracking = -1;  // item being resized
    int trackStartX = 0;
    int trackStartWidth = 0;
};

// Left edges are not stored but summed from the widths before item i, so a width change moves the
// later items by itself. Widths 50 and 30 put item 1 at 50..80. The caller must pass a valid
// index.
RECT HeaderItemRect(HWND h, const HeaderState* s, int i) {
    RECT rc;
    GetClientRect(h, &rc);
    int x = 0;
    for (int k = 0; k < i; ++k) x += s->items[static_cast<size_t>(k)].width;
    return RECT{x, 0, x + s->items[static_cast<size_t>(i)].width, rc.bottom};
}

// Sends synchronously and returns the parent's answer. hd goes by pointer, so the parent can
// change the caller's HDITEM before this returns.
LRESULT HeaderNotify(HWND h, UINT code, int item, int button = 0, HDITEM* hd = nullptr) {
    NMHEADER nm;
    nm.iItem = item;
    nm.iButton = button;
    nm.pitem = hd;
    return NotifyParent(h, code, &nm.hdr);
}

// Writes just the fields named in out->mask and leaves the others as the caller set them, which
// LVM_GETCOLUMN relies on.
void HeaderFill(const HeaderItem& item, HDITEM* out) {
    if (out->mask & HDI_WIDTH) out->cxy = item.width;
    if (out->mask & HDI_FORMAT) out->fmt = item.fmt;
    if (out->mask & HDI_LPARAM) out->lParam = item.lParam;
    if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
        // One place is kept for the terminator: a 12-character title read into a buffer of 10
        // gives 9 characters and a zero at index 9.
        const size_t n = std::min(item.text.size(), static_cast<size_t>(out->cchTextMax - 1));
        std::memcpy(out->pszText, item.text.data(), n);
        out->pszText[n] = 0;
    }
}

// The item whose right edge lies within kDivider of x, else -1.
int DividerAt(HWND h, const HeaderState* s, int x) {
    // Runs from right to left so that the last of several coinciding edges wins. With widths 50
    // and 0 both edges are at 50, and the answer is item 1, so a column dragged down to nothing
    // can be pulled open again.
    for (int i = static_cast<int>(s->items.size()) - 1; i >= 0; --i) {
        const RECT r = HeaderItemRect(h, s, i);
        if (std::abs(x - r.right) <= kDivider) return i;
    }
    return -1;
}
int HeaderItemAt(HWND h, const HeaderState* s, int x) {
    for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
        const RECT r = HeaderItemRect(h, s, i);
        // Half-open ranges: a shared edge belongs to the item on its right, and an item of zero
        // width cannot be hit.
        if (x >= r.left && x < r.right) return i;
    }
    return -1;
}

void HeaderPaint(HWND h, HeaderState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_3DFACE));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(h));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
        RECT r = HeaderItemRect(h, s, i);
        RECT edge{r.right - 1, r.top + 2, r.right, r.bottom - 2};
        FillRect(dc, &edge, GetSysColorBrush(COLOR_3DSHADOW));
        // The text rectangle is 4 pixels narrower on both sides, the same margin the list cells
        // use, so titles and cell texts line up.
        RECT tr = r;
        InflateRect(&tr, -4, 0);
        // The low two bits of fmt hold the alignment; the other format flags must not take part in
        // the comparison.
        const int fmt = s->items[static_cast<size_t>(i)].fmt & 3;
        DrawText(dc, s->items[static_cast<size_t>(i)].text.c_str(), -1, &tr,
                 DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS |
                     (fmt == HDF_RIGHT    ? DT_RIGHT
                      : fmt == HDF_CENTER ? DT_CENTER
                                          : DT_LEFT));
    }
    RECT bottom{rc.left, rc.bottom - 1, rc.right, rc.bottom};
    FillRect(dc, &bottom, GetSysColorBrush(COLOR_3DSHADOW));
    SelectObject(dc, oldFont);
}

LRESULT HeaderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<HeaderState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, HeaderPaint);
        case WM_ERASEBKGND:
            // Reports the background as erased; HeaderPaint fills the whole client area itself, so
            // a separate erase would just flicker.
            return 1;
        case HDM_GETITEMCOUNT:
            return static_cast<LRESULT>(s->items.size());
        case HDM_INSERTITEM: {
            auto* hd = reinterpret_cast<const HDITEM*>(l);
            if (!hd) return -1;
            HeaderItem item;
            if (hd->mask & HDI_WIDTH) item.width = hd->cxy;
            if (hd->mask & HDI_FORMAT) item.fmt = hd->fmt;
            if (hd->mask & HDI_LPARAM) item.lParam = hd->lParam;
            if ((hd->mask & HDI_TEXT) && hd->pszText) item.text = hd->pszText;
            // An index past the end appends: w = 99 with 3 items inserts at 3. The position really
            // used is returned, and the list needs it to shift its row texts.
            const size_t at = std::min(static_cast<size_t>(w), s->items.size());
            s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), item);
            InvalidateRect(h, nullptr, TRUE);
            return static_cast<LRESULT>(at);
        }
        case HDM_DELETEITEM:
            if (w >= s->items.size()) return FALSE;
            s->items.erase(s->items.begin() + static_cast<std::ptrdiff_t>(w));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case HDM_GETITEM:
            if (w >= s->items.size() || !l) return FALSE;
            HeaderFill(s->items[w], reinterpret_cast<HDITEM*>(l));
            return TRUE;
        case HDM_SETITEM: {
            auto* hd = reinterpret_cast<const HDITEM*>(l);
            if (w >= s->items.size() || !hd) return FALSE;
            HeaderItem& item = s->items[w];
            // Negative widths are cut to 0, since HeaderItemRect adds widths up and expects edges
            // to run from left to right.
            if (hd->mask & HDI_WIDTH) item.width = std::max(0, hd->cxy);
            if (hd->mask & HDI_FORMAT) item.fmt = hd->fmt;
            if (hd->mask & HDI_LPARAM) item.lParam = hd->lParam;
            if ((hd->mask & HDI_TEXT) && hd->pszText) item.text = hd->pszText;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case HDM_GETITEMRECT:
            if (w >= s->items.size() || !l) return FALSE;
            *reinterpret_cast<RECT*>(l) = HeaderItemRect(h, s, static_cast<int>(w));
            return TRUE;
        case WM_SETCURSOR: {
            // WM_SETCURSOR carries no coordinates, so the pointer position is fetched and
            // converted to client coordinates.
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            SetCursor(LoadCursor(nullptr, DividerAt(h, s, p.x) >= 0 ? IDC_SIZEWE : IDC_ARROW));
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            const int x = GET_X_LPARAM(l);
            // The divider is tested before the item because its zone, kDivider pixels to both
            // sides of an edge, lies on top of the neighbouring items.
            const int divider = DividerAt(h, s, x);
            if (divider >= 0) {
                HDITEM hd;
                hd.mask = HDI_WIDTH;
                hd.cxy = s->items[static_cast<size_t>(divider)].width;
                if (HeaderNotify(h, HDN_BEGINTRACK, divider, 0, &hd)) return 0;  // the owner refuses resizing
                s->tracking = divider;
                s->trackStartX = x;
                // hd.cxy is read after the notification, so a width the owner wrote into it
                // becomes the start of the drag.
                s->trackStartWidth = hd.cxy;
                SetCapture(h);
                return 0;
            }
            s->pressed = HeaderItemAt(h, s, x);
            // With the capture held, the release is delivered here even if the pointer has left
            // the header by then.
            if (s->pressed >= 0) SetCapture(h);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            const int divider = DividerAt(h, s, GET_X_LPARAM(l));
            if (divider >= 0) {
                HeaderNotify(h, HDN_DIVIDERDBLCLICK, divider);
                return 0;
            }
            // A second press on an item is another click on it.
            return HeaderProc(h, WM_LBUTTONDOWN, w, l);
        }
        case WM_MOUSEMOVE:
            if (s->tracking >= 0) {
                HDITEM hd;
                hd.mask = HDI_WIDTH;
                // The width is computed from the start of the drag, not from the previous move, so
                // rounding or clamping does not build up. Start width 100 pressed at x = 198:
                // moving to 178 gives 80, and moving to 50 gives -48, which is cut to 0.
                hd.cxy = std::max(0, s->trackStartWidth + GET_X_LPARAM(l) - s->trackStartX);
                // HDN_TRACK goes out before the width is stored, so the owner can still adjust
                // hd.cxy. HDN_ITEMCHANGED follows once the item holds the new width, because the
                // list repaints on it and reads the widths back from the header.
                HeaderNotify(h, HDN_TRACK, s->tracking, 0, &hd);
                s->items[static_cast<size_t>(s->tracking)].width = hd.cxy;
                InvalidateRect(h, nullptr, TRUE);
                HeaderNotify(h, HDN_ITEMCHANGED, s->tracking, 0, &hd);
            }
            return 0;
        case WM_LBUTTONUP: {
            // Releasing the capture resets the press, so it is read first.
            const int tracked = s->tracking;
            const int pressed = s->pressed;
            s->tracking = s->pressed = -1;
            if (GetCapture() == h) ReleaseCapture();
            if (tracked >= 0) {
                const int item = tracked;
                HDITEM hd;
                hd.mask = HDI_WIDTH;
                hd.cxy = s->items[static_cast<size_t>(item)].width;
                HeaderNotify(h, HDN_ENDTRACK, item, 0, &hd);
                return 0;
            }
            // A click counts when the button is released over the same item it was pressed on;
            // dragging off the item cancels it.
            if (pressed >= 0 && HeaderItemAt(h, s, GET_X_LPARAM(l)) == pressed)
                HeaderNotify(h, HDN_ITEMCLICK, pressed);
            return 0;
        }
        // A drag that loses the capture ends here and keeps the last width it reached, with no
        // HDN_ENDTRACK.
        case WM_CAPTURECHANGED:
            s->tracking = -1;
            s->pressed = -1;
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

// --- list view ------------------------------------------------------------------------
struct Row {
    std::vector<std::string> texts;  // per column
    std::vector<bool> callback;      // text comes from LVN_GETDISPINFO
    UINT state = 0;
    LPARAM lParam = 0;
};
// Per-window state of the list. top, hot and mark are row indices, so code that inserts, removes
// or reorders rows has to correct them; -1 in hot or mark means none.
struct ListState {
    HWND header = nullptr;
    std::vector<Row> rows;
    DWORD exStyle = 0;
    int top = 0;
    int hot = -1;
    int mark = -1;  // anchor of shift selection
    // Set by a button press and cleared by the matching release, which is what lets a release be
    // reported as a click.
    bool clickPending = false;
    bool rclickPending = false;
    COLORREF bk = kDefaultColor;
    COLORREF text = kDefaultColor;
    COLORREF textBk = kDefaultColor;
    // Zero means not measured yet. It is mutable because RowHeight fills it in through a const
    // ListState.
    mutable int rowHeight = 0;  // measured on first use and again after WM_SETFONT
};

// Asks the header at each call instead of keeping a second count that could fall out of step with
// it.
int ColumnCount(const ListState* s) {
    return static_cast<int>(SendMessage(s->header, HDM_GETITEMCOUNT, 0, 0));
}
int ColumnWidth(const ListState* s, int c) {
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    SendMessage(s->header, HDM_GETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hd));
    return hd.cxy;
}
// A hidden header takes no space, so rows then start at y = 0. Row geometry and hit testing both
// go through here and therefore agree.
int HeaderHeight(HWND h, const ListState* s) {
    if ((StyleOf(h) & LVS_NOCOLUMNHEADER) || !IsWindowVisible(s->header)) return 0;
    RECT r;
    GetWindowRect(s->header, &r);
    return r.bottom - r.top;
}
int RowHeight(HWND h, const ListState* s) {
    if (s->rowHeight > 0) return s->rowHeight;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(h));
    const int fh = FontHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    // Two pixels above and two below the font: a font height of 13 gives rows of 17. The value is
    // kept until WM_SETFONT sets it back to 0.
    s->rowHeight = fh + 4;
    return s->rowHeight;
}
// Tells the parent that every row goes: LVN_DELETEALLITEMS, then, unless it
// answered TRUE, LVN_DELETEITEM per row. The rows are taken out first, so a
// parent that touches the list meanwhile sees it already empty.
void NotifyAllDeleted(HWND h, ListState* s) {
    // The lParams are copied before clear(), so the loop below works from params alone and does
    // not touch s after the parent has been called. The indices it reports are the positions the
    // rows had before the call.
    std::vector<LPARAM> params;
    params.reserve(s->rows.size());
    for (const Row& r : s->rows) params.push_back(r.lParam);
    s->rows.clear();
    s->top = 0;
    s->hot = s->mark = -1;
    // An empty list sends no notification at all.
    if (params.empty()) return;
    NMLISTVIEW all;
    all.iItem = -1;
    if (NotifyParent(h, LVN_DELETEALLITEMS, &all.hdr)) return;
    for (size_t i = 0; i < params.size(); ++i) {
        NMLISTVIEW nm;
        nm.iItem = static_cast<int>(i);
        nm.lParam = params[i];
        NotifyParent(h, LVN_DELETEITEM, &nm.hdr);
    }
}

// Counts rows that fit completely. A client height of 200 with a header of 19 and rows of 17 gives
// 181 / 17 = 10. The floor of 1 keeps paging and scrolling working in a window too small for one
// row.
int PerPage(HWND h, const ListState* s) {
    RECT rc;
    GetClientRect(h, &rc);
    return std::max(1, (rc.bottom - HeaderHeight(h, s)) / RowHeight(h, s));
}
// Repaints for a change at row i and below; rows past the last one on
// screen are not drawn, so a change there (a list filling up) costs nothing.
void InvalidateFromRow(HWND h, const ListState* s, int i) {
    // The comparison includes top + PerPage, the row that may show partly at the bottom edge.
    // ListPaint draws up to that same row, so the two limits must change together.
    if (i <= s->top + PerPage(h, s)) InvalidateRect(h, nullptr, TRUE);
}
// The largest top that still fills the page: 25 rows at 10 per page give 15, and a list shorter
// than a page gives 0.
int MaxTop(HWND h, const ListState* s) {
    return std::max(0, static_cast<int>(s->rows.size()) - PerPage(h, s));
}
void ScrollTo(HWND h, ListState* s, int top) {
    // Out-of-range targets are clamped here, so callers can pass plain arithmetic. Calling it with
    // the current top is how resizing and deleting bring top back into range after the page or the
    // row count has changed.
    top = std::clamp(top, 0, MaxTop(h, s));
    if (top == s->top) return;
    s->top = top;
    InvalidateRect(h, nullptr, TRUE);
}
// Rows scrolled out of view get rectangles outside the visible area. With top 5, header 19 and row
// height 17, row 3 starts at 19 - 2 * 17 = -15.
RECT RowRect(HWND h, const ListState* s, int i) {
    RECT rc;
    GetClientRect(h, &rc);
    const int rh = RowHeight(h, s);
    const int y = HeaderHeight(h, s) + (i - s->top) * rh;
    return RECT{rc.left, y, rc.right, y + rh};
}
int TotalWidth(const ListState* s) {
    int x = 0;
    for (int c = 0; c < ColumnCount(s); ++c) x += ColumnWidth(s, c);
    return x;
}

// The row and column at client point p; -1 row when none.
int HitRow(HWND h, const ListState* s, POINT p, int* column = nullptr) {
    const int hh = HeaderHeight(h, s);
    // This also rejects points above the client area, which occur while the mouse is captured.
    // Without it a small negative y would be divided to 0 and hit the top row.
    if (p.y < hh) return -1;
    const int i = s->top + (p.y - hh) / RowHeight(h, s);
    if (i < 0 || i >= static_cast<int>(s->rows.size())) return -1;
    int x = 0, col = -1;
    for (int c = 0; c < ColumnCount(s); ++c) {
        const int w = ColumnWidth(s, c);
        if (p.x >= x && p.x < x + w) col = c;
        x += w;
    }
    // The column is stored before the tests below can reject the row. If the point is outside the
    // rows, the function has already returned and the caller's value stays, so callers set it to 0
    // first.
    if (column) *column = std::max(0, col);
    if (col < 0) return -1;
    // Without full-row selection only the first column's cell selects.
    if (!(s->exStyle & LVS_EX_FULLROWSELECT) && col != 0) return -1;
    return i;
}

std::string CellText(HWND h, ListState* s, int i, int c) {
    Row& row = s->rows[static_cast<size_t>(i)];
    const size_t k = static_cast<size_t>(c);
    if (k < row.callback.size() && row.callback[k]) {
        // The parent may fill this buffer or point pszText at a string of its own. Either way the
        // text is copied into a std::string before the buffer goes out of scope.
        char buffer[520] = {};
        NMLVDISPINFO di;
        di.item.mask = LVIF_TEXT;
        di.item.iItem = i;
        di.item.iSubItem = c;
        di.item.pszText = buffer;
        di.item.cchTextMax = sizeof buffer;
        di.item.lParam = row.lParam;
        NotifyParent(h, LVN_GETDISPINFO, &di.hdr);
        return di.item.pszText ? std::string(di.item.pszText) : std::string();
    }
    return k < row.texts.size() ? row.texts[k] : std::string();
}

// Stores a cell's text and grows both vectors as far as column c; setting column 3 on a row with
// one text adds empty entries for 1 and 2.
void SetText(Row& row, int c, LPCSTR text) {
    const size_t k = static_cast<size_t>(c);
    if (row.texts.size() <= k) {
        row.texts.resize(k + 1);
        row.callback.resize(k + 1, false);
    }
    // LPSTR_TEXTCALLBACK is a marker pointer, not a string, so it is compared and must not be
    // read. Null text is stored as empty.
    row.callback[k] = text == LPSTR_TEXTCALLBACK;
    row.texts[k] = (text && text != LPSTR_TEXTCALLBACK) ? text : "";
}

// Reports a state change that has already been made: the caller stores the new state in the row
// first and passes the previous one. Equal states send nothing, so selecting a selected row again
// is silent.
void ItemChanged(HWND h, ListState* s, int i, UINT oldState) {
    const Row& row = s->rows[static_cast<size_t>(i)];
    if (row.state == oldState) return;
    NMLISTVIEW nm;
    nm.iItem = i;
    nm.uNewState = row.state;
    nm.uOldState = oldState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = row.lParam;
    InvalidateRect(h, nullptr, TRUE);
    // Sent last, once nm holds copies of everything needed; row is not used after the parent has
    // been called.
    NotifyParent(h, LVN_ITEMCHANGED, &nm.hdr);
}

// Changes the bits in mask and keeps the rest: a row both selected and focused, given state 0 with
// mask LVIS_SELECTED, stays focused. A negative i applies the change to all rows, and an index
// past the end is ignored.
void SetState(HWND h, ListState* s, int i, UINT state, UINT mask) {
    auto apply = [&](int k) {
        Row& row = s->rows[static_cast<size_t>(k)];
        const UINT old = row.state;
        row.state = (row.state & ~mask) | (state & mask);
        ItemChanged(h, s, k, old);
    };
    if (i < 0) {
        for (int k = 0; k < static_cast<int>(s->rows.size()); ++k) apply(k);
        return;
    }
    if (i >= static_cast<int>(s->rows.size())) return;
    // In a single-selection list the other rows lose their selection before row i gains it, so the
    // parent hears of the deselection first.
    if ((state & mask & LVIS_SELECTED) && (StyleOf(h) & LVS_SINGLESEL))
        for (int k = 0; k < static_cast<int>(s->rows.size()); ++k)
            if (k != i && (s->rows[static_cast<size_t>(k)].state & LVIS_SELECTED)) {
                const UINT old = s->rows[static_cast<size_t>(k)].state;
                s->rows[static_cast<size_t>(k)].state &= ~LVIS_SELECTED;
                ItemChanged(h, s, k, old);
            }
    // Focus belongs to one row, so it is taken from the others here. This happens without a
    // notification; the parent hears of the row that receives it.
    if (state & mask & LVIS_FOCUSED)
        for (int k = 0; k < static_cast<int>(s->rows.size()); ++k)
            if (k != i) s->rows[static_cast<size_t>(k)].state &= ~LVIS_FOCUSED;
    apply(i);
}

// Makes row i the only selected (and the focused) row.
void SelectOnly(HWND h, ListState* s, int i) {
    // Row i is skipped rather than cleared and set again, so a row that is already selected and
    // focused produces no notifications. Passing -1 clears the rows and the shift anchor.
    for (int k = 0; k < static_cast<int>(s->rows.size()); ++k) {
        if (k == i) continue;
        Row& row = s->rows[static_cast<size_t>(k)];
        const UINT old = row.state;
        row.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
        ItemChanged(h, s, k, old);
    }
    if (i >= 0) SetState(h, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    s->mark = i;
}

// Scrolls by the least amount that shows row i whole. With top 5 and 10 rows per page, rows 5 to
// 14 are in view; asking for row 20 sets top to 11 and makes it the last row.
void EnsureVisible(HWND h, ListState* s, int i) {
    if (i < s->top)
        ScrollTo(h, s, i);
    else if (i >= s->top + PerPage(h, s))
        ScrollTo(h, s, i - PerPage(h, s) + 1);
}

LRESULT ClickNotify(HWND h, ListState* s, UINT code, LPARAM l) {
    NMITEMACTIVATE nm;
    nm.ptAction = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    int column = 0;
    // The row is looked up at the position in this message, so a click reports where the button
    // was released, not where it was pressed. iItem is -1 when HitRow finds no row.
    nm.iItem = HitRow(h, s, nm.ptAction, &column);
    nm.iSubItem = column;
    if (nm.iItem >= 0) nm.lParam = s->rows[static_cast<size_t>(nm.iItem)].lParam;
    nm.uKeyFlags = (GetKeyState(VK_SHIFT) < 0 ? 0x4u : 0u) | (GetKeyState(VK_CONTROL) < 0 ? 0x1u : 0u);
    return NotifyParent(h, code, &nm.hdr);
}

COLORREF Or(COLORREF c, COLORREF fallback) {
    return c == kDefaultColor ? fallback : c;
}

// Painting follows the custom-draw protocol: the parent's answer to CDDS_PREPAINT decides whether
// it is asked about rows, and its answer for a row decides whether it is asked about that row's
// cells. The one cd structure serves all stages, so fields such as stage, rectangle and colours
// are set again before it is sent.
void ListPaint(HWND h, ListState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const COLORREF bk = Or(s->bk, GetSysColor(COLOR_WINDOW));
    platform::FillSolidRect(dc, rc, bk);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(h));
    SetBkMode(dc, TRANSPARENT);
    NMLVCUSTOMDRAW cd;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    const LRESULT pre = NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    const bool focused = GetFocus() == h;
    const int columns = ColumnCount(s);
    // One row more than PerPage, to cover a partly visible row at the bottom: top 5 with 10 per
    // page draws rows 5 to 15.
    const int last = std::min(static_cast<int>(s->rows.size()), s->top + PerPage(h, s) + 1);
    for (int i = s->top; i < last; ++i) {
        const RECT row = RowRect(h, s, i);
        const Row& r = s->rows[static_cast<size_t>(i)];
        // Without focus the selection is hidden unless the list has LVS_SHOWSELALWAYS. The parent
        // sees the same rule, since CDIS_SELECTED is derived from this value.
        const bool selected = (r.state & LVIS_SELECTED) && (focused || (StyleOf(h) & LVS_SHOWSELALWAYS));
        COLORREF text = Or(s->text, GetSysColor(COLOR_WINDOWTEXT));
        COLORREF textBk = Or(s->textBk, bk);
        LRESULT itemResult = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
            cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
            cd.nmcd.rc = row;
            cd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | (i == s->hot ? CDIS_HOT : 0);
            cd.nmcd.lItemlParam = r.lParam;
            cd.clrText = text;
            cd.clrTextBk = textBk;
            cd.iSubItem = 0;
            itemResult = NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
            // Leaves the whole row to the parent, and its post-paint stage is skipped as well.
            if (itemResult & CDRF_SKIPDEFAULT) continue;
            text = cd.clrText;
            textBk = cd.clrTextBk;
        }
        int x = 0;
        for (int c = 0; c < columns; ++c) {
            const int w = ColumnWidth(s, c);
            RECT cell{x, row.top, x + w, row.bottom};
            // Advanced before the cell can be skipped below; otherwise a cell drawn by the parent
            // would shift the columns after it to the left.
            x += w;
            COLORREF ct = text, cb = textBk;
            if (itemResult & CDRF_NOTIFYSUBITEMDRAW) {
                cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                cd.nmcd.rc = cell;
                // Restored to the row's colours for each cell, so a colour the parent chose for
                // one cell does not carry over to the next.
                cd.clrText = text;
                cd.clrTextBk = textBk;
                cd.iSubItem = c;
                if (NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr) & CDRF_SKIPDEFAULT) continue;
                ct = cd.clrText;
                cb = cd.clrTextBk;
            }
            // The highlight is applied after the custom colours and replaces them. Without
            // full-row selection it covers the first column alone, matching where HitRow accepts a
            // click.
            const bool highlight = selected && (c == 0 || (s->exStyle & LVS_EX_FULLROWSELECT));
            if (highlight) {
                cb = focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_3DFACE);
                ct = focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
            } else if (i == s->hot && (s->exStyle & LVS_EX_TRACKSELECT)) {
                ct = GetSysColor(COLOR_HOTLIGHT);
            }
            platform::FillSolidRect(dc, cell, cb);
            SetTextColor(dc, ct);
            // Alignment comes from the header item, so a column's title and cells share one
            // setting. The low two bits mean the same in the HDF_ and LVCFMT_ constants.
            HDITEM hd;
            hd.mask = HDI_FORMAT;
            SendMessage(s->header, HDM_GETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&hd));
            RECT tr = cell;
            InflateRect(&tr, -4, 0);
            const std::string t = CellText(h, s, i, c);
            DrawText(dc, t.c_str(), static_cast<int>(t.size()), &tr,
                     DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX |
                         ((hd.fmt & 3) == LVCFMT_RIGHT    ? DT_RIGHT
                          : (hd.fmt & 3) == LVCFMT_CENTER ? DT_CENTER
                                                          : DT_LEFT));
            // Grid lines are drawn last, on the cell's right and bottom pixels, because the cell
            // fill above would cover them.
            if (s->exStyle & LVS_EX_GRIDLINES) {
                RECT g{cell.right - 1, cell.top, cell.right, cell.bottom};
                FillRect(dc, &g, GetSysColorBrush(COLOR_3DLIGHT));
                RECT b{cell.left, cell.bottom - 1, cell.right, cell.bottom};
                FillRect(dc, &b, GetSysColorBrush(COLOR_3DLIGHT));
            }
        }
        if (itemResult & CDRF_NOTIFYPOSTPAINT) {
            cd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            cd.nmcd.rc = row;
            NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
        }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        cd.nmcd.rc = rc;
        NotifyParent(h, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    }
    SelectObject(dc, oldFont);
}

// Fits the header to the client width, two pixels taller than a row: 19 for rows of 17. It has to
// run after anything that changes the client size or the font, since the row geometry starts from
// the header's height.
void LayoutHeader(HWND h, ListState* s) {
    RECT rc;
    GetClientRect(h, &rc);
    const bool show = !(StyleOf(h) & LVS_NOCOLUMNHEADER);
    MoveWindow(s->header, 0, 0, rc.right, show ? RowHeight(h, s) + 2 : 0, TRUE);
    ShowWindow(s->header, show ? SW_SHOWNA : SW_HIDE);
}

void KeyDown(HWND h, ListState* s, UINT vk) {
    NMLVKEYDOWN kd;
    kd.wVKey = static_cast<WORD>(vk);
    NotifyParent(h, LVN_KEYDOWN, &kd.hdr);
    // The parent has handled LVN_KEYDOWN by now and may have changed the rows, so the list is
    // examined after it and not before.
    if (s->rows.empty()) return;
    int focus = -1;
    for (int k = 0; k < static_cast<int>(s->rows.size()); ++k)
        if (s->rows[static_cast<size_t>(k)].state & LVIS_FOCUSED) focus = k;
    const int n = static_cast<int>(s->rows.size());
    // With no focused row, focus is -1 and the clamping below still gives a valid index: up, down
    // and page up all lead to row 0, and page down goes one page from row 0.
    int next = focus;
    switch (vk) {
        case VK_UP:
            next = std::max(0, focus - 1);
            break;
        case VK_DOWN:
            next = std::min(n - 1, focus + 1);
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = n - 1;
            break;
        case VK_PRIOR:
            next = std::max(0, focus - PerPage(h, s));
            break;
        case VK_NEXT:
            next = std::min(n - 1, std::max(0, focus) + PerPage(h, s));
            break;
        default:
            // Other keys are reported to the parent but leave the selection alone.
            return;
    }
    SelectOnly(h, s, next);
    EnsureVisible(h, s, next);
}

LRESULT ListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Null until WM_NCCREATE has made the state and after WM_NCDESTROY has freed it; messages
    // outside that span go to DefWindowProc.
    auto* s = StateOf<ListState>(h);
    switch (m) {
        case WM_NCCREATE:
            MakeState<ListState>(h);
            return DefWindowProc(h, m, w, l);
        case WM_CREATE:
            // Created without WS_VISIBLE and with no size; LayoutHeader gives it both, depending
            // on the list's style.
            s->header = CreateWindowEx(0, WC_HEADER, "", WS_CHILD, 0, 0, 0, 0, h, nullptr, nullptr, nullptr);
            LayoutHeader(h, s);
            return 0;
        case WM_NCDESTROY:
            // The parent gets its delete notifications while the state still exists, so it can
            // release whatever the lParams refer to. FreeState must come after this.
            if (s) NotifyAllDeleted(h, s);
            FreeState<ListState>(h);
            return DefWindowProc(h, m, w, l);
    }
    if (!s) return DefWindowProc(h, m, w, l);
    // A snapshot taken before the message is handled. Code that adds or removes rows must read
    // rows.size() again afterwards.
    const int n = static_cast<int>(s->rows.size());
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, ListPaint);
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
        case WM_SETFONT:
            if (m == WM_SETFONT) {
                DefWindowProc(h, m, w, l);
                SendMessage(s->header, WM_SETFONT, w, l);
                // Cleared before LayoutHeader, which measures the row height anew and sizes the
                // header from it.
                s->rowHeight = 0;
            }
            LayoutHeader(h, s);
            // A taller window or a smaller font fits more rows and lowers MaxTop, so top is
            // clamped again. The order matters, as the clamp depends on the header height just
            // set.
            ScrollTo(h, s, s->top);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            InvalidateRect(h, nullptr, TRUE);
            NMHDR hdr;
            NotifyParent(h, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &hdr);
            return 0;
        }
        case WM_NOTIFY: {
            auto* nm = reinterpret_cast<NMHDR*>(l);
            if (!nm || nm->hwndFrom != s->header) return 0;
            if (nm->code == HDN_ITEMCLICK) {
                if (StyleOf(h) & LVS_NOSORTHEADER) return 0;
                NMLISTVIEW lv;
                // Header items and list columns share their index, so the item number is passed on
                // unchanged as the column.
                lv.iSubItem = reinterpret_cast<NMHEADER*>(l)->iItem;
                NotifyParent(h, LVN_COLUMNCLICK, &lv.hdr);
                return 0;
            }
            if (nm->code == HDN_ITEMCHANGED || nm->code == HDN_ENDTRACK) InvalidateRect(h, nullptr, TRUE);
            // Header notifications reach the list's owner too, which may refuse a resize.
            HWND parent = GetParent(h);
            return parent ? SendMessage(parent, WM_NOTIFY, nm->idFrom, l) : 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            if (GetFocus() != h) SetFocus(h);
            const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            const int i = HitRow(h, s, p);
            if (i >= 0 && m == WM_LBUTTONDOWN && !(StyleOf(h) & LVS_SINGLESEL) && (w & MK_CONTROL)) {
                // Ctrl+click flips the selection of this row, moves the focus to it and makes it
                // the new anchor; the other rows stay selected.
                const UINT sel = s->rows[static_cast<size_t>(i)].state & LVIS_SELECTED;
                SetState(h, s, i, (sel ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                s->mark = i;
            } else if (i >= 0 && m == WM_LBUTTONDOWN && !(StyleOf(h) & LVS_SINGLESEL) && (w & MK_SHIFT) &&
                       s->mark >= 0) {
                // The anchor does not move, so successive shift+clicks pivot on it: with mark 3,
                // clicking row 7 selects 3 to 7, and then clicking row 1 selects 1 to 3.
                const int a = std::min(s->mark, i), b = std::max(s->mark, i);
                for (int k = 0; k < n; ++k)
                    SetState(h, s, k, (k >= a && k <= b) ? LVIS_SELECTED : 0, LVIS_SELECTED);
                SetState(h, s, i, LVIS_FOCUSED, LVIS_FOCUSED);
            } else if (i >= 0) {
                // A right click on a selected row keeps a multiple selection as it is; on an
                // unselected row it selects that row alone.
                if (!(m == WM_RBUTTONDOWN && (s->rows[static_cast<size_t>(i)].state & LVIS_SELECTED)))
                    SelectOnly(h, s, i);
            } else {
                SelectOnly(h, s, -1);
            }
            (m == WM_LBUTTONDOWN ? s->clickPending : s->rclickPending) = true;
            // Captured so that the release reaches the list even outside its window.
            SetCapture(h);
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            bool& pending = m == WM_LBUTTONUP ? s->clickPending : s->rclickPending;
            if (GetCapture() == h) ReleaseCapture();
            // A release with no recorded press sends nothing. The second press of a double click
            // arrives as a double-click message and does not set the flag, so the sequence is
            // NM_CLICK, NM_DBLCLK and no further click.
            if (!pending) return 0;
            pending = false;
            ClickNotify(h, s, m == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, l);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            ClickNotify(h, s, m == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, l);
            return 0;
        // The pending flags must stay untouched here: ReleaseCapture in the button-up handler
        // triggers this message before the flag is read, so clearing them would lose the click.
        case WM_CAPTURECHANGED:
            return 0;
        case WM_MOUSEMOVE: {
            if (!(s->exStyle & LVS_EX_TRACKSELECT)) return 0;
            const int i = HitRow(h, s, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            if (i != s->hot) {
                s->hot = i;
                InvalidateRect(h, nullptr, TRUE);
                // A leave request is used up once it fires, so it is made again whenever the hot
                // row changes. WM_MOUSELEAVE then removes the hot mark.
                TRACKMOUSEEVENT tme;
                tme.dwFlags = TME_LEAVE;
                tme.hwndTrack = h;
                TrackMouseEvent(&tme);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            if (s->hot >= 0) {
                s->hot = -1;
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case WM_MOUSEWHEEL: {
            const int delta = static_cast<short>(HIWORD(static_cast<uintptr_t>(w)));
            // Three rows per notch, and a positive delta goes towards the top: 120 at top 9 leads
            // to 6, and -240 leads to 15 if the list is long enough.
            ScrollTo(h, s, s->top - delta / WHEEL_DELTA * 3);
            return 0;
        }
        case WM_VSCROLL:
            if (int target = 0; ScrollRequestTarget(w, s->top, PerPage(h, s), MaxTop(h, s), &target))
                ScrollTo(h, s, target);
            return 0;
        case WM_KEYDOWN:
            KeyDown(h, s, static_cast<UINT>(w));
            return 0;
        case WM_GH_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(l);
            if (!si || w != static_cast<WPARAM>(SB_VERT)) return 0;
            si->nMin = 0;
            // nMax is the last row's index, not the count. By the usual scroll bar rule the
            // highest position is nMax - nPage + 1, so 25 rows at 10 per page give 24 - 10 + 1 =
            // 15, the same as MaxTop.
            si->nMax = std::max(0, n - 1);
            si->nPage = static_cast<UINT>(PerPage(h, s));
            si->nPos = si->nTrackPos = s->top;
            return 1;
        }
        case LVM_GETHEADER:
            return reinterpret_cast<LRESULT>(s->header);
        case LVM_GETITEMCOUNT:
            return n;
        case LVM_INSERTCOLUMN: {
            auto* col = reinterpret_cast<const LVCOLUMN*>(l);
            if (!col) return -1;
            HDITEM hd;
            hd.mask = HDI_WIDTH | HDI_FORMAT | ((col->mask & LVCF_TEXT) ? HDI_TEXT : 0);
            hd.cxy = (col->mask & LVCF_WIDTH) ? col->cx : 0;
            hd.fmt = (col->mask & LVCF_FMT) ? col->fmt : 0;
            hd.pszText = col->pszText;
            const LRESULT at = SendMessage(s->header, HDM_INSERTITEM, w, reinterpret_cast<LPARAM>(&hd));
            // Texts at and after the new column move one place so that they stay with their
            // columns. at is the position the header really used. Rows with fewer entries need no
            // change, because missing ones read as empty.
            for (auto& row : s->rows)
                if (static_cast<size_t>(at) < row.texts.size()) {
                    row.texts.insert(row.texts.begin() + at, std::string());
                    row.callback.insert(row.callback.begin() + at, false);
                }
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_DELETECOLUMN: {
            // The header checks the index; the row texts are touched only once it has removed the
            // column, so both stay in step.
            if (!SendMessage(s->header, HDM_DELETEITEM, w, 0)) return FALSE;
            for (auto& row : s->rows)
                if (w < row.texts.size()) {
                    row.texts.erase(row.texts.begin() + static_cast<std::ptrdiff_t>(w));
                    row.callback.erase(row.callback.begin() + static_cast<std::ptrdiff_t>(w));
                }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETCOLUMN:
        case LVM_SETCOLUMN: {
            auto* col = reinterpret_cast<LVCOLUMN*>(l);
            if (!col) return FALSE;
            HDITEM hd;
            hd.mask = ((col->mask & LVCF_WIDTH) ? HDI_WIDTH : 0) | ((col->mask & LVCF_FMT) ? HDI_FORMAT : 0) |
                      ((col->mask & LVCF_TEXT) ? HDI_TEXT : 0);
            // Loaded from col for reading too: the header fills just the fields asked for, so
            // copying cx and fmt back below leaves the others as the caller had them. Text goes
            // straight into the caller's buffer through pszText.
            hd.cxy = col->cx;
            hd.fmt = col->fmt;
            hd.pszText = col->pszText;
            hd.cchTextMax = col->cchTextMax;
            const LRESULT ok = SendMessage(s->header, m == LVM_GETCOLUMN ? HDM_GETITEM : HDM_SETITEM, w,
                                           reinterpret_cast<LPARAM>(&hd));
            if (m == LVM_GETCOLUMN) {
                col->cx = hd.cxy;
                col->fmt = hd.fmt;
            } else {
                InvalidateRect(h, nullptr, TRUE);
            }
            return ok;
        }
        case LVM_GETCOLUMNWIDTH:
            return static_cast<int>(w) < ColumnCount(s) ? ColumnWidth(s, static_cast<int>(w)) : 0;
        case LVM_SETCOLUMNWIDTH: {
            HDITEM hd;
            hd.mask = HDI_WIDTH;
            // The width is the signed low word of l, so 0xFFFF is read as -1 and takes the default
            // of 100.
            hd.cxy = static_cast<int>(static_cast<short>(LOWORD(static_cast<uintptr_t>(l))));
            if (hd.cxy < 0) hd.cxy = 100;  // the automatic sizes take a plain default here
            const LRESULT ok = SendMessage(s->header, HDM_SETITEM, w, reinterpret_cast<LPARAM>(&hd));
            InvalidateRect(h, nullptr, TRUE);
            return ok;
        }
        case LVM_INSERTITEM: {
            auto* item = reinterpret_cast<const LVITEM*>(l);
            // Inserting creates a whole row, so it accepts column 0 only; the other cells are
            // filled later with LVM_SETITEM or LVM_SETITEMTEXT.
            if (!item || item->iSubItem != 0) return -1;
            Row row;
            SetText(row, 0, (item->mask & LVIF_TEXT) ? item->pszText : "");
            if (item->mask & LVIF_PARAM) row.lParam = item->lParam;
            if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
            // An index past the end appends: iItem 1000 with 5 rows becomes 5. The index actually
            // used is returned.
            const int at = std::clamp(item->iItem, 0, n);
            s->rows.insert(s->rows.begin() + at, std::move(row));
            // The anchor follows its row when a row is inserted at or above it.
            if (s->mark >= at) ++s->mark;
            InvalidateFromRow(h, s, at);
            return at;
        }
        case LVM_DELETEITEM: {
            const int i = static_cast<int>(w);
            if (i < 0 || i >= n) return FALSE;
            NMLISTVIEW nm;
            nm.iItem = i;
            nm.lParam = s->rows[static_cast<size_t>(i)].lParam;
            // Sent before the row is erased, so the index and lParam still describe an existing
            // row when the parent looks at it.
            NotifyParent(h, LVN_DELETEITEM, &nm.hdr);
            s->rows.erase(s->rows.begin() + i);
            // The anchor is dropped with its own row and moves up when an earlier one goes: mark 6
            // becomes 5 after deleting row 4.
            if (s->mark == i)
                s->mark = -1;
            else if (s->mark > i)
                --s->mark;
            if (s->hot >= static_cast<int>(s->rows.size())) s->hot = -1;
            // With one row fewer, top may lie past the last full page, so it is clamped again.
            ScrollTo(h, s, s->top);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS:
            NotifyAllDeleted(h, s);
            // The parent may have destroyed the list while it was being notified, so the window is
            // checked first and s is no longer used.
            if (IsWindow(h)) InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case LVM_SETITEM:
        case LVM_SETITEMTEXT: {
            auto* item = reinterpret_cast<const LVITEM*>(l);
            // LVM_SETITEM carries the row index in the structure, LVM_SETITEMTEXT in w. The text
            // message also ignores the mask and sets nothing but text.
            const int i = m == LVM_SETITEM ? (item ? item->iItem : -1) : static_cast<int>(w);
            if (!item || i < 0 || i >= n) return FALSE;
            Row& row = s->rows[static_cast<size_t>(i)];
            if (m == LVM_SETITEMTEXT || (item->mask & LVIF_TEXT)) SetText(row, item->iSubItem, item->pszText);
            if (m == LVM_SETITEM && (item->mask & LVIF_PARAM)) row.lParam = item->lParam;
            // State comes last because SetState notifies the parent; row is not used after it.
            if (m == LVM_SETITEM && (item->mask & LVIF_STATE))
                SetState(h, s, i, item->state, item->stateMask);
            InvalidateFromRow(h, s, i);
            return TRUE;
        }
        case LVM_GETITEM:
        case LVM_GETITEMTEXT: {
            auto* item = reinterpret_cast<LVITEM*>(l);
            const int i = m == LVM_GETITEM ? (item ? item->iItem : -1) : static_cast<int>(w);
            if (!item || i < 0 || i >= n) return m == LVM_GETITEM ? FALSE : 0;
            Row& row = s->rows[static_cast<size_t>(i)];
            LRESULT length = 0;
            if ((m == LVM_GETITEMTEXT || (item->mask & LVIF_TEXT)) && item->pszText && item->cchTextMax > 0) {
                // Goes through CellText, so callback cells are fetched from the parent here just
                // as they are in painting.
                const std::string t = CellText(h, s, i, item->iSubItem);
                const size_t k = std::min(t.size(), static_cast<size_t>(item->cchTextMax - 1));
                std::memcpy(item->pszText, t.data(), k);
                item->pszText[k] = 0;
                // The length copied, without the terminator and after any truncation;
                // LVM_GETITEMTEXT returns it, and LVM_GETITEM returns TRUE instead.
                length = static_cast<LRESULT>(k);
            }
            if (m == LVM_GETITEM) {
                if (item->mask & LVIF_PARAM) item->lParam = row.lParam;
                if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
                return TRUE;
            }
            return length;
        }
        case LVM_SETITEMSTATE: {
            auto* item = reinterpret_cast<const LVITEM*>(l);
            if (!item) return FALSE;
            SetState(h, s, static_cast<int>(w), item->state, item->stateMask);
            // Selecting a row by message also makes it the anchor for the next shift+click. A w of
            // -1 addresses all rows and leaves the anchor where it is.
            if ((item->state & item->stateMask & LVIS_SELECTED) && static_cast<int>(w) >= 0)
                s->mark = static_cast<int>(w);
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            const int i = static_cast<int>(w);
            if (i < 0 || i >= n) return 0;
            return s->rows[static_cast<size_t>(i)].state & static_cast<UINT>(l);
        }
        case LVM_GETNEXTITEM: {
            const UINT flags = static_cast<UINT>(l);
            // The search starts after w, so -1 begins at row 0 and passing the previous result
            // walks through the matches. If both flags are given, a row must satisfy both.
            for (int i = static_cast<int>(w) + 1; i < n; ++i) {
                const UINT st = s->rows[static_cast<size_t>(i)].state;
                if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
                if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
                return i;
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(s->rows.begin(), s->rows.end(),
                                 [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = s->exStyle;
            // A mask of 0 means that all bits are replaced. Otherwise the bits outside it are
            // kept: mask LVS_EX_GRIDLINES with value 0 turns off the grid lines and nothing else.
            const DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFF;
            s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(l) & mask);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return s->exStyle;
        case LVM_SORTITEMS: {
            auto compare = reinterpret_cast<PFNLVCOMPARE>(l);
            if (!compare) return FALSE;
            // Stable: rows that compare equal keep their order.
            std::stable_sort(s->rows.begin(), s->rows.end(), [&](const Row& a, const Row& b) {
                // The callback receives the two rows' lParams, not their indices, plus the
                // caller's w. The order it defines must be consistent, as std::stable_sort
                // requires.
                return compare(a.lParam, b.lParam, static_cast<LPARAM>(w)) < 0;
            });
            // The anchor is an index and would point at a different row after sorting. Selection
            // and focus need no such care, since they are stored in the rows.
            s->mark = -1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            auto* hit = reinterpret_cast<LVHITTESTINFO*>(l);
            if (!hit) return -1;
            int column = 0;
            // Uses the same rule as mouse clicks, so without full-row selection a point in a later
            // column gives row -1.
            hit->iItem = HitRow(h, s, hit->pt, &column);
            hit->iSubItem = m == LVM_SUBITEMHITTEST ? column : 0;
            hit->flags = hit->iItem >= 0 ? LVHT_ONITEM : LVHT_NOWHERE;
            return hit->iItem;
        }
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(l);
            const int i = static_cast<int>(w);
            if (!r || i < 0 || i >= n) return FALSE;
            *r = RowRect(h, s, i);
            // The rectangle ends at the last column or at the client edge, whichever comes first:
            // columns totalling 150 in a client width of 300 give 150.
            r->right = std::min(static_cast<int>(r->right), TotalWidth(s));
            return TRUE;
        }
        case LVM_GETTOPINDEX:
            return s->top;
        case LVM_GETCOUNTPERPAGE:
            return PerPage(h, s);
        case LVM_ENSUREVISIBLE:
            if (static_cast<int>(w) >= 0 && static_cast<int>(w) < n) EnsureVisible(h, s, static_cast<int>(w));
            return TRUE;
        case LVM_SCROLL: {
            // Whole rows, the nearest to the pixels asked for.
            const int rh = RowHeight(h, s), dy = static_cast<int>(l);
            // Half a row is added away from zero before dividing, as integer division truncates
            // towards zero. With rows of 17, 30 pixels give 38 / 17 = 2 rows, -30 gives -2, and 8
            // gives 16 / 17 = 0.
            ScrollTo(h, s, s->top + (dy >= 0 ? dy + rh / 2 : dy - rh / 2) / rh);
        }
            return TRUE;
        case LVM_SETBKCOLOR:
        case LVM_SETTEXTCOLOR:
        case LVM_SETTEXTBKCOLOR: {
            COLORREF& c = m == LVM_SETBKCOLOR ? s->bk : m == LVM_SETTEXTCOLOR ? s->text : s->textBk;
            // Storing kDefaultColor here returns that colour to its system default.
            c = static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETBKCOLOR:
            return Or(s->bk, GetSysColor(COLOR_WINDOW));
        case LVM_GETTEXTCOLOR:
            return Or(s->text, GetSysColor(COLOR_WINDOWTEXT));
        case LVM_GETTEXTBKCOLOR:
            // Falls back in two steps, first to the list's own background and then to the system
            // window colour, the same order ListPaint uses.
            return Or(s->textBk, Or(s->bk, GetSysColor(COLOR_WINDOW)));
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

// Must run before a list is created, because the list creates its header by class name in
// WM_CREATE.
void RegisterListViewClasses() {
    RegisterControlClass(WC_HEADER, &HeaderProc);
    RegisterControlClass(WC_LISTVIEW, &ListProc);
}

}  // namespace platform::ui::controls
