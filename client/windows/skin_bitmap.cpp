/*
 * Measures a GDI bitmap and blits it through temporary memory DCs. Transparent drawing needs no
 * pixel loop: a monochrome mask derived from the key colour steers raster operations.
 */
#include "client/windows/skin_bitmap.h"

int CSkinBitmap::GetWidth() const {
    BITMAP bm;
    if (!m_hObject || !GetBitmap(&bm)) return 0;
    return bm.bmWidth;
}

int CSkinBitmap::GetHeight() const {
    BITMAP bm;
    if (!m_hObject || !GetBitmap(&bm)) return 0;
    return bm.bmHeight;
}

BOOL CSkinBitmap::Draw(CDC* dc, int x, int y, LPRECT source) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(this);
    if (source)
        dc->BitBlt(x, y, source->right - source->left, source->bottom - source->top, &mem, source->left,
                   source->top, SRCCOPY);
    else
        dc->BitBlt(x, y, GetWidth(), GetHeight(), &mem, 0, 0, SRCCOPY);
    // A bitmap can be selected into only one DC at a time, so it is released for the next draw.
    mem.SelectObject(old);
    return TRUE;
}

BOOL CSkinBitmap::DrawTransparent(CDC* dc, int x, int y, LPRECT source, COLORREF key) {
    const int w = source->right - source->left;
    const int h = source->bottom - source->top;
    CDC sourceDC, workDC, maskDC;
    sourceDC.CreateCompatibleDC(dc);
    workDC.CreateCompatibleDC(dc);
    maskDC.CreateCompatibleDC(dc);
    CBitmap work, mask;
    // Made from dc because a new memory DC holds a monochrome bitmap, and compatibility with
    // workDC would lose the colours.
    work.CreateCompatibleBitmap(dc, w, h);
    mask.CreateBitmap(w, h, 1, 1, nullptr);
    CBitmap* oldSource = sourceDC.SelectObject(this);
    CBitmap* oldWork = workDC.SelectObject(&work);
    CBitmap* oldMask = maskDC.SelectObject(&mask);
    if (dc->GetDeviceCaps(RASTERCAPS) & RC_PALETTE) {
        dc->RealizePalette();
        workDC.RealizePalette();
    }
    workDC.BitBlt(0, 0, w, h, &sourceDC, source->left, source->top, SRCCOPY);
    // Key-coloured pixels become 1 in the mask, all others 0.
    workDC.SetBkColor(key);
    // Colour-to-monochrome blits compare against the source DC's background colour, hence the key
    // is set on workDC.
    maskDC.BitBlt(0, 0, w, h, &workDC, 0, 0, SRCCOPY);
    // The key area of the working copy becomes black.
    workDC.SetBkColor(RGB(0, 0, 0));
    workDC.SetTextColor(RGB(255, 255, 255));
    // Going back to colour, 1 bits take the background colour and 0 bits the text colour: key
    // pixels are ANDed with black, others with white.
    workDC.BitBlt(0, 0, w, h, &maskDC, 0, 0, SRCAND);
    // Black out the image area of the destination, then OR the image in.
    dc->SetBkColor(RGB(255, 255, 255));
    dc->SetTextColor(RGB(0, 0, 0));
    dc->BitBlt(x, y, w, h, &maskDC, 0, 0, SRCAND);
    // Key pixel: (dest AND white) OR black = dest. Image pixel: (dest AND black) OR colour =
    // colour.
    dc->BitBlt(x, y, w, h, &workDC, 0, 0, SRCPAINT);
    sourceDC.SelectObject(oldSource);
    workDC.SelectObject(oldWork);
    maskDC.SelectObject(oldMask);
    return TRUE;
}
