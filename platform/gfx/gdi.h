// Device contexts, drawing objects and text under the Windows names the
// product calls. Everything draws into platform::Surface pixel buffers; a DC
// targets a surface (with an origin offset and a system clip, which the
// window layer uses for window DCs) or, as a memory DC, the bitmap selected
// into it. Mapping mode is always MM_TEXT (one logical unit = one pixel).
//
// Handles are numbers looked up in one table: a stale or foreign handle makes
// a call fail instead of touching freed memory. Deleting an object that is
// still selected into a DC only retires its handle; the DC keeps the object
// until it is deselected or the DC is deleted.
#pragma once

#include <memory>
#include <mutex>

#include "platform/base/types.h"
#include "platform/gfx/rect.h"
#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"

struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HPEN__;
struct HFONT__;
struct HRGN__;
struct HPALETTE__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HRGN = HRGN__*;
using HPALETTE = HPALETTE__*;
using HGDIOBJ = void*;
using ULONG_PTR = uintptr_t;
using LPINT = int*;

inline constexpr auto CLR_INVALID = 0xFFFFFFFFu;
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(~uintptr_t{0}))

// Object types (GetObjectType)
inline constexpr auto OBJ_PEN = 1;
inline constexpr auto OBJ_BRUSH = 2;
inline constexpr auto OBJ_DC = 3;
inline constexpr auto OBJ_PAL = 5;
inline constexpr auto OBJ_FONT = 6;
inline constexpr auto OBJ_BITMAP = 7;
inline constexpr auto OBJ_REGION = 8;
inline constexpr auto OBJ_MEMDC = 10;

// Stock objects
inline constexpr auto WHITE_BRUSH = 0;
inline constexpr auto LTGRAY_BRUSH = 1;
inline constexpr auto GRAY_BRUSH = 2;
inline constexpr auto DKGRAY_BRUSH = 3;
inline constexpr auto BLACK_BRUSH = 4;
inline constexpr auto NULL_BRUSH = 5;
inline constexpr auto HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr auto WHITE_PEN = 6;
inline constexpr auto BLACK_PEN = 7;
inline constexpr auto NULL_PEN = 8;
inline constexpr auto OEM_FIXED_FONT = 10;
inline constexpr auto ANSI_FIXED_FONT = 11;
inline constexpr auto ANSI_VAR_FONT = 12;
inline constexpr auto SYSTEM_FONT = 13;
inline constexpr auto DEVICE_DEFAULT_FONT = 14;
inline constexpr auto DEFAULT_PALETTE = 15;
inline constexpr auto SYSTEM_FIXED_FONT = 16;
inline constexpr auto DEFAULT_GUI_FONT = 17;
inline constexpr auto DC_BRUSH = 18;
inline constexpr auto DC_PEN = 19;

// Raster operations (three-operand codes; the index is the high word's low byte)
inline constexpr auto SRCCOPY = 0x00CC0020u;
inline constexpr auto SRCPAINT = 0x00EE0086u;
inline constexpr auto SRCAND = 0x008800C6u;
inline constexpr auto SRCINVERT = 0x00660046u;
inline constexpr auto SRCERASE = 0x00440328u;
inline constexpr auto NOTSRCCOPY = 0x00330008u;
inline constexpr auto NOTSRCERASE = 0x001100A6u;
inline constexpr auto MERGECOPY = 0x00C000CAu;
inline constexpr auto MERGEPAINT = 0x00BB0226u;
inline constexpr auto PATCOPY = 0x00F00021u;
inline constexpr auto PATPAINT = 0x00FB0A09u;
inline constexpr auto PATINVERT = 0x005A0049u;
inline constexpr auto DSTINVERT = 0x00550009u;
inline constexpr auto BLACKNESS = 0x00000042u;
inline constexpr auto WHITENESS = 0x00FF0062u;

