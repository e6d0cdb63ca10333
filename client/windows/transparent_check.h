// A check box or radio button drawn over a snapshot of the parent's pixels.
#pragma once

#include "client/windows/transparent_static.h"

class CTransparentCheck : public CButton {
public:
    static constexpr COLORREF kTextColor = RGB(156, 39, 3);
    CDC& bgDC = snapshot.bgDC;
    CBitmap& bgBitmap = snapshot.bgBitmap;

protected:
    CParentSnapshot snapshot;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
