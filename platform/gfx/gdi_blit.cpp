// Block transfers: BitBlt, StretchBlt, PatBlt, TransparentBlt and the fills
// built on them, with the monochrome conversion rules:
//   colour -> monochrome: source pixels equal to the source DC's background
//     colour become 1 (white), all others 0 (black);
//   monochrome -> colour: 1 becomes the destination DC's background colour,
//     0 its text colour.
// Raster operations work on the destination's raw pixel bits.
#include <cstring>
#include <cstdlib>

#include "platform/gfx/gdi_internal.h"

namespace platform {

// Works on all 32 bits at once, so operations with an inverted operand also set bits outside the
// pixel format; callers mask the result before storing it. The listed cases are shortcuts that
// agree with the general loop below.
uint32_t Rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
    switch (index) {
        case 0x00: return 0;
        case 0xFF: return ~0u;
        case 0xCC: return s;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x66: return s ^ d;
        case 0x44: return s & ~d;
        case 0x33: return ~s;
        case 0x11: return ~(s | d);
        case 0xC0: return p & s;
        case 0xBB: return ~s | d;
        case 0xF0: return p;
        case 0xFB: return p | ~s | d;
        case 0x5A: return p ^ d;
        case 0x55: return ~d;
        case 0xAA: return d;
        default: break;
    }
    // Bit i of the index gives the result for pattern = bit 2, source = bit 1, destination = bit 0 of i.
    uint32_t r = 0;
    // Each set bit of the index adds one minterm. For 0xE2, bits 1 and 5 together give ~s & d, and
    // bits 6 and 7 give p & s, so the result is the pattern where the source is 1 and the
    // destination where it is 0.
    for (int i = 0; i < 8; ++i) {
        if (!((index >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

namespace {

// Compares the index entries for source = 1 (bits 2, 3, 6, 7) with their partners for source = 0
// (bits 0, 1, 4, 5); any difference means the source matters. 0xF0 gives (0x3C ^ 0xF0) & 0x33 = 0,
// so it needs none.
bool RopUsesSource(uint8_t i) { return (((i >> 2) ^ i) & 0x33) != 0; }
// The same test for the pattern, high nibble against low nibble: 0xCC has equal halves and ignores
// it, while 0xF0 does not.
bool RopUsesPattern(uint8_t i) { return (((i >> 4) ^ i) & 0x0F) != 0; }

// The operation index sits in bits 16 to 23 of the code, so SRCCOPY (0x00CC0020) yields 0xCC; the
// low word is ignored.
uint8_t RopIndex(DWORD rop) { return static_cast<uint8_t>((rop >> 16) & 0xFF); }

// Everything a transfer needs, in surface coordinates. Extents may be
// negative (mirrored stretch).
struct Transfer {
    // Both DC pointers are borrowed; the caller holds the owning references until Run returns. src
    // stays null when the operation ignores the source.
    DcObject* dst = nullptr;
    RECT d{};
    DcObject* src = nullptr;
    RECT s{};
    uint8_t rop = 0xCC;
    bool keyed = false;
    uint32_t keyRaw = 0;  // in the source format
};

// Converts source raw values to destination raw values.
struct SourceConverter {
    // Picks the conversion once per transfer and turns the DC colours into raw values up front, so
    // the pixel loop does no colour lookup. Two monochrome surfaces of equal format take kSame,
    // where the DC colours play no part.
    SourceConverter(const DcObject& dst, const Surface& ds, const DcObject& src, const Surface& ss)
        : sf(ss.Format()), df(ds.Format()) {
        if (sf.IsMono() && !df.IsMono()) {
            mode = kMonoToColour;
            one = RawColour(ds, dst.s.bkColor);
            zero = RawColour(ds, dst.s.textColor);
        } else if (!sf.IsMono() && df.IsMono()) {
            mode = kColourToMono;
            // Taken from the source DC and expressed in the source format, because it is compared
            // with raw source pixels.
            bk = RawColour(ss, src.s.bkColor);
        } else if (sf == df) {
            mode = kSame;
        } else {
            mode = kConvert;
        }
    }
    uint32_t operator()(uint32_t raw) const {
        switch (mode) {
            case kMonoToColour: return (raw & 1) ? one : zero;
            case kColourToMono: return raw == bk ? 1u : 0u;
            case kSame: return raw;
            default: return df.FromRgb(sf.ToRgb(raw));
        }
    }
    enum { kSame, kConvert, kMonoToColour, kColourToMono } mode = kSame;
    // These are references, so the formats have to outlive the converter.
    const PixelFormat& sf;
    const PixelFormat& df;
    uint32_t one = 0, zero = 0, bk = 0;
};

// Handles rows of 4-byte pixels, n counted in pixels. It returns false without touching the row
// for other operations. Run ignores the result, so an operation added to its fast condition needs
// a case here too, or its rows stay unpainted.
bool FastRow(uint8_t rop, uint32_t* d, const uint32_t* s, int n) {
    switch (rop) {
        case 0xCC: memmove(d, s, static_cast<size_t>(n) * 4); return true;
        case 0x88:
            for (int i = 0; i < n; ++i) d[i] &= s[i];
            return true;
        case 0xEE:
            for (int i = 0; i < n; ++i) d[i] |= s[i];
            return true;
        case 0x66:
            for (int i = 0; i < n; ++i) d[i] ^= s[i];
            return true;
        default: return false;
    }
}

// A rectangle given with a negative extent covers the pixels from its start
// backwards, the start pixel included (x + w + 1 .. x for a negative w).
RECT Covered(const RECT& r) {
    // For x = 3 and w = -4 the input runs from 3 to -1 and the result from 0 to 4, which is pixels
    // 0 to 3.
    RECT n = r;
    if (r.right < r.left) {
        n.left = r.right + 1;
        n.right = r.left + 1;
    }
    if (r.bottom < r.top) {
        n.top = r.bottom + 1;
        n.bottom = r.top + 1;
    }
    return n;
}

// Normalises both rectangles, settles pattern and converter, then walks the clip rectangles and
// combines pixel by pixel. Positions are computed from the unclipped rectangles, so clipping does
// not shift or rescale the image.
void Run(const Transfer& t) {
    Surface* ds = t.dst->Target();
    if (!ds) return;
    Surface* ss = t.src ? t.src->Target() : nullptr;
    DisplayPixelGuard displayGuard(ds);
    RECT dn = Covered(t.d);
    int dw = dn.right - dn.left, dh = dn.bottom - dn.top;
    if (dw == 0 || dh == 0) return;
    // The directions are compared with each other, so two negative extents cancel out and the
    // picture is not mirrored.
    bool mirrorX = (t.d.right < t.d.left) != (t.s.right < t.s.left);
    bool mirrorY = (t.d.bottom < t.d.top) != (t.s.bottom < t.s.top);
    RECT sn = Covered(t.s);
    int sw = sn.right - sn.left, sh = sn.bottom - sn.top;
    if (ss && (sw == 0 || sh == 0)) return;
    // Covered has dropped the direction, so a mirrored copy of equal size must be sent through the
    // stretch path explicitly; the plain path would draw it unmirrored.
    bool stretch = ss && (sw != dw || sh != dh || mirrorX || mirrorY);

    // Copying inside one surface reads from a snapshot, so overlapping moves work.
    std::shared_ptr<Surface> snapshot;
    const Surface* from = ss;
    // The whole surface is copied, not just the source rectangle, so source coordinates stay valid
    // in the snapshot.
    if (ss == ds && ss) {
        snapshot = Surface::Create(ss->Width(), ss->Height(), ss->Format());
        memcpy(snapshot->Data(), ss->Data(), ss->SizeBytes());
        from = snapshot.get();
    }

    const PixelFormat& df = ds->Format();
    uint32_t mask = df.ColourMask();
    int db = df.BytesPerPixel();
    int sb = from ? from->Format().BytesPerPixel() : 0;
    uint32_t pattern = 0;
    // The brush is looked up just for operations that depend on it, so a hollow brush does not
    // stop a plain SRCCOPY.
    bool needPattern = RopUsesPattern(t.rop);
    if (needPattern) {
        std::optional<COLORREF> c = BrushColour(*t.dst, t.dst->s.brush.get());
        if (!c) return;  // a hollow brush paints nothing
        pattern = RawColour(*ds, *c);
    }
    std::optional<SourceConverter> conv;
    if (from) conv.emplace(*t.dst, *ds, *t.src, *from);
    // Whole rows can be handled as 32-bit words here because formats match, pixels are 4 bytes
    // wide and there is neither key nor scaling.
    bool fast = from && !stretch && !t.keyed && conv->mode == SourceConverter::kSame && db == 4 &&
                (t.rop == 0xCC || t.rop == 0x88 || t.rop == 0xEE || t.rop == 0x66);

    Region clip = t.dst->ClipOnSurface();
    for (const RECT& c : clip.Rects()) {
        RECT out = RectIntersect(dn, c);
        if (RectEmpty(out)) continue;
        if (from && !stretch) {
            // Keep the source inside its surface.
            RECT srcOut = RectOffset(out, sn.left - dn.left, sn.top - dn.top);
            // FastRow has no bounds checks and relies on this step. A 4 x 4 copy from (-1, -1) of
            // a 2 x 2 source gives srcOut -1 to 3, fit 0 to 2, and so destination pixels 1 to 2 in
            // each direction.
            RECT fit = RectIntersect(srcOut, from->Bounds());
            if (RectEmpty(fit)) continue;
            out = RectOffset(fit, dn.left - sn.left, dn.top - sn.top);
        }
        for (int y = out.top; y < out.bottom; ++y) {
            uint8_t* drow = ds->Row(y);
            int sy = 0;
            const uint8_t* srow = nullptr;
            if (from) {
                if (stretch) {
                    int v = y - dn.top;
                    if (mirrorY) v = dh - 1 - v;
                    // Nearest row by truncation, without averaging: with sh = 2 and dh = 4, v = 0,
                    // 1 reads row 0 and v = 2, 3 reads row 1. The 64-bit product keeps large
                    // extents from overflowing.
                    sy = sn.top + static_cast<int>(int64_t{v} * sh / dh);
                } else {
                    sy = sn.top + (y - dn.top);
                }
                // A stretch is not trimmed to the source beforehand, so rows outside the surface
                // are skipped here and the destination keeps its pixels.
                if (sy < 0 || sy >= from->Height()) continue;
                srow = from->Row(sy);
            }
            if (fast) {
                int sx0 = sn.left + (out.left - dn.left);
                FastRow(t.rop, reinterpret_cast<uint32_t*>(drow) + out.left,
                        reinterpret_cast<const uint32_t*>(srow) + sx0, out.right - out.left);
                continue;
            }
            for (int x = out.left; x < out.right; ++x) {
                // Stays 0 when there is no source, which is harmless as the operation then does
                // not depend on it.
                uint32_t sv = 0;
                if (from) {
                    int sx;
                    if (stretch) {
                        int u = x - dn.left;
                        if (mirrorX) u = dw - 1 - u;
                        sx = sn.left + static_cast<int>(int64_t{u} * sw / dw);
                    } else {
                        sx = sn.left + (x - dn.left);
                    }
                    if (sx < 0 || sx >= from->Width()) continue;
                    uint32_t raw = LoadPixel(srow + static_cast<size_t>(sx) * sb, sb);
                    // The key is tested on the raw source value before conversion, since keyRaw is
                    // in the source format; a match leaves the destination pixel alone.
                    if (t.keyed && raw == t.keyRaw) continue;
                    sv = (*conv)(raw);
                }
                uint8_t* dp = drow + static_cast<size_t>(x) * db;
                uint32_t dv = LoadPixel(dp, db);
                StorePixel(dp, db, Rop3(t.rop, pattern, sv, dv) & mask);
            }
        }
    }
}

// Just the start point is mapped from logical to surface coordinates; w and h are added unscaled.
// Negative extents are kept as they are because Run reads the mirroring from them.
RECT SurfaceRect(const DcObject& dc, int x, int y, int w, int h) {
    int l = dc.SurfaceX(dc.ToDeviceX(x)), tp = dc.SurfaceY(dc.ToDeviceY(y));
    return RECT{l, tp, l + w, tp + h};
}

BOOL DoBlit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, uint8_t rop,
            const COLORREF* transparent) {
    auto dst = FindDC(hdst);
    if (!dst) return FALSE;
    std::shared_ptr<DcObject> src;
    // The source DC is looked up only when it matters, so an operation such as DSTINVERT works
    // with a null source handle. A colour key also forces a source.
    if (RopUsesSource(rop) || transparent) {
        src = FindDC(hsrc);
        if (!src || !src->Target()) return FALSE;
    }
    Transfer t;
    t.dst = dst.get();
    t.d = SurfaceRect(*dst, x, y, w, h);
    t.rop = rop;
    if (src) {
        t.src = src.get();
        t.s = SurfaceRect(*src, sx, sy, sw, sh);
        if (transparent) {
            t.keyed = true;
            t.keyRaw = RawColour(*src->Target(), *transparent);
        }
    }
    Run(t);
    return TRUE;
}

}  // namespace

// Takes device coordinates and adds the DC origin itself. There is no source here and it reads as
// 0, so callers must pass an operation that does not use one.
void PatternFill(DcObject& dc, const RECT& deviceRect, std::optional<COLORREF> pattern, uint8_t ropIndex) {
    Surface* ds = dc.Target();
    if (!ds) return;
    DisplayPixelGuard displayGuard(ds);
    RECT r = RectOffset(RectNormalized(deviceRect), dc.origin.x, dc.origin.y);
    Region clip = dc.ClipOnSurface();
    // A missing pattern, as from a hollow brush, stops just the operations that need it; BLACKNESS
    // and DSTINVERT still paint.
    if (RopUsesPattern(ropIndex) && !pattern) return;
    uint32_t p = pattern ? RawColour(*ds, *pattern) : 0;
    const PixelFormat& f = ds->Format();
    uint32_t mask = f.ColourMask();
    int b = f.BytesPerPixel();
    for (const RECT& c : clip.Rects()) {
        RECT out = RectIntersect(r, c);
        if (RectEmpty(out)) continue;
        // These three results do not depend on the destination, so one value is computed and the
        // rectangle filled without reading pixels.
        if (ropIndex == 0xF0 || ropIndex == 0x00 || ropIndex == 0xFF) {
            ds->FillRaw(out, Rop3(ropIndex, p, 0, 0) & mask);
            continue;
        }
        for (int y = out.top; y < out.bottom; ++y) {
            uint8_t* row = ds->Row(y);
            for (int x = out.left; x < out.right; ++x) {
                uint8_t* dp = row + static_cast<size_t>(x) * b;
                StorePixel(dp, b, Rop3(ropIndex, p, 0, LoadPixel(dp, b)) & mask);
            }
        }
    }
}

void SolidFill(DcObject& dc, const RECT& deviceRect, COLORREF c) { PatternFill(dc, deviceRect, c, 0xF0); }

}  // namespace platform

using namespace platform;

// Both sides get the same extents, so a BitBlt is never scaled or mirrored, even with negative
// sizes.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return DoBlit(dst, x, y, w, h, src, sx, sy, w, h, RopIndex(rop), nullptr);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    return DoBlit(dst, x, y, w, h, src, sx, sy, sw, sh, RopIndex(rop), nullptr);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    uint8_t i = RopIndex(rop);
    // PatternFill has no source to offer, so operations that need one are refused before anything
    // is drawn.
    if (RopUsesSource(i)) return FALSE;
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    RECT d{dc->ToDeviceX(x), dc->ToDeviceY(y), dc->ToDeviceX(x) + w, dc->ToDeviceY(y) + h};
    PatternFill(*dc, d, BrushColour(*dc, dc->s.brush.get()), i);
    return TRUE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent) {
    // Unlike StretchBlt, mirroring is refused. Zero extents pass and draw nothing.
    if (w < 0 || h < 0 || sw < 0 || sh < 0) return FALSE;
    COLORREF key = transparent & 0xFFFFFF;
    return DoBlit(dst, x, y, w, h, src, sx, sy, sw, sh, 0xCC, &key);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = FindDC(hdc);
    auto b = FindBrush(brush);
    if (!dc || !rect || !b) return 0;
    PatternFill(*dc, dc->ToDevice(*rect), BrushColour(*dc, b.get()), 0xF0);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = FindDC(hdc);
    auto b = FindBrush(brush);
    if (!dc || !rect || !b) return 0;
    RECT r = RectNormalized(dc->ToDevice(*rect));
    // Without this return an empty rectangle would still get edges: left = right = 2 would make a
    // left strip from 2 to 3.
    if (RectEmpty(r)) return 1;
    std::optional<COLORREF> c = BrushColour(*dc, b.get());
    // Four strips one device pixel thick, all inside the rectangle. They overlap at the corners,
    // which does no harm because PATCOPY gives the same result when repeated.
    PatternFill(*dc, RECT{r.left, r.top, r.right, r.top + 1}, c, 0xF0);
    PatternFill(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, c, 0xF0);
    PatternFill(*dc, RECT{r.left, r.top, r.left + 1, r.bottom}, c, 0xF0);
    PatternFill(*dc, RECT{r.right - 1, r.top, r.right, r.bottom}, c, 0xF0);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    auto dc = FindDC(hdc);
    if (!dc || !rect) return FALSE;
    // 0x55 ignores the pattern, so passing none does not trigger the early return in PatternFill.
    PatternFill(*dc, dc->ToDevice(*rect), std::nullopt, 0x55);
    return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    auto dc = FindDC(hdc);
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    auto b = FindBrush(brush);
    if (!dc || !r || !b) return FALSE;
    // Regions given to drawing calls are in logical coordinates.
    for (const RECT& part : r->region.Rects()) PatternFill(*dc, dc->ToDevice(part), BrushColour(*dc, b.get()), 0xF0);
    return TRUE;
}
