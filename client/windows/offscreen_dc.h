// A memory DC that stands in for a target DC while a control paints, and
// copies its area to the target in one blit when it is destroyed. It covers
// the target's clip box; drawing uses the target's coordinates.
#pragma once

#include "platform/ui/afxwin.h"

class COffscreenDC : public CDC {
public:
    explicit COffscreenDC(CDC* target);
    ~COffscreenDC() override;
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    COffscreenDC* operator->() { return this; }
    operator COffscreenDC*() { return this; }  // NOLINT(google-explicit-constructor)

    // The rectangle covered, in the target's logical coordinates.
    const CRect& Area() const { return area; }

private:
    CDC* target;
    CRect area;
    CBitmap bitmap;
    CBitmap* oldBitmap = nullptr;
};
