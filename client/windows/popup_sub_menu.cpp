/*
 * Shows a column of items and reports a click on one to the window above its owner. Items must be
 * added before Create, which sizes the window from their number; OnSize then gives each its
 * rectangle. Mouse moves take the capture and set the hovered flags, which painting and the
 * button-up handler read. Moving onto the parent closes just this popup, while a click outside or
 * on an item closes the parent.
 */
#include "client/windows/popup_sub_menu.h"

#include "client/windows/popup_menu_internal.h"

BEGIN_MESSAGE_MAP(CPopupSubMenu, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_SIZE()
ON_WM_CAPTURECHANGED()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CPopupSubMenu::CPopupSubMenu()
    : font(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)))) {}

CPopupSubMenu::~CPopupSubMenu() {
    FreeItems();
}

// The list owns its items. The hover state is reset with them, so that no index outlives the item
// it named.
void CPopupSubMenu::FreeItems() {
    for (CMenuItem* item : items) delete item;
    items.clear();
    lastHovered = -1;
    anyHovered = 0;
}

int CPopupSubMenu::AddItem(const CString& text, UINT commandId) {
    auto* item = new CMenuItem;
    item->index = static_cast<int>(items.size());
    item->commandId = commandId;
    item->text = text;
    items.push_back(item);
    return item->index;
}

BOOL CPopupSubMenu::Create(DWORD style, const CRect& itemRect, CWnd* owner) {
    const int n = static_cast<int>(items.size());
    itemsRect = itemRect;
    // |itemRect| is one item high, so three items of height 20 make 60.
    itemsRect.bottom = itemsRect.top + itemRect.Height() * n;
    CRect window = itemsRect;
    window.InflateRect(5, 5);
    CRect ownerRect;
    if (owner) owner->GetWindowRect(&ownerRect);
    // Puts the left edge at the owner's right edge. The 5 down cancels the margin just added at
    // the top: a top of 100 becomes 95, then 100 again.
    window.OffsetRect(ownerRect.right - window.left, 5);
    // From screen to client coordinates: the items start at (5, 5), inside the margin.
    itemsRect.OffsetRect(-itemsRect.left + 5, -itemsRect.top + 5);
    return CreateEx(0, AfxRegisterWndClass(0), "", style | WS_POPUP, window.left, window.top, window.Width(),
                    window.Height(), owner ? owner->m_hWnd : nullptr, nullptr);
}

BOOL CPopupSubMenu::DestroyWindow() {
    // The items go with the window, so they must be added again before another Create.
    FreeItems();
    return CWnd::DestroyWindow();
}

void CPopupSubMenu::OnSize(UINT, int, int) {
    GetClientRect(&frameRect);
    itemsRect = frameRect;
    itemsRect.DeflateRect(5, 5);
    const int n = static_cast<int>(items.size());
    // Also keeps the division below from dividing by zero.
    if (n == 0) return;
    const int h = itemsRect.Height() / n;
    for (int i = 0; i < n; ++i)
        items[static_cast<size_t>(i)]->rect =
            CRect(itemsRect.left, itemsRect.top + i * h, itemsRect.right, itemsRect.top + (i + 1) * h);
}

void CPopupSubMenu::DrawBackground(CDC* dc) {
    dc->FillSolidRect(&frameRect, kMenuFaceColor);
    dc->SetBkMode(TRANSPARENT);
}

void CPopupSubMenu::DrawItems(CDC* dc) {
    popup_menu::DrawItems(dc, font, items, kMenuFaceColor, ::GetSysColor(COLOR_WINDOWTEXT), kMenuEdgeColor,
                          lastHovered, [dc](CMenuItem& item, CBrush& edge) {
                              dc->FillSolidRect(&item.rect, kMenuHoverColor);
                              dc->FrameRect(&item.rect, &edge);
                          });
}

void CPopupSubMenu::OnPaint() {
    CPaintDC dc(this);
    DrawItems(&dc);
    // The items are already drawn; cutting them out of the clip region keeps the background fill
    // from covering them.
    dc.ExcludeClipRect(&itemsRect);
    DrawBackground(&dc);
    CRect client;
    GetClientRect(&client);
    // Must come last, since it replaces the clip region with the one-pixel edge.
    popup_menu::DrawFrame(dc, client, kMenuEdgeColor);
}

BOOL CPopupSubMenu::OnEraseBkgnd(CDC*) {
    // Nothing is erased beforehand because OnPaint fills the whole client area, which avoids
    // flicker.
    return FALSE;
}

void CPopupSubMenu::RestoreCursor() {
    popup_menu::RestoreCursor(previousCursor);
}

bool CPopupSubMenu::OverSelf(CPoint screen) const {
    return popup_menu::OverSelf(*this, screen);
}

void CPopupSubMenu::OnMouseMove(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (!captured) {
        // The capture brings in moves outside the window too, without which leaving it would go
        // unnoticed.
        SetCapture();
        captured = 1;
    } else if (CWnd* parent = GetParent()) {
        CRect parentRect;
        parent->GetWindowRect(&parentRect);
        if (parentRect.PtInRect(screen) && !OverSelf(screen)) {
            RestoreCursor();
            ::ReleaseCapture();
            // SendMessage returns only after the close is handled, so nothing below may run on
            // this window.
            SendMessage(WM_CLOSE);
            return;
        }
    }
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point))
        popup_menu::ShowHandCursor(previousCursor);
    else
        RestoreCursor();
    if (itemsRect.PtInRect(point)) {
        for (CMenuItem* item : items) {
            const int now = item->rect.PtInRect(point) ? 1 : 0;
            if (now) anyHovered = 1;
            // Only items whose state changes are repainted: going from one item to the next
            // redraws two.
            if (now != item->hovered) {
                item->hovered = now;
                InvalidateRect(&item->rect, FALSE);
            }
        }
    } else if (anyHovered) {
        // |anyHovered| spares this scan on further moves outside the items.
        for (CMenuItem* item : items)
            if (item->hovered) {
                item->hovered = 0;
                InvalidateRect(&item->rect, FALSE);
            }
        anyHovered = 0;
    }
}

void CPopupSubMenu::OnCaptureChanged(CWnd*) {
    captured = 0;
}

void CPopupSubMenu::OnLButtonDown(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (captured && !OverSelf(screen)) {
        RestoreCursor();
        ::ReleaseCapture();
        // For a WS_POPUP window GetParent gives the owner passed to Create.
        if (CWnd* parent = GetParent()) parent->SendMessage(WM_CLOSE);
    }
}

void CPopupSubMenu::OnRButtonDown(UINT flags, CPoint point) {
    OnLButtonDown(flags, point);
}

void CPopupSubMenu::OnLButtonUp(UINT flags, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (captured && itemsRect.PtInRect(point) && OverSelf(screen)) {
        for (CMenuItem* item : items) {
            // An item that has a sub-menu sends no command.
            if (!item->hovered || item->subMenu) continue;
            RestoreCursor();
            ::ReleaseCapture();
            CWnd* parent = GetParent();
            if (parent) {
                // Posted, not sent, so the parent is still there when its own parent is looked up
                // next.
                parent->PostMessage(WM_CLOSE);
                if (HWND grand = ::GetParent(parent->m_hWnd))
                    ::PostMessage(grand, WM_COMMAND, item->commandId, item->index);
            }
            return;
        }
    }
    CWnd::OnLButtonUp(flags, point);
}
