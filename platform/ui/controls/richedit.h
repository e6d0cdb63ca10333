// The rich-text log ("RichEdit20A"): text appended in coloured runs, line
// counts, the first visible line and scrolling by lines; and the scroll bar
// control ("ScrollBar") with the scroll-information calls.
//
// Where this differs from the system it replaces:
// - Positions count bytes of CP936 text (a double-byte character is two),
//   and a line break ("\n"; "\r\n" and "\r" become "\n") counts one.
// - Lines are display lines: a text line wider than the control wraps at a
//   character boundary (never inside a double-byte character) onto further
//   lines, unless ES_AUTOHSCROLL is set. Line counts, the first visible
//   line, line scrolling and the line messages all count display lines;
//   the wrap measures the control font (bold runs are not measured apart).
// - The vertical scroll information (GetScrollInfo SB_VERT) is in pixels, as
//   the system's rich edit reports it, and WM_VSCROLL thumb positions are
//   pixels too; the line and page codes move by lines.
// - The text limit (32,767 bytes unless EM_EXLIMITTEXT raises it) cuts an
//   insertion at a character boundary.
// - Formats carry the colour and bold only.
#pragma once

#include "platform/ui/controls/commctrl.h"

#define RICHEDIT_CLASS "RichEdit20A"

inline constexpr UINT EM_SCROLL = 0x00B5;
inline constexpr UINT EM_LINESCROLL = 0x00B6;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINELENGTH = 0x00C1;
inline constexpr UINT EM_GETLINE = 0x00C4;
inline constexpr UINT EM_LINEFROMCHAR = 0x00C9;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr UINT EM_EXGETSEL = WM_USER + 52;
inline constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
inline constexpr UINT EM_EXSETSEL = WM_USER + 55;
inline constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
inline constexpr UINT EM_HIDESELECTION = WM_USER + 63;
inline constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
inline constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
inline constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
inline constexpr UINT EN_VSCROLL = 0x0602;
inline constexpr DWORD ENM_SCROLL = 0x00000004;
inline constexpr WPARAM SCF_DEFAULT = 0x0000;
inline constexpr WPARAM SCF_SELECTION = 0x0001;
inline constexpr WPARAM SCF_ALL = 0x0004;
inline constexpr DWORD CFM_BOLD = 0x00000001;
inline constexpr DWORD CFM_COLOR = 0x40000000;
inline constexpr DWORD CFE_BOLD = 0x00000001;
inline constexpr DWORD CFE_AUTOCOLOR = 0x40000000;

struct CHARFORMAT {
    UINT cbSize = sizeof(CHARFORMAT);
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0;
    LONG yOffset = 0;
    COLORREF crTextColor = 0;
    BYTE bCharSet = 0;
    BYTE bPitchAndFamily = 0;
    char szFaceName[32] = {};
};
using CHARFORMATA = CHARFORMAT;
struct CHARRANGE {
    LONG cpMin = 0;
    LONG cpMax = 0;
};

// Scroll bars
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr DWORD SBS_HORZ = 0x0;
inline constexpr DWORD SBS_VERT = 0x1;
inline constexpr UINT SIF_RANGE = 0x1;
inline constexpr UINT SIF_PAGE = 0x2;
inline constexpr UINT SIF_POS = 0x4;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x8;
inline constexpr UINT SIF_TRACKPOS = 0x10;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
inline constexpr UINT SBM_GETSCROLLINFO = 0x00EA;
struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

// Scroll information of a window's bar (SB_VERT, SB_HORZ) or of a scroll bar
// control (SB_CTL). The rich-text log and the list view report their own.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos);

namespace platform::ui {
// Sent to a window for its own bar's information: wParam the bar, lParam a
// SCROLLINFO*; non-zero when the window answered.
inline constexpr UINT WM_GH_GETSCROLLINFO = WM_USER + 0x3F0;
}  // namespace platform::ui
