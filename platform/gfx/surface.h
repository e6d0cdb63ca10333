// Pixel buffers that every drawing of the toolkit lands in: GDI bitmaps,
// window areas of the desktop and the DirectDraw surfaces of the room scene.
//
// A pixel is stored in its format's raw form. Colours at the API edge are
// 0x00RRGGBB ("XRGB"); PixelFormat converts between the two. Monochrome
// bitmaps keep one byte per pixel holding 0 (black) or 1 (white).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace platform {

class PixelFormat {
public:
    // 1 (monochrome), 16, 24 or 32 bits with the given channel masks.
    PixelFormat(int bitsPerPixel, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
    PixelFormat() : PixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF) {}

    static PixelFormat Xrgb8888() { return PixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF); }
    static PixelFormat Rgb888() { return PixelFormat(24, 0xFF0000, 0x00FF00, 0x0000FF); }
    static PixelFormat Rgb565() { return PixelFormat(16, 0xF800, 0x07E0, 0x001F); }
    static PixelFormat Rgb555() { return PixelFormat(16, 0x7C00, 0x03E0, 0x001F); }
    static PixelFormat Mono() { return PixelFormat(1, 1, 1, 1); }

    int BitsPerPixel() const { return bpp_; }
    // Bytes one pixel takes in memory (monochrome: one byte per pixel).
    int BytesPerPixel() const { return bpp_ == 1 ? 1 : bpp_ / 8; }
    bool IsMono() const { return bpp_ == 1; }
    bool IsXrgb8888() const { return xrgb_; }
    uint32_t RedMask() const { return masks_[0]; }
    uint32_t GreenMask() const { return masks_[1]; }
    uint32_t BlueMask() const { return masks_[2]; }
    // The bits of a raw value that carry colour.
    uint32_t ColourMask() const { return bpp_ == 1 ? 1u : (masks_[0] | masks_[1] | masks_[2]); }

    // 0x00RRGGBB -> raw value. Monochrome takes white for light colours.
    uint32_t FromRgb(uint32_t xrgb) const;
    // Raw value -> 0x00RRGGBB, low bits filled by repeating the high ones.
    uint32_t ToRgb(uint32_t raw) const;

    bool operator==(const PixelFormat& o) const {
        return bpp_ == o.bpp_ && masks_[0] == o.masks_[0] && masks_[1] == o.masks_[1] && masks_[2] == o.masks_[2];
    }
    bool operator!=(const PixelFormat& o) const { return !(*this == o); }

private:
    int bpp_;
    uint32_t masks_[3];
    int shift_[3];
    int bits_[3];
    bool xrgb_;
};

class Surface {
public:
    // Largest side and pixel count accepted; larger requests fail.
    static constexpr int kMaxSide = 32767;
    static constexpr int64_t kMaxPixels = int64_t{1} << 28;

    // A zero-filled surface, or nullptr for sizes out of range. Zero sides are allowed.
    static std::shared_ptr<Surface> Create(int width, int height, const PixelFormat& format);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }  // bytes per row
    const PixelFormat& Format() const { return format_; }
    RECT Bounds() const { return RECT{0, 0, width_, height_}; }
    uint8_t* Data() { return data_.data(); }
    const uint8_t* Data() const { return data_.data(); }
    uint8_t* Row(int y) { return data_.data() + static_cast<size_t>(y) * pitch_; }
    const uint8_t* Row(int y) const { return data_.data() + static_cast<size_t>(y) * pitch_; }
    size_t SizeBytes() const { return data_.size(); }

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // Unchecked pixel access; callers clip first.
    uint32_t GetRaw(int x, int y) const;
    void SetRaw(int x, int y, uint32_t raw);
    uint32_t GetRgb(int x, int y) const { return format_.ToRgb(GetRaw(x, y)); }
    void SetRgb(int x, int y, uint32_t xrgb) { SetRaw(x, y, format_.FromRgb(xrgb)); }

    // Fills |r| clipped to the surface with a raw value.
    void FillRaw(const RECT& r, uint32_t raw);

private:
    Surface(int w, int h, const PixelFormat& f);
    int width_;
    int height_;
    int pitch_;
    PixelFormat format_;
    std::vector<uint8_t> data_;
};

// Raw value at a byte address of a row, for the loops of the blitters.
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 4: return *reinterpret_cast<const uint32_t*>(p);
        case 2: return *reinterpret_cast<const uint16_t*>(p);
        case 3: return p[0] | (p[1] << 8) | (p[2] << 16);
        default: return *p;
    }
}
inline void StorePixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
        case 4: *reinterpret_cast<uint32_t*>(p) = v; break;
        case 2: *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(v); break;
        case 3:
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            break;
        default: *p = static_cast<uint8_t>(v); break;
    }
}

// A colour key: raw values from low to high (inclusive) are transparent.
struct KeyRange {
    uint32_t low = 0;
    uint32_t high = 0;
    bool Matches(uint32_t raw) const { return raw >= low && raw <= high; }
};

// Copies |srcRect| of |src| onto |dstRect| of |dst| (nearest-pixel stretch
// when the sizes differ), converting formats, writing only inside |clip|
// (destination coordinates, further limited to the destination), skipping
// source pixels that match |key| when one is given. Both rectangles must be
// well ordered; the source rectangle must lie inside the source.
void BlitSurface(Surface& dst, const RECT& dstRect, const Surface& src, const RECT& srcRect, const RECT& clip,
                 const KeyRange* key);

// Writes the surface, or the part |area| of it, as an RGB PNG file.
bool SavePng(const Surface& surface, const std::string& path, const RECT* area = nullptr,
             std::string* error = nullptr);

// COLORREF (0x00BBGGRR) <-> 0x00RRGGBB.
constexpr uint32_t ColorrefToXrgb(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF XrgbToColorref(uint32_t x) {
    return ((x & 0xFF) << 16) | (x & 0xFF00) | ((x >> 16) & 0xFF);
}

}  // namespace platform
