// A set of pixels kept as disjoint rectangles: clip regions of device
// contexts, update regions and the visible parts of windows.
#pragma once

#include <vector>

#include "platform/base/types.h"

namespace platform {

class Region {
public:
    Region() = default;
    explicit Region(const RECT& r);

    bool IsEmpty() const { return rects_.empty(); }
    const std::vector<RECT>& Rects() const { return rects_; }
    RECT Bounds() const;
    bool Contains(int x, int y) const;
    // True when the region is exactly one rectangle (or empty).
    bool IsRectangle() const { return rects_.size() <= 1; }

    void Clear() { rects_.clear(); }
    void Intersect(const RECT& r);
    void Intersect(const Region& o);
    void Subtract(const RECT& r);
    void Subtract(const Region& o);
    void Unite(const RECT& r);
    void Unite(const Region& o);
    void Xor(const Region& o);
    void Offset(int dx, int dy);
    // Same pixel set.
    bool Equals(const Region& o) const;

private:
    std::vector<RECT> rects_;
};

}  // namespace platform
