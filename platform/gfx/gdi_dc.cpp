// Device contexts: creation, selection, attributes, origins and clipping.
#include <climits>

#include "platform/gfx/gdi_internal.h"

namespace platform {

namespace {

// Stands for "everywhere" when a clip operation starts without a clip region.
constexpr RECT kEverywhere{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};

// Each handle is stored beside the object it names, and the two must change together:
// GetCurrentObject answers from the handle, while drawing uses the object. No bitmap is set here,
// since only CreateCompatibleDC gives a DC one.
void InitDefaults(DcObject& dc) {
    dc.s.brushHandle = GetStockObject(WHITE_BRUSH);
    dc.s.brush = Find<BrushObject>(dc.s.brushHandle, OBJ_BRUSH);
    dc.s.penHandle = GetStockObject(BLACK_PEN);
    dc.s.pen = Find<PenObject>(dc.s.penHandle, OBJ_PEN);
    dc.s.fontHandle = GetStockObject(SYSTEM_FONT);
    dc.s.font = Find<FontObject>(dc.s.fontHandle, OBJ_FONT);
}

// Emptiness is tested first, so an empty region reports NULLREGION whatever IsRectangle says about
// it.
int RegionKind(const Region& r) {
    if (r.IsEmpty()) return NULLREGION;
    return r.IsRectangle() ? SIMPLEREGION : COMPLEXREGION;
}

// Classifies the clip that is in force, not the user's region alone. An L-shaped user region with
// just one rectangular part on the surface reports SIMPLEREGION.
int ResultKind(const DcObject& dc) {
    Region r = dc.ClipOnSurface();
    return RegionKind(r);
}

}  // namespace

// Gives back the count taken by CreateCompatibleDC or SelectObject. It runs when the last shared
// pointer goes, so a bitmap stays counted as selected while a deleted DC is still in use.
DcObject::~DcObject() {
    if (s.bitmap) --s.bitmap->selectedCount;
}

// Intersects the surface bounds with the system clip and the user clip, where present. Both clips
// are kept relative to the DC origin, so copies are shifted first: with origin (10, 20), a user
// clip of (0, 0, 5, 5) becomes (10, 20, 15, 25). Without a target the result is empty, which clips
// everything away.
Region DcObject::ClipOnSurface() const {
    Surface* t = Target();
    if (!t) return Region();
    Region r(t->Bounds());
    if (systemClip) {
        Region sys = *systemClip;
        sys.Offset(origin.x, origin.y);
        r.Intersect(sys);
    }
    if (s.userClip) {
        Region user = *s.userClip;
        user.Offset(origin.x, origin.y);
        r.Intersect(user);
    }
    return r;
}

// The DC shares ownership of the surface and keeps its own copy of the system clip, so the
// caller's region need not outlive the call. The origin is the surface position of device point
// (0, 0).
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const Region* systemClip) {
    if (!surface) return nullptr;
    auto dc = std::make_shared<DcObject>(false);
    dc->surface = std::move(surface);
    dc->origin = origin;
    if (systemClip) dc->systemClip = *systemClip;
    InitDefaults(*dc);
    return static_cast<HDC>(AddObject(dc));
}

// A null region lifts the system limit and leaves the surface bounds and user clip in force. The
// region is relative to the DC origin, as ClipOnSurface shifts it.
bool SetSystemClip(HDC hdc, const Region* systemClip) {
    auto dc = FindDC(hdc);
    if (!dc) return false;
    if (systemClip)
        dc->systemClip = *systemClip;
    else
        dc->systemClip.reset();
    return true;
}

// Nothing else needs updating when the origin moves: ClipOnSurface applies it to both clips on
// every call, so they follow along.
bool SetDeviceOrigin(HDC hdc, POINT origin) {
    auto dc = FindDC(hdc);
    if (!dc) return false;
    dc->origin = origin;
    return true;
}

std::shared_ptr<Surface> SurfaceOfDC(HDC hdc) {
    auto dc = FindDC(hdc);
    return dc ? dc->TargetShared() : nullptr;
}

Region EffectiveClip(HDC hdc) {
    auto dc = FindDC(hdc);
    if (!dc) return Region();
    Region r = dc->ClipOnSurface();
    // ClipOnSurface answers in surface coordinates; taking the origin off again gives the caller
    // device coordinates.
    r.Offset(-dc->origin.x, -dc->origin.y);
    return r;
}

}  // namespace platform

using namespace platform;

