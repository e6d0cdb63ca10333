/*
 * Cuts a bitmap strip into four state images and paints an owner-drawn button from them. Mouse
 * messages keep the hover flag and invalidate the button; the repaint then arrives in DrawItem,
 * which asks ChooseImage for an index and copies that image. LoadBitmaps has to succeed before
 * anything is drawn, since a missing image makes DrawItem return early. The tooltip window is
 * created on first need and fed from PreTranslateMessage.
 */
#include "client/windows/skin_button.h"

BEGIN_MESSAGE_MAP(CSkinButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CSkinButton::~CSkinButton() {
    for (auto& image : images) image.DeleteObject();
    if (toolTip.m_hWnd && ::IsWindow(toolTip.m_hWnd)) toolTip.DestroyWindow();
}

BOOL CSkinButton::LoadBitmaps(UINT id) {
    for (auto& image : images) image.DeleteObject();
    CBitmap strip;
    if (!strip.Attach(::LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(id)))) return FALSE;
    BITMAP bm;
    if (!strip.GetBitmap(&bm)) return FALSE;
    // A strip 200 pixels wide gives four images of 50. Below 4 pixels the division yields 0, which
    // counts as a failure further down.
    const int w = static_cast<int>(bm.bmWidth) / 4;
    const int h = static_cast<int>(bm.bmHeight);
    CClientDC screen(this);
    CDC src, dst;
    if (!src.CreateCompatibleDC(&screen) || !dst.CreateCompatibleDC(&screen)) return FALSE;
    CBitmap* oldSrc = src.SelectObject(&strip);
    bool ok = w > 0;
    for (int i = 0; ok && i < 4; ++i) {
        if (!images[i].CreateCompatibleBitmap(&screen, w, h)) {
            ok = false;
            break;
        }
        CBitmap* old = dst.SelectObject(&images[i]);
        ok = dst.BitBlt(0, 0, w, h, &src, i * w, 0, SRCCOPY) != FALSE;
        // Each image must be deselected before the next is selected, or it would stay bound to the
        // memory DC.
        dst.SelectObject(old);
    }
    src.SelectObject(oldSrc);
    // All or nothing: a failure halfway also drops the images already cut.
    if (!ok) {
        for (auto& image : images) image.DeleteObject();
        return FALSE;
    }
    if (m_hWnd) Invalidate(TRUE);
    return TRUE;
}

void CSkinButton::EnsureToolTip() {
    if (toolTip.m_hWnd && ::IsWindow(toolTip.m_hWnd)) return;
    if (!toolTip.Create(this)) return;
    toolTip.Activate(FALSE);
    toolTip.SetMaxTipWidth(400);
}

void CSkinButton::SetToolTipText(LPCSTR text, BOOL activate) {
    if (!text) return;
    EnsureToolTip();
    // The tool is registered once, with the client rectangle of that moment; later calls merely
    // change its text.
    if (toolTip.GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        toolTip.AddTool(this, text, &client, 1);
    }
    toolTip.UpdateTipText(text, this, 1);
    toolTip.Activate(activate);
    toolTip.SetDelayTime(300);
}

BOOL CSkinButton::PreTranslateMessage(MSG* msg) {
    EnsureToolTip();
    if (toolTip.m_hWnd) toolTip.RelayEvent(msg);
    return CButton::PreTranslateMessage(msg);
}

// Pressed outranks focus, and focus outranks disabled, each counting only if its image exists.
// Without hover an enabled button falls back to 0, so one that is held down shows 1 under the
// mouse and 0 once dragged off.
int CSkinButton::ChooseImage(UINT state, int hoverFlag, const bool present[4]) {
    int pick = 0;
    if (hoverFlag && !(state & (ODS_SELECTED | ODS_FOCUS))) pick = 2;
    if ((state & ODS_SELECTED) && present[1])
        pick = 1;
    else if ((state & ODS_FOCUS) && present[2])
        pick = 2;
    else if ((state & ODS_DISABLED) && present[3])
        pick = 3;
    if (!hoverFlag && !(state & ODS_DISABLED)) pick = 0;
    return present[pick] ? pick : -1;
}

void CSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    bool present[4];
    for (int i = 0; i < 4; ++i) present[i] = images[i].m_hObject != nullptr;
    const int pick = ChooseImage(dis->itemState, hover, present);
    if (pick < 0) return;
    CDC* dc = CDC::FromHandle(dis->hDC);
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* old = mem.SelectObject(&images[pick]);
    const CRect r(dis->rcItem);
    dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

void CSkinButton::OnMouseMove(UINT flags, CPoint point) {
    // Leave tracking is requested once per entry; OnMouseLeave clears the flag so that the next
    // entry asks again.
    if (!hover) {
        hover = 1;
        Invalidate(TRUE);
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        ::TrackMouseEvent(&tme);
    }
    CButton::OnMouseMove(flags, point);
}

void CSkinButton::OnMouseLeave() {
    hover = 0;
    Invalidate(TRUE);
}
