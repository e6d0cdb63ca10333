/*
 * Implements the RECT functions of the Windows API, leaving emptiness, containment, intersection
 * and offset to helpers in the platform namespace. Null pointers give FALSE, except in
 * IsRectEmpty, which counts null as empty. No state is kept between calls.
 */
#include "platform/gfx/rect.h"

#include <algorithm>

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT r) {
    if (!r) return FALSE;
    *r = RECT{};
    return TRUE;
}

BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* r) { return !r || platform::RectEmpty(*r); }

BOOL PtInRect(const RECT* r, POINT pt) { return r && platform::RectContains(*r, pt.x, pt.y); }

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    *dst = platform::RectIntersect(*a, *b);
    return !platform::RectEmpty(*dst);
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // An empty rectangle must not widen the result: {0,0,0,0} with {5,5,9,9} gives {5,5,9,9},
    // where plain minimums would pull the corner to 0,0.
    bool ea = platform::RectEmpty(*a), eb = platform::RectEmpty(*b);
    if (ea && eb) {
        *dst = RECT{};
        return FALSE;
    }
    if (ea) {
        *dst = *b;
    } else if (eb) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    *r = platform::RectOffset(*r, dx, dy);
    return TRUE;
}

BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    // Negative amounts shrink: {2,2,6,6} with dx 1 and dy -1 becomes {1,3,7,5}.
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
