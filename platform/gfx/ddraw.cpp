/*
 * Software blits, fills, pixel locks and GDI drawing contexts on reference-counted surfaces. A
 * caller creates the DirectDraw object, sets a cooperative level and only then creates surfaces:
 * the primary shares the pixels of the current display surface, while off-screen ones get fresh
 * pixels. A blit locks both surfaces, refuses lost or busy ones, works out the destination area
 * and draws once per rectangle of it. Surfaces hold a reference on their DirectDraw object, which
 * tracks them by plain pointer so that it can mark them all lost. Locks nest in the order
 * DirectDraw object, surface, display pixels.
 */
#include "platform/gfx/ddraw.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>

namespace platform {

namespace {

// Guards g_windowArea, and is held just long enough to copy or replace it.
std::mutex g_providerMutex;
std::function<bool(HWND, Region*)> g_windowArea;

class DirectDrawImpl;

class ClipperImpl final : public IDirectDrawClipper {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT SetHWnd(DWORD, HWND hwnd) override {
        std::lock_guard<std::mutex> lock(mutex_);
        hwnd_ = hwnd;
        return DD_OK;
    }
    HRESULT GetHWnd(HWND* hwnd) override {
        if (!hwnd) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lock(mutex_);
        *hwnd = hwnd_;
        return DD_OK;
    }
    HRESULT SetClipRect(const RECT* rect) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rect)
            rect_ = *rect;
        else
            rect_.reset();
        return DD_OK;
    }
    // The area a blit may touch, in surface coordinates.
    Region Area(const RECT& bounds) {
        HWND hwnd;
        std::optional<RECT> rect;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hwnd = hwnd_;
            rect = rect_;
        }
        Region area(bounds);
        std::function<bool(HWND, Region*)> provider;
        {
            std::lock_guard<std::mutex> lock(g_providerMutex);
            // The copy is called after the mutex is released, so a provider may itself call
            // SetWindowAreaProvider without deadlocking.
            provider = g_windowArea;
        }
        if (hwnd && provider) {
            Region window;
            // A provider that returns false leaves the window out of the calculation; one that
            // returns true with an empty region leaves nothing to draw.
            if (provider(hwnd, &window)) area.Intersect(window);
        }
        // Both limits combine: on a 320x240 surface, a window at (20, 30)-(120, 80) and a clip
        // rectangle (0, 0)-(25, 240) leave (20, 30)-(25, 80).
        if (rect) area.Intersect(*rect);
        return area;
    }

private:
    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    HWND hwnd_ = nullptr;
    std::optional<RECT> rect_;
};

// Accepts RGB layouts of 16, 24 or 32 bits with a mask for each channel. On refusal *out stays as
// it was, so the caller's default format survives.
bool FormatFromDesc(const DDPIXELFORMAT& pf, PixelFormat* out) {
    if (!(pf.dwFlags & DDPF_RGB)) return false;
    if (pf.dwRGBBitCount != 16 && pf.dwRGBBitCount != 24 && pf.dwRGBBitCount != 32) return false;
    if (!pf.dwRBitMask || !pf.dwGBitMask || !pf.dwBBitMask) return false;
    *out = PixelFormat(static_cast<int>(pf.dwRGBBitCount), pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask);
    return true;
}

void DescFromFormat(const PixelFormat& f, DDPIXELFORMAT* pf) {
    *pf = DDPIXELFORMAT{};
    pf->dwFlags = DDPF_RGB;
    pf->dwRGBBitCount = static_cast<DWORD>(f.BitsPerPixel());
    pf->dwRBitMask = f.RedMask();
    pf->dwGBitMask = f.GreenMask();
    pf->dwBBitMask = f.BlueMask();
}

// Empty rectangles fail as well as inverted ones, so whatever passes is at least one pixel wide
// and high.
bool WellOrdered(const RECT& r) { return r.left < r.right && r.top < r.bottom; }
// Right and bottom edges are exclusive, so a rectangle may end exactly on the bounds. Callers test
// WellOrdered first; these four comparisons do not catch an inverted rectangle.
bool Inside(const RECT& r, const RECT& bounds) {
    return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom;
}

class SurfaceImpl;

