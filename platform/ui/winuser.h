// Windows, window classes, painting, focus, capture, activation and the
// non-client area under the Windows names the product calls.
//
// A window is a platform/thread window target (its owner thread's queue gets
// its posted messages) plus a record of this layer: class, parent and owner,
// z-order, rectangles, text, update region. Every window draws straight onto
// the display surface through DCs clipped to what of it is visible, so the
// DirectDraw primary surface, GetDC and WM_PAINT all meet on the same pixels.
// Input (mouse, keys, characters) is queued raw per thread and turned into
// messages when that thread looks into its queue, as the system does: hit
// testing, capture and activation are decided at that moment.
//
// Where this differs from the system it replaces:
// - DestroyWindow works only on the owning thread (FALSE elsewhere).
// - Focus, capture and the active window are one each for the whole process.
// - TranslateMessage adds nothing: characters arrive as their own input
//   (platform::ui::InjectChar); InjectKeyStroke adds the control characters
//   of Enter, Escape, Tab and Backspace.
// - A class without a background brush leaves erasing to the window.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/region.h"
#include "platform/gfx/resources.h"
#include "platform/thread/message.h"

// Declared but never defined, so code can pass the pointer around but not look inside it. HCURSOR
// is an alias of HICON, which makes icons and cursors one type to the compiler: overloads that
// differ only in these two would collide.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
// A tag of its own, so passing an HICON where an HMENU is wanted fails to compile.
struct HMENU__;
using HMENU = HMENU__*;
using ATOM = WORD;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// --- messages -----------------------------------------------------------------
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_GETICON = 0x007F;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
// The non-client mouse messages run in the same order as the client ones, 0x0160 lower:
// WM_NCLBUTTONDOWN 0x00A1 + 0x0160 = WM_LBUTTONDOWN 0x0201. Renumbering one run breaks code that
// converts by this offset.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONUP = 0x00A8;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
// A range bound, equal to WM_KEYDOWN, so a switch cannot have a case for both. A filter from
// WM_KEYFIRST to WM_KEYLAST takes 0x0100 to 0x0109 and so misses WM_IME_CHAR (0x0286).
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_IME_CHAR = 0x0286;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
// The handler answers a WM_CTLCOLOR message with a brush handle returned as the LRESULT; the brush
// has to outlive the painting that uses it.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Range bound for message filters, equal to WM_MOUSEMOVE; use one of the two names in a switch.
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// Unlike the other client mouse messages, its point is in screen coordinates. The rotation is the
// signed high word of wParam, so it must go through a signed 16-bit type before it is compared
// with zero.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELAST = 0x020A;
inline constexpr UINT WM_PARENTNOTIFY = 0x0210;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
// The hover and leave messages lie outside WM_MOUSEFIRST to WM_MOUSELAST, so a loop that filters
// on that range does not take them.
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_NCMOUSELEAVE = 0x02A2;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_PRINT = 0x0317;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
// The check states are plain values and not bits. BST_INDETERMINATE (2) is also nonzero, so "is it
// checked" has to compare with BST_CHECKED.
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;
// Notification codes travel in the high word of the WM_COMMAND wParam, with the control id in the
// low word. As this code is 0, a click on the IDOK button gives wParam 1, while BN_DOUBLECLICKED
// from it gives 0x00050001.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DOUBLECLICKED = 5;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// A notification code, not a message: it has the number of WM_CUT (0x0300) but arrives inside
// WM_COMMAND. From control 7 the wParam is 0x03000007.
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;

// Dialog manager
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
// Counted from WM_USER, a range each window class uses for itself, so this number means "set the
// default id" only when sent to a dialog.
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// Marks a real answer to DM_GETDEFID: it fills the high word and the id the low word, so default
// button 1 is reported as 0x534B0001. A caller checks the high word before it trusts the low one.
inline constexpr WORD DC_HASDEFID = 0x534B;
inline constexpr int DWLP_MSGRESULT = 0;
// The DWLP values are byte offsets into the window's extra bytes, in slots of eight: result at 0,
// procedure at 8, user value at 16. A narrower or shifted slot would overwrite its neighbour.
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;
// The three slots above end at byte 24, within these 30. A window class that adds its own extra
// data to a dialog has to place it from byte 30 on.
inline constexpr int DLGWINDOWEXTRA = 30;
// The DLGC values are bits, combined in the answer to WM_GETDLGCODE: a control that wants arrows
// and characters answers 0x0001 | 0x0080 = 0x0081.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
// The same bit as DLGC_WANTALLKEYS, so a test for one also finds the other.
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// These ids serve both as dialog button ids and as MessageBox results. They start at 1, which
// leaves 0 free to mean that no box could be shown.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;

