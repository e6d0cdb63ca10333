// The standard controls under the Windows names the product uses: buttons,
// statics, edits, progress bars, tooltips, list views with their header,
// and the clipboard text they paste from.
//
// Each control is a registered window class ("Button", "Static", "Edit",
// "msctls_progress32", "tooltips_class32", "SysListView32", "SysHeader32"),
// so dialog templates name them as resource scripts do. The classes are
// registered when the library loads; RegisterStandardControls does it again
// harmlessly (InitCommonControls is the same call).
//
// Where this differs from the system it replaces:
// - Controls draw flat with the system colours; there are no themes.
// - The edit control has one line unless ES_MULTILINE, and draws without
//   blinking its caret.
// - The clipboard holds text only (CF_TEXT).
#pragma once

#include <string>

#include "platform/ui/winuser.h"

// --- buttons --------------------------------------------------------------------
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_OWNERDRAW = 0xB;
// The button kinds are numbers in the low four bits, so mask first and compare for equality.
// BS_AUTOCHECKBOX (3) contains the bits of BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2), and a plain &
// test would mistake it for either.
inline constexpr DWORD BS_TYPEMASK = 0xF;
// Lies above BS_TYPEMASK, as BS_FLAT does, so it can be added to a button kind without changing
// it.
inline constexpr DWORD BS_LEFTTEXT = 0x20;
inline constexpr DWORD BS_FLAT = 0x8000;
// These are bits that BM_GETSTATE returns beside the check state, which is why a caller tests them
// with & and not with ==.
inline constexpr UINT BST_PUSHED = 0x4;
inline constexpr UINT BST_FOCUS = 0x8;
inline constexpr UINT BN_SETFOCUS = 6;
inline constexpr UINT BN_KILLFOCUS = 7;

// Owner drawing
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 0x1;
inline constexpr UINT ODA_SELECT = 0x2;
inline constexpr UINT ODA_FOCUS = 0x4;
// The ODS_ values are flags that add up in itemState: a button that is pressed and has the focus
// reports 0x1 | 0x10 = 0x11. The ODA_ values above describe why drawing is asked for, not how the
// item looks, and the two sets overlap in number.
inline constexpr UINT ODS_SELECTED = 0x1;
inline constexpr UINT ODS_GRAYED = 0x2;
inline constexpr UINT ODS_DISABLED = 0x4;
inline constexpr UINT ODS_CHECKED = 0x8;
inline constexpr UINT ODS_FOCUS = 0x10;

// --- statics ----------------------------------------------------------------------
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_BLACKFRAME = 0x7;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
inline constexpr DWORD SS_BITMAP = 0xE;
inline constexpr DWORD SS_ETCHEDHORZ = 0x10;
// Five bits here, against four for buttons, because SS_ETCHEDHORZ is 0x10. The kinds are numbers
// and not flags: SS_BITMAP (0xE) contains the bit of SS_RIGHT (0x2).
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOPREFIX = 0x80;
inline constexpr DWORD SS_NOTIFY = 0x100;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
inline constexpr UINT STN_CLICKED = 0;
inline constexpr UINT STN_DBLCLK = 1;

// --- edits --------------------------------------------------------------------------
inline constexpr DWORD ES_LEFT = 0x0;
// Alignment sits in the low two bits, and ES_LEFT is zero, so left alignment shows only as the
// absence of the other two.
inline constexpr DWORD ES_CENTER = 0x1;
inline constexpr DWORD ES_RIGHT = 0x2;
inline constexpr DWORD ES_MULTILINE = 0x4;
inline constexpr DWORD ES_UPPERCASE = 0x8;
inline constexpr DWORD ES_LOWERCASE = 0x10;
inline constexpr DWORD ES_PASSWORD = 0x20;
inline constexpr DWORD ES_AUTOVSCROLL = 0x40;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_NOHIDESEL = 0x100;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;
// The result packs the start of the selection in the low word and its end in the high word, both
// counted in bytes. Equal words mean a bare caret: after the five characters "abc中d" it is (6, 6).
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
// An alias of EM_LIMITTEXT with the same number, so one switch cannot have a case for both names.
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_MAXTEXT = 0x0501;

// --- progress bars ------------------------------------------------------------------
#define PROGRESS_CLASS "msctls_progress32"
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
// PBM_SETRANGE packs both limits as 16-bit halves of lParam; this form gives each limit a
// parameter of its own and so takes larger values.
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
// Outside the WM_USER run of its neighbours because it is the CCM_SETBKCOLOR message that several
// common controls share.
inline constexpr UINT PBM_SETBKCOLOR = 0x2001;
struct PBRANGE {
    int iLow = 0;
    int iHigh = 0;
};