class DirectDrawImpl final : public IDirectDraw {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
        if (!(flags & (DDSCL_NORMAL | DDSCL_FULLSCREEN))) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lock(mutex_);
        window_ = hwnd;
        // CreateSurface refuses to work until this is set.
        levelSet_ = true;
        return DD_OK;
    }
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer) override;
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer) override {
        return DirectDrawCreateClipper(flags, out, outer);
    }
    HRESULT GetDisplayMode(DDSURFACEDESC* desc) override {
        if (!desc) return DDERR_INVALIDPARAMS;
        std::shared_ptr<Surface> d = GetDisplaySurface();
        *desc = DDSURFACEDESC{};
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = static_cast<DWORD>(d->Width());
        desc->dwHeight = static_cast<DWORD>(d->Height());
        desc->lPitch = d->Pitch();
        DescFromFormat(d->Format(), &desc->ddpfPixelFormat);
        return DD_OK;
    }
    HRESULT WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }

    void Register(SurfaceImpl* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        surfaces_.insert(s);
    }
    void Unregister(SurfaceImpl* s, bool primary) {
        std::lock_guard<std::mutex> lock(mutex_);
        surfaces_.erase(s);
        // Frees the slot, so that a new primary can be created after the old one is released.
        if (primary) hasPrimary_ = false;
    }
    void MarkAllLost();

private:
    // Private, so that code outside has to go through Release and cannot delete the object or put
    // it on the stack.
    ~DirectDrawImpl() override = default;
    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    HWND window_ = nullptr;
    bool levelSet_ = false;
    bool hasPrimary_ = false;
    // Plain pointers without references: each surface already holds a reference on this object,
    // and counting back would form a cycle that never gets freed.
    std::set<SurfaceImpl*> surfaces_;
};

class SurfaceImpl final : public IDirectDrawSurface {
public:
    SurfaceImpl(DirectDrawImpl* owner, std::shared_ptr<Surface> pixels, DWORD caps)
        : owner_(owner), pixels_(std::move(pixels)), caps_(caps) {
        owner_->AddRef();  // surfaces keep their DirectDraw object alive
        // Done in the body, once the members are set up, because MarkAllLost can reach the surface
        // from here on.
        owner_->Register(this);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT Blt(LPRECT dstRect, IDirectDrawSurface* src, LPRECT srcRect, DWORD flags, DDBLTFX* fx) override {
        auto* s = static_cast<SurfaceImpl*>(src);
        // A colour fill ignores src, so only the destination is locked for it.
        PairLock lock(this, (flags & DDBLT_COLORFILL) ? nullptr : s);
        if (Lost()) return DDERR_SURFACELOST;
        if (Busy()) return DDERR_SURFACEBUSY;
        RECT d = dstRect ? *dstRect : pixels_->Bounds();
        // Only the order of the edges matters here. A destination reaching past the surface is
        // allowed, since the area below starts from the bounds and cuts it off.
        if (!WellOrdered(d)) return DDERR_INVALIDRECT;
        Region area = clipper_ ? clipper_->Area(pixels_->Bounds()) : Region(pixels_->Bounds());
        // Stays in scope until return, so it covers both the fill and the copy. It is taken after
        // the surface mutexes; keep that order.
        DisplayPixelGuard displayGuard(pixels_.get());
        if (flags & DDBLT_COLORFILL) {
            if (!fx) return DDERR_INVALIDPARAMS;
            uint32_t raw = pixels_->Format().FromRgb(fx->dwFillColor);
            for (const RECT& c : area.Rects()) pixels_->FillRaw(RectIntersect(d, c), raw);
            return DD_OK;
        }
        if (!s) return DDERR_INVALIDPARAMS;
        std::optional<KeyRange> key;
        if (flags & DDBLT_KEYSRCOVERRIDE) {
            if (!fx) return DDERR_INVALIDPARAMS;
            // Converted by the source surface, because the key is compared with source pixels and
            // the two formats may differ.
            key = s->ToKey(fx->ddckSrcColorkey);
        }
        return CopyFrom(s, d, srcRect, (flags & DDBLT_KEYSRC) != 0, key, area);
    }

    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, LPRECT srcRect, DWORD trans) override {
        auto* s = static_cast<SurfaceImpl*>(src);
        PairLock lock(this, s);
        if (Lost()) return DDERR_SURFACELOST;
        if (Busy()) return DDERR_SURFACEBUSY;
        if (!s) return DDERR_INVALIDPARAMS;
        // Read after the locks are held, because Restore can replace the source's pixels_.
        RECT sr = srcRect ? *srcRect : s->pixels_->Bounds();
        int sx = static_cast<int>(x), sy = static_cast<int>(y);
        // The destination takes the size of the source rectangle, so BltFast does not stretch. An
        // inverted source rectangle gives an inverted destination, which CopyFrom refuses.
        RECT d{sx, sy, sx + (sr.right - sr.left), sy + (sr.bottom - sr.top)};
        DisplayPixelGuard displayGuard(pixels_.get());
        // The area is the whole surface: an attached clipper has no effect on BltFast.
        return CopyFrom(s, d, &sr, (trans & DDBLTFAST_SRCCOLORKEY) != 0, std::nullopt, Region(pixels_->Bounds()));
    }

