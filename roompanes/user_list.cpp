/*
 * Shows rows of user data in a report list inside a pane, with a self-painted header and separate
 * scroll bars. Rows are inserted with callback text and then given a CItemData, from which cell
 * text and colour are fetched while painting. A header click picks a direction and sorts through
 * SortCallback and CompareRows. After changes to rows, columns or size the pane runs FitBars,
 * which copies the list's scroll state into the bars; their scroll messages move the list in turn.
 * Columns must exist before rows are inserted.
 */
#include "roompanes/user_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/lstr.h"
#include "platform/ui/shell.h"

namespace {

constexpr COLORREF kListBackground = RGB(255, 213, 163);
constexpr int kBarThickness = 15;
constexpr UINT kPageReduction = 17;

// --- the sort order -------------------------------------------------------------------

enum CellClass { kNumberCell = 0, kDateCell = 1, kTextCell = 2 };

bool AllDigits(const CString& s) {
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;  // an empty cell counts as a number
}
// Checks the shape only, so 99/99/2024 passes as a date. The length test comes first because the
// indexing here and the substr calls in CompareDates need ten characters.
bool IsDate(const CString& s) {
    if (s.GetLength() != 10 || s[2] != '/' || s[5] != '/') return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}
CellClass ClassOf(const CString& s) {
    return AllDigits(s) ? kNumberCell : IsDate(s) ? kDateCell : kTextCell;
}
// Decimal digit strings by value, of any length.
int CompareNumbers(const CString& a, const CString& b) {
    std::string x(a), y(b);
    // An all-zero or empty string gives npos, and min turns that into the full size, so 000 and an
    // empty cell both become empty and compare equal.
    x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
    y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
    // Without leading zeros the longer string is the larger number: 0100 becomes 100 and beats 99
    // by three digits to two. Strings of equal length then compare digit by digit, with no integer
    // type to overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}
int CompareDates(const CString& a, const CString& b) {
    const std::string x(a), y(b);
    // With the year first and the day last, plain string order is date order: 12/03/2024 becomes
    // 20240312 and sorts after 01/04/2023, which becomes 20230401.
    const std::string kx = x.substr(6, 4) + x.substr(3, 2) + x.substr(0, 2);
    const std::string ky = y.substr(6, 4) + y.substr(3, 2) + y.substr(0, 2);
    return kx.compare(ky);
}
int Pin(const CItemData* row) {
    return row->orderNumber == 0 ? 0 : row->orderNumber == 1 ? 1 : 2;
}

// Adjusts a copy, so the list's own scroll state stays as it is. A page of 300 in a range up to
// 399 becomes 283, and a page of 1 to 17 becomes 1, never 0, if nMax is not smaller. A page of 0
// or one above nMax passes unchanged.
SCROLLINFO ReducedPage(SCROLLINFO si) {
    if (si.nPage != 0 && static_cast<int64_t>(si.nPage) <= si.nMax)
        si.nPage = si.nPage > kPageReduction ? si.nPage - kPageReduction : 1;
    return si;
}

}  // namespace

// --- header -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinHeaderCtrl, CHeaderCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CSkinHeaderCtrl::CSkinHeaderCtrl() = default;
CSkinHeaderCtrl::~CSkinHeaderCtrl() = default;

void CSkinHeaderCtrl::LoadBitmaps() {
    item_.DeleteObject();
    up_.DeleteObject();
    down_.DeleteObject();
    item_.LoadBitmap(IDB_HEADER_ITEM);
    up_.LoadBitmap(IDB_HEADER_UP);
    down_.LoadBitmap(IDB_HEADER_DOWN);
}

BOOL CSkinHeaderCtrl::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CSkinHeaderCtrl::OnPaint() {
    // Constructed before the early return below, so the update region is validated even when the
    // off-screen canvas cannot be made; otherwise Windows would keep sending paint messages.
    CPaintDC paint(this);
    CRect c;
    GetClientRect(&c);
    CDC mem, src;
    CBitmap canvas;
    if (!mem.CreateCompatibleDC(&paint) || !src.CreateCompatibleDC(&paint) ||
        !canvas.CreateCompatibleBitmap(&paint, std::max(1, c.Width()), std::max(1, c.Height())))
        return;
    CBitmap* oldCanvas = mem.SelectObject(&canvas);
    mem.FillSolidRect(c, GetSysColor(COLOR_BTNFACE));
    CFont* oldFont = mem.SelectObject(GetFont());
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(255, 255, 255));
    for (int i = 0; i < GetItemCount(); ++i) {
        CRect r;
        if (!GetItemRect(i, &r)) continue;
        CRect back = r;
        back.right -= 1;
        const auto dir = directions.find(i);
        if (dir != directions.end() && dir->second != 0) {
            // The arrow is a square as high as the header. For an item ending at x 110 and 20 high
            // it starts at 89 and ends before 109, and the background and text are cut off at 89.
            const int side = r.Height();
            CBitmap& arrow = dir->second > 0 ? up_ : down_;
            BITMAP bm{};
            if (arrow.m_hObject && arrow.GetBitmap(&bm)) {
                CBitmap* old = src.SelectObject(&arrow);
                mem.StretchBlt(r.right - side - 1, r.top, side, side, &src, 0, 0, bm.bmWidth, bm.bmHeight,
                               SRCCOPY);
                src.SelectObject(old);
            }
            back.right = r.right - side - 1;
        }
        BITMAP bm{};
        if (item_.m_hObject && item_.GetBitmap(&bm) && back.Width() > 0) {
            CBitmap* old = src.SelectObject(&item_);
            mem.StretchBlt(back.left, back.top, back.Width(), back.Height(), &src, 0, 0, bm.bmWidth,
                           bm.bmHeight, SRCCOPY);
            src.SelectObject(old);
        }
        char text[128] = {};
        HDITEM hd;
        hd.mask = HDI_TEXT | HDI_FORMAT;
        hd.pszText = text;
        hd.cchTextMax = sizeof text;
        GetItem(i, &hd);
        if (text[0]) {
            CRect t = back;
            t.DeflateRect(5, 0);
            UINT align = DT_LEFT;
            if ((hd.fmt & 0x3) == HDF_CENTER) align = DT_CENTER;
            if ((hd.fmt & 0x3) == HDF_RIGHT) align = DT_RIGHT;
            mem.DrawText(text, -1, t, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        }
    }
    paint.BitBlt(0, 0, c.Width(), c.Height(), &mem, 0, 0, SRCCOPY);
    // The old font and bitmap go back in before the locals are destroyed, since GDI does not
    // delete a bitmap that is still selected.
    mem.SelectObject(oldFont);
    mem.SelectObject(oldCanvas);
}

// Returning TRUE ends cursor handling, so the resize cursor does not appear over dividers that
// OnNotify keeps from being dragged.
BOOL CSkinHeaderCtrl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    if (arrowOverDividers) {
        ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
        return TRUE;
    }
    return CHeaderCtrl::OnSetCursor(wnd, hitTest, message);
}

