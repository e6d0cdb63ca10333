// The object model behind the GDI handles. Internal to platform/gfx.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/gdi.h"

namespace platform {

class RealFont;

struct GdiObject {
    explicit GdiObject(DWORD t) : type(t) {}
    virtual ~GdiObject() = default;
    DWORD type;
    bool stock = false;
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    std::shared_ptr<Surface> surface;
    bool dibSection = false;
    int selectedCount = 0;  // memory DCs holding it (only one may, except the stock bitmap)
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    bool dcBrush = false;  // DC_BRUSH: takes the DC's brush colour
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(OBJ_PEN) {}
    UINT style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONTA logFont;
    // The realised font for the current fixed-metric setting.
    std::shared_ptr<RealFont> Realize();

private:
    std::shared_ptr<RealFont> real_;
    bool realBox_ = false;
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(OBJ_REGION) {}
    Region region;
};

struct DcState {
    std::shared_ptr<BitmapObject> bitmap;
    HGDIOBJ bitmapHandle = nullptr;
    std::shared_ptr<BrushObject> brush;
    HGDIOBJ brushHandle = nullptr;
    std::shared_ptr<PenObject> pen;
    HGDIOBJ penHandle = nullptr;
    std::shared_ptr<FontObject> font;
    HGDIOBJ fontHandle = nullptr;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = 0;
    POINT windowOrg;
    POINT viewportOrg;
    POINT current;
    std::optional<Region> userClip;  // device coordinates
};

struct DcObject : GdiObject {
    DcObject(bool memory) : GdiObject(memory ? OBJ_MEMDC : OBJ_DC) {}
    ~DcObject() override;

    bool IsMemory() const { return type == OBJ_MEMDC; }
    // The surface drawn on: the selected bitmap's for memory DCs.
    Surface* Target() const { return IsMemory() ? (s.bitmap ? s.bitmap->surface.get() : nullptr) : surface.get(); }
    std::shared_ptr<Surface> TargetShared() const { return IsMemory() ? (s.bitmap ? s.bitmap->surface : nullptr) : surface; }

    int ToDeviceX(int x) const { return x - s.windowOrg.x + s.viewportOrg.x; }
    int ToDeviceY(int y) const { return y - s.windowOrg.y + s.viewportOrg.y; }
    RECT ToDevice(const RECT& r) const {
        return RECT{ToDeviceX(r.left), ToDeviceY(r.top), ToDeviceX(r.right), ToDeviceY(r.bottom)};
    }
    // Device coordinates -> surface coordinates.
    int SurfaceX(int dx) const { return dx + origin.x; }
    int SurfaceY(int dy) const { return dy + origin.y; }

    // The pixels that may be drawn, in surface coordinates.
    Region ClipOnSurface() const;

    std::shared_ptr<Surface> surface;  // surface DCs
    POINT origin;                      // device (0, 0) on the surface
    std::optional<Region> systemClip;  // device coordinates
    DcState s;
    std::vector<DcState> saved;
};

// Handle table
HGDIOBJ AddObject(std::shared_ptr<GdiObject> obj);
std::shared_ptr<GdiObject> FindObject(HGDIOBJ h);
void RemoveObject(HGDIOBJ h);
template <typename T>
std::shared_ptr<T> Find(HGDIOBJ h, DWORD type) {
    auto o = FindObject(h);
    if (!o || o->type != type) return nullptr;
    return std::static_pointer_cast<T>(o);
}
std::shared_ptr<DcObject> FindDC(HDC hdc);
std::shared_ptr<BrushObject> FindBrush(HBRUSH h);  // also (HBRUSH)(COLOR_x + 1)

// The default 1 x 1 monochrome bitmap of new memory DCs.
HBITMAP StockBitmap();

// Colour and raw-value helpers for drawing.
uint32_t RawColour(const Surface& s, COLORREF c);
// The brush's colour for this DC, or nullopt for a hollow brush.
std::optional<COLORREF> BrushColour(const DcObject& dc, const BrushObject* b);
std::optional<COLORREF> PenColour(const DcObject& dc, const PenObject* p);

// Three-operand raster operation on raw values (pattern, source, destination).
uint32_t Rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d);
// Fills a device rectangle of |dc| with the pattern colour through a raster operation.
void PatternFill(DcObject& dc, const RECT& deviceRect, std::optional<COLORREF> pattern, uint8_t ropIndex);
// Fills a device rectangle with a solid colour (SRCCOPY-like), clipped.
void SolidFill(DcObject& dc, const RECT& deviceRect, COLORREF c);

// Text
void DrawTextRun(DcObject& dc, int deviceX, int deviceY, std::string_view text, const INT* dx,
                 const RECT* clipDevice);

}  // namespace platform