    HRESULT Lock(LPRECT rect, DDSURFACEDESC* desc, DWORD, HANDLE) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!desc) return DDERR_INVALIDPARAMS;
        if (Lost()) return DDERR_SURFACELOST;
        // A busy surface fails at once, whatever wait flags were passed.
        if (Busy()) return DDERR_SURFACEBUSY;
        RECT r = rect ? *rect : pixels_->Bounds();
        if (!WellOrdered(r) || !Inside(r, pixels_->Bounds())) return DDERR_INVALIDRECT;
        // Describe resets the whole structure, so the pointer and its flag must be filled in
        // afterwards. Width and height stay those of the full surface, even for a partial lock.
        Describe(desc);
        desc->dwFlags |= DDSD_LPSURFACE;
        // Address of the rectangle's top left pixel: for (4, 2) on a 32-bit surface, the start of
        // row 2 plus 4 * 4 = 16 bytes.
        desc->lpSurface = pixels_->Row(r.top) + static_cast<size_t>(r.left) * pixels_->Format().BytesPerPixel();
        // The mutex is released on return; this flag is what keeps blits, further locks and GetDC
        // out until Unlock. It blocks the whole surface, not just the rectangle.
        locked_ = true;
        return DD_OK;
    }

    HRESULT Unlock(LPVOID) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Loss is not checked, so a surface marked lost while locked can still be unlocked.
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        return DD_OK;
    }

    HRESULT GetDC(HDC* hdc) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!hdc) return DDERR_INVALIDPARAMS;
        if (Lost()) return DDERR_SURFACELOST;
        // Tested before locked_ so that a second GetDC gets its own error code rather than the
        // general busy one.
        if (dc_) return DDERR_DCALREADYCREATED;
        if (locked_) return DDERR_SURFACEBUSY;
        dc_ = CreateSurfaceDC(pixels_);
        if (!dc_) return DDERR_CANTCREATEDC;
        *hdc = dc_;
        return DD_OK;
    }

    HRESULT ReleaseDC(HDC hdc) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The null test matters: without an open DC, a null hdc would equal dc_ and go on to
        // DeleteDC.
        if (!dc_ || hdc != dc_) return DDERR_NODC;
        DeleteDC(dc_);
        dc_ = nullptr;
        return DD_OK;
    }

    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!(flags & (DDCKEY_SRCBLT | DDCKEY_DESTBLT))) return DDERR_INVALIDPARAMS;
        if (!(flags & DDCKEY_SRCBLT)) return DD_OK;  // destination keys are kept by nobody here
        if (!key) {
            srcKey_.reset();
        } else {
            // Kept as 0x00RRGGBB and converted at each blit, so GetColorKey returns exactly what
            // was set and the key still fits if Restore brings pixels of another format.
            srcKey_ = *key;
        }
        return DD_OK;
    }

    HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!key || !(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
        if (!srcKey_) return DDERR_NOCOLORKEY;
        *key = *srcKey_;
        return DD_OK;
    }

    HRESULT GetPixelFormat(DDPIXELFORMAT* format) override {
        if (!format) return DDERR_INVALIDPARAMS;
        DescFromFormat(pixels_->Format(), format);
        return DD_OK;
    }

    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override {
        if (!desc) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        Describe(desc);
        return DD_OK;
    }

    HRESULT SetClipper(IDirectDrawClipper* clipper) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The new reference is taken before the old one is dropped, so attaching the same clipper
        // again cannot destroy it in between.
        if (clipper) clipper->AddRef();
        if (clipper_) clipper_->Release();
        clipper_ = static_cast<ClipperImpl*>(clipper);
        return DD_OK;
    }

    HRESULT GetClipper(IDirectDrawClipper** clipper) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!clipper) return DDERR_INVALIDPARAMS;
        if (!clipper_) return DDERR_NOCLIPPERATTACHED;
        // The caller gets a reference of its own and must release it.
        clipper_->AddRef();
        *clipper = clipper_;
        return DD_OK;
    }

    HRESULT IsLost() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return Lost() ? DDERR_SURFACELOST : DD_OK;
    }

    HRESULT Restore() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A primary comes back on the display in force.
        if (caps_ & DDSCAPS_PRIMARYSURFACE) pixels_ = GetDisplaySurface();
        // An off-screen surface keeps its pixels and their contents; only the flag changes.
        lost_ = false;
        return DD_OK;
    }

    // Blits finish before Blt and BltFast return, so none is ever pending.
    HRESULT GetBltStatus(DWORD) override { return DD_OK; }

    void MarkLost() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        lost_ = true;
    }
    std::shared_ptr<Surface> Pixels() const { return pixels_; }