// Binary raster operations of pens (SetROP2)
inline constexpr auto R2_BLACK = 1;
inline constexpr auto R2_NOTMERGEPEN = 2;
inline constexpr auto R2_MASKNOTPEN = 3;
inline constexpr auto R2_NOTCOPYPEN = 4;
inline constexpr auto R2_MASKPENNOT = 5;
inline constexpr auto R2_NOT = 6;
inline constexpr auto R2_XORPEN = 7;
inline constexpr auto R2_NOTMASKPEN = 8;
inline constexpr auto R2_MASKPEN = 9;
inline constexpr auto R2_NOTXORPEN = 10;
inline constexpr auto R2_NOP = 11;
inline constexpr auto R2_MERGENOTPEN = 12;
inline constexpr auto R2_COPYPEN = 13;
inline constexpr auto R2_MERGEPENNOT = 14;
inline constexpr auto R2_MERGEPEN = 15;
inline constexpr auto R2_WHITE = 16;

// Background modes
inline constexpr auto TRANSPARENT = 1;
inline constexpr auto OPAQUE = 2;

// Stretch modes (stored; stretching is always nearest-pixel)
inline constexpr auto BLACKONWHITE = 1;
inline constexpr auto WHITEONBLACK = 2;
inline constexpr auto COLORONCOLOR = 3;
inline constexpr auto HALFTONE = 4;

// Pen and brush styles
inline constexpr auto PS_SOLID = 0;
inline constexpr auto PS_DASH = 1;
inline constexpr auto PS_DOT = 2;
inline constexpr auto PS_DASHDOT = 3;
inline constexpr auto PS_DASHDOTDOT = 4;
inline constexpr auto PS_NULL = 5;
inline constexpr auto PS_INSIDEFRAME = 6;
inline constexpr auto BS_SOLID = 0;
inline constexpr auto BS_NULL = 1;
inline constexpr auto BS_HOLLOW = BS_NULL;

// Region results and combine modes
inline constexpr auto ERROR = 0;
inline constexpr auto NULLREGION = 1;
inline constexpr auto SIMPLEREGION = 2;
inline constexpr auto COMPLEXREGION = 3;
inline constexpr auto RGN_AND = 1;
inline constexpr auto RGN_OR = 2;
inline constexpr auto RGN_XOR = 3;
inline constexpr auto RGN_DIFF = 4;
inline constexpr auto RGN_COPY = 5;

// Text alignment
inline constexpr auto TA_NOUPDATECP = 0;
inline constexpr auto TA_UPDATECP = 1;
inline constexpr auto TA_LEFT = 0;
inline constexpr auto TA_RIGHT = 2;
inline constexpr auto TA_CENTER = 6;
inline constexpr auto TA_TOP = 0;
inline constexpr auto TA_BOTTOM = 8;
inline constexpr auto TA_BASELINE = 24;

// ExtTextOut options
inline constexpr auto ETO_OPAQUE = 0x0002;
inline constexpr auto ETO_CLIPPED = 0x0004;

// DrawText formats
inline constexpr auto DT_TOP = 0x00000000;
inline constexpr auto DT_LEFT = 0x00000000;
inline constexpr auto DT_CENTER = 0x00000001;
inline constexpr auto DT_RIGHT = 0x00000002;
inline constexpr auto DT_VCENTER = 0x00000004;
inline constexpr auto DT_BOTTOM = 0x00000008;
inline constexpr auto DT_WORDBREAK = 0x00000010;
inline constexpr auto DT_SINGLELINE = 0x00000020;
inline constexpr auto DT_EXPANDTABS = 0x00000040;
inline constexpr auto DT_TABSTOP = 0x00000080;
inline constexpr auto DT_NOCLIP = 0x00000100;
inline constexpr auto DT_EXTERNALLEADING = 0x00000200;
inline constexpr auto DT_CALCRECT = 0x00000400;
inline constexpr auto DT_NOPREFIX = 0x00000800;
inline constexpr auto DT_INTERNAL = 0x00001000;
inline constexpr auto DT_EDITCONTROL = 0x00002000;
inline constexpr auto DT_PATH_ELLIPSIS = 0x00004000;
inline constexpr auto DT_END_ELLIPSIS = 0x00008000;
inline constexpr auto DT_MODIFYSTRING = 0x00010000;
inline constexpr auto DT_RTLREADING = 0x00020000;
inline constexpr auto DT_WORD_ELLIPSIS = 0x00040000;
inline constexpr auto DT_NOFULLWIDTHCHARBREAK = 0x00080000;
inline constexpr auto DT_HIDEPREFIX = 0x00100000;
inline constexpr auto DT_PREFIXONLY = 0x00200000;

