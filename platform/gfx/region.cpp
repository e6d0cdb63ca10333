/*
 * Does set arithmetic on pixels by cutting rectangles apart. The operations keep the entries of
 * rects_ non-empty and disjoint, and Subtract carries most of the work: Unite, Xor and Equals are
 * built on it. How an area is split depends on the calls that made it, so one pixel set can have
 * several lists.
 */
#include "platform/gfx/region.h"

#include <algorithm>

#include "platform/gfx/rect.h"

namespace platform {

Region::Region(const RECT& r) {
    if (!RectEmpty(r)) rects_.push_back(r);
}

RECT Region::Bounds() const {
    if (rects_.empty()) return RECT{};
    // Starts from a real rectangle; a zero one would pull the origin into the bounds.
    RECT b = rects_[0];
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::Contains(int x, int y) const {
    for (const RECT& r : rects_)
        if (RectContains(r, x, y)) return true;
    return false;
}

void Region::Intersect(const RECT& r) {
    std::vector<RECT> out;
    for (const RECT& a : rects_) {
        RECT i = RectIntersect(a, r);
        if (!RectEmpty(i)) out.push_back(i);
    }
    rects_.swap(out);
}

void Region::Intersect(const Region& o) {
    std::vector<RECT> out;
    for (const RECT& a : rects_)
        for (const RECT& b : o.rects_) {
            RECT i = RectIntersect(a, b);
            if (!RectEmpty(i)) out.push_back(i);
        }
    rects_.swap(out);
}

// Cutting (2,2,4,4) out of (0,0,10,10) leaves (0,0,10,2), (0,4,10,10), (0,2,2,4) and (4,2,10,4),
// which do not overlap.
void Region::Subtract(const RECT& cut) {
    if (RectEmpty(cut)) return;
    std::vector<RECT> out;
    for (const RECT& a : rects_) {
        RECT i = RectIntersect(a, cut);
        if (RectEmpty(i)) {
            out.push_back(a);
            continue;
        }
        // Up to four pieces: the bands above and below, and the sides of the middle band.
        if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
        if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
        if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
        if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
    }
    rects_.swap(out);
}

void Region::Subtract(const Region& o) {
    for (const RECT& r : o.rects_) Subtract(r);
}

void Region::Unite(const RECT& r) {
    if (RectEmpty(r)) return;
    Region add(r);
    // Only the pixels not yet held remain in add, so appending them keeps the list disjoint.
    for (const RECT& a : rects_) add.Subtract(a);
    rects_.insert(rects_.end(), add.rects_.begin(), add.rects_.end());
}

void Region::Unite(const Region& o) {
    for (const RECT& r : o.rects_) Unite(r);
}

void Region::Xor(const Region& o) {
    Region a = *this;
    a.Subtract(o);
    Region b = o;
    // *this must still be unchanged here, which is why the first difference was taken on a copy.
    b.Subtract(*this);
    rects_ = a.rects_;
    rects_.insert(rects_.end(), b.rects_.begin(), b.rects_.end());
}

void Region::Offset(int dx, int dy) {
    for (RECT& r : rects_) r = RectOffset(r, dx, dy);
}

// Compares by difference in both directions, since equal pixel sets may be split differently.
bool Region::Equals(const Region& o) const {
    Region a = *this;
    a.Subtract(o);
    if (!a.IsEmpty()) return false;
    Region b = o;
    b.Subtract(*this);
    return b.IsEmpty();
}

}  // namespace platform
