// Helpers shared by the control procedures.
#pragma once

#include <string>

#include "platform/ui/controls/commctrl.h"

namespace platform::ui::controls {

// Every control keeps its state object in extra window word 0.
template <class T>
T* StateOf(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongPtr(hwnd, 0));
}
template <class T>
T* MakeState(HWND hwnd) {
    T* s = new T;
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(s));
    return s;
}
template <class T>
void FreeState(HWND hwnd) {
    delete StateOf<T>(hwnd);
    SetWindowLongPtr(hwnd, 0, 0);
}

// The state a control procedure handles |m| with: made on WM_NCCREATE and
// freed on WM_NCDESTROY, for which (as before creation) it returns null and
// the procedure passes the message to DefWindowProc.
template <class T>
T* ControlStateFor(HWND hwnd, UINT m) {
    if (m == WM_NCCREATE) {
        MakeState<T>(hwnd);
        return nullptr;
    }
    if (m == WM_NCDESTROY) {
        FreeState<T>(hwnd);
        return nullptr;
    }
    return StateOf<T>(hwnd);
}

// WM_PAINT of a control: |paint|(hwnd, state, dc) between BeginPaint and EndPaint.
template <class T, class Paint>
LRESULT PaintControl(HWND hwnd, T* state, Paint paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    paint(hwnd, state, dc);
    EndPaint(hwnd, &ps);
    return 0;
}

// Registers a control class whose procedure keeps its state in word 0.
void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor = nullptr);

// WM_COMMAND with |code| to the parent.
void NotifyCommand(HWND hwnd, UINT code);
// WM_NOTIFY to the parent with |hdr| filled in (window, id, code).
LRESULT NotifyParent(HWND hwnd, UINT code, NMHDR* hdr);

// The control's font (WM_GETFONT), else the default GUI font.
HFONT ControlFont(HWND hwnd);
// The brush the parent gives for |ctlColorMessage|, with the DC prepared.
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT ctlColorMessage);
int FontHeight(HDC dc);
inline DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// The first visible row a vertical scroll request asks for, before the
// control clamps it: |top| is the current first row, |page| the rows that
// fit, |maxTop| the last first row. False for a code that moves nothing.
inline bool ScrollRequestTarget(WPARAM wParam, int top, int page, int maxTop, int* target) {
    switch (LOWORD(static_cast<uintptr_t>(wParam))) {
        case SB_LINEUP:
            *target = top - 1;
            return true;
        case SB_LINEDOWN:
            *target = top + 1;
            return true;
        case SB_PAGEUP:
            *target = top - page;
            return true;
        case SB_PAGEDOWN:
            *target = top + page;
            return true;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            *target = HIWORD(static_cast<uintptr_t>(wParam));
            return true;
        case SB_TOP:
            *target = 0;
            return true;
        case SB_BOTTOM:
            *target = maxTop;
            return true;
        default:
            return false;
    }
}

}  // namespace platform::ui::controls
