/*
 * Holds pixels in raw form and converts, fills, copies and saves them. PixelFormat works out
 * shifts and widths from the channel masks once, and each conversion to or from RGB uses them.
 * Surface::Create checks size and format before the private constructor allocates the rows. The
 * pixel accessors check no bounds, so FillRaw, BlitSurface and SavePng clip their area to the
 * surface before they touch a row.
 */
#include "platform/gfx/surface.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/gfx/rect.h"

namespace platform {

namespace {

// __builtin_ctz is undefined for zero, which a mask without bits would pass.
int CountTrailingZeros(uint32_t v) { return v ? __builtin_ctz(v) : 0; }
int CountBits(uint32_t v) { return __builtin_popcount(v); }

}  // namespace

PixelFormat::PixelFormat(int bitsPerPixel, uint32_t redMask, uint32_t greenMask, uint32_t blueMask)
    : bpp_(bitsPerPixel), masks_{redMask, greenMask, blueMask} {
    for (int i = 0; i < 3; ++i) {
        shift_[i] = CountTrailingZeros(masks_[i]);
        bits_[i] = CountBits(masks_[i]);
        if (bits_[i] > 8) {  // keep the top eight bits of a wide channel
            // A ten-bit mask 0x3FF00000 starts with shift 20 and ends with shift 22 and 8 bits.
            shift_[i] += bits_[i] - 8;
            bits_[i] = 8;
        }
    }
    // In this layout the raw value is already 0x00RRGGBB, so both conversions only clear the top
    // byte.
    xrgb_ = bpp_ == 32 && masks_[0] == 0xFF0000 && masks_[1] == 0xFF00 && masks_[2] == 0xFF;
}

// In 5-6-5 format 0xFF8040 gives red 31, green 32 and blue 8, packed as 0xFC08.
uint32_t PixelFormat::FromRgb(uint32_t xrgb) const {
    if (xrgb_) return xrgb & 0xFFFFFF;
    uint32_t c[3] = {(xrgb >> 16) & 0xFF, (xrgb >> 8) & 0xFF, xrgb & 0xFF};
    // The weights add up to 100, so the threshold is scaled instead of dividing: grey 128 becomes
    // white, grey 127 black.
    if (bpp_ == 1) return (c[0] * 30 + c[1] * 59 + c[2] * 11) >= 128 * 100 ? 1u : 0u;
    uint32_t raw = 0;
    for (int i = 0; i < 3; ++i) {
        if (bits_[i] == 0) continue;
        raw |= ((c[i] >> (8 - bits_[i])) << shift_[i]) & masks_[i];
    }
    return raw;
}

uint32_t PixelFormat::ToRgb(uint32_t raw) const {
    if (xrgb_) return raw & 0xFFFFFF;
    if (bpp_ == 1) return (raw & 1) ? 0xFFFFFFu : 0u;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        int b = bits_[i];
        if (b == 0) continue;
        uint32_t v = (raw >> shift_[i]) & ((1u << b) - 1);
        // Moves the value to the top of the byte, then fills the gap below. Five-bit 16 becomes
        // 0x80 and then 0x84; 31 becomes 0xFF, so full intensity stays full.
        uint32_t e = v << (8 - b);
        for (int have = b; have < 8; have += b) e |= e >> b;  // repeat the high bits downwards
        out |= (e & 0xFF) << (16 - 8 * i);
    }
    return out;
}

std::shared_ptr<Surface> Surface::Create(int width, int height, const PixelFormat& format) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    // Both sides may be in range and the area still too large: 32767 x 32767 exceeds 2^28.
    if (int64_t{width} * height > kMaxPixels) return nullptr;
    int bpp = format.BitsPerPixel();
    if (bpp != 1 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    return std::shared_ptr<Surface>(new Surface(width, height, format));
}

Surface::Surface(int w, int h, const PixelFormat& f) : width_(w), height_(h), format_(f) {
    // Rows start on four-byte boundaries so that 32-bit loads stay aligned.
    pitch_ = (w * f.BytesPerPixel() + 3) & ~3;
    // A row of five 24-bit pixels needs 15 bytes and gets a pitch of 16, so rows must be stepped
    // by pitch and not by width.
    data_.assign(static_cast<size_t>(pitch_) * h, 0);
}

uint32_t Surface::GetRaw(int x, int y) const {
    int b = format_.BytesPerPixel();
    return LoadPixel(Row(y) + static_cast<size_t>(x) * b, b);
}

void Surface::SetRaw(int x, int y, uint32_t raw) {
    int b = format_.BytesPerPixel();
    StorePixel(Row(y) + static_cast<size_t>(x) * b, b, raw);
}

