// The class library's point, size and rectangle classes over POINT, SIZE and
// RECT, with the operations the product uses.
#pragma once

#include "platform/base/types.h"
#include "platform/gfx/rect.h"

// Adds no data to SIZE, so a CSize can go wherever the system calls take a SIZE. CPoint and CRect
// are built the same way.
class CSize : public SIZE {
public:
    CSize() { cx = cy = 0; }
    CSize(int x, int y) {
        cx = x;
        cy = y;
    }
    // Implicit on purpose of use: functions such as CDC::GetTextExtent fill a plain SIZE and
    // return it as a CSize.
    CSize(SIZE s) : SIZE(s) {}  // NOLINT(google-explicit-constructor)
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const SIZE& o) const { return !(*this == o); }
};

class CPoint : public POINT {
public:
    CPoint() { x = y = 0; }
    CPoint(int px, int py) {
        x = px;
        y = py;
    }
    CPoint(POINT p) : POINT(p) {}  // NOLINT(google-explicit-constructor)
    // Unpacks a mouse message's position. The macros sign-extend each half, which matters left of
    // or above the origin: 0x0014FFFB gives x = -5, y = 20. Explicit, so that a plain integer
    // never turns into a point unnoticed.
    explicit CPoint(LPARAM lp) {
        x = GET_X_LPARAM(lp);
        y = GET_Y_LPARAM(lp);
    }
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    void SetPoint(int px, int py) {
        x = px;
        y = py;
    }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    bool operator!=(const POINT& o) const { return !(*this == o); }
    CPoint operator+(const SIZE& s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(const SIZE& s) const { return CPoint(x - s.cx, y - s.cy); }
    // The difference of two points is a size, while a point plus or minus a size stays a point:
    // (10, 10) - (4, 3) is the size (6, 7).
    CSize operator-(const POINT& p) const { return CSize(x - p.x, y - p.y); }
    CPoint& operator+=(const SIZE& s) {
        x += s.cx;
        y += s.cy;
        return *this;
    }
    CPoint& operator-=(const SIZE& s) {
        x -= s.cx;
        y -= s.cy;
        return *this;
    }
};

// The right and bottom edges lie outside the rectangle. Nothing keeps the edges in order, so width
// or height can be negative until NormalizeRect is called.
class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}   // NOLINT(google-explicit-constructor)
    // Dereferences the pointer, so it must not be null.
    CRect(const RECT* r) : RECT(*r) {}  // NOLINT(google-explicit-constructor)
    CRect(POINT p, SIZE s) {
        left = p.x;
        top = p.y;
        right = p.x + s.cx;
        bottom = p.y + s.cy;
    }
    // Takes the corners as given: (10, 10) and (4, 4) give a width of -6.
    CRect(POINT a, POINT b) {
        left = a.x;
        top = a.y;
        right = b.x;
        bottom = b.y;
    }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the half towards zero: edges 0 and 5 give 2, and edges -5 and 0 give
    // -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
    // Stricter than IsRectEmpty: {5, 5, 5, 5} is empty but not null.
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    void SetRectEmpty() { ::SetRectEmpty(this); }
    void CopyRect(const RECT* r) { ::CopyRect(this, r); }
    BOOL EqualRect(const RECT* r) const { return ::EqualRect(this, r); }
    // Moves both opposite edges, so the width grows by twice |dx|.
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    // Each edge has its own amount, positive meaning outward: {10, 10, 20, 20} with (1, 2, 3, 4)
    // becomes {9, 8, 23, 24}.
    void InflateRect(int l, int t, int r, int b) {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
    void OffsetRect(SIZE s) { ::OffsetRect(this, s.cx, s.cy); }
    void MoveToXY(int x, int y) {
        // The far edges move first because they need the old left and top. With left 10, right 30
        // and x = 15, right becomes 35 and then left 15, so the width stays 20; in the other order
        // the shift would be zero.
        right += x - left;
        bottom += y - top;
        left = x;
        top = y;
    }
    void MoveToX(int x) { MoveToXY(x, top); }
    void MoveToY(int y) { MoveToXY(left, y); }
    // The cast selects RECT's plain assignment.
    void NormalizeRect() { *static_cast<RECT*>(this) = platform::RectNormalized(*this); }
    // Returns FALSE and leaves this rectangle empty when the two do not overlap.
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }

    operator LPRECT() { return this; }         // NOLINT(google-explicit-constructor)
    operator LPCRECT() const { return this; }  // NOLINT(google-explicit-constructor)
    bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != 0; }
    bool operator!=(const RECT& r) const { return !(*this == r); }
    CRect& operator=(const RECT& r) {
        ::CopyRect(this, &r);
        return *this;
    }
    void operator+=(POINT p) { OffsetRect(p.x, p.y); }
    void operator-=(POINT p) { OffsetRect(-p.x, -p.y); }
    // This rectangle is both a source and the target of the call.
    void operator&=(const RECT& r) { ::IntersectRect(this, this, &r); }
    void operator|=(const RECT& r) { ::UnionRect(this, this, &r); }
    CRect operator&(const RECT& r) const {
        CRect out;
        ::IntersectRect(&out, this, &r);
        return out;
    }
    CRect operator|(const RECT& r) const {
        CRect out;
        ::UnionRect(&out, this, &r);
        return out;
    }
};
