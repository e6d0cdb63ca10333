// Handle table, object creation and deletion, regions, stock objects and
// system colours.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gfx/gdi_internal.h"

namespace platform {

namespace {

// Maps handle values to the objects they stand for. The table holds one shared reference per
// handle, and the mutex guards both the map and the counter. The counter only moves forward, so a
// deleted handle's value is not given to the next object and a stale handle finds nothing.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    // Above the system-colour brush values ((HBRUSH)(COLOR_x + 1)), four apart.
    uintptr_t next = 0x10000;
};

HandleTable& Table() {
    static HandleTable* t = new HandleTable;  // never destroyed: handles may be released at exit
    return *t;
}

// Handles of the built-in objects, filled in once by Stocks. The first array is indexed by the
// GetStockObject constants, and a slot that is not assigned there stays null. The system brushes
// run parallel to kSysColours.
struct Stock {
    HGDIOBJ objects[20] = {};
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ sysBrushes[31] = {};
};

// The flag is set before the object enters the table, so no other thread can find it unmarked and
// have DeleteObject remove it.
HGDIOBJ AddStock(std::shared_ptr<GdiObject> o) {
    o->stock = true;
    return AddObject(std::move(o));
}

HGDIOBJ StockBrush(COLORREF c, UINT style = BS_SOLID) {
    auto b = std::make_shared<BrushObject>();
    b->color = c;
    b->style = style;
    return AddStock(b);
}

HGDIOBJ StockPen(COLORREF c, UINT style = PS_SOLID) {
    auto p = std::make_shared<PenObject>();
    p->color = c;
    p->style = style;
    return AddStock(p);
}

// A positive height asks GDI for a cell height, a negative one for a character height, which is
// why the 16 and -12 passed by Stocks differ in sign.
HGDIOBJ StockFont(const char* face, int height, int pitch) {
    auto f = std::make_shared<FontObject>();
    strncpy(f->logFont.lfFaceName, face, LF_FACESIZE - 1);
    f->logFont.lfHeight = height;
    f->logFont.lfWeight = FW_NORMAL;
    f->logFont.lfCharSet = GB2312_CHARSET;
    f->logFont.lfPitchAndFamily = static_cast<BYTE>(pitch);
    return AddStock(f);
}

// Indexed directly by the COLOR_ constants, so the order of the entries is part of the contract.
// Both GetSysColor and the system brushes read it, which keeps the colour and the brush for an
// index in agreement.
const COLORREF kSysColours[31] = {
    RGB(212, 208, 200),  // scroll bar
    RGB(58, 110, 165),   // desktop
    RGB(10, 36, 106),    // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(212, 208, 200),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(212, 208, 200),  // active border
    RGB(212, 208, 200),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(10, 36, 106),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(212, 208, 200),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(212, 208, 200),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(64, 64, 64),     // 3-D dark shadow
    RGB(212, 208, 200),  // 3-D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
    RGB(181, 181, 181),  // (unused slot)
    RGB(0, 0, 128),      // hot-tracked item
    RGB(166, 202, 240),  // active caption gradient
    RGB(192, 192, 192),  // inactive caption gradient
    RGB(10, 36, 106),    // menu highlight
    RGB(212, 208, 200),  // menu bar
};

// Builds the stock set on first use; the initialisation of a function-local static runs once even
// when threads race for it. Building it calls AddObject many times, so the first call must not be
// made while the handle table's mutex is held.
Stock& Stocks() {
    static Stock* s = [] {
        auto* st = new Stock;
        st->objects[WHITE_BRUSH] = StockBrush(RGB(255, 255, 255));
        st->objects[LTGRAY_BRUSH] = StockBrush(RGB(192, 192, 192));
        st->objects[GRAY_BRUSH] = StockBrush(RGB(128, 128, 128));
        st->objects[DKGRAY_BRUSH] = StockBrush(RGB(64, 64, 64));
        st->objects[BLACK_BRUSH] = StockBrush(RGB(0, 0, 0));
        st->objects[NULL_BRUSH] = StockBrush(0, BS_NULL);
        st->objects[WHITE_PEN] = StockPen(RGB(255, 255, 255));
        st->objects[BLACK_PEN] = StockPen(RGB(0, 0, 0));
        st->objects[NULL_PEN] = StockPen(0, PS_NULL);
        // The fonts of a Chinese desktop: the song face at 16 px for the system
        // font and at 9 points (12 px) for dialogs.
        st->objects[OEM_FIXED_FONT] = StockFont("宋体", 16, FIXED_PITCH | FF_MODERN);
        st->objects[ANSI_FIXED_FONT] = StockFont("宋体", 16, FIXED_PITCH | FF_MODERN);
        st->objects[ANSI_VAR_FONT] = StockFont("宋体", -12, VARIABLE_PITCH);
        st->objects[SYSTEM_FONT] = StockFont("宋体", 16, VARIABLE_PITCH);
        st->objects[DEVICE_DEFAULT_FONT] = StockFont("宋体", 16, VARIABLE_PITCH);
        st->objects[SYSTEM_FIXED_FONT] = StockFont("宋体", 16, FIXED_PITCH | FF_MODERN);
        st->objects[DEFAULT_GUI_FONT] = StockFont("宋体", -12, VARIABLE_PITCH);
        // This brush's own colour is not what gets painted. BrushColour sees the flag and takes
        // the colour from the DC at drawing time, so one shared object serves DCs with different
        // colours. The DC pen works the same way through PenColour.
        auto dcBrush = std::make_shared<BrushObject>();
        dcBrush->dcBrush = true;
        st->objects[DC_BRUSH] = AddStock(dcBrush);
        auto dcPen = std::make_shared<PenObject>();
        dcPen->dcPen = true;
        st->objects[DC_PEN] = AddStock(dcPen);
        auto bmp = std::make_shared<BitmapObject>();
        bmp->surface = Surface::Create(1, 1, PixelFormat::Mono());
        st->bitmap = AddStock(bmp);
        for (int i = 0; i < 31; ++i) st->sysBrushes[i] = StockBrush(kSysColours[i]);
        return st;
    }();
    return *s;
}

// Guards the g_display pointer only. Access to the pixels is serialised separately, by
// DisplayPixelMutex.
std::mutex g_displayMutex;
std::shared_ptr<Surface> g_display;

}  // namespace