private:
    ~SurfaceImpl() override {
        if (dc_) DeleteDC(dc_);
        if (clipper_) clipper_->Release();
        // Blocks while MarkAllLost walks the set. That walk may still lock this surface's mutex_,
        // which exists until the destructor body ends.
        owner_->Unregister(this, (caps_ & DDSCAPS_PRIMARYSURFACE) != 0);
        // Must come last, as it may delete the DirectDraw object that Unregister has just used.
        owner_->Release();
    }

    bool Busy() const { return locked_ || dc_ != nullptr; }
    // A primary whose display was replaced is lost (mutex_ held).
    bool Lost() {
        // Pointers are compared, so even a new display of the same size and format counts. Holding
        // pixels_ keeps the old surface alive, so its address cannot be reused. Once noticed, the
        // loss stays until Restore.
        if (!lost_ && (caps_ & DDSCAPS_PRIMARYSURFACE) && pixels_ != GetDisplaySurface()) lost_ = true;
        return lost_;
    }

    // Both surfaces of a blit, locked together so that opposite blits cannot deadlock.
    struct PairLock {
        PairLock(SurfaceImpl* a, SurfaceImpl* b) : a_(a->mutex_, std::defer_lock) {
            // With no source, or a surface blitted onto itself, there is just one mutex to take
            // and b_ stays empty.
            if (b && b != a) {
                b_ = std::unique_lock<std::recursive_mutex>(b->mutex_, std::defer_lock);
                std::lock(a_, b_);
            } else {
                a_.lock();
            }
        }
        std::unique_lock<std::recursive_mutex> a_;
        std::unique_lock<std::recursive_mutex> b_;
    };

    KeyRange ToKey(const DDCOLORKEY& k) const {
        const PixelFormat& f = pixels_->Format();
        uint32_t lo = f.FromRgb(k.dwColorSpaceLowValue), hi = f.FromRgb(k.dwColorSpaceHighValue);
        // Ordered again after conversion, because the channel order can reverse a range. With red
        // in the low bits of a 16-bit format, 0x0000FF becomes 0xF800 and 0xFF0000 becomes 0x001F.
        return KeyRange{std::min(lo, hi), std::max(lo, hi)};
    }

    void Describe(DDSURFACEDESC* desc) const {
        *desc = DDSURFACEDESC{};
        desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = static_cast<DWORD>(pixels_->Width());
        desc->dwHeight = static_cast<DWORD>(pixels_->Height());
        desc->lPitch = pixels_->Pitch();
        desc->ddsCaps.dwCaps = caps_;
        if (srcKey_) {
            desc->dwFlags |= DDSD_CKSRCBLT;
            desc->ddckCKSrcBlt = *srcKey_;
        }
        DescFromFormat(pixels_->Format(), &desc->ddpfPixelFormat);
    }

    // Shared end of Blt and BltFast. The caller holds both mutexes and has checked that the
    // destination is neither lost nor busy; all checks here run before a pixel is written.
    HRESULT CopyFrom(SurfaceImpl* s, const RECT& d, LPRECT srcRect, bool useSourceKey, std::optional<KeyRange> key,
                     const Region& area) {
        if (s->Lost()) return DDERR_SURFACELOST;
        if (s != this && s->Busy()) return DDERR_SURFACEBUSY;
        RECT sr = srcRect ? *srcRect : s->pixels_->Bounds();
        if (!WellOrdered(sr) || !Inside(sr, s->pixels_->Bounds())) return DDERR_INVALIDRECT;
        if (!WellOrdered(d)) return DDERR_INVALIDRECT;
        // A key passed in by the caller wins over the one stored on the source surface.
        if (useSourceKey && !key) {
            if (!s->srcKey_) return DDERR_NOCOLORKEY;
            key = s->ToKey(*s->srcKey_);
        }
        // The full d and sr go along with each clip rectangle. Cutting them to fit would change
        // the ratio between them, and with it the scale of a stretched blit, from piece to piece.
        for (const RECT& c : area.Rects()) BlitSurface(*pixels_, d, *s->pixels_, sr, c, key ? &*key : nullptr);
        return DD_OK;
    }

    std::atomic<ULONG> refs_{1};
    DirectDrawImpl* owner_;
    std::shared_ptr<Surface> pixels_;
    DWORD caps_;
    std::recursive_mutex mutex_;
    bool lost_ = false;
    bool locked_ = false;
    HDC dc_ = nullptr;
    std::optional<DDCOLORKEY> srcKey_;
    ClipperImpl* clipper_ = nullptr;

    friend class DirectDrawImpl;
};

