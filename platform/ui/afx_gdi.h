// The class library's drawing classes: GDI objects (CBitmap, CBrush, CPen,
// CFont, CRgn) and device contexts (CDC, CPaintDC, CClientDC, CWindowDC).
// An object made by one of its Create or Load calls owns its handle and
// deletes it in the destructor. FromHandle gives a wrapper of a handle the
// object does not own; wrappers live until their handle is gone and the
// next purge (message loops purge when idle).
#pragma once

#include "platform/base/cstring.h"
#include "platform/gfx/draw_helpers.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/resources.h"
#include "platform/ui/afx_geometry.h"
#include "platform/ui/winuser.h"

// Names are enough here: this header uses CWnd only through pointers, and CDC only so until its
// own definition below.
class CWnd;
class CDC;

// The module resources are loaded from (null: the program itself). Where
// this differs: the handle is per thread. AfxSetResourceHandle changes the
// calling thread's handle only; a thread that never set one uses the process
// default (platform::SetDefaultResourceHandle, null at start).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
HINSTANCE AfxGetInstanceHandle();

namespace platform {

void SetDefaultResourceHandle(HINSTANCE module);
// The calling thread goes back to the process default.
void ClearThreadResourceHandle();

// Switches the calling thread's resource module for a scope.
class ScopedResourceHandle {
public:
    // The initializer reads the current handle before the body switches it, so nested scopes
    // unwind in order, each putting back what its enclosing scope had set.
    explicit ScopedResourceHandle(HINSTANCE module) : previous_(AfxGetResourceHandle()) {
        AfxSetResourceHandle(module);
    }
    // Restores by setting the value read on entry, not by calling ClearThreadResourceHandle. It
    // must run on the thread that built the scope, because the handle is per thread.
    ~ScopedResourceHandle() { AfxSetResourceHandle(previous_); }
    // A copy would restore the same handle a second time, possibly after a later switch.
    ScopedResourceHandle(const ScopedResourceHandle&) = delete;
    ScopedResourceHandle& operator=(const ScopedResourceHandle&) = delete;

private:
    HINSTANCE previous_;
};

}  // namespace platform

// Common base that holds the untyped handle. The typed subclasses add no data, only conversions
// and calls, and their Create methods pass the new handle to Attach and return its result.
class CGdiObject {
public:
    CGdiObject() = default;
    // Not copyable: two objects with one handle would both delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject();

    // Null while no object is held. It is public, so other classes read it directly, but a value
    // written straight into it goes round Attach and Detach.
    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }  // NOLINT(google-explicit-constructor)
    BOOL Attach(HGDIOBJ h);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // The leading :: reaches the global function; without it the call would find this member
    // instead. The same holds for the forwarding methods in the classes below.
    int GetObject(int size, LPVOID out) const { return ::GetObject(m_hObject, size, out); }
    BOOL CreateStockObject(int index);
    static CGdiObject* FromHandle(HGDIOBJ h);
};

class CBitmap : public CGdiObject {
public:
    operator HBITMAP() const {
        return static_cast<HBITMAP>(m_hObject);
    }  // NOLINT(google-explicit-constructor)
    // The cast checks nothing at run time. The HBITMAP parameter is what keeps a handle of another
    // kind out, so do not cast some other handle to get here.
    static CBitmap* FromHandle(HBITMAP h) { return static_cast<CBitmap*>(CGdiObject::FromHandle(h)); }
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCSTR name);
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    // Returns the number of bytes copied, not TRUE, so test it against zero.
    int GetBitmap(BITMAP* bm) const { return ::GetObject(m_hObject, sizeof(BITMAP), bm); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // A constructor cannot return the result of CreateSolidBrush. Check GetSafeHandle() for null
    // where failure matters.
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }  // NOLINT(google-explicit-constructor)
    static CBrush* FromHandle(HBRUSH h) { return static_cast<CBrush*>(CGdiObject::FromHandle(h)); }
    BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
    BOOL CreateSysColorBrush(int index);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // As with the brush, failure shows only as a null handle.
    CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }  // NOLINT(google-explicit-constructor)
    static CPen* FromHandle(HPEN h) { return static_cast<CPen*>(CGdiObject::FromHandle(h)); }
    BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT(google-explicit-constructor)
    static CFont* FromHandle(HFONT h) { return static_cast<CFont*>(CGdiObject::FromHandle(h)); }
    BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirect(lf)); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
        return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline,
                                   strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                                   face));
    }
    // |pointSize| in tenths of a point.
    BOOL CreatePointFont(int pointSize, LPCSTR face, CDC* dc = nullptr);
    // The result is a byte count, zero on failure. The face name and sizes come back as stored in
    // the font object.
    int GetLogFont(LOGFONTA* lf) const { return ::GetObject(m_hObject, sizeof(LOGFONTA), lf); }
};