// Takes a shared reference to the object and returns its new handle. The first handle is 0x10000,
// the next 0x10004, and so on, all clear of the small values that FindBrush reads as system
// colours.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> obj) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(obj));
    return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a shared reference rather than a bare pointer, so the object outlives the lock and stays
// valid for the caller even if another thread removes the handle meanwhile. Null and unknown
// handles give null.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ h) {
    if (!h) return nullptr;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second;
}

void RemoveObject(HGDIOBJ h) {
    std::shared_ptr<GdiObject> keep;  // destroyed outside the lock: a DC releases objects when it goes
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return;
    // Locals are destroyed in reverse order, so keep, declared before the guard, lets go of the
    // object after the mutex is released. The mutex is not recursive: a destructor that came back
    // to the table under the lock would deadlock.
    keep = std::move(it->second);
    t.objects.erase(it);
}

// Accepts both surface DCs and memory DCs, which is why it cannot use Find with its single type.
std::shared_ptr<DcObject> FindDC(HDC hdc) {
    auto o = FindObject(hdc);
    if (!o || (o->type != OBJ_DC && o->type != OBJ_MEMDC)) return nullptr;
    return std::static_pointer_cast<DcObject>(o);
}

std::shared_ptr<BrushObject> FindBrush(HBRUSH h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    // Values 1 to 31 are a colour index plus one, the extra one keeping index 0 apart from a null
    // handle. For example 16 is COLOR_BTNFACE (15) plus 1 and picks sysBrushes[15].
    if (v >= 1 && v <= 31) return Find<BrushObject>(Stocks().sysBrushes[v - 1], OBJ_BRUSH);
    return Find<BrushObject>(h, OBJ_BRUSH);
}

HBITMAP StockBitmap() { return static_cast<HBITMAP>(Stocks().bitmap); }

size_t LiveGdiHandles() {
    // Has to come before the lock, since building the stock set goes through AddObject, which
    // takes the same mutex. Stock entries are left out of the count, so whether they existed
    // beforehand does not change the result.
    Stocks();
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    size_t n = 0;
    for (auto& [h, o] : t.objects)
        if (!o->stock) ++n;
    return n;
}

