/*
 * Records the window handle and the style number, and touches nothing else.
 */
#include "platform/maker/edgeskin.h"

int CMyEdgeSkin::InstallFrame(CWnd* wnd, int) {
    window = wnd ? wnd->m_hWnd : nullptr;
    return window ? 1 : 0;
}

int CMyEdgeSkin::SetShowFrame(int newStyle) {
    const int old = style;
    style = newStyle;
    return old;
}
