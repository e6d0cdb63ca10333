// A label and a check box that draw their text over a snapshot of the
// parent's pixels taken at their first paint; a move retakes it at the next
// paint (the pixels under the old place are no longer the background).
#pragma once

#include "platform/ui/controls/afx_controls.h"

// The parent's pixels under a control, kept from its first paint on.
class CParentSnapshot {
public:
    ~CParentSnapshot();
    // Takes the snapshot once; later calls keep the first one.
    void Take(CWnd* control);
    // Drops the snapshot, so that the next Take takes a new one.
    void Forget();
    void Draw(CDC* dc, int width, int height);

    CDC bgDC;
    CBitmap bgBitmap;

private:
    CBitmap* oldBitmap = nullptr;
};

class CTransparentStatic : public CStatic {
public:
    COLORREF textColor = RGB(156, 39, 3);
    CDC& bgDC = snapshot.bgDC;
    CBitmap& bgBitmap = snapshot.bgBitmap;

protected:
    CParentSnapshot snapshot;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMove(int x, int y);
    DECLARE_MESSAGE_MAP()
};