class CRgn : public CGdiObject {
public:
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }  // NOLINT(google-explicit-constructor)
    static CRgn* FromHandle(HRGN h) { return static_cast<CRgn*>(CGdiObject::FromHandle(h)); }
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
    // Writes the result into the region this object already holds, so create one first, even an
    // empty one with CreateRectRgn(0, 0, 0, 0). |a| is dereferenced and must not be null; |b| may
    // be null for RGN_COPY, which uses one source. Returns the kind of region that results, not a
    // BOOL.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->GetSafeHandle()),
                            static_cast<HRGN>(b ? b->GetSafeHandle() : nullptr), mode);
    }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
    // Returns the region's kind, with the bounding box written to |r|.
    int GetRgnBox(LPRECT r) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), r); }
};

// Palettes do not exist on the true-colour display; the class is kept for
// code that realises one on a palette device, which never happens here.
class CPalette : public CGdiObject {
public:
    operator HPALETTE() const {
        return static_cast<HPALETTE>(m_hObject);
    }  // NOLINT(google-explicit-constructor)
};

// Holds one device context handle, and nearly all methods are thin calls on it. State set here
// (colours, origins, selected objects, clip) stays in the context until changed back, so code that
// borrows a context should restore what it changes, with SaveDC and RestoreDC or with the old
// values that the setters return.
class CDC {
public:
    CDC() = default;
    // Not copyable, since a second object could delete or release the same context.
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    // Null while no context is held. CWnd::ReleaseDC clears it directly when the context goes back
    // to the window.
    HDC m_hDC = nullptr;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }  // NOLINT(google-explicit-constructor)
    static CDC* FromHandle(HDC h);
    BOOL Attach(HDC h);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    // Returns the level to hand to RestoreDC; zero means that nothing was saved.
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Restoring a level also drops those saved after it: with levels 1, 2 and 3 saved,
    // RestoreDC(1) discards all three. Passing -1 undoes the latest SaveDC.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    CGdiObject* SelectStockObject(int index);
    // Returns the object that was selected before. Keep it and select it back before the new
    // object is destroyed, because a GDI object must not be deleted while a context still uses it.
    CGdiObject* SelectObject(CGdiObject* obj);
    // The cast of the argument picks the CGdiObject overload; without it this overload would call
    // itself for ever. The cast of the result holds because GDI hands back the previous object of
    // the same kind.
    CBitmap* SelectObject(CBitmap* obj) {
        return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(obj)));
    }
    CBrush* SelectObject(CBrush* obj) {
        return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(obj)));
    }
    CPen* SelectObject(CPen* obj) { return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(obj))); }
    CFont* SelectObject(CFont* obj) {
        return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(obj)));
    }
    // Regions differ from the other kinds: the call sets the clip region and returns its kind, so
    // there is no previous object to select back. Null removes the clip region.
    int SelectObject(CRgn* rgn) {
        return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr);
    }
    HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
    // Reads the selection without changing it. The result is a wrapper from FromHandle, so use it
    // at once and do not store it.
    CBitmap* GetCurrentBitmap() const {
        return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
    }
    CFont* GetCurrentFont() const {
        return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
    }
    // Ignores its arguments. Callers that later select the "old" palette back pass this null in
    // again without effect.
    CPalette* SelectPalette(CPalette*, BOOL) { return nullptr; }
    UINT RealizePalette() { return 0; }

    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    int SetROP2(int rop) { return ::SetROP2(m_hDC, rop); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }

    // Returns the origin that was in force, so the caller can put it back. |old| starts at zero,
    // so a call that fails without writing yields (0, 0).
    CPoint SetWindowOrg(int x, int y) {
        POINT old{};
        ::SetWindowOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
    CPoint GetWindowOrg() const {
        POINT p{};
        ::GetWindowOrgEx(m_hDC, &p);
        return p;
    }
    CPoint SetViewportOrg(int x, int y) {
        POINT old{};
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return old;
    }
    // Moves relative to the current origin and returns the one before the move: from (10, 10), an
    // offset of (5, 0) leaves (15, 10) and returns (10, 10).
    CPoint OffsetViewportOrg(int dx, int dy) {
        POINT old{};
        ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
        return old;
    }
    // Converts in place. |count| is in points, so pass 2 to convert both corners of a RECT.
    BOOL LPtoDP(LPPOINT pts, int count = 1) const { return ::LPtoDP(m_hDC, pts, count); }
    BOOL DPtoLP(LPPOINT pts, int count = 1) const { return ::DPtoLP(m_hDC, pts, count); }

    // Returns the kind of clip region rather than a BOOL; the box is in logical units.
    int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
    // Same call as SelectObject(CRgn*). GDI works on a copy of the region, so the CRgn may be
    // changed or destroyed afterwards.
    int SelectClipRgn(CRgn* rgn) {
        return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr);
    }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    // The clip can only shrink this way. To widen it again, restore a saved context or select
    // another region.
    int IntersectClipRect(LPCRECT r) {
        return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom);
    }
    BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
    BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }

    // |src| may be null for raster operations that read no source, such as PATCOPY or BLACKNESS.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    // Source pixels of colour |key| are left undrawn. The source and target sizes may differ, in
    // which case the image is stretched.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT key) {
        return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, key);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    void FillRect(LPCRECT r, CBrush* brush) {
        ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
    }
    void FrameRect(LPCRECT r, CBrush* brush) {
        ::FrameRect(m_hDC, r, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr);
    }
    void FillSolidRect(LPCRECT r, COLORREF c) { platform::FillSolidRect(m_hDC, *r, c); }
    void FillSolidRect(int x, int y, int w, int h, COLORREF c) {
        // The helper wants edges, so width and height are added to the corner: (10, 20, 30, 40)
        // becomes the rectangle {10, 20, 40, 60}.
        platform::FillSolidRect(m_hDC, RECT{x, y, x + w, y + h}, c);
    }
    void Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) {
        // The opposite conversion: this helper wants a size, so {10, 20, 40, 60} is passed as 10,
        // 20, 30, 40.
        platform::Draw3dRect(m_hDC, r->left, r->top, r->right - r->left, r->bottom - r->top, tl, br);
    }
    void Draw3dRect(int x, int y, int w, int h, COLORREF tl, COLORREF br) {
        platform::Draw3dRect(m_hDC, x, y, w, h, tl, br);
    }
    // |r| is not const because the BF_ADJUST flag shrinks it to the area inside the edge.
    BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
    void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
    // Returns the previous pen position. The new one is where the next LineTo starts.
    CPoint MoveTo(int x, int y) {
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
    BOOL Polyline(const POINT* pts, int count) { return ::Polyline(m_hDC, pts, count); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    // Both pointers are dereferenced, so unlike FillRect and FrameRect this takes no null brush.
    BOOL FillRgn(CRgn* rgn, CBrush* brush) {
        return ::FillRgn(m_hDC, static_cast<HRGN>(rgn->m_hObject), static_cast<HBRUSH>(brush->m_hObject));
    }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }

    BOOL TextOut(int x, int y, LPCSTR text, int length) { return ::TextOut(m_hDC, x, y, text, length); }
    BOOL TextOut(int x, int y, const CString& text) { return ::TextOut(m_hDC, x, y, text, text.GetLength()); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCSTR text, UINT length, const INT* dx) {
        return ::ExtTextOut(m_hDC, x, y, options, r, text, length, dx);
    }
    // A |length| of -1 means that the text ends at its null. With DT_CALCRECT nothing is drawn and
    // |r| is resized to fit, which is why it is not const.
    int DrawText(LPCSTR text, int length, LPRECT r, UINT format) {
        return ::DrawText(m_hDC, text, length, r, format);
    }
    int DrawText(const CString& text, LPRECT r, UINT format) {
        return ::DrawText(m_hDC, text, text.GetLength(), r, format);
    }
    // Measures with the font selected at the time, so select the font before asking. |s| starts at
    // zero, so a failed call reports an empty size.
    CSize GetTextExtent(LPCSTR text, int length) const {
        SIZE s{};
        ::GetTextExtentPoint32(m_hDC, text, length, &s);
        return s;
    }
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
    BOOL GetTextMetrics(TEXTMETRICA* tm) const { return ::GetTextMetrics(m_hDC, tm); }

protected:
    bool owned_ = false;  // made by CreateCompatibleDC: deleted with the object
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    // Runs before ~CDC, while m_hDC is still there to be given back. The base destructor is
    // virtual, so deleting through a CDC pointer gets here too.
    ~CPaintDC() override;
    // Public so that paint handlers can read the update rectangle, rcPaint.
    PAINTSTRUCT m_ps;

protected:
    HWND m_hWnd;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    // The window is kept as a handle, so the object holds no pointer to the CWnd it was made from.
    HWND m_hWnd;
};

class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};

// Frees the wrappers of handles that no longer exist.
void AfxPurgeTempMaps();
