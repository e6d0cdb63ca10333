// A small owner-drawn popup that lists text items one under the other, opened
// at the right edge of its owner; a click on an item is posted as a command
// to the owner's parent.
#pragma once

#include <vector>

#include "platform/ui/afxwin.h"

class CPopupSubMenu;

// One item of a menu; the user card's items use the same record.
struct CMenuItem {
    int index = 0;
    CRect rect;
    UINT commandId = 0;
    CString text;
    CPopupSubMenu* subMenu = nullptr;
    std::vector<CMenuItem*> children;
    int hovered = 0;
};

inline constexpr UINT IDC_MENU_HAND = 14023;  // the hand cursor over the items
inline constexpr COLORREF kMenuFaceColor = RGB(255, 211, 156);
inline constexpr COLORREF kMenuEdgeColor = RGB(205, 84, 3);
inline constexpr COLORREF kMenuHoverColor = RGB(206, 125, 74);

class CPopupSubMenu : public CWnd {
public:
    CPopupSubMenu();
    ~CPopupSubMenu() override;

    int AddItem(const CString& text, UINT commandId);
    using CWnd::Create;
    // |itemRect| (screen coordinates) is the owner's item the popup belongs to.
    virtual BOOL Create(DWORD style, const CRect& itemRect, CWnd* owner);
    virtual void DrawBackground(CDC* dc);
    virtual void DrawItems(CDC* dc);
    BOOL DestroyWindow() override;

    std::vector<CMenuItem*> items;
    CFont* font;
    int lastHovered = -1;
    int anyHovered = 0;
    int captured = 0;
    HCURSOR previousCursor = nullptr;
    CRect frameRect;
    CRect itemsRect;

protected:
    void FreeItems();
    void RestoreCursor();
    bool OverSelf(CPoint screen) const;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnCaptureChanged(CWnd* wnd);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
