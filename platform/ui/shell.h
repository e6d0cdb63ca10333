// The shell calls the product makes: ShellExecute to open a web page, and the
// flat-scroll-bar calls of the common controls.
//
// Where this differs from the system it replaces:
// - ShellExecute opens only http and https addresses, with the verb "open"
//   (or none), in the user's browser (platform::maker::OpenInBrowser); every
//   other file, verb or scheme is refused with SE_ERR_NOASSOC and nothing is
//   started, so text from outside can never run a program.
// - The flat-scroll-bar calls do nothing: our controls draw no bars of their
//   own to flatten or disable.
#pragma once

#include "platform/ui/winuser.h"

inline constexpr int SE_ERR_NOASSOC = 31;
inline constexpr int SB_BOTH = 3;
inline constexpr UINT ESB_ENABLE_BOTH = 0x0000;
inline constexpr UINT ESB_DISABLE_BOTH = 0x0003;

// Above 32 on success, as the system's; an error code (as a handle) below.
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
inline HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               int show) {
    return ShellExecute(owner, verb, file, parameters, directory, show);
}

inline BOOL InitializeFlatSB(HWND) {
    return TRUE;
}
inline BOOL FlatSB_EnableScrollBar(HWND, int, UINT) {
    return TRUE;
}
inline BOOL FlatSB_ShowScrollBar(HWND, int, BOOL) {
    return TRUE;
}