// --- styles -------------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Both bits of WS_BORDER and WS_DLGFRAME (0x00800000 | 0x00400000). Test with (style & WS_CAPTION)
// == WS_CAPTION, since a nonzero result alone is also true of a window with just a border.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. Which
// meaning holds depends on the window: controls use the first pair and captioned windows the
// second, so look at the kind of window before testing these bits.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Adds up to 0x00CF0000. WS_OVERLAPPED is 0 and adds nothing, so it cannot be tested for with &;
// an overlapped window is one with neither WS_POPUP nor WS_CHILD.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
// Extended styles are a separate set whose numbers repeat those of the plain styles:
// WS_EX_CONTROLPARENT and WS_TABSTOP are both 0x00010000. A value passed in the wrong argument
// compiles and sets another style.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;
// Dialog styles sit in the low 16 bits of the window style, which each class defines for itself;
// on a control the same bits mean something else.
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_CENTER = 0x0800;
// Class styles go into WNDCLASS::style and not into a window's style, where the same low bits
// belong to the control.
inline constexpr DWORD CS_VREDRAW = 0x0001;
inline constexpr DWORD CS_HREDRAW = 0x0002;
inline constexpr DWORD CS_DBLCLKS = 0x0008;
inline constexpr DWORD CS_OWNDC = 0x0020;
inline constexpr DWORD CS_PARENTDC = 0x0080;
inline constexpr DWORD CS_NOCLOSE = 0x0200;
inline constexpr DWORD CS_SAVEBITS = 0x0800;
inline constexpr DWORD CS_GLOBALCLASS = 0x4000;

// Becomes the smallest int, -2147483648. Compare with it before doing arithmetic: negating it, or
// subtracting from it, overflows.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// Null, just like HWND_TOP; the argument it is passed in decides whether it means the screen or
// the top of the z-order.
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define HWND_TOP (static_cast<HWND>(nullptr))
// This and the values below are marks and not windows, so code taking an insertAfter or parent
// handle has to compare against them before looking the handle up. They are macros because a
// reinterpret_cast cannot be part of a constexpr.
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))

// ShowWindow
inline constexpr int SW_HIDE = 0;
// The SW values are commands and not flags: SW_SHOWMAXIMIZED (3) is not SW_SHOWNORMAL combined
// with SW_SHOWMINIMIZED. Some have two names, such as SW_NORMAL here, so a switch can list only
// one of each pair.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos
inline constexpr UINT SWP_NOSIZE = 0x0001;
// Several of these flags switch a step off, so flags of 0 ask for the move, resize, z-order change
// and activation together. A pure move is SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE = 0x0015.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
// Asks for the non-client area to be computed again through WM_NCCALCSIZE, as needed after a
// change of frame styles. With SWP_NOSIZE, SWP_NOMOVE and SWP_NOZORDER (together 0x0027) nothing
// else about the placement changes.
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;
inline constexpr UINT SWP_STATECHANGED = 0x8000;

// WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED pass a pointer to this. In the first the receiver
// may edit the fields before they take effect; in the second they only report. A field counts only
// while its flag is clear, for example cx and cy without SWP_NOSIZE.
struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
};
// The WM_NCCALCSIZE data when wParam is TRUE; when it is FALSE, lParam points to a single RECT.
struct NCCALCSIZE_PARAMS {
    // On entry these are the new window rectangle, the old window rectangle and the old client
    // rectangle; the handler turns the first into the new client rectangle. Being the first
    // member, rgrc[0] lies at the address in lParam in both forms of the message, so it must stay
    // first.
    RECT rgrc[3];
    WINDOWPOS* lppos = nullptr;
};
// The members run in the reverse order of the CreateWindowEx arguments, with cy before cx and y
// before x. Fill it by name: a braced list written in argument order would swap width and height
// without an error.
struct CREATESTRUCT {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    // Signed, so a window with WS_POPUP (0x80000000) has a negative style here; test bits with &
    // and not with a comparison to zero.
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;
// The receiver of WM_GETMINMAXINFO edits this in place. ptMaxSize and ptMaxPosition place the
// maximised window, while the two track sizes bound what the user can reach by dragging the frame.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// WM_SIZE types, WM_ACTIVATE states, WM_SIZING edges
inline constexpr WPARAM SIZE_RESTORED = 0;
// The client size that comes with this is zero, so a handler that divides by the height or creates
// a buffer of that size has to leave early.
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
// The WA state is the low word of the WM_ACTIVATE wParam and the high word tells whether the
// window is minimised, so comparing the whole wParam with 0 can miss a deactivation.
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;
// The edge numbers are the hit-test codes less 9: HTLEFT 10 gives 1, HTBOTTOMRIGHT 17 gives 8. A
// corner is the sum of its sides, as WMSZ_BOTTOM 6 + WMSZ_LEFT 1 = WMSZ_BOTTOMLEFT 7. Reordering
// either list breaks both relations.
inline constexpr int WMSZ_LEFT = 1;
inline constexpr int WMSZ_RIGHT = 2;
inline constexpr int WMSZ_TOP = 3;
inline constexpr int WMSZ_TOPLEFT = 4;
inline constexpr int WMSZ_TOPRIGHT = 5;
inline constexpr int WMSZ_BOTTOM = 6;
inline constexpr int WMSZ_BOTTOMLEFT = 7;
inline constexpr int WMSZ_BOTTOMRIGHT = 8;
// Two answers in one number: whether to activate the window, and whether the click that caused it
// is still delivered. The "EAT" forms drop the click.
inline constexpr int MA_ACTIVATE = 1;
inline constexpr int MA_ACTIVATEANDEAT = 2;
inline constexpr int MA_NOACTIVATE = 3;
inline constexpr int MA_NOACTIVATEANDEAT = 4;

// Hit-test codes
inline constexpr LRESULT HTERROR = -2;
// Negative, so the code has to stay signed: taken from a message as an unsigned word it would read
// 65535 and match nothing. It passes the hit on to the window beneath of the same thread.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
// A window without a caption can answer this for a point in its client area to be dragged by that
// point.
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTGROWBOX = 4;
inline constexpr LRESULT HTMENU = 5;
inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;
// 19 has no name in this list, so a table indexed by hit-test code needs an empty place between
// HTBORDER and this.
inline constexpr LRESULT HTCLOSE = 20;
inline constexpr LRESULT HTHELP = 21;

// System commands
inline constexpr WPARAM SC_SIZE = 0xF000;
// The low four bits of a system command's wParam are used internally, so mask before comparing:
// 0xF012 & 0xFFF0 = 0xF010 is still SC_MOVE.
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_SETICON / WM_GETICON
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Mouse key state, TrackMouseEvent
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr DWORD TME_HOVER = 0x00000001;
// A request is used up by the WM_MOUSELEAVE it produces, so code that wants the next one has to
// ask again, commonly at the next mouse move.
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_NONCLIENT = 0x00000010;
inline constexpr DWORD TME_QUERY = 0x40000000;
// Combined with the request it withdraws: TME_CANCEL | TME_LEAVE = 0x80000002 ends leave tracking
// alone.
inline constexpr DWORD TME_CANCEL = 0x80000000;
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
struct TRACKMOUSEEVENT {
    // Filled in by default, so a caller only sets the other members. Clearing the structure with
    // memset would wipe it, together with the hover default below.
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = HOVER_DEFAULT;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
// One notch of the wheel. Finer wheels report less at a time, so keep the remainder: three reports
// of 40 make one notch, whereas dividing each by 120 gives 0 three times.
inline constexpr int WHEEL_DELTA = 120;

// Virtual keys
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_MBUTTON = 0x04;
// Backspace, Tab, Enter, Escape and Space have the number of their character, but others do not:
// VK_LEFT (0x25) is '%' and VK_DELETE (0x2E) is '.'. Compare these constants with key messages,
// not with the value in WM_CHAR.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;
// Function keys are numbered in a row, so key Fn is VK_F1 + n - 1: 0x70 + 3 = 0x73 here and 0x70 +
// 9 = 0x79 for F10.
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F10 = 0x79;

// Window relations
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
// Gives the topmost child. To walk all children, start here and follow GW_HWNDNEXT until it gives
// null; fetch the next one before destroying the current.
inline constexpr UINT GW_CHILD = 5;
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
// Follows owner links as well as parent links, whereas GA_ROOT follows parents only: for a control
// in an owned dialog GA_ROOT stops at the dialog and this goes on to its owner.
inline constexpr UINT GA_ROOTOWNER = 3;

// RedrawWindow
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
// Paints before the call returns, so the caller's state must already be consistent. A full repaint
// with children is RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW = 0x0185.
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

// GetSystemMetrics
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
// Despite the name, this is the client width of a maximised window; the whole screen is
// SM_CXSCREEN.
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXMAXIMIZED = 61;
inline constexpr int SM_CYMAXIMIZED = 62;
// The result goes through the untyped value pointer of SystemParametersInfo, so the compiler
// cannot check that the caller really passes a RECT.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// Cursors and icons (system ids)
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
// The same number as IDC_ARROW; the call, LoadIcon or LoadCursor, tells them apart.
// MAKEINTRESOURCE puts the number into a pointer, which must not be read as text.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
inline constexpr UINT DI_MASK = 0x0001;
inline constexpr UINT DI_IMAGE = 0x0002;
inline constexpr UINT DI_NORMAL = 0x0003;
// The original goes once it has been copied, so the caller must stop using the old handle.
inline constexpr UINT LR_COPYDELETEORG = 0x0008;

// Message boxes
inline constexpr UINT MB_OK = 0x00000000;
// A box type is a set of small number fields, not single bits: MB_YESNOCANCEL (3) would contain
// MB_OKCANCEL (1). Mask first: for 0x0124, & MB_TYPEMASK gives 4, MB_YESNO, and & MB_DEFMASK gives
// 0x0100, the second button.
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONSTOP = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
// Holds the bits of both MB_ICONHAND and MB_ICONQUESTION, so an icon has to be compared over the
// whole field (type & 0xF0).
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Window classes
struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    // Bytes added to each window of the class. A class whose windows run on DefDlgProc needs at
    // least DLGWINDOWEXTRA here, or the dialog slots have no room.
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};
using WNDCLASSA = WNDCLASS;
using LPWNDCLASS = WNDCLASS*;

// Filled by BeginPaint and handed back unchanged to EndPaint. rcPaint is in client coordinates and
// bounds the area to redraw; a nonzero fErase tells the handler that the background is still to be
// erased.
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// The head of each WM_NOTIFY structure, placed first so that lParam can be read as NMHDR. Check
// hwndFrom or idFrom and code before casting to the larger structure.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
using LPNMHDR = NMHDR*;

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    ULONG_PTR itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
// The receiver of WM_MEASUREITEM writes itemWidth and itemHeight; the other members tell it which
// item is meant.
struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    ULONG_PTR itemData = 0;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

// --- classes and windows ---------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc);
// A plain text replacement: after this header is included, a member or variable named
// RegisterClassA is renamed as well. The same holds for the other names defined this way below.
#define RegisterClassA RegisterClass
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* out);
int GetClassName(HWND hwnd, LPSTR buffer, int size);
DWORD GetClassLong(HWND hwnd, int index);

