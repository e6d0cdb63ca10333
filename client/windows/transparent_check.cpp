/*
 * Paints a check box or radio button over a copy of the parent's pixels. A paint takes the
 * snapshot if none is held, lays it down, writes the text and draws the mark last, round or square
 * by the button style. A move drops the snapshot, so the next paint copies from the new place.
 */
#include "client/windows/transparent_check.h"

#include <cmath>

BEGIN_MESSAGE_MAP(CTransparentCheck, CButton)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOVE()
END_MESSAGE_MAP()

void CTransparentCheck::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    snapshot.Take(this);
    snapshot.Draw(&dc, client.Width(), client.Height());
    dc.SetBkMode(TRANSPARENT);
    CFont* font = GetFont();
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    dc.SetTextColor(kTextColor);
    CString text;
    GetWindowText(text);
    TEXTMETRIC tm;
    ::GetTextMetrics(dc.m_hDC, &tm);
    // Text starts at 18, which leaves 5 pixels after the 13-pixel mark.
    if (!text.IsEmpty())
        dc.TextOut(18, client.top + (client.Height() - static_cast<int>(tm.tmHeight)) / 2 + 1, text);
    if (old) dc.SelectObject(old);
    const int top = (client.Height() - kBox) / 2;
    if (IsRadio(GetButtonStyle()))
        DrawRadioMark(&dc, 0, top, GetCheck());
    else
        DrawCheckMark(&dc, 0, top, GetCheck());
}

bool CTransparentCheck::IsRadio(UINT buttonStyle) {
    const UINT type = buttonStyle & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// A 13-pixel box, filled inside when checked.
void CTransparentCheck::DrawCheckMark(CDC* dc, int x, int y, int check) {
    CRect b(x, y, x + kBox, y + kBox);
    dc->FillSolidRect(&b, ::GetSysColor(COLOR_WINDOW));
    CBrush frame;
    frame.CreateSolidBrush(::GetSysColor(COLOR_3DSHADOW));
    dc->FrameRect(&b, &frame);
    if (check != BST_UNCHECKED) {
        // Taking 3 pixels off each side leaves a 7 by 7 fill.
        b.DeflateRect(3, 3);
        dc->FillSolidRect(&b, ::GetSysColor(check == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    }
}

// A 13-pixel circle with a ring, and a dot when checked; the corners keep
// the background.
void CTransparentCheck::DrawRadioMark(CDC* dc, int x, int y, int check) {
    const double c = (kBox - 1) / 2.0;  // centre of the middle pixel
    const COLORREF ring = ::GetSysColor(COLOR_3DSHADOW), face = ::GetSysColor(COLOR_WINDOW);
    const COLORREF dot = ::GetSysColor(check == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    for (int py = 0; py < kBox; ++py) {
        for (int px = 0; px < kBox; ++px) {
            const double d = std::hypot(px - c, py - c);
            // With kBox 13 the centre c is 6. The corner (0, 0) lies about 8.5 away, beyond 6.5,
            // and is left alone; distances above 5.5 and up to 6.5 form the ring.
            if (d > c + 0.5) continue;
            COLORREF colour = d > c - 0.5 ? ring : face;
            if (check != BST_UNCHECKED && d <= 2.5) colour = dot;
            dc->SetPixel(x + px, y + py, colour);
        }
    }
}

BOOL CTransparentCheck::OnEraseBkgnd(CDC*) {
    // Reports the background as erased, since OnPaint lays the snapshot over the client area.
    return TRUE;
}

void CTransparentCheck::OnMove(int, int) {
    snapshot.Forget();
    Invalidate();
}
