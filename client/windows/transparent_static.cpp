/*
 * Keeps a copy of the parent's pixels under a control and draws a label over it. Take copies the
 * parent's client area at the control's place into a memory bitmap, Draw puts it back at each
 * paint, and Forget discards it after a move.
 */
#include "client/windows/transparent_static.h"

CParentSnapshot::~CParentSnapshot() {
    // Members are destroyed in reverse order, the bitmap before its DC, and GDI does not delete a
    // bitmap that is still selected.
    if (oldBitmap && bgDC.m_hDC) bgDC.SelectObject(oldBitmap);
}

void CParentSnapshot::Take(CWnd* control) {
    // The DC handle doubles as the mark that a snapshot was taken.
    if (bgDC.m_hDC) return;
    CWnd* parent = control->GetParent();
    CRect client, inParent;
    control->GetClientRect(&client);
    control->GetWindowRect(&inParent);
    if (parent) parent->ScreenToClient(&inParent);
    CClientDC parentDC(parent);
    if (!bgDC.CreateCompatibleDC(&parentDC)) return;
    if (!bgBitmap.CreateCompatibleBitmap(&parentDC, client.Width(), client.Height())) return;
    oldBitmap = bgDC.SelectObject(&bgBitmap);
    bgDC.BitBlt(0, 0, client.Width(), client.Height(), &parentDC, inParent.left, inParent.top, SRCCOPY);
}

void CParentSnapshot::Forget() {
    if (!bgDC.m_hDC) return;
    // Deselect first, then delete, for the same reason as in the destructor.
    if (oldBitmap) bgDC.SelectObject(oldBitmap);
    oldBitmap = nullptr;
    bgDC.DeleteDC();
    bgBitmap.DeleteObject();
}

void CParentSnapshot::Draw(CDC* dc, int width, int height) {
    if (bgDC.m_hDC) dc->BitBlt(0, 0, width, height, &bgDC, 0, 0, SRCCOPY);
}

BEGIN_MESSAGE_MAP(CTransparentStatic, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOVE()
END_MESSAGE_MAP()

void CTransparentStatic::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    snapshot.Take(this);
    snapshot.Draw(&dc, client.Width(), client.Height());
    dc.SetBkMode(TRANSPARENT);
    CFont* font = GetFont();
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    dc.SetTextColor(textColor);
    CString text;
    GetWindowText(text);
    if (!text.IsEmpty()) {
        TEXTMETRIC tm;
        ::GetTextMetrics(dc.m_hDC, &tm);
        dc.TextOut(0, client.top + (client.Height() - static_cast<int>(tm.tmHeight)) / 2, text);
    }
    if (old) dc.SelectObject(old);
}

BOOL CTransparentStatic::OnEraseBkgnd(CDC*) {
    // OnPaint covers the area with the snapshot.
    return TRUE;
}

void CTransparentStatic::OnMove(int, int) {
    snapshot.Forget();
    Invalidate();
}