// WM_NCCREATE and WM_CREATE are handled before this returns, so the variable meant to take the
// handle is not set yet while they run; use their hwnd. For a WS_CHILD window |menu| carries the
// control id, and |param| arrives as CREATESTRUCT::lpCreateParams.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindowExA CreateWindowEx
// Passes 0 as the extended style; a window that needs one has to use CreateWindowEx.
inline HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                          param);
}
// Sends WM_DESTROY to the window and then to its children, WM_NCDESTROY to
// the children and then to the window; owned windows go first.
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define DefWindowProcA DefWindowProc

// The result tells whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns TRUE when it was disabled
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
// A RECT can be converted as two points with a count of 2; a null window stands for screen
// coordinates.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
// Takes the wanted client rectangle and grows it to the window rectangle. Starting from {0, 0, w,
// h}, left and top usually become negative, so the window width is right - left and not right.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);

HWND GetParent(HWND hwnd);  // the parent of a child, the owner of a pop-up
HWND SetParent(HWND child, HWND parent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetTopWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDesktopWindow();
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
HWND WindowFromPoint(POINT pt);
HWND ChildWindowFromPoint(HWND parent, POINT pt);  // client coordinates of |parent|
HWND FindWindow(LPCSTR className, LPCSTR windowName);
#define FindWindowA FindWindow

BOOL SetWindowText(HWND hwnd, LPCSTR text);
#define SetWindowTextA SetWindowText
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
#define GetWindowTextA GetWindowText
// Does not count the terminating zero, while the size given to GetWindowText does: a text of 5
// needs a buffer of 6.
int GetWindowTextLength(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// A result of 0 may be a real zero or a failure, and only |translated| tells them apart. With
// isSigned a negative number comes back in the UINT: -5 reads 4294967291 until it is cast to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// --- activation, focus, capture ---------------------------------------------------
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();  // null when the focus belongs to another thread
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme);
#define _TrackMouseEvent TrackMouseEvent
DWORD GetMessagePos();  // screen point of the last input message taken by this thread
UINT GetDoubleClickTime();
// The high bit means down, which makes the SHORT negative; the low bit is the toggle state. This
// follows the input the thread has already taken from its queue, while GetAsyncKeyState tells the
// state at the moment of the call.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetCursorPos(LPPOINT pt);
BOOL SetCursorPos(int x, int y);

// --- painting ------------------------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Empties the update region. A WM_PAINT handler that neither calls this nor validates the window
// gets the message again and again.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);  // null: the whole screen
HDC GetWindowDC(HWND hwnd);
// Gives back a DC from GetDC or GetWindowDC; one from BeginPaint goes back through EndPaint.
int ReleaseDC(HWND hwnd, HDC hdc);
int GetSystemMetrics(int index);
BOOL SystemParametersInfo(UINT action, UINT param, PVOID value, UINT winIni);

// --- cursors and icons ------------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
#define LoadCursorA LoadCursor
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Changes a counter and not a switch: the cursor shows while the count is 0 or more, so two hides
// need two shows.
int ShowCursor(BOOL show);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
#define LoadIconA LoadIcon
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
// IMAGE_ICON or IMAGE_CURSOR: a scaled copy (delete it with DestroyIcon); IMAGE_BITMAP: a scaled bitmap.
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);