HDC CreateCompatibleDC(HDC hdc) {
    // A null handle is accepted, but any other must name a live DC. The handle is only checked; no
    // state is taken over from that DC.
    if (hdc && !FindDC(hdc)) return nullptr;
    auto dc = std::make_shared<DcObject>(true);
    InitDefaults(*dc);
    // A memory DC starts with the stock bitmap, so it has a bitmap before the caller selects one.
    // The count goes up here because the destructor, or the next bitmap selection, takes it down
    // again.
    dc->s.bitmapHandle = StockBitmap();
    dc->s.bitmap = Find<BitmapObject>(dc->s.bitmapHandle, OBJ_BITMAP);
    ++dc->s.bitmap->selectedCount;
    return static_cast<HDC>(AddObject(dc));
}

BOOL DeleteDC(HDC hdc) {
    auto o = FindObject(hdc);
    if (!o || (o->type != OBJ_DC && o->type != OBJ_MEMDC)) return FALSE;
    // The table entry goes; the object (and the objects it holds) when the last user lets go.
    RemoveObject(hdc);
    return TRUE;
}

// Pushes a copy of the whole DcState, whose shared pointers keep the selected objects alive. The
// surface, origin and system clip lie outside that state and are not saved. The result is the new
// depth, which RestoreDC takes as a one-based level.
int SaveDC(HDC hdc) {
    auto dc = FindDC(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->s);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int which) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the newest state. With three saved, -1 gives index 2 and 1
    // gives index 0; 0 gives -1 and is refused below.
    int index = which < 0 ? n + which : which - 1;  // zero-based index of the state to restore
    if (index < 0 || index >= n) return FALSE;
    DcState restored = dc->saved[index];
    // Drops the restored state and every newer one, so a level can be restored only once. The copy
    // above has to be made first.
    dc->saved.resize(index);
    // Saved copies hold no selection count of their own, so the count moves from the current
    // bitmap to the restored one. This must come before the move below, which empties restored.
    if (restored.bitmap != dc->s.bitmap) {
        if (dc->s.bitmap) --dc->s.bitmap->selectedCount;
        if (restored.bitmap) ++restored.bitmap->selectedCount;
    }
    dc->s = std::move(restored);
    return TRUE;
}

// The object's type decides which slot is replaced, and the previous handle comes back so that the
// caller can select it again later. Regions are the exception: they return the kind of the
// resulting clip.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    auto dc = FindDC(hdc);
    auto o = FindObject(h);
    if (!dc || !o) return nullptr;
    switch (o->type) {
        case OBJ_BITMAP: {
            if (!dc->IsMemory()) return nullptr;
            auto b = std::static_pointer_cast<BitmapObject>(o);
            // Selecting the current bitmap again must end here, because its own count would make
            // the test below refuse it.
            if (b == dc->s.bitmap) return h;
            // A bitmap lives in one memory DC at a time.
            if (!b->stock && b->selectedCount > 0) return nullptr;
            HGDIOBJ old = dc->s.bitmapHandle;
            // The old bitmap's count falls and the new one's rises together; a missed step would
            // leave a bitmap looking selected, or free, when it is not.
            if (dc->s.bitmap) --dc->s.bitmap->selectedCount;
            ++b->selectedCount;
            dc->s.bitmap = std::move(b);
            dc->s.bitmapHandle = h;
            return old;
        }
        case OBJ_BRUSH: {
            HGDIOBJ old = dc->s.brushHandle;
            dc->s.brush = std::static_pointer_cast<BrushObject>(o);
            dc->s.brushHandle = h;
            return old;
        }
        case OBJ_PEN: {
            HGDIOBJ old = dc->s.penHandle;
            dc->s.pen = std::static_pointer_cast<PenObject>(o);
            dc->s.penHandle = h;
            return old;
        }
        case OBJ_FONT: {
            HGDIOBJ old = dc->s.fontHandle;
            dc->s.font = std::static_pointer_cast<FontObject>(o);
            dc->s.fontHandle = h;
            return old;
        }
        // The region is copied into the user clip, so the DC keeps no tie to the handle. The int
        // result travels inside the pointer-sized return value.
        case OBJ_REGION: {
            int kind = SelectClipRgn(hdc, static_cast<HRGN>(h));
            return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(kind));
        }
        default: return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = FindDC(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_BITMAP: return dc->IsMemory() ? dc->s.bitmapHandle : nullptr;
        case OBJ_BRUSH: return dc->s.brushHandle;
        case OBJ_PEN: return dc->s.penHandle;
        case OBJ_FONT: return dc->s.fontHandle;
        default: return nullptr;
    }
}

