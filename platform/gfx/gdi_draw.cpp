// Lines, rectangles, pixels and 3-D edges.
#include <cstdlib>

#include "platform/gfx/draw_helpers.h"
#include "platform/gfx/gdi_internal.h"

namespace platform {

namespace {

// The three-operand code that applies a pen's binary operation with the pen
// colour standing in for the pattern.
uint8_t Rop2ToRop3(int rop2) {
    // R2_COPYPEN is 13, so index is 12, binary 1100: the result is 1 exactly when the pen bit is
    // 1. The loop then sets bits 4 to 7, giving 0xF0. Bit 1 of i, the source, is ignored, so the
    // source operand has no effect.
    int index = rop2 - 1;  // bit (pen << 1 | dest) of this gives the result
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        int p = (i >> 2) & 1, d = i & 1;
        if ((index >> ((p << 1) | d)) & 1) r |= static_cast<uint8_t>(1 << i);
    }
    return r;
}

// Plots single pixels of one colour through the DC's clip.
class Plotter {
public:
    // The clip is worked out once and serves the whole line. Members initialise in declaration
    // order, so surface_ must stay declared ahead of displayGuard_, which is built from it.
    Plotter(DcObject& dc, COLORREF c, int rop2, int width)
        : dc_(dc),
          surface_(dc.Target()),
          displayGuard_(surface_),
          clip_(dc.ClipOnSurface()),
          rop_(Rop2ToRop3(rop2)),
          width_(width) {
        if (surface_) raw_ = RawColour(*surface_, c);
    }
    // (x, y) in device coordinates.
    void Plot(int x, int y) {
        if (!surface_) return;
        int sx = dc_.SurfaceX(x), sy = dc_.SurfaceY(y);
        if (width_ <= 1) {
            Put(sx, sy);
            return;
        }
        // A wide pen stamps a square around the point: width 3 covers sx - 1 to sx + 1, and width
        // 2 covers sx - 1 and sx.
        int half = width_ / 2;
        for (int j = 0; j < width_; ++j)
            for (int i = 0; i < width_; ++i) Put(sx - half + i, sy - half + j);
    }

private:
    void Put(int sx, int sy) {
        // The clip lies within the surface bounds, so this test also keeps the pixel access below
        // inside the surface.
        if (!clip_.Contains(sx, sy)) return;
        uint32_t d = surface_->GetRaw(sx, sy);
        // Inverting operations can set bits that belong to no colour channel; the mask removes
        // them.
        surface_->SetRaw(sx, sy, Rop3(rop_, raw_, 0, d) & surface_->Format().ColourMask());
    }
    DcObject& dc_;
    Surface* surface_;
    DisplayPixelGuard displayGuard_;
    Region clip_;
    uint8_t rop_;
    int width_;
    uint32_t raw_ = 0;
};

// Bresenham from (x0, y0) towards (x1, y1), leaving out the end point.
template <typename F>
void WalkLine(int x0, int y0, int x1, int y1, F plot) {
    // dy is kept negative so that err can hold both distances. From (0, 0) to (3, 1), err starts
    // at 2 and the points are (0, 0), (1, 0) and (2, 1). Equal end points plot nothing.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        plot(x0, y0);
        // Taken once per step, because both tests must see the error as it was before either
        // changes it.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += stepY;
        }
    }
}

void DrawLineDevice(DcObject& dc, POINT a, POINT b) {
    // No colour means the pen draws nothing, and the line is skipped.
    std::optional<COLORREF> c = PenColour(dc, dc.s.pen.get());
    if (!c) return;
    Plotter plot(dc, *c, dc.s.rop2, dc.s.pen ? dc.s.pen->width : 1);
    WalkLine(a.x, a.y, b.x, b.y, [&](int x, int y) { plot.Plot(x, y); });
}

}  // namespace

void FillSolidRect(HDC hdc, const RECT& r, COLORREF c) {
    auto dc = FindDC(hdc);
    if (!dc) return;
    // The colour stays set after the call, so Draw3dRect and DrawEdge also leave the background
    // colour changed.
    dc->s.bkColor = c;  // as the class library's version leaves it
    SolidFill(*dc, dc->ToDevice(r), c);
}

// The top and left strips stop one pixel short, so the top right and bottom left corners take the
// second colour. With x 0 and cx 10, the top covers 0 to 8 and the right strip covers 9.
void Draw3dRect(HDC hdc, int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(hdc, RECT{x, y, x + cx - 1, y + 1}, topLeft);
    FillSolidRect(hdc, RECT{x, y, x + 1, y + cy - 1}, topLeft);
    FillSolidRect(hdc, RECT{x + cx - 1, y, x + cx, y + cy}, bottomRight);
    FillSolidRect(hdc, RECT{x, y + cy - 1, x + cx, y + cy}, bottomRight);
}

}  // namespace platform

