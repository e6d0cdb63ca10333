/*
 * Gives the control procedures one way to register their classes, report to their parents and
 * obtain fonts and brushes. Registration reserves the extra window word in which StateOf and
 * MakeState keep a control's state, so it has to precede the creation of any window of the class.
 * Both notify helpers use SendMessage, so the parent has finished with the message when they
 * return.
 */
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {

void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor) {
    WNDCLASS probe;
    // Makes repeated registration harmless; the first procedure registered under a name stays.
    if (GetClassInfo(nullptr, name, &probe)) return;
    WNDCLASS wc;
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    // Room for exactly one pointer, at the offset 0 that StateOf reads.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

void NotifyCommand(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    // The id and the code share wParam, so each is cut to 16 bits.
    SendMessage(parent, WM_COMMAND,
                MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), static_cast<WORD>(code)),
                reinterpret_cast<LPARAM>(hwnd));
}

LRESULT NotifyParent(HWND hwnd, UINT code, NMHDR* hdr) {
    // The caller's structure may live on its stack, since it is used only until SendMessage
    // returns.
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    hdr->code = code;
    HWND parent = GetParent(hwnd);
    if (!parent) return 0;
    return SendMessage(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

HFONT ControlFont(HWND hwnd) {
    auto f = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT ctlColorMessage) {
    HWND parent = GetParent(hwnd);
    HBRUSH b = nullptr;
    if (parent)
        b = reinterpret_cast<HBRUSH>(SendMessage(parent, ctlColorMessage, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(hwnd)));
    // Reached without a parent, and also when the parent answers with null.
    if (!b)
        b = reinterpret_cast<HBRUSH>(DefWindowProc(hwnd, ctlColorMessage, reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(hwnd)));
    return b;
}

int FontHeight(HDC dc) {
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    return static_cast<int>(tm.tmHeight);
}

}  // namespace platform::ui::controls