void CSkinHeaderCtrl::OnLButtonDblClk(UINT, CPoint) {}

// --- list -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CUserListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_GETDISPINFO, OnGetDispInfo)
ON_NOTIFY_REFLECT(LVN_DELETEITEM, OnDeleteItem)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClick)
ON_NOTIFY_REFLECT(NM_RCLICK, OnRightClick)
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CUserListCtrl::CUserListCtrl() = default;
CUserListCtrl::~CUserListCtrl() = default;

int CUserListCtrl::CompareRows(const CItemData* a, const CItemData* b, int column, bool ascending) {
    const int pa = Pin(a), pb = Pin(b);
    if (pa != pb) return pa - pb;  // pinned rows first, either direction
    int r = 0;
    if (pa == 2) {
        const CString x = a->cells.GetAt(column), y = b->cells.GetAt(column);
        const CellClass cx = ClassOf(x), cy = ClassOf(y);
        // Class comes before value to keep the order transitive. Comparing mixed pairs as text
        // would give 9 before 100 by value, but 100 before 1a and 1a before 9 as text, a cycle
        // that breaks sorting.
        if (cx != cy)
            r = cx - cy;
        else if (cx == kNumberCell)
            r = CompareNumbers(x, y);
        else if (cx == kDateCell)
            r = CompareDates(x, y);
        else
            r = lstrcmpA(x, y);
    }
    if (r == 0) r = a->userId < b->userId ? -1 : a->userId > b->userId ? 1 : 0;
    if (pa != 2) return r;
    return ascending ? r : -r;
}