// DrawEdge
inline constexpr auto BDR_RAISEDOUTER = 0x0001;
inline constexpr auto BDR_SUNKENOUTER = 0x0002;
inline constexpr auto BDR_RAISEDINNER = 0x0004;
inline constexpr auto BDR_SUNKENINNER = 0x0008;
inline constexpr auto BDR_OUTER = (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
inline constexpr auto BDR_INNER = (BDR_RAISEDINNER | BDR_SUNKENINNER);
inline constexpr auto EDGE_RAISED = (BDR_RAISEDOUTER | BDR_RAISEDINNER);
inline constexpr auto EDGE_SUNKEN = (BDR_SUNKENOUTER | BDR_SUNKENINNER);
inline constexpr auto EDGE_ETCHED = (BDR_SUNKENOUTER | BDR_RAISEDINNER);
inline constexpr auto EDGE_BUMP = (BDR_RAISEDOUTER | BDR_SUNKENINNER);
inline constexpr auto BF_LEFT = 0x0001;
inline constexpr auto BF_TOP = 0x0002;
inline constexpr auto BF_RIGHT = 0x0004;
inline constexpr auto BF_BOTTOM = 0x0008;
inline constexpr auto BF_TOPLEFT = (BF_TOP | BF_LEFT);
inline constexpr auto BF_BOTTOMRIGHT = (BF_BOTTOM | BF_RIGHT);
inline constexpr auto BF_RECT = (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM);
inline constexpr auto BF_MIDDLE = 0x0800;
inline constexpr auto BF_SOFT = 0x1000;
inline constexpr auto BF_ADJUST = 0x2000;
inline constexpr auto BF_FLAT = 0x4000;
inline constexpr auto BF_MONO = 0x8000;

// System colours
inline constexpr auto COLOR_SCROLLBAR = 0;
inline constexpr auto COLOR_BACKGROUND = 1;
inline constexpr auto COLOR_DESKTOP = COLOR_BACKGROUND;
inline constexpr auto COLOR_ACTIVECAPTION = 2;
inline constexpr auto COLOR_INACTIVECAPTION = 3;
inline constexpr auto COLOR_MENU = 4;
inline constexpr auto COLOR_WINDOW = 5;
inline constexpr auto COLOR_WINDOWFRAME = 6;
inline constexpr auto COLOR_MENUTEXT = 7;
inline constexpr auto COLOR_WINDOWTEXT = 8;
inline constexpr auto COLOR_CAPTIONTEXT = 9;
inline constexpr auto COLOR_ACTIVEBORDER = 10;
inline constexpr auto COLOR_INACTIVEBORDER = 11;
inline constexpr auto COLOR_APPWORKSPACE = 12;
inline constexpr auto COLOR_HIGHLIGHT = 13;
inline constexpr auto COLOR_HIGHLIGHTTEXT = 14;
inline constexpr auto COLOR_BTNFACE = 15;
inline constexpr auto COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr auto COLOR_BTNSHADOW = 16;
inline constexpr auto COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr auto COLOR_GRAYTEXT = 17;
inline constexpr auto COLOR_BTNTEXT = 18;
inline constexpr auto COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr auto COLOR_BTNHIGHLIGHT = 20;
inline constexpr auto COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr auto COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr auto COLOR_3DDKSHADOW = 21;
inline constexpr auto COLOR_3DLIGHT = 22;
inline constexpr auto COLOR_INFOTEXT = 23;
inline constexpr auto COLOR_INFOBK = 24;
inline constexpr auto COLOR_HOTLIGHT = 26;
inline constexpr auto COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr auto COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr auto COLOR_MENUHILIGHT = 29;
inline constexpr auto COLOR_MENUBAR = 30;

// Font weights, character sets, precisions, pitch and family
inline constexpr auto FW_DONTCARE = 0;
inline constexpr auto FW_THIN = 100;
inline constexpr auto FW_LIGHT = 300;
inline constexpr auto FW_NORMAL = 400;
inline constexpr auto FW_REGULAR = 400;
inline constexpr auto FW_MEDIUM = 500;
inline constexpr auto FW_SEMIBOLD = 600;
inline constexpr auto FW_BOLD = 700;
inline constexpr auto FW_HEAVY = 900;
inline constexpr auto ANSI_CHARSET = 0;
inline constexpr auto DEFAULT_CHARSET = 1;
inline constexpr auto GB2312_CHARSET = 134;
inline constexpr auto OUT_DEFAULT_PRECIS = 0;
inline constexpr auto OUT_CHARACTER_PRECIS = 2;
inline constexpr auto CLIP_DEFAULT_PRECIS = 0;
inline constexpr auto DEFAULT_QUALITY = 0;
inline constexpr auto NONANTIALIASED_QUALITY = 3;
inline constexpr auto DEFAULT_PITCH = 0;
inline constexpr auto FIXED_PITCH = 1;
inline constexpr auto VARIABLE_PITCH = 2;
inline constexpr auto FF_DONTCARE = 0x00;
inline constexpr auto FF_ROMAN = 0x10;
inline constexpr auto FF_SWISS = 0x20;
inline constexpr auto FF_MODERN = 0x30;
inline constexpr auto FF_SCRIPT = 0x40;
inline constexpr auto LF_FACESIZE = 32;

// Raster capabilities (GetDeviceCaps)
inline constexpr auto HORZRES = 8;
inline constexpr auto VERTRES = 10;
inline constexpr auto BITSPIXEL = 12;
inline constexpr auto PLANES = 14;
inline constexpr auto RASTERCAPS = 38;
inline constexpr auto LOGPIXELSX = 88;
inline constexpr auto LOGPIXELSY = 90;
inline constexpr auto RC_BITBLT = 1;
inline constexpr auto RC_PALETTE = 0x0100;
inline constexpr auto RC_STRETCHBLT = 0x0800;

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};

