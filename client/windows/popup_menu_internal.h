// Pieces the popup sub-menu and the user card share: drawing the items, the
// one-pixel frame, the hand cursor over the menu and the test for the
// pointer being over it.
#pragma once

#include <vector>

#include "client/windows/popup_sub_menu.h"
#include "platform/ui/afxwin.h"

namespace popup_menu {

// Draws |items| in |font|: an item not hovered filled with |face| and its
// text in |text|, the hovered one by |drawHovered| (the item, its edge brush)
// with the highlight text; |lastHovered| becomes the hovered index, or -1.
template <class DrawHovered>
void DrawItems(CDC* dc, CFont* font, const std::vector<CMenuItem*>& items, COLORREF face, COLORREF text,
               COLORREF edgeColor, int& lastHovered, DrawHovered drawHovered) {
    CFont* oldFont = dc->SelectObject(font);
    dc->SetBkMode(TRANSPARENT);
    bool any = false;
    for (CMenuItem* item : items) {
        CRect textRect = item->rect;
        textRect.left += 5;
        if (item->hovered) {
            // A full repaint draws the hovered item too, not only a change of hover.
            any = true;
            CBrush edge;
            edge.CreateSolidBrush(edgeColor);
            drawHovered(*item, edge);
            dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
            lastHovered = item->index;
        } else {
            dc->FillSolidRect(&item->rect, face);
            dc->SetTextColor(text);
        }
        dc->DrawText(item->text, &textRect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_LEFT);
    }
    if (!any) lastHovered = -1;
    if (oldFont) dc->SelectObject(oldFont);
}

// Draws a one-pixel |color| frame on the edge of |client|; the clip region
// of |dc| is left on that edge.
inline void DrawFrame(CDC& dc, const CRect& client, COLORREF color) {
    CRgn edge, inner;
    edge.CreateRectRgnIndirect(&client);
    CRect in = client;
    in.DeflateRect(1, 1);
    inner.CreateRectRgnIndirect(&in);
    edge.CombineRgn(&edge, &inner, RGN_DIFF);
    dc.SelectClipRgn(&edge);
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, color);
    CPen* oldPen = dc.SelectObject(&pen);
    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(&client);
    dc.SelectObject(oldPen);
    if (oldBrush) dc.SelectObject(oldBrush);
}

// Shows the hand cursor unless it is already shown; |previous| keeps the
// cursor to put back (the arrow when there was none).
inline void ShowHandCursor(HCURSOR& previous) {
    if (previous) return;
    HCURSOR hand = ::LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_MENU_HAND));
    if (!hand) hand = ::LoadCursor(nullptr, IDC_HAND);
    previous = ::SetCursor(hand);
    if (!previous) previous = ::LoadCursor(nullptr, IDC_ARROW);
}

inline void RestoreCursor(HCURSOR& previous) {
    if (previous) {
        ::SetCursor(previous);
        previous = nullptr;
    }
}

// True when |screen| is inside the client area of |wnd| and no other window
// is over it.
inline bool OverSelf(const CWnd& wnd, CPoint screen) {
    CRect client;
    wnd.GetClientRect(&client);
    wnd.ClientToScreen(&client);
    return client.PtInRect(screen) && ::WindowFromPoint(screen) == wnd.m_hWnd;
}

}  // namespace popup_menu