// --- dialogs -------------------------------------------------------------------------
namespace platform::ui {
struct DialogTemplate;
}
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
#define CreateDialogParamA CreateDialogParam
HWND CreateDialogIndirectParam(HINSTANCE instance, const platform::ui::DialogTemplate* tmpl, HWND parent,
                               DLGPROC proc, LPARAM param);
// Runs its own message loop and returns the value given to EndDialog. CreateDialogParam returns as
// soon as the dialog exists, and the caller's loop then has to serve it through IsDialogMessage.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
#define DialogBoxParamA DialogBoxParam
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const platform::ui::DialogTemplate* tmpl, HWND parent,
                               DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE means the message has been dealt with; dispatching it as well would handle it twice.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);
#define IsDialogMessageA IsDialogMessage
// Dialog units are a quarter of the base width and an eighth of the base height: with a base of 8
// x 16, 50 x 14 units become 100 x 28 pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
LONG GetDialogBaseUnits();

// Safe on any thread; see platform/ui/message_box.h for the test answerer.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBoxA MessageBox
BOOL MessageBeep(UINT type);

// Multiplies in 64 bits and rounds to the nearest, so 10 * 96 / 72 gives 13 and 7 * 1 / 2 gives 4.
// A zero denominator or an overflow gives -1, which is also a possible true result.
int MulDiv(int number, int numerator, int denominator);
