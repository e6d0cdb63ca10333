#include "client/windows/popup_sub_menu.h"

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
    itemsRect.bottom = itemsRect.top + itemRect.Height() * n;
    CRect window = itemsRect;
    window.InflateRect(5, 5);
    CRect ownerRect;
    if (owner) owner->GetWindowRect(&ownerRect);
    window.OffsetRect(ownerRect.right - window.left, 5);
    itemsRect.OffsetRect(-itemsRect.left + 5, -itemsRect.top + 5);
    return CreateEx(0, AfxRegisterWndClass(0), "", style | WS_POPUP, window.left, window.top, window.Width(),
                    window.Height(), owner ? owner->m_hWnd : nullptr, nullptr);
}

BOOL CPopupSubMenu::DestroyWindow() {
    FreeItems();
    return CWnd::DestroyWindow();
}

void CPopupSubMenu::OnSize(UINT, int, int) {
    GetClientRect(&frameRect);
    itemsRect = frameRect;
    itemsRect.DeflateRect(5, 5);
    const int n = static_cast<int>(items.size());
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
    CFont* oldFont = dc->SelectObject(font);
    dc->SetBkMode(TRANSPARENT);
    bool any = false;
    for (CMenuItem* item : items) {
        CRect text = item->rect;
        text.left += 5;
        if (item->hovered) {
            // A full repaint draws the hovered item too, not only a change of hover.
            any = true;
            dc->FillSolidRect(&item->rect, kMenuHoverColor);
            CBrush edge;
            edge.CreateSolidBrush(kMenuEdgeColor);
            dc->FrameRect(&item->rect, &edge);
            dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
            lastHovered = item->index;
        } else {
            dc->FillSolidRect(&item->rect, kMenuFaceColor);
            dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
        }
        dc->DrawText(item->text, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_LEFT);
    }
    if (!any) lastHovered = -1;
    if (oldFont) dc->SelectObject(oldFont);
}

void CPopupSubMenu::OnPaint() {
    CPaintDC dc(this);
    DrawItems(&dc);
    dc.ExcludeClipRect(&itemsRect);
    DrawBackground(&dc);
    CRect client;
    GetClientRect(&client);
    CRgn edge, inner;
    edge.CreateRectRgnIndirect(&client);
    CRect in = client;
    in.DeflateRect(1, 1);
    inner.CreateRectRgnIndirect(&in);
    edge.CombineRgn(&edge, &inner, RGN_DIFF);
    dc.SelectClipRgn(&edge);
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, kMenuEdgeColor);
    CPen* oldPen = dc.SelectObject(&pen);
    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(&client);
    dc.SelectObject(oldPen);
    if (oldBrush) dc.SelectObject(oldBrush);
}

BOOL CPopupSubMenu::OnEraseBkgnd(CDC*) {
    return FALSE;
}

void CPopupSubMenu::RestoreCursor() {
    if (previousCursor) {
        ::SetCursor(previousCursor);
        previousCursor = nullptr;
    }
}

bool CPopupSubMenu::OverSelf(CPoint screen) const {
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    return client.PtInRect(screen) && ::WindowFromPoint(screen) == m_hWnd;
}

void CPopupSubMenu::OnMouseMove(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (!captured) {
        SetCapture();
        captured = 1;
    } else if (CWnd* parent = GetParent()) {
        CRect parentRect;
        parent->GetWindowRect(&parentRect);
        if (parentRect.PtInRect(screen) && !OverSelf(screen)) {
            RestoreCursor();
            ::ReleaseCapture();
            SendMessage(WM_CLOSE);
            return;
        }
    }
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        if (!previousCursor) {
            HCURSOR hand = ::LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_MENU_HAND));
            if (!hand) hand = ::LoadCursor(nullptr, IDC_HAND);
            previousCursor = ::SetCursor(hand);
            if (!previousCursor) previousCursor = ::LoadCursor(nullptr, IDC_ARROW);
        }
    } else if (previousCursor) {
        ::SetCursor(previousCursor);
        previousCursor = nullptr;
    }
    if (itemsRect.PtInRect(point)) {
        for (CMenuItem* item : items) {
            const int now = item->rect.PtInRect(point) ? 1 : 0;
            if (now) anyHovered = 1;
            if (now != item->hovered) {
                item->hovered = now;
                InvalidateRect(&item->rect, FALSE);
            }
        }
    } else if (anyHovered) {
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
            if (!item->hovered || item->subMenu) continue;
            RestoreCursor();
            ::ReleaseCapture();
            CWnd* parent = GetParent();
            if (parent) {
                parent->PostMessage(WM_CLOSE);
                if (HWND grand = ::GetParent(parent->m_hWnd))
                    ::PostMessage(grand, WM_COMMAND, item->commandId, item->index);
            }
            return;
        }
    }
    CWnd::OnLButtonUp(flags, point);
}
