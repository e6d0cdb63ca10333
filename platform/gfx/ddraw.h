// The surface model the room scene draws with, under the DirectDraw names:
// a DirectDraw object, a primary surface (the display surface), off-screen
// system-memory surfaces, clippers bound to a window, source colour keys,
// Blt / BltFast, Lock and GDI DCs on surfaces.
//
// Colours and keys (DDCOLORKEY, DDBLTFX::dwFillColor) are given as
// 0x00RRGGBB and converted to the surface's pixel format; on 32-bit surfaces
// this is the raw pixel value. Blits are clipped to the destination surface
// (and, with a clipper attached, to the clipper's area); a source rectangle
// outside its surface is refused with DDERR_INVALIDRECT.
#pragma once

#include <functional>

#include "platform/base/types.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/region.h"

inline constexpr HRESULT DD_OK = 0;
constexpr HRESULT MakeDdResult(int code) { return static_cast<HRESULT>(0x88760000u | static_cast<uint32_t>(code)); }
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDdResult(130);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDdResult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDdResult(150);
inline constexpr HRESULT DDERR_NOCLIPPERATTACHED = MakeDdResult(205);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDdResult(212);
inline constexpr HRESULT DDERR_NOCOLORKEY = MakeDdResult(215);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDdResult(430);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDdResult(450);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDdResult(564);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDdResult(584);
inline constexpr HRESULT DDERR_CANTCREATEDC = MakeDdResult(588);
inline constexpr HRESULT DDERR_NODC = MakeDdResult(586);
inline constexpr HRESULT DDERR_NOHWND = MakeDdResult(569);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDdResult(620);
#ifndef FAILED
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif

// SetCooperativeLevel
inline constexpr DWORD DDSCL_FULLSCREEN = 0x0001;
inline constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x0004;
inline constexpr DWORD DDSCL_NORMAL = 0x0008;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x0010;

// DDSURFACEDESC::dwFlags
inline constexpr DWORD DDSD_CAPS = 0x00000001;
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_LPSURFACE = 0x00000800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
inline constexpr DWORD DDSD_CKSRCBLT = 0x00010000;

// DDSCAPS::dwCaps
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;

// DDPIXELFORMAT::dwFlags
inline constexpr DWORD DDPF_RGB = 0x00000040;

// SetColorKey / GetColorKey
inline constexpr DWORD DDCKEY_COLORSPACE = 0x00000001;
inline constexpr DWORD DDCKEY_DESTBLT = 0x00000002;
inline constexpr DWORD DDCKEY_SRCBLT = 0x00000008;

// Blt
inline constexpr DWORD DDBLT_ASYNC = 0x00000200;
inline constexpr DWORD DDBLT_COLORFILL = 0x00000400;
inline constexpr DWORD DDBLT_KEYSRC = 0x00008000;
inline constexpr DWORD DDBLT_KEYSRCOVERRIDE = 0x00010000;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;

// BltFast
inline constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x00000000;
inline constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x00000001;
inline constexpr DWORD DDBLTFAST_DESTCOLORKEY = 0x00000002;
inline constexpr DWORD DDBLTFAST_WAIT = 0x00000010;

// Lock
inline constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x00000000;
inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDLOCK_READONLY = 0x00000010;
inline constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;

// GetBltStatus / WaitForVerticalBlank
inline constexpr DWORD DDGBS_CANBLT = 0x00000001;
inline constexpr DWORD DDGBS_ISBLTDONE = 0x00000002;
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue = 0;
    DWORD dwColorSpaceHighValue = 0;
};

struct DDPIXELFORMAT {
    DWORD dwSize = sizeof(DDPIXELFORMAT);
    DWORD dwFlags = 0;
    DWORD dwFourCC = 0;
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0;
    DWORD dwGBitMask = 0;
    DWORD dwBBitMask = 0;
    DWORD dwRGBAlphaBitMask = 0;
};

struct DDSCAPS {
    DWORD dwCaps = 0;
};

struct DDSURFACEDESC {
    DWORD dwSize = sizeof(DDSURFACEDESC);
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    DWORD dwBackBufferCount = 0;
    DWORD dwRefreshRate = 0;
    DWORD dwAlphaBitDepth = 0;
    DWORD dwReserved = 0;
    LPVOID lpSurface = nullptr;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDBLTFX {
    DWORD dwSize = sizeof(DDBLTFX);
    DWORD dwDDFX = 0;
    DWORD dwROP = 0;
    DWORD dwFillColor = 0;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};

struct IDirectDrawClipper {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetHWnd(DWORD flags, HWND hwnd) = 0;
    virtual HRESULT GetHWnd(HWND* hwnd) = 0;
    // Our own addition: a fixed clip rectangle in the attached surface's
    // coordinates (nullptr removes it). Used when no window-area provider knows the window.
    virtual HRESULT SetClipRect(const RECT* rect) = 0;

protected:
    virtual ~IDirectDrawClipper() = default;
};

struct IDirectDrawSurface {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT Blt(LPRECT dstRect, IDirectDrawSurface* src, LPRECT srcRect, DWORD flags, DDBLTFX* fx) = 0;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, LPRECT srcRect, DWORD trans) = 0;
    virtual HRESULT Lock(LPRECT rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID ptr) = 0;
    virtual HRESULT GetDC(HDC* hdc) = 0;
    virtual HRESULT ReleaseDC(HDC hdc) = 0;
    virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT GetBltStatus(DWORD flags) = 0;

protected:
    virtual ~IDirectDrawSurface() = default;
};

struct IDirectDraw {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer) = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, void* outer) = 0;
    virtual HRESULT GetDisplayMode(DDSURFACEDESC* desc) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

protected:
    virtual ~IDirectDraw() = default;
};

using LPDIRECTDRAW = IDirectDraw*;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;
using LPDDSURFACEDESC = DDSURFACEDESC*;
using LPDDBLTFX = DDBLTFX*;
using LPDDCOLORKEY = DDCOLORKEY*;
using LPDDPIXELFORMAT = DDPIXELFORMAT*;

// |driver| must be null (the default display driver).
HRESULT DirectDrawCreate(void* driver, LPDIRECTDRAW* out, void* outer);
HRESULT DirectDrawCreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, void* outer);

namespace platform {

// Tells the clippers which part of the display a window covers (display
// coordinates). The window layer installs it; without it a clipper limits
// blits only by its clip rectangle.
void SetWindowAreaProvider(std::function<bool(HWND, Region*)> provider);

// The 0x00RRGGBB colour that a 5-6-5 surface stores as |raw| (channels
// widened with rounding), for code that thinks in raw 16-bit values:
// 0xF800 -> 0xFF0000, 0xFF00 -> 0xFFE300, 0x0FF0 -> 0x08FF84.
constexpr DWORD Rgb565ToColour(WORD raw) {
    const DWORD r = (raw >> 11) & 0x1F, g = (raw >> 5) & 0x3F, b = raw & 0x1F;
    return ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
}

// Marks a surface lost, as a display change would: its blits, locks and DCs
// fail with DDERR_SURFACELOST until Restore.
void MarkSurfaceLost(IDirectDrawSurface* surface);
// Marks every surface of a DirectDraw object lost.
void MarkAllSurfacesLost(IDirectDraw* dd);
// The pixels behind a surface (tests look at them).
std::shared_ptr<Surface> SurfacePixels(IDirectDrawSurface* surface);

}  // namespace platform
