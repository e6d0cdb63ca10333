/*
 * Lets several objects intercept the messages of one window. The window's procedure is replaced
 * once, by HookWndProc; a map gives the newest hook for a window and m_pNext leads to the older
 * ones. A message passes from newest to oldest and then to the original procedure, unless a hook
 * keeps it.
 */
#include "client/windows/subclass_wnd.h"

#include <map>

IMPLEMENT_DYNAMIC(CSubclassWnd, CObject)

namespace {

// Window -> its newest hook. Made on first use, gone at program exit.
std::map<HWND, CSubclassWnd*>& HookMap() {
    static std::map<HWND, CSubclassWnd*> map;
    return map;
}

CSubclassWnd* FirstHook(HWND hwnd) {
    auto& map = HookMap();
    auto it = map.find(hwnd);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

CSubclassWnd::~CSubclassWnd() {
    // The map and the chain hold plain pointers, so an object must be unlinked before it goes.
    if (m_hWnd) HookWindow(static_cast<HWND>(nullptr));
}

BOOL CSubclassWnd::HookWindow(CWnd* wnd) {
    return HookWindow(wnd ? wnd->m_hWnd : static_cast<HWND>(nullptr));
}

// A window adds this object as its newest hook; null removes it again, and does nothing if it is
// not hooked.
BOOL CSubclassWnd::HookWindow(HWND hwnd) {
    auto& map = HookMap();
    if (hwnd) {
        CSubclassWnd* first = FirstHook(hwnd);
        m_pNext = first;
        map[hwnd] = this;
        if (first) {
            // Each hook keeps the original procedure, so whichever is removed last can restore it.
            m_pOldWndProc = first->m_pOldWndProc;
        } else {
            m_pOldWndProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSubclassWnd::HookWndProc)));
        }
        m_hWnd = hwnd;
        return TRUE;
    }
    if (m_hWnd) {
        CSubclassWnd* first = FirstHook(m_hWnd);
        if (first == this) {
            if (!m_pNext) {
                map.erase(m_hWnd);
                if (IsWindow(m_hWnd))
                    SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldWndProc));
            } else {
                map[m_hWnd] = m_pNext;
            }
        } else {
            // Removal from the middle only relinks: in the chain C, B, A, taking out B makes C
            // point to A, and the window's procedure stays as it is.
            for (CSubclassWnd* h = first; h; h = h->m_pNext) {
                if (h->m_pNext == this) {
                    h->m_pNext = m_pNext;
                    break;
                }
            }
        }
        m_pNext = nullptr;
        m_pOldWndProc = nullptr;
        m_hWnd = nullptr;
    }
    return TRUE;
}

BOOL CSubclassWnd::IsHooked() {
    return m_hWnd != nullptr;
}

LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pNext) return m_pNext->WindowProc(message, wParam, lParam);
    return CallWindowProc(m_pOldWndProc, m_hWnd, message, wParam, lParam);
}

LRESULT CSubclassWnd::Default() {
    const MSG* m = AfxGetCurrentMessage();
    // The qualified call skips an override in a derived class, which would otherwise be entered
    // again by its own call to Default.
    return CSubclassWnd::WindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CSubclassWnd::HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG* current = AfxGetCurrentMessage();
    // A handler may send further messages that come through here before it returns; restoring the
    // saved one lets its later call to Default still pass on the right message.
    const MSG saved = *current;
    current->hwnd = hwnd;
    current->message = message;
    current->wParam = wParam;
    current->lParam = lParam;
    current->time = static_cast<DWORD>(GetMessageTime());
    const DWORD pos = GetMessagePos();
    current->pt = POINT{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
    LRESULT result = 0;
    CSubclassWnd* first = FirstHook(hwnd);
    if (!first) {
        result = DefWindowProc(hwnd, message, wParam, lParam);
    } else if (message == WM_NCDESTROY) {
        // Every hook lets go before the window's own procedure sees the end.
        WNDPROC proc = first->m_pOldWndProc;
        while (CSubclassWnd* h = FirstHook(hwnd)) h->HookWindow(static_cast<HWND>(nullptr));
        // The procedure was read before the loop, because unhooking clears it in each hook.
        result = CallWindowProc(proc, hwnd, message, wParam, lParam);
    } else {
        result = first->WindowProc(message, wParam, lParam);
    }
    *current = saved;
    return result;
}