struct LOGFONTA {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    CHAR lfFaceName[LF_FACESIZE] = {};
};
using LOGFONT = LOGFONTA;

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    ULONG_PTR lbHatch = 0;
};

struct TEXTMETRICA {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 96;
    LONG tmDigitizedAspectY = 96;
    BYTE tmFirstChar = 0x20;
    BYTE tmLastChar = 0xFF;
    BYTE tmDefaultChar = 0x1F;
    BYTE tmBreakChar = 0x20;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};
using TEXTMETRIC = TEXTMETRICA;

// --- device contexts -------------------------------------------------------
HDC CreateCompatibleDC(HDC hdc);  // nullptr: compatible with the display
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);  // negative: relative to the latest save
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
int GetDeviceCaps(HDC hdc, int index);

COLORREF SetBkColor(HDC hdc, COLORREF c);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF c);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
COLORREF SetDCBrushColor(HDC hdc, COLORREF c);
COLORREF SetDCPenColor(HDC hdc, COLORREF c);

// Logical -> device: device = logical - window origin + viewport origin.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT org);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT org);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL LPtoDP(HDC hdc, LPPOINT pts, int count);
BOOL DPtoLP(HDC hdc, LPPOINT pts, int count);
// Position of the DC's device origin on its surface.
BOOL GetDCOrgEx(HDC hdc, LPPOINT org);

// Clipping. Clip regions are kept in device coordinates, as on Windows.
int GetClipBox(HDC hdc, LPRECT rect);  // logical coordinates
int SelectClipRgn(HDC hdc, HRGN rgn);  // nullptr removes the clip region
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
int GetClipRgn(HDC hdc, HRGN rgn);  // 1 and a copy when there is one, 0 when not, -1 on error
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* rect);

// --- objects ------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ obj);
DWORD GetObjectType(HGDIOBJ obj);
int GetObject(HGDIOBJ obj, int size, LPVOID out);  // BITMAP, LOGFONT, LOGPEN, LOGBRUSH
#define GetObjectA GetObject

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
BOOL GetBitmapDimensionEx(HBITMAP bmp, SIZE* size);
HBRUSH CreateSolidBrush(COLORREF c);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HPEN CreatePen(int style, int width, COLORREF c);
HPEN CreatePenIndirect(const LOGPEN* lp);
HFONT CreateFontIndirect(const LOGFONTA* lf);
#define CreateFontIndirectA CreateFontIndirect
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, LPCSTR face);
#define CreateFontA CreateFont

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* r);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, LPRECT rect);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);