// Creates a 1024 x 768 surface when none is set, either on first use or after SetDisplaySurface
// was given null. The caller shares ownership, so a surface it holds survives a later replacement.
std::shared_ptr<Surface> GetDisplaySurface() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (!g_display) g_display = Surface::Create(1024, 768, PixelFormat::Xrgb8888());
    return g_display;
}

void SetDisplaySurface(std::shared_ptr<Surface> surface) {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    g_display = std::move(surface);
}

// Recursive, so a thread that already holds the pixels can enter another DisplayPixelGuard without
// blocking itself.
std::recursive_mutex& DisplayPixelMutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

// Locks the pixel mutex only if the target is the current display surface; drawing on other
// surfaces goes ahead without it. The pointer mutex is released before the pixel mutex is taken,
// so a thread waiting here for pixels does not hold up GetDisplaySurface.
DisplayPixelGuard::DisplayPixelGuard(const Surface* target) {
    if (!target) return;
    {
        std::lock_guard<std::mutex> lock(g_displayMutex);
        if (target != g_display.get()) return;
    }
    DisplayPixelMutex().lock();
    locked_ = true;
}

DisplayPixelGuard::~DisplayPixelGuard() {
    // Goes by the flag and does not compare surfaces again: the display may have been replaced
    // since the constructor ran, and the lock must still be released.
    if (locked_) DisplayPixelMutex().unlock();
}

std::shared_ptr<Surface> SurfaceOfBitmap(HBITMAP bmp) {
    auto b = Find<BitmapObject>(bmp, OBJ_BITMAP);
    return b ? b->surface : nullptr;
}

// The bitmap shares the surface and copies no pixels, so whoever else holds the surface sees what
// is drawn through the handle. A null surface gives a null handle.
HBITMAP CreateBitmapFromSurface(std::shared_ptr<Surface> surface, bool dibSection) {
    if (!surface) return nullptr;
    auto b = std::make_shared<BitmapObject>();
    b->surface = std::move(surface);
    b->dibSection = dibSection;
    return static_cast<HBITMAP>(AddObject(b));
}

uint32_t RawColour(const Surface& s, COLORREF c) { return s.Format().FromRgb(ColorrefToXrgb(c)); }

// No value means there is nothing to paint, which is different from painting black. A null brush
// pointer and a hollow brush both end here.
std::optional<COLORREF> BrushColour(const DcObject& dc, const BrushObject* b) {
    if (!b || b->style == BS_NULL) return std::nullopt;
    return b->dcBrush ? dc.s.dcBrushColor : b->color;
}

std::optional<COLORREF> PenColour(const DcObject& dc, const PenObject* p) {
    if (!p || p->style == PS_NULL) return std::nullopt;
    return p->dcPen ? dc.s.dcPenColor : p->color;
}

}  // namespace platform

using namespace platform;

HGDIOBJ GetStockObject(int index) {
    // Indexes inside the range can still give null, where Stocks assigned no object to the slot.
    if (index < 0 || index >= 20) return nullptr;
    return Stocks().objects[index];
}

DWORD GetSysColor(int index) {
    // An index out of range gives 0, which is also the value of a black entry, so the result alone
    // does not tell the two apart.
    if (index < 0 || index >= 31) return 0;
    return kSysColours[index];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= 31) return nullptr;
    return static_cast<HBRUSH>(Stocks().sysBrushes[index]);
}

// Removes the handle, not necessarily the object: a DcState that has it selected holds its own
// shared reference, and the object lasts until that is dropped. DCs are refused, while stock
// objects report success and stay in the table.
BOOL DeleteObject(HGDIOBJ h) {
    auto o = FindObject(h);
    if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) return FALSE;
    if (o->stock) return TRUE;
    RemoveObject(h);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
    auto o = FindObject(h);
    return o ? o->type : 0;
}