int CUserListCtrl::SortCallback(LPARAM a, LPARAM b, LPARAM self) {
    auto* list = reinterpret_cast<CUserListCtrl*>(self);
    auto* x = reinterpret_cast<const CItemData*>(a);
    auto* y = reinterpret_cast<const CItemData*>(b);
    // Rows that have no object yet sort ahead of the others in both directions.
    if (!x || !y) return x ? 1 : y ? -1 : 0;
    return CompareRows(x, y, list->sortColumn, list->ascending != FALSE);
}

BOOL CUserListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm && nm->code == HDN_BEGINTRACK) {  // columns keep their widths
        *result = TRUE;
        return TRUE;
    }
    return CListCtrl::OnNotify(wParam, lParam, result);
}

void CUserListCtrl::OnGetDispInfo(NMHDR* nm, LRESULT* result) {
    auto* di = reinterpret_cast<NMLVDISPINFO*>(nm);
    *result = 0;
    if (!(di->item.mask & LVIF_TEXT) || !di->item.pszText || di->item.cchTextMax <= 0) return;
    auto* row = reinterpret_cast<const CItemData*>(di->item.lParam);
    const CString cell = row ? row->cells.GetAt(di->item.iSubItem) : CString();
    // Cut to the buffer, never inside a character.
    const std::string text(cell);
    // With cchTextMax 4 there is room for three bytes, so a text of two double-byte characters
    // stops at n = 2, as 2 + 2 exceeds 3. A lone lead byte at the end counts as one, which keeps n
    // within the text.
    size_t n = 0;
    while (n < text.size()) {
        const size_t len =
            platform::IsCp936LeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
        if (n + len > static_cast<size_t>(di->item.cchTextMax) - 1) break;
        n += len;
    }
    std::memcpy(di->item.pszText, text.data(), n);
    di->item.pszText[n] = 0;
}

// The one place where the list frees a row object; single deletes, clearing and window destruction
// all end up here. A row that never got an object holds null, and deleting null does nothing.
void CUserListCtrl::OnDeleteItem(NMHDR* nm, LRESULT* result) {
    delete reinterpret_cast<CItemData*>(reinterpret_cast<NMLISTVIEW*>(nm)->lParam);
    *result = 0;
}

void CUserListCtrl::OnCustomDraw(NMHDR* nm, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(nm);
    // Custom draw is opt-in by stage: the list sends the item stage only after
    // CDRF_NOTIFYITEMDRAW, and the subitem stage, where the colour is set, only after
    // CDRF_NOTIFYSUBITEMDRAW.
    switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            *result = CDRF_NOTIFYITEMDRAW;
            return;
        case CDDS_ITEMPREPAINT:
            *result = CDRF_NOTIFYSUBITEMDRAW;
            return;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            if (auto* row = reinterpret_cast<const CItemData*>(cd->nmcd.lItemlParam))
                cd->clrText = row->colour;
            *result = CDRF_DODEFAULT;
            return;
        default:
            *result = CDRF_DODEFAULT;
    }
}

void CUserListCtrl::OnColumnClick(NMHDR* nm, LRESULT* result) {
    *result = 0;
    const int column = reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem;
    const auto it = header.directions.find(column);
    const int old = it == header.directions.end() ? 0 : it->second;
    // An unsorted column starts descending: 0 gives -1, -1 gives 1, and 1 gives -1 again. The old
    // direction is read before the map is cleared below.
    const bool up = old == -1;
    if (!(GetKeyState(VK_SHIFT) < 0 && header.multiSort)) header.directions.clear();
    header.directions[column] = up ? 1 : -1;
    if (header.m_hWnd) {
        header.Invalidate(TRUE);
        header.UpdateWindow();
    }
    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // SortCallback reads both fields through the self pointer, so they must be set before
    // SortItems runs.
    sortColumn = column;
    ascending = up;
    SortItems(&CUserListCtrl::SortCallback, reinterpret_cast<DWORD_PTR>(this));
    ::SetCursor(previous);
}

// Goes straight to the grandparent, from list to pane to panel, and waits until the panel has
// handled it. The row is -1 when the click hit no row.
void CUserListCtrl::TellPanel(UINT message, int row) {
    CWnd* pane = GetParent();
    CWnd* panel = pane ? pane->GetParent() : nullptr;
    if (panel) panel->SendMessage(message, 0, row);
}

