// A bitmap with helpers to measure it and to copy it, whole or in part,
// plainly or with one colour left out (the skinned windows pass magenta).
#pragma once

#include "platform/ui/afxwin.h"

class CSkinBitmap : public CBitmap {
public:
    // The bitmap's size as the system reports it; 0 without a bitmap.
    int GetWidth() const;
    int GetHeight() const;
    // Copies the bitmap (or |source| of it) to (x, y) with SRCCOPY.
    BOOL Draw(CDC* dc, int x, int y, LPRECT source = nullptr);
    // Copies |source| of the bitmap to (x, y), leaving the destination as it
    // is wherever the bitmap has |key|. The destination keeps a white
    // background and black text colour afterwards.
    BOOL DrawTransparent(CDC* dc, int x, int y, LPRECT source, COLORREF key);
};
