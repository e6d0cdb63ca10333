// The maker's frame-skin library: the callers attach it to a dialog and
// choose a look. This stand-in draws nothing; the dialog keeps its own frame.
#pragma once

#include "platform/ui/afxwin.h"

class CMyEdgeSkin {
public:
    CMyEdgeSkin() = default;
    virtual ~CMyEdgeSkin() = default;
    CMyEdgeSkin(const CMyEdgeSkin&) = delete;
    CMyEdgeSkin& operator=(const CMyEdgeSkin&) = delete;

    // Attaches to |wnd|; 1 when given a window, else 0.
    int InstallFrame(CWnd* wnd, int reserved);
    // Remembers the look (3 or 9 from the callers); returns the previous one.
    int SetShowFrame(int style);

    HWND Window() const { return window; }
    int Style() const { return style; }

private:
    HWND window = nullptr;
    int style = 0;
};