int GetDeviceCaps(HDC hdc, int index) {
    auto dc = FindDC(hdc);
    if (!dc) return 0;
    std::shared_ptr<Surface> t = dc->TargetShared();
    std::shared_ptr<Surface> display = GetDisplaySurface();
    switch (index) {
        // A memory DC reports the display's size, not its bitmap's: a 16 by 16 bitmap with a 640
        // by 480 display gives 640 here. BITSPIXEL below does follow the selected bitmap.
        case HORZRES: return dc->IsMemory() || !t ? display->Width() : t->Width();
        case VERTRES: return dc->IsMemory() || !t ? display->Height() : t->Height();
        case BITSPIXEL: return t ? t->Format().BitsPerPixel() : display->Format().BitsPerPixel();
        case PLANES: return 1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        default: return 0;
    }
}

// Builds a setter that returns the previous value and a matching getter. Values are stored
// unchecked, which is why SetBkMode and SetROP2, with their limited ranges, are written out
// separately.
#define GH_DC_ATTRIBUTE(Setter, Getter, Type, field, failValue) \
    Type Setter(HDC hdc, Type v) {                              \
        auto dc = FindDC(hdc);                                  \
        if (!dc) return failValue;                              \
        Type old = dc->s.field;                                 \
        dc->s.field = v;                                        \
        return old;                                             \
    }                                                           \
    Type Getter(HDC hdc) {                                      \
        auto dc = FindDC(hdc);                                  \
        return dc ? dc->s.field : failValue;                    \
    }

// Zero is black for a colour and a valid text alignment, so those pairs need other failure values;
// the stretch mode can use 0.
GH_DC_ATTRIBUTE(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
GH_DC_ATTRIBUTE(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
GH_DC_ATTRIBUTE(SetStretchBltMode, GetStretchBltMode, int, stretchMode, 0)
GH_DC_ATTRIBUTE(SetTextAlign, GetTextAlign, UINT, textAlign, 0xFFFFFFFFu)
#undef GH_DC_ATTRIBUTE

int SetBkMode(HDC hdc, int mode) {
    auto dc = FindDC(hdc);
    // An unknown mode leaves the old one in place and returns 0, which is neither of the two valid
    // modes.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = dc->s.bkMode;
    dc->s.bkMode = mode;
    return old;
}

int GetBkMode(HDC hdc) {
    auto dc = FindDC(hdc);
    return dc ? dc->s.bkMode : 0;
}

int SetROP2(HDC hdc, int rop2) {
    auto dc = FindDC(hdc);
    // Rop2ToRop3 relies on this range of 1 to 16: it subtracts one and reads the result as a
    // four-bit truth table.
    if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    int old = dc->s.rop2;
    dc->s.rop2 = rop2;
    return old;
}

int GetROP2(HDC hdc) {
    auto dc = FindDC(hdc);
    return dc ? dc->s.rop2 : 0;
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF c) {
    auto dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->s.dcBrushColor;
    dc->s.dcBrushColor = c;
    return old;
}

COLORREF SetDCPenColor(HDC hdc, COLORREF c) {
    auto dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->s.dcPenColor;
    dc->s.dcPenColor = c;
    return old;
}

namespace {

// The member pointer chooses the window or the viewport origin, so one body serves four public
// functions. The old value is written out before the change, and old may be null.
BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, bool relative, LPPOINT old) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    POINT& p = dc->s.*field;
    if (old) *old = p;
    if (relative) {
        p.x += x;
        p.y += y;
    } else {
        p = POINT{x, y};
    }
    return TRUE;
}

BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
    auto dc = FindDC(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->s.*field;
    return TRUE;
}

}  // namespace

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::windowOrg, x, y, false, old); }
BOOL GetWindowOrgEx(HDC hdc, LPPOINT org) { return GetPoint(hdc, &DcState::windowOrg, org); }
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    return SetPoint(hdc, &DcState::windowOrg, dx, dy, true, old);
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetPoint(hdc, &DcState::viewportOrg, x, y, false, old);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT org) { return GetPoint(hdc, &DcState::viewportOrg, org); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    return SetPoint(hdc, &DcState::viewportOrg, dx, dy, true, old);
}

// Points are converted in place. A null array passes only when there is nothing to convert.
BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
    auto dc = FindDC(hdc);
    if (!dc || (!pts && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) pts[i] = POINT{dc->ToDeviceX(pts[i].x), dc->ToDeviceY(pts[i].y)};
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT pts, int count) {
    auto dc = FindDC(hdc);
    if (!dc || (!pts && count > 0)) return FALSE;
    for (int i = 0; i < count; ++i) {
        // Undoes the mapping to device units: with viewport origin 10 and window origin 100,
        // device x 5 becomes 5 - 10 + 100 = 95.
        pts[i].x = pts[i].x - dc->s.viewportOrg.x + dc->s.windowOrg.x;
        pts[i].y = pts[i].y - dc->s.viewportOrg.y + dc->s.windowOrg.y;
    }
    return TRUE;
}