// --- tooltips -------------------------------------------------------------------------
#define TOOLTIPS_CLASS "tooltips_class32"
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
// Numbers from WM_USER up belong to each window class separately: this one equals PBM_SETRANGE.
// Sending a TTM_ message to a window of another class makes that class read it as something else.
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
inline constexpr UINT TTM_ADDTOOL = WM_USER + 4;
inline constexpr UINT TTM_DELTOOL = WM_USER + 5;
inline constexpr UINT TTM_NEWTOOLRECT = WM_USER + 6;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTOOLINFO = WM_USER + 8;
inline constexpr UINT TTM_GETTEXT = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXT = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
inline constexpr UINT TTM_POP = WM_USER + 28;
// The TTDT_ values are typed WPARAM because they select, as wParam of TTM_SETDELAYTIME and
// TTM_GETDELAYTIME, which delay is meant.
inline constexpr WPARAM TTDT_AUTOMATIC = 0;
inline constexpr WPARAM TTDT_RESHOW = 1;
inline constexpr WPARAM TTDT_AUTOPOP = 2;
inline constexpr WPARAM TTDT_INITIAL = 3;
// A tool is known by hwnd and uId together; adding the same pair twice is refused. For TTM_GETTEXT
// the caller fills in that pair, points lpszText at its own buffer and passes the buffer's size in
// wParam.
struct TOOLINFO {
    UINT cbSize = sizeof(TOOLINFO);
    UINT uFlags = 0;
    HWND hwnd = nullptr;
    UINT_PTR uId = 0;
    RECT rect;
    HINSTANCE hinst = nullptr;
    LPSTR lpszText = nullptr;
    LPARAM lParam = 0;
};
using TOOLINFOA = TOOLINFO;
using LPTOOLINFO = TOOLINFO*;

// --- common notifications -----------------------------------------------------------
inline constexpr UINT NM_FIRST = 0;
// Subtracting from an unsigned zero wraps, so NM_CLICK is 0xFFFFFFFE. Codes should be compared for
// equality with these names, never ordered or tested for being negative.
inline constexpr UINT NM_CLICK = static_cast<UINT>(NM_FIRST - 2);
inline constexpr UINT NM_DBLCLK = static_cast<UINT>(NM_FIRST - 3);
inline constexpr UINT NM_RETURN = static_cast<UINT>(NM_FIRST - 4);
inline constexpr UINT NM_RCLICK = static_cast<UINT>(NM_FIRST - 5);
inline constexpr UINT NM_RDBLCLK = static_cast<UINT>(NM_FIRST - 6);
inline constexpr UINT NM_SETFOCUS = static_cast<UINT>(NM_FIRST - 7);
inline constexpr UINT NM_KILLFOCUS = static_cast<UINT>(NM_FIRST - 8);
inline constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(NM_FIRST - 12);

// Custom draw
inline constexpr DWORD CDDS_PREPAINT = 0x00000001;
inline constexpr DWORD CDDS_POSTPAINT = 0x00000002;
inline constexpr DWORD CDDS_ITEM = 0x00010000;
// An item stage carries the CDDS_PREPAINT bit as well: it is 0x00010001. Handlers compare the
// whole stage with ==, since & CDDS_PREPAINT would match the control's stage and the item's alike.
inline constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr DWORD CDDS_SUBITEM = 0x00020000;
inline constexpr LRESULT CDRF_DODEFAULT = 0x00;
inline constexpr LRESULT CDRF_NEWFONT = 0x02;
inline constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
inline constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
inline constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
// Has the same value as CDRF_NOTIFYITEMDRAW; the stage being answered decides whether items or
// subitems are asked for.
inline constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
inline constexpr UINT CDIS_SELECTED = 0x0001;
inline constexpr UINT CDIS_FOCUS = 0x0010;
inline constexpr UINT CDIS_HOT = 0x0040;
// The header comes first so that the WM_NOTIFY pointer can be cast to this type. A list view puts
// the row index in dwItemSpec.
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc;
    DWORD_PTR dwItemSpec = 0;
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

// Scroll bar requests (WM_VSCROLL low word)
inline constexpr UINT SB_LINEUP = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
// For the two thumb codes the high word of wParam carries the position, so it cannot express more
// than 65535.
inline constexpr UINT SB_THUMBPOSITION = 4;
inline constexpr UINT SB_THUMBTRACK = 5;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_BOTTOM = 7;
// Ends a scroll action and moves nothing: ScrollRequestTarget returns false for it. A scroll bar
// control sends it after the request of each click.
inline constexpr UINT SB_ENDSCROLL = 8;

// Clipboard
inline constexpr UINT CF_TEXT = 1;
// The usual Win32 pairing applies: a successful open is followed by CloseClipboard, or other
// windows stay locked out of the clipboard.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);

void InitCommonControls();

namespace platform::ui {

// Registers the window classes of every control (idempotent).
void RegisterStandardControls();

// The clipboard's text (CP936): in-process on the headless screen, the
// display's clipboard (converted from and to UTF-8) on SDL2.
bool GetClipboardText(std::string* text);
void SetClipboardText(const std::string& text);
// The control tests call this after every case, so that a text copied in one is not found by the
// next.
void ClearClipboard();

}  // namespace platform::ui
