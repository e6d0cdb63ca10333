// Helpers shared by the drawing tests: memory DCs over fresh bitmaps and
// pixel sampling in COLORREF terms.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/gdi.h"

namespace platform::testing {

// A memory DC holding a w x h bitmap of |format|, filled with |fill|. Cleans up.
class BitmapDC {
public:
    BitmapDC(int w, int h, COLORREF fill = RGB(0, 0, 0), const PixelFormat& format = PixelFormat::Xrgb8888()) {
        surface_ = Surface::Create(w, h, format);
        bitmap_ = CreateBitmapFromSurface(surface_);
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bitmap_);
        surface_->FillRaw(surface_->Bounds(), surface_->Format().FromRgb(ColorrefToXrgb(fill)));
    }
    ~BitmapDC() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    Surface& surface() const { return *surface_; }
    // The colour at a surface pixel, as COLORREF.
    COLORREF At(int x, int y) const { return XrgbToColorref(surface_->GetRgb(x, y)); }
    void Set(int x, int y, COLORREF c) { surface_->SetRgb(x, y, ColorrefToXrgb(c)); }
    // Count of pixels of colour |c| inside |r|.
    int Count(COLORREF c, RECT r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
        return n;
    }
    int Count(COLORREF c) const { return Count(c, surface_->Bounds()); }

private:
    std::shared_ptr<Surface> surface_;
    HBITMAP bitmap_;
    HDC dc_;
    HGDIOBJ old_;
};

// A row of the surface as a string, one character per pixel from |legend|
// (colour -> character); unknown colours show as '?'.
inline std::string Row(const BitmapDC& b, int y, const std::vector<std::pair<COLORREF, char>>& legend) {
    std::string s;
    for (int x = 0; x < b.surface().Width(); ++x) {
        char ch = '?';
        for (auto& [c, l] : legend)
            if (b.At(x, y) == c) ch = l;
        s.push_back(ch);
    }
    return s;
}

// Turns on the box fonts for the life of the object.
class ScopedBoxFonts {
public:
    ScopedBoxFonts() : was_(FixedMetricFonts()) { SetFixedMetricFonts(true); }
    ~ScopedBoxFonts() { SetFixedMetricFonts(was_); }

private:
    bool was_;
};

}  // namespace platform::testing
