// Small shell and common-control calls the product makes: opening a page,
// comparing strings, and the flat scroll bars of the list panels.
//
// Where this differs:
// - ShellExecute knows only the "open" verb for http:// and https://
//   addresses, which go to the user's browser through the web view's
//   checked path; anything else (files, programs, other schemes) is refused
//   with SE_ERR_ACCESSDENIED, so outside text never starts a program.
// - lstrcmpA compares bytes (CP936 text sorts by its bytes), not by locale.
// - Flat scroll bars are drawn as ordinary ones: the calls succeed and do
//   nothing.
#pragma once

#include "platform/base/types.h"

inline constexpr int SW_SHOWNORMAL_SHELL = 1;
inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_ACCESSDENIED = 5;

// > 32 on success, else an SE_ERR_* code (as the handle's value).
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
#define ShellExecuteA ShellExecute

int lstrcmpA(LPCSTR a, LPCSTR b);

BOOL InitializeFlatSB(HWND hwnd);
HRESULT UninitializeFlatSB(HWND hwnd);
BOOL FlatSB_EnableScrollBar(HWND hwnd, int bar, UINT arrows);