void CUserListCtrl::OnDblClick(NMHDR* nm, LRESULT* result) {
    *result = 0;
    TellPanel(WM_USERLIST_DBLCLK, reinterpret_cast<NMITEMACTIVATE*>(nm)->iItem);
}

void CUserListCtrl::OnRightClick(NMHDR* nm, LRESULT* result) {
    *result = 0;
    TellPanel(WM_USERLIST_RCLICK, reinterpret_cast<NMITEMACTIVATE*>(nm)->iItem);
}

void CUserListCtrl::OnVScroll(UINT, UINT pos, CScrollBar*) {
    // The bar hands its new position (in rows); the list moves by whole rows.
    const int current = GetTopIndex();
    if (static_cast<int>(pos) == current) return;
    CRect row;
    const int height = GetItemCount() > 0 && GetItemRect(0, &row) ? row.Height() : 13;
    // Scroll takes pixels: from top row 4 to position 7 with rows 17 high it moves 3 * 17 = 51.
    // The scroll code is ignored, so a message must carry an absolute position.
    Scroll(CSize(0, (static_cast<int>(pos) - current) * height));
}

void CUserListCtrl::OnHScroll(UINT, UINT pos, CScrollBar*) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    ::GetScrollInfo(m_hWnd, SB_HORZ, &si);
    if (static_cast<int>(pos) != si.nPos) Scroll(CSize(static_cast<int>(pos) - si.nPos, 0));
}

BOOL CUserListCtrl::OnMouseWheel(UINT flags, short, CPoint) {
    const LRESULT r = Default();
    // Default has scrolled the list by now; the posted message makes the pane run FitBars, so the
    // bars follow the new position.
    if (CWnd* pane = GetParent()) pane->PostMessage(WM_USERLIST_WHEEL, flags, 0);
    return static_cast<BOOL>(r);
}

void CUserListCtrl::OnDestroy() {
    // Rows go while this object and the pane are whole, so every row object is freed.
    DeleteAllItems();
    CListCtrl::OnDestroy();
}

// --- pane -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CUserListPane, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_USERLIST_WHEEL, OnListWheel)
END_MESSAGE_MAP()

CUserListPane::CUserListPane() = default;

CUserListPane::~CUserListPane() {
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CUserListPane::Create(DWORD style, const RECT& rect, CWnd* parent, UINT barFlags) {
    // Must be stored before CreateEx, which runs OnCreate before it returns. Bit 0x1 asks for a
    // horizontal bar and bit 0x2 for a vertical one.
    barFlags_ = barFlags;
    return CWnd::CreateEx(0, nullptr, "", style | WS_CHILD, rect, parent, 0);
}

int CUserListPane::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    CRect c;
    GetClientRect(&c);
    if (!list_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOLABELWRAP |
                          LVS_ALIGNLEFT,
                      c, this, IDC_USER_LIST))
        return -1;
    if (CHeaderCtrl* h = list_.GetHeaderCtrl()) {
        list_.header.SubclassWindow(h->m_hWnd);
        list_.header.LoadBitmaps();
    }
    if (barFlags_ & 0x2) {
        vbar_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                     CRect(c.right - kBarThickness, c.top, c.right, c.bottom), this, 6);
        vbar_.Bind(&list_);
        vbar_.Show(SW_HIDE);
    }
    if (barFlags_ & 0x1) {
        hbar_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                     CRect(c.left, c.bottom - kBarThickness, c.right, c.bottom), this, 5);
        hbar_.Bind(&list_);
        hbar_.Show(SW_HIDE);
    }
    list_.SetBkColor(kListBackground);
    list_.SetTextBkColor(kListBackground);
    InitializeFlatSB(list_.m_hWnd);
    FlatSB_EnableScrollBar(list_.m_hWnd, SB_BOTH, ESB_DISABLE_BOTH);
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    created_ = TRUE;
    FitBars();
    return 0;
}

void CUserListPane::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (created_) FitBars();
}

LRESULT CUserListPane::OnListWheel(WPARAM, LPARAM) {
    FitBars();
    return 0;
}