// With a null buffer the result is the size the caller should provide. Bitmaps, pens and brushes
// need room for the whole structure and otherwise return 0. Regions and DCs have no structure here
// and also return 0.
int GetObject(HGDIOBJ h, int size, LPVOID out) {
    auto o = FindObject(h);
    if (!o) return 0;
    switch (o->type) {
        case OBJ_BITMAP: {
            auto* b = static_cast<BitmapObject*>(o.get());
            if (!out) return sizeof(BITMAP);
            if (size < static_cast<int>(sizeof(BITMAP))) return 0;
            BITMAP bm;
            const Surface& s = *b->surface;
            bm.bmWidth = s.Width();
            bm.bmHeight = s.Height();
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(s.Format().BitsPerPixel());
            // Rounds the row up to whole 16-bit words: 3 pixels of 24 bits are 72 bits, (72 + 15)
            // / 16 = 5 words, or 10 bytes.
            bm.bmWidthBytes = ((s.Width() * bm.bmBitsPixel + 15) / 16) * 2;
            // Only a DIB section exposes its pixels; other bitmaps report a null pointer.
            bm.bmBits = b->dibSection ? b->surface->Data() : nullptr;
            memcpy(out, &bm, sizeof bm);
            return sizeof(BITMAP);
        }
        case OBJ_FONT: {
            auto* f = static_cast<FontObject*>(o.get());
            if (!out) return sizeof(LOGFONTA);
            int n = size < static_cast<int>(sizeof(LOGFONTA)) ? size : static_cast<int>(sizeof(LOGFONTA));
            memcpy(out, &f->logFont, n);
            return n;
        }
        case OBJ_PEN: {
            auto* p = static_cast<PenObject*>(o.get());
            if (!out) return sizeof(LOGPEN);
            if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
            LOGPEN lp;
            lp.lopnStyle = p->style;
            lp.lopnWidth.x = p->width;
            lp.lopnColor = p->color;
            memcpy(out, &lp, sizeof lp);
            return sizeof(LOGPEN);
        }
        case OBJ_BRUSH: {
            auto* b = static_cast<BrushObject*>(o.get());
            if (!out) return sizeof(LOGBRUSH);
            if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
            LOGBRUSH lb;
            lb.lbStyle = b->style;
            lb.lbColor = b->color;
            memcpy(out, &lb, sizeof lb);
            return sizeof(LOGBRUSH);
        }
        default: return 0;
    }
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width < 0 || height < 0 || planes != 1) return nullptr;
    // An empty size becomes a 1 x 1 monochrome bitmap whatever depth was asked for. The inner call
    // has a nonzero size, so this recurses just once.
    if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
    PixelFormat fmt;
    switch (bitsPerPixel) {
        case 1: fmt = PixelFormat::Mono(); break;
        case 16: fmt = PixelFormat::Rgb555(); break;
        case 24: fmt = PixelFormat::Rgb888(); break;
        case 32: fmt = PixelFormat::Xrgb8888(); break;
        default: return nullptr;
    }
    auto s = Surface::Create(width, height, fmt);
    if (!s) return nullptr;
    if (bits) {
        // Rows of the caller's bits are padded to 16-bit boundaries.
        int stride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
        const uint8_t* p = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) {
            // The cast comes before the multiplication, so the row offset is computed in size_t
            // and not in int.
            const uint8_t* row = p + static_cast<size_t>(y) * stride;
            if (bitsPerPixel == 1) {
                // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 10 >>
                // 3 = 1 and the shift is 7 - 2 = 5.
                for (int x = 0; x < width; ++x) s->SetRaw(x, y, (row[x >> 3] >> (7 - (x & 7))) & 1);
            } else {
                int b = static_cast<int>(bitsPerPixel) / 8;
                // Bits outside the format's colour mask are dropped, so padding in the caller's
                // pixels does not reach the stored raw values.
                for (int x = 0; x < width; ++x) s->SetRaw(x, y, LoadPixel(row + x * b, b) & fmt.ColourMask());
            }
        }
    }
    return CreateBitmapFromSurface(std::move(s));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (width < 0 || height < 0) return nullptr;
    // As on Windows, a zero size gives a 1 x 1 monochrome bitmap.
    if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
    // The display's format is the fallback, used for a null DC and for a DC that has no target
    // surface. A handle that is not a DC fails instead.
    PixelFormat fmt = GetDisplaySurface()->Format();
    if (hdc) {
        auto dc = FindDC(hdc);
        if (!dc) return nullptr;
        // A memory DC makes bitmaps like the one selected into it: monochrome
        // while it still holds its default bitmap.
        if (Surface* t = dc->Target()) fmt = t->Format();
    }
    auto s = Surface::Create(width, height, fmt);
    return s ? CreateBitmapFromSurface(std::move(s)) : nullptr;
}

