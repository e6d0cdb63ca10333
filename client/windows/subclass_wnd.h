// Lets an object that is not a window see and answer the messages of an
// existing window by replacing that window's procedure. Several hooks may
// sit on one window, the newest first; each passes what it does not take to
// the next, and the last to the window's own procedure. All on the
// user-interface thread.
#pragma once

#include "platform/ui/afxwin.h"

class CSubclassWnd : public CObject {
    DECLARE_DYNAMIC(CSubclassWnd)
public:
    CSubclassWnd() = default;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;
    ~CSubclassWnd() override;

    // Puts this hook at the front of the window's chain; null takes it out.
    virtual BOOL HookWindow(CWnd* wnd);
    virtual BOOL HookWindow(HWND hwnd);
    virtual BOOL IsHooked();
    // Passes the message on: to the next hook, else to the kept procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Hands the message being dispatched on unchanged, as the base
    // WindowProc does (an override of WindowProc is not called again).
    virtual LRESULT Default();

    // The one procedure installed on every hooked window.
    static LRESULT HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    WNDPROC m_pOldWndProc = nullptr;
    CSubclassWnd* m_pNext = nullptr;
};