// Hands the list's scroll state to the bars, asks whether they are visible, then lays out bars and
// list. In a 300 by 200 client with both bars 15 thick, the vertical bar takes x 285 to 300 down
// to y 185, the horizontal bar x 0 to 285, and the list gets 285 by 185.
void CUserListPane::FitBars() {
    if (!created_ || !list_.m_hWnd) return;
    CRect c;
    GetClientRect(&c);
    // Twice: narrowing the list for a bar can change what fits.
    for (int pass = 0; pass < 2; ++pass) {
        if (barFlags_ & 0x2) {
            SCROLLINFO si;
            si.fMask = SIF_ALL;
            if (::GetScrollInfo(list_.m_hWnd, SB_VERT, &si)) vbar_.SetScrollInfo(&si, TRUE);
        }
        if (barFlags_ & 0x1) {
            SCROLLINFO si;
            si.fMask = SIF_ALL;
            if (::GetScrollInfo(list_.m_hWnd, SB_HORZ, &si)) {
                si = ReducedPage(si);
                hbar_.SetScrollInfo(&si, TRUE);
            }
        }
        CRect next = c;
        const bool v = (barFlags_ & 0x2) && vbar_.Visible();
        const bool hz = (barFlags_ & 0x1) && hbar_.Visible();
        if (v) {
            CRect w;
            vbar_.GetWindowRect(&w);
            vbarRect_ = CRect(c.right - w.Width(), c.top, c.right, c.bottom - (hz ? kBarThickness : 0));
            vbar_.MoveWindow(vbarRect_);
            next.right = vbarRect_.left;
        }
        if (hz) {
            CRect w;
            hbar_.GetWindowRect(&w);
            hbarRect_ = CRect(c.left, c.bottom - w.Height(), next.right, c.bottom);
            hbar_.MoveWindow(hbarRect_);
            next.bottom = hbarRect_.top;
        }
        if (next == listRect_) break;
        listRect_ = next;
        list_.MoveWindow(listRect_);
    }
}

int CUserListPane::InsertColumn(int index, LPCSTR title, int format, int width) {
    const int r = list_.InsertColumn(index, title, format, width);
    FitBars();
    SetRedraw(TRUE);
    return r;
}

// The new row has no object until SetItemData gives it one, and its cells read as empty until
// then. Returns a negative index when the insert fails.
int CUserListPane::InsertItem(int index) {
    LVITEM it;
    it.mask = LVIF_TEXT;
    it.iItem = index;
    it.pszText = LPSTR_TEXTCALLBACK;
    const int r = list_.InsertItem(&it);
    // Every cell of the row comes from the row object.
    const int columns = list_.GetHeaderCtrl() ? list_.GetHeaderCtrl()->GetItemCount() : 0;
    // Column 0 got its callback with the insert itself, so the loop starts at 1. Rows that already
    // exist get no callback here for columns added later.
    for (int c = 1; c < columns && r >= 0; ++c) list_.SetItemText(r, c, LPSTR_TEXTCALLBACK);
    FitBars();
    // Drawing is switched back on after each insert, so a caller's SetRedraw(FALSE) lasts only
    // until the next InsertItem, InsertColumn or DeleteItem.
    SetRedraw(TRUE);
    return r;
}

void CUserListPane::SetRedraw(BOOL redraw) {
    list_.SendMessage(WM_SETREDRAW, redraw);
}

int CUserListPane::GetItemCount() const {
    return list_.GetItemCount();
}

BOOL CUserListPane::SetItemData(int index, CItemData* data) {
    return list_.SetItemData(index, reinterpret_cast<DWORD_PTR>(data));
}

CItemData* CUserListPane::GetItemData(int index) const {
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return reinterpret_cast<CItemData*>(list_.GetItemData(index));
}

// The row object is freed during this call, so a pointer taken from GetItemData earlier must not
// be used afterwards.
BOOL CUserListPane::DeleteItem(int index) {
    const BOOL r = list_.DeleteItem(index);
    FitBars();
    SetRedraw(TRUE);
    return r;
}

CString CUserListPane::GetItemText(int index, int column) const {
    if (index < 0 || index >= GetItemCount()) return CString();
    return list_.GetItemText(index, column);
}

void CUserListPane::DeleteAllItems() {
    list_.DeleteAllItems();
    FitBars();
}

void CUserListPane::Update(int index) {
    CRect r;
    if (list_.GetItemRect(index, &r)) list_.InvalidateRect(&r, FALSE);
}