void Surface::FillRaw(const RECT& area, uint32_t raw) {
    RECT r = RectIntersect(area, Bounds());
    if (RectEmpty(r)) return;
    int b = format_.BytesPerPixel();
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = Row(y) + static_cast<size_t>(r.left) * b;
        if (b == 4) {
            uint32_t* q = reinterpret_cast<uint32_t*>(p);
            for (int x = r.left; x < r.right; ++x) *q++ = raw;
        } else if (b == 1) {
            // One byte per pixel, so the width is also the byte count.
            memset(p, static_cast<int>(raw & 0xFF), r.right - r.left);
        } else {
            for (int x = r.left; x < r.right; ++x, p += b) StorePixel(p, b, raw);
        }
    }
}

void BlitSurface(Surface& dst, const RECT& dstRect, const Surface& src, const RECT& srcRect, const RECT& clip,
                 const KeyRange* key) {
    int dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
    int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // The part really written. Source positions are still reckoned from dstRect, so clipping hides
    // pixels without shifting or rescaling the picture.
    RECT out = RectIntersect(RectIntersect(dstRect, clip), dst.Bounds());
    if (RectEmpty(out)) return;

    // Copying within one surface reads from a snapshot so overlaps come out right.
    std::shared_ptr<Surface> copy;
    const Surface* from = &src;
    if (&src == &dst) {
        // Same size and format mean the same pitch, so one memcpy carries over all rows.
        copy = Surface::Create(src.Width(), src.Height(), src.Format());
        memcpy(copy->Data(), src.Data(), src.SizeBytes());
        from = copy.get();
    }

    const PixelFormat& sf = from->Format();
    const PixelFormat& df = dst.Format();
    int sb = sf.BytesPerPixel(), db = df.BytesPerPixel();
    bool same = sf == df;
    bool stretch = dw != sw || dh != sh;

    for (int y = out.top; y < out.bottom; ++y) {
        // Doubling two rows to four reads rows 0, 0, 1, 1. As y - dstRect.top stays below dh, the
        // result stays below sh; the product is taken in 64 bits to avoid overflow.
        int sy = stretch ? srcRect.top + static_cast<int>(int64_t{y - dstRect.top} * sh / dh) : srcRect.top + (y - dstRect.top);
        const uint8_t* srow = from->Row(sy);
        uint8_t* drow = dst.Row(y);
        if (!stretch && same && !key) {
            memcpy(drow + static_cast<size_t>(out.left) * db,
                   srow + static_cast<size_t>(srcRect.left + (out.left - dstRect.left)) * sb,
                   static_cast<size_t>(out.right - out.left) * db);
            continue;
        }
        if (!stretch && same && db == 4) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(srow) + srcRect.left + (out.left - dstRect.left);
            uint32_t* d = reinterpret_cast<uint32_t*>(drow) + out.left;
            // key is not null here: unstretched copies of the same format without a key were
            // handled above.
            uint32_t lo = key->low, hi = key->high;
            int n = out.right - out.left;
            if (lo == hi) {
                // Branch-free so that the compiler can vectorise the select.
                for (int i = 0; i < n; ++i) {
                    uint32_t v = s[i];
                    // A keyed pixel writes back the destination's own value, which leaves it
                    // unchanged.
                    d[i] = v == lo ? d[i] : v;
                }
            } else {
                for (int i = 0; i < n; ++i)
                    if (s[i] < lo || s[i] > hi) d[i] = s[i];
            }
            continue;
        }
        for (int x = out.left; x < out.right; ++x) {
            int sx = stretch ? srcRect.left + static_cast<int>(int64_t{x - dstRect.left} * sw / dw) : srcRect.left + (x - dstRect.left);
            uint32_t v = LoadPixel(srow + static_cast<size_t>(sx) * sb, sb);
            // The key is compared with the raw source value, so it must be given in the source's
            // format and tested before conversion.
            if (key && key->Matches(v)) continue;
            // Equal formats skip the trip through RGB, which also keeps raw bits outside the
            // colour masks.
            if (!same) v = df.FromRgb(sf.ToRgb(v));
            StorePixel(drow + static_cast<size_t>(x) * db, db, v);
        }
    }
}

bool SavePng(const Surface& surface, const std::string& path, const RECT* area, std::string* error) {
    RECT r = area ? RectIntersect(*area, surface.Bounds()) : surface.Bounds();
    int w = r.right - r.left, h = r.bottom - r.top;
    auto fail = [&](const char* what) {
        if (error) *error = what;
        return false;
    };
    if (w <= 0 || h <= 0) return fail("empty area");
    FILE* f = fopen(OsPath(path).c_str(), "wb");
    if (!f) return fail("cannot create the file");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Also covers the case where the write struct was made but the info struct was not.
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return fail("out of memory");
    }
    // Built before setjmp, so an error jump out of libpng does not bypass its destructor.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    // libpng reports errors by jumping back here with a non-zero value; any failing png_ call
    // below ends in this branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return fail("write error");
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            uint32_t c = surface.GetRgb(x, y);
            uint8_t* p = &row[static_cast<size_t>(x - r.left) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered bytes, so a write error may show up only now.
    bool ok = fclose(f) == 0;
    return ok ? true : fail("write error");
}

}  // namespace platform