using namespace platform;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->s.current;
    // The position is kept in logical units and mapped only when LineTo draws, so an origin
    // changed in between shifts the start of the line too.
    dc->s.current = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pt) {
    auto dc = FindDC(hdc);
    if (!dc || !pt) return FALSE;
    *pt = dc->s.current;
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    POINT a{dc->ToDeviceX(dc->s.current.x), dc->ToDeviceY(dc->s.current.y)};
    POINT b{dc->ToDeviceX(x), dc->ToDeviceY(y)};
    DrawLineDevice(*dc, a, b);
    // The position moves even if the pen drew nothing. The end pixel was left out, and a following
    // LineTo starts with it.
    dc->s.current = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
    auto dc = FindDC(hdc);
    if (!dc || !pts || count < 2) return FALSE;
    // Each segment omits its end point and the next one begins there, so only the last point of
    // the whole line stays undrawn. The DC's current position is neither used nor changed.
    for (int i = 1; i < count; ++i) {
        DrawLineDevice(*dc, POINT{dc->ToDeviceX(pts[i - 1].x), dc->ToDeviceY(pts[i - 1].y)},
                       POINT{dc->ToDeviceX(pts[i].x), dc->ToDeviceY(pts[i].y)});
    }
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    RECT r = RectNormalized(dc->ToDevice(RECT{left, top, right, bottom}));
    std::optional<COLORREF> pen = PenColour(*dc, dc->s.pen.get());
    std::optional<COLORREF> brush = BrushColour(*dc, dc->s.brush.get());
    if (!pen) {
        // Without a pen the filled area stops one pixel short on the right and bottom.
        if (brush) PatternFill(*dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush, 0xF0);
        return TRUE;
    }
    int w = dc->s.pen->width;
    // The fill stays inside the frame, so the pen's raster operation combines with what was there
    // before and not with the fresh brush colour.
    if (brush) PatternFill(*dc, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, brush, 0xF0);
    // An empty rectangle gets no frame; the bands below would otherwise spill outside it by the
    // pen width.
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
    uint8_t rop = Rop2ToRop3(dc->s.rop2);
    // The frame lies inside the rectangle, as wide as the pen.
    PatternFill(*dc, RECT{r.left, r.top, r.right, r.top + w}, pen, rop);
    PatternFill(*dc, RECT{r.left, r.bottom - w, r.right, r.bottom}, pen, rop);
    // The side bands run between the top and bottom ones, so corners are not painted twice. Under
    // R2_XORPEN a second pass would undo the first.
    PatternFill(*dc, RECT{r.left, r.top + w, r.left + w, r.bottom - w}, pen, rop);
    PatternFill(*dc, RECT{r.right - w, r.top + w, r.right, r.bottom - w}, pen, rop);
    return TRUE;
}

// Returns the colour as the surface format holds it, which may differ from c. A pixel outside the
// clip is not written and gives CLR_INVALID. The DC's raster operation plays no part.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
    auto dc = FindDC(hdc);
    if (!dc || !dc->Target()) return CLR_INVALID;
    Surface& s = *dc->Target();
    DisplayPixelGuard displayGuard(&s);
    int sx = dc->SurfaceX(dc->ToDeviceX(x)), sy = dc->SurfaceY(dc->ToDeviceY(y));
    if (!dc->ClipOnSurface().Contains(sx, sy)) return CLR_INVALID;
    uint32_t raw = RawColour(s, c);
    s.SetRaw(sx, sy, raw);
    return XrgbToColorref(s.Format().ToRgb(raw));
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF c) { return SetPixel(hdc, x, y, c) != CLR_INVALID; }

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = FindDC(hdc);
    if (!dc || !dc->Target()) return CLR_INVALID;
    Surface& s = *dc->Target();
    int sx = dc->SurfaceX(dc->ToDeviceX(x)), sy = dc->SurfaceY(dc->ToDeviceY(y));
    // A pixel outside the clip cannot be read either, even if it lies on the surface.
    if (!dc->ClipOnSurface().Contains(sx, sy)) return CLR_INVALID;
    return XrgbToColorref(s.GetRgb(sx, sy));
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    auto dc = FindDC(hdc);
    if (!dc || !rect) return FALSE;
    RECT r = *rect;
    struct Border {
        UINT bit;
        int topLeft, bottomRight;
    };
    // Outer border first, then the inner one inside it.
    const Border outer[2] = {{BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
                             {BDR_SUNKENOUTER, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}};
    const Border inner[2] = {{BDR_RAISEDINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
                             {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
    for (const Border* set : {outer, inner}) {
        // If both bits of a pair are given, the raised style wins.
        const Border* b = (edge & set[0].bit) ? &set[0] : (edge & set[1].bit) ? &set[1] : nullptr;
        if (!b) continue;
        COLORREF tl = GetSysColor(b->topLeft), br = GetSysColor(b->bottomRight);
        if (flags & BF_MONO) tl = br = GetSysColor(COLOR_WINDOWFRAME);
        // Bottom and right are drawn after top and left, so they own the corners they share.
        if (flags & BF_TOP) FillSolidRect(hdc, RECT{r.left, r.top, r.right, r.top + 1}, tl);
        if (flags & BF_LEFT) FillSolidRect(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, tl);
        if (flags & BF_BOTTOM) FillSolidRect(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
        if (flags & BF_RIGHT) FillSolidRect(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
        // Only drawn sides move inwards, and only after all four fills have used the same r. With
        // both borders on all sides, (0, 0, 10, 10) shrinks to (1, 1, 9, 9) and then (2, 2, 8, 8).
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_BOTTOM) --r.bottom;
        if (flags & BF_RIGHT) --r.right;
    }
    if (flags & BF_MIDDLE) FillSolidRect(hdc, r, GetSysColor(COLOR_BTNFACE));
    // The caller's rectangle changes only on request, and receives the area left inside the
    // borders.
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}
