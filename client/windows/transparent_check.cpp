#include "client/windows/transparent_check.h"

BEGIN_MESSAGE_MAP(CTransparentCheck, CButton)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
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
    if (!text.IsEmpty())
        dc.TextOut(18, client.top + (client.Height() - static_cast<int>(tm.tmHeight)) / 2 + 1, text);
    if (old) dc.SelectObject(old);
    // The check mark over the copied background: a 13-pixel box, filled
    // inside when checked.
    const int box = 13;
    CRect b(0, (client.Height() - box) / 2, box, (client.Height() - box) / 2 + box);
    dc.FillSolidRect(&b, ::GetSysColor(COLOR_WINDOW));
    CBrush frame;
    frame.CreateSolidBrush(::GetSysColor(COLOR_3DSHADOW));
    dc.FrameRect(&b, &frame);
    if (GetCheck() != BST_UNCHECKED) {
        b.DeflateRect(3, 3);
        dc.FillSolidRect(&b, ::GetSysColor(GetCheck() == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    }
}

BOOL CTransparentCheck::OnEraseBkgnd(CDC*) {
    return TRUE;
}