HRESULT DirectDrawImpl::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer) {
    if (!desc || !out || outer) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!levelSet_) return DDERR_NOCOOPERATIVELEVELSET;
    }
    DWORD caps = desc->ddsCaps.dwCaps;
    std::shared_ptr<Surface> pixels;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // A primary takes its size and format from the display, so a caller may not ask for its
        // own.
        if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasPrimary_) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        // Test and set happen under one lock, so two threads cannot both get a primary.
        hasPrimary_ = true;
        pixels = GetDisplaySurface();
    } else {
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
        // Default for callers that give no pixel format.
        PixelFormat fmt = GetDisplaySurface()->Format();
        if ((desc->dwFlags & DDSD_PIXELFORMAT) && !FormatFromDesc(desc->ddpfPixelFormat, &fmt))
            return DDERR_INVALIDPIXELFORMAT;
        // Compared while still unsigned: a value above the int range would turn negative in the
        // casts below.
        if (desc->dwWidth > static_cast<DWORD>(Surface::kMaxSide) || desc->dwHeight > static_cast<DWORD>(Surface::kMaxSide))
            return DDERR_OUTOFMEMORY;
        pixels = Surface::Create(static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight), fmt);
        if (!pixels) return DDERR_OUTOFMEMORY;
        if (!(caps & DDSCAPS_VIDEOMEMORY)) caps |= DDSCAPS_SYSTEMMEMORY;
    }
    // The constructor calls Register, which takes mutex_; that mutex is not recursive, so it must
    // be free by now.
    auto* s = new SurfaceImpl(this, std::move(pixels), caps);
    if (desc->dwFlags & DDSD_CKSRCBLT) s->SetColorKey(DDCKEY_SRCBLT, &desc->ddckCKSrcBlt);
    *out = s;
    return DD_OK;
}

void DirectDrawImpl::MarkAllLost() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes each surface's mutex while holding this object's. Surface code must therefore not call
    // Register or Unregister with its own mutex held.
    for (SurfaceImpl* s : surfaces_) s->MarkLost();
}

}  // namespace

void SetWindowAreaProvider(std::function<bool(HWND, Region*)> provider) {
    std::lock_guard<std::mutex> lock(g_providerMutex);
    // A blit that has already copied the old provider may still call it after this returns, so
    // what it captured has to live long enough.
    g_windowArea = std::move(provider);
}

void MarkSurfaceLost(IDirectDrawSurface* surface) {
    // The cast relies on the surface having come from CreateSurface.
    if (surface) static_cast<SurfaceImpl*>(surface)->MarkLost();
}

void MarkAllSurfacesLost(IDirectDraw* dd) {
    if (dd) static_cast<DirectDrawImpl*>(dd)->MarkAllLost();
}

std::shared_ptr<Surface> SurfacePixels(IDirectDrawSurface* surface) {
    // Shared ownership: after the display is replaced, a primary gives its old pixels here until
    // Restore.
    return surface ? static_cast<SurfaceImpl*>(surface)->Pixels() : nullptr;
}

}  // namespace platform

HRESULT DirectDrawCreate(void* driver, LPDIRECTDRAW* out, void* outer) {
    // On failure *out is not written. On success the caller holds the one initial reference.
    if (!out || outer || driver) return DDERR_INVALIDPARAMS;
    *out = new platform::DirectDrawImpl;
    return DD_OK;
}

// A clipper belongs to no DirectDraw object; IDirectDraw::CreateClipper merely forwards here.
HRESULT DirectDrawCreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, void* outer) {
    if (!out || outer) return DDERR_INVALIDPARAMS;
    *out = new platform::ClipperImpl;
    return DD_OK;
}
