/*
 * Drawing collects in a memory bitmap and reaches the target only in the destructor, so the target
 * must outlive this object.
 */
#include "client/windows/offscreen_dc.h"

COffscreenDC::COffscreenDC(CDC* target) : target(target) {
    target->GetClipBox(&area);
    CreateCompatibleDC(target);
    // An empty clip box gives no bitmap; nothing is copied back then.
    if (area.Width() > 0 && area.Height() > 0 &&
        bitmap.CreateCompatibleBitmap(target, area.Width(), area.Height()))
        oldBitmap = SelectObject(&bitmap);
    SetWindowOrg(area.left, area.top);
}

COffscreenDC::~COffscreenDC() {
    if (oldBitmap) {
        target->BitBlt(area.left, area.top, area.Width(), area.Height(), this, area.left, area.top, SRCCOPY);
        // A bitmap cannot be deleted while a DC still holds it.
        SelectObject(oldBitmap);
    }
    bitmap.DeleteObject();
    DeleteDC();
}