// Bitmap objects store no such dimensions, so a valid bitmap reports a zero size and success.
BOOL GetBitmapDimensionEx(HBITMAP bmp, SIZE* size) {
    if (!Find<BitmapObject>(bmp, OBJ_BITMAP) || !size) return FALSE;
    *size = SIZE{};
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF c) {
    auto b = std::make_shared<BrushObject>();
    b->color = c & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(b));
}

// Only solid and hollow brushes exist in this model, so other styles are refused here and do not
// have to be handled when drawing.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL)) return nullptr;
    auto b = std::make_shared<BrushObject>();
    b->style = lb->lbStyle;
    b->color = lb->lbColor & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(b));
}

// PS_NULL lies inside the accepted range, so a pen that draws nothing can be created here too.
// Widths below 1, including 0, become 1.
HPEN CreatePen(int style, int width, COLORREF c) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto p = std::make_shared<PenObject>();
    p->style = static_cast<UINT>(style);
    p->width = width < 1 ? 1 : width;
    p->color = c & 0xFFFFFF;
    return static_cast<HPEN>(AddObject(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return nullptr;
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HFONT CreateFontIndirect(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    auto f = std::make_shared<FontObject>();
    f->logFont = *lf;
    // The caller's name may fill the whole array, so the last byte is forced to zero to keep the
    // stored name terminated.
    f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(f));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Comparing with zero before narrowing keeps every nonzero flag: 256 becomes 1, where a plain
    // cast to BYTE would give 0.
    lf.lfItalic = static_cast<BYTE>(italic != 0);
    lf.lfUnderline = static_cast<BYTE>(underline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // strncpy writes no terminator when the name is too long; CreateFontIndirect sets the last
    // byte afterwards.
    if (face) strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// --- regions -------------------------------------------------------------------

namespace {

int RegionKind(const Region& r) {
    if (r.IsEmpty()) return NULLREGION;
    return r.IsRectangle() ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<RegionObject>();
    r->region = Region(RectNormalized(RECT{left, top, right, bottom}));
    return static_cast<HRGN>(AddObject(r));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
    if (!r) return nullptr;
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

// Replaces the contents in place, so the handle keeps its value and other holders of the region
// object see the new shape.
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    if (!r) return FALSE;
    r->region = Region(RectNormalized(RECT{left, top, right, bottom}));
    return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    auto d = Find<RegionObject>(dst, OBJ_REGION);
    auto ra = Find<RegionObject>(a, OBJ_REGION);
    if (!d || !ra) return ERROR;
    // The result is built in a copy, so dst may be the same region as a or b. An invalid b or an
    // unknown mode returns before dst is written and leaves it as it was.
    Region result = ra->region;
    if (mode == RGN_COPY) {
        d->region = result;
        return RegionKind(d->region);
    }
    // Looked up only after RGN_COPY has returned, so a copy works with a null b.
    auto rb = Find<RegionObject>(b, OBJ_REGION);
    if (!rb) return ERROR;
    switch (mode) {
        case RGN_AND: result.Intersect(rb->region); break;
        case RGN_OR: result.Unite(rb->region); break;
        case RGN_XOR: result.Xor(rb->region); break;
        case RGN_DIFF: result.Subtract(rb->region); break;
        default: return ERROR;
    }
    d->region = std::move(result);
    return RegionKind(d->region);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    if (!r) return ERROR;
    r->region.Offset(dx, dy);
    return RegionKind(r->region);
}

int GetRgnBox(HRGN rgn, LPRECT rect) {
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    if (!r || !rect) return ERROR;
    *rect = r->region.Bounds();
    return RegionKind(r->region);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    return r && r->region.Contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
    auto r = Find<RegionObject>(rgn, OBJ_REGION);
    if (!r || !rect) return FALSE;
    // Intersects a copy, as the test must not alter the caller's region.
    Region probe = r->region;
    probe.Intersect(*rect);
    return !probe.IsEmpty();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = Find<RegionObject>(a, OBJ_REGION);
    auto rb = Find<RegionObject>(b, OBJ_REGION);
    // Two invalid handles compare as FALSE, not as equal.
    return ra && rb && ra->region.Equals(rb->region);
}