BOOL GetDCOrgEx(HDC hdc, LPPOINT org) {
    auto dc = FindDC(hdc);
    if (!dc || !org) return FALSE;
    *org = dc->origin;
    return TRUE;
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = FindDC(hdc);
    if (!dc || !rect) return ERROR;
    Region r = dc->ClipOnSurface();
    RECT b = r.Bounds();
    if (r.IsEmpty()) {
        *rect = RECT{};
        return NULLREGION;
    }
    // surface -> device -> logical
    int dx = -dc->origin.x - dc->s.viewportOrg.x + dc->s.windowOrg.x;
    // With origin 10, viewport origin 5 and window origin 100, the shift is 85, so surface
    // coordinate 20 becomes logical 105.
    int dy = -dc->origin.y - dc->s.viewportOrg.y + dc->s.windowOrg.y;
    *rect = RectOffset(b, dx, dy);
    return RegionKind(r);
}

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

// The region is taken in device coordinates, with no window or viewport mapping. A null region is
// valid only with RGN_COPY and removes the user clip.
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    auto dc = FindDC(hdc);
    if (!dc) return ERROR;
    if (!rgn) {
        if (mode != RGN_COPY) return ERROR;
        dc->s.userClip.reset();
        return ResultKind(*dc);
    }
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    if (!r) return ERROR;
    // Work is done on a copy, so an unknown mode leaves the clip untouched. With no clip set,
    // starting from everywhere makes RGN_AND yield the region itself and RGN_DIFF everything but
    // the region.
    Region cur = dc->s.userClip ? *dc->s.userClip : Region(kEverywhere);
    switch (mode) {
        case RGN_COPY: cur = r->region; break;
        case RGN_AND: cur.Intersect(r->region); break;
        case RGN_OR: cur.Unite(r->region); break;
        case RGN_XOR: cur.Xor(r->region); break;
        case RGN_DIFF: cur.Subtract(r->region); break;
        default: return ERROR;
    }
    dc->s.userClip = std::move(cur);
    return ResultKind(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = FindDC(hdc);
    if (!dc) return ERROR;
    // A rectangle can only be cut out of an existing region, so a missing clip first becomes
    // everywhere. The logical rectangle is mapped to device units and normalised, which lets the
    // corners come in either order.
    if (!dc->s.userClip) dc->s.userClip = Region(kEverywhere);
    dc->s.userClip->Subtract(RectNormalized(dc->ToDevice(RECT{left, top, right, bottom})));
    return ResultKind(*dc);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = FindDC(hdc);
    if (!dc) return ERROR;
    if (!dc->s.userClip) dc->s.userClip = Region(kEverywhere);
    dc->s.userClip->Intersect(RectNormalized(dc->ToDevice(RECT{left, top, right, bottom})));
    return ResultKind(*dc);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    auto dc = FindDC(hdc);
    if (!dc) return ERROR;
    // The shift is in device units. Without a user clip there is nothing to move, and the surface
    // and system limits stay put.
    if (dc->s.userClip) dc->s.userClip->Offset(dx, dy);
    return ResultKind(*dc);
}

// Returns 1 with the user clip copied into rgn, 0 with rgn untouched when there is none, and -1
// for a bad handle. The system clip and surface bounds are not included; EffectiveClip covers
// those.
int GetClipRgn(HDC hdc, HRGN rgn) {
    auto dc = FindDC(hdc);
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    if (!dc || !r) return -1;
    if (!dc->s.userClip) return 0;
    r->region = *dc->s.userClip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    // The clip is in surface coordinates, so the point goes from logical to device to surface
    // before the test.
    return dc->ClipOnSurface().Contains(dc->SurfaceX(dc->ToDeviceX(x)), dc->SurfaceY(dc->ToDeviceY(y)));
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    auto dc = FindDC(hdc);
    if (!dc || !rect) return FALSE;
    Region r = dc->ClipOnSurface();
    RECT d = RectNormalized(dc->ToDevice(*rect));
    // One shared pixel is enough for TRUE; the rectangle need not be wholly visible.
    r.Intersect(RectOffset(d, dc->origin.x, dc->origin.y));
    return !r.IsEmpty();
}