// --- drawing -------------------------------------------------------------------
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// Copies with |transparent| (a colour of the source) left out.
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);  // brush may be (HBRUSH)(COLOR_x + 1)
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pt);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);

DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// --- text ------------------------------------------------------------------------
// Text is code page 936; lengths count bytes. -1 means "up to the terminating zero"
// where Windows allows it (DrawText).
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length);
#define TextOutA TextOut
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                const INT* dx);
#define ExtTextOutA ExtTextOut
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, SIZE* size);
#define GetTextExtentPoint32A GetTextExtentPoint32
#define GetTextExtentPoint GetTextExtentPoint32
// How many characters fit in |maxExtent| (fit), and the extent after each of them (dx, in bytes order).
BOOL GetTextExtentExPoint(HDC hdc, LPCSTR text, int length, int maxExtent, LPINT fit, LPINT dx, SIZE* size);
BOOL GetTextMetrics(HDC hdc, TEXTMETRICA* tm);
#define GetTextMetricsA GetTextMetrics
int GetTextFace(HDC hdc, int count, LPSTR face);
int DrawText(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format);
#define DrawTextA DrawText

namespace platform {

// A DC that draws on |surface|: device (0, 0) lies at |origin| of the
// surface, and only |systemClip| (device coordinates; null = the whole
// surface) is ever touched. Window DCs of the window layer are made this way.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin = POINT{}, const Region* systemClip = nullptr);
// Replaces the system clip (device coordinates; null = no limit but the surface).
bool SetSystemClip(HDC hdc, const Region* systemClip);
// Moves the device origin on the surface (a window DC of a window that moved).
bool SetDeviceOrigin(HDC hdc, POINT origin);
// The surface a DC draws on (the selected bitmap's for a memory DC), or null.
std::shared_ptr<Surface> SurfaceOfDC(HDC hdc);
// The pixels of a bitmap, or null.
std::shared_ptr<Surface> SurfaceOfBitmap(HBITMAP bmp);
// A bitmap object over an existing surface (shared, not copied).
HBITMAP CreateBitmapFromSurface(std::shared_ptr<Surface> surface, bool dibSection = false);
// The effective clip of a DC in device coordinates (surface, system and user clips).
Region EffectiveClip(HDC hdc);

// The display: the surface that screen-compatible objects take their format
// from and that a DirectDraw primary surface draws on. Created on first use
// as 1024 x 768 XRGB unless set before.
// Replacing the display marks the DirectDraw primary surfaces drawn on the
// old one lost (a scene rebuilds on the new display).
std::shared_ptr<Surface> GetDisplaySurface();
void SetDisplaySurface(std::shared_ptr<Surface> surface);

// One lock guards the display's pixels: every drawing onto the display (a
// window's paint through its DC, a DirectDraw present) and the screen
// backend's read take it, one operation at a time, so no reader sees half a
// blit. It is the innermost lock: nothing is called while holding it.
std::recursive_mutex& DisplayPixelMutex();
// Holds the display lock when |target| is the display surface.
class DisplayPixelGuard {
public:
    explicit DisplayPixelGuard(const Surface* target);
    ~DisplayPixelGuard();
    DisplayPixelGuard(const DisplayPixelGuard&) = delete;
    DisplayPixelGuard& operator=(const DisplayPixelGuard&) = delete;

private:
    bool locked_ = false;
};

// Test switch: every font becomes a box font whose single-byte characters
// are height/2 wide and double-byte characters height wide, each drawn as a
// filled box one pixel narrower than its advance and as high as the font
// (spaces and control characters draw nothing). Layout tests use it so that
// they do not depend on the installed font.
void SetFixedMetricFonts(bool on);
bool FixedMetricFonts();

// Number of live GDI handles (tests look for leaks with it).
size_t LiveGdiHandles();

}  // namespace platform
