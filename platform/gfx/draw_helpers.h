// Drawing helpers that the class-library layer (CDC) offers on top of the
// plain calls.
#pragma once

#include "platform/gfx/gdi.h"

namespace platform {

// Fills with a colour and leaves it as the DC's background colour, as the
// class library's FillSolidRect does.
void FillSolidRect(HDC hdc, const RECT& r, COLORREF c);
// Top and left edges in |topLeft|, right and bottom edges in |bottomRight|.
void Draw3dRect(HDC hdc, int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);

}  // namespace platform
