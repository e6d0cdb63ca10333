// A check box or radio button drawn over a snapshot of the parent's pixels.
#pragma once

#include "client/windows/transparent_static.h"

class CTransparentCheck : public CButton {
public:
    static constexpr COLORREF kTextColor = RGB(156, 39, 3);
    static constexpr int kBox = 13;  // the mark's size, at the left edge
    // Radio buttons get a round mark, check boxes a square one.
    static bool IsRadio(UINT buttonStyle);
    CDC& bgDC = snapshot.bgDC;
    CBitmap& bgBitmap = snapshot.bgBitmap;

protected:
    CParentSnapshot snapshot;
    static void DrawCheckMark(CDC* dc, int x, int y, int check);
    static void DrawRadioMark(CDC* dc, int x, int y, int check);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMove(int x, int y);
    DECLARE_MESSAGE_MAP()
};
