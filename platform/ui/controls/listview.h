// List view in report mode ("SysListView32") and its header ("SysHeader32").
// The header holds the columns; the list asks it for their widths.
//
// Where this differs from the system it replaces:
// - Report view only; no images, no in-place label editing.
// - LVS_EX_TRACKSELECT highlights the row under the pointer (hot row); it
//   does not select it by hovering.
// - The list draws no scroll bar of its own; it scrolls by WM_VSCROLL,
//   the wheel, the keyboard and LVM_SCROLL / LVM_ENSUREVISIBLE. LVM_SCROLL
//   rounds a pixel amount to the nearest whole row.
// - LVM_DELETEALLITEMS and the list's destruction send LVN_DELETEALLITEMS,
//   then LVN_DELETEITEM for every row unless the parent answered TRUE, so a
//   parent that owns row objects can free them.
// - LVS_EX_HEADERDRAGDROP is kept as a style; columns are not reordered.
#pragma once

#include "platform/ui/controls/commctrl.h"

#define WC_LISTVIEW "SysListView32"
#define WC_HEADER "SysHeader32"

// LVS_ICON is zero, so a bit test can't detect it; test for LVS_REPORT instead.
inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_ALIGNLEFT = 0x0800;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
// Extended styles reuse the bit values of the ordinary ones: 0x0008 is LVS_SHOWSELALWAYS in the
// window style and LVS_EX_TRACKSELECT here. Keep the two sets in separate words and pass these
// through LVM_SETEXTENDEDLISTVIEWSTYLE, not in the style given at creation.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
inline constexpr DWORD LVS_EX_TRACKSELECT = 0x0008;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x0040;

// List messages run up to LVM_FIRST + 57 (0x1039) and header messages start at 0x1200, so no
// number belongs to both controls.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
// Messages that carry text use the system's ANSI numbers, in keeping with the LPSTR members of the
// structures below.
inline constexpr UINT LVM_GETITEM = LVM_FIRST + 5;
inline constexpr UINT LVM_SETITEM = LVM_FIRST + 6;
inline constexpr UINT LVM_INSERTITEM = LVM_FIRST + 7;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
inline constexpr UINT LVM_GETCOLUMN = LVM_FIRST + 25;
inline constexpr UINT LVM_SETCOLUMN = LVM_FIRST + 26;
inline constexpr UINT LVM_INSERTCOLUMN = LVM_FIRST + 27;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_GETITEMTEXT = LVM_FIRST + 45;
inline constexpr UINT LVM_SETITEMTEXT = LVM_FIRST + 46;
inline constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;

inline constexpr UINT LVIF_TEXT = 0x1;
inline constexpr UINT LVIF_IMAGE = 0x2;
inline constexpr UINT LVIF_PARAM = 0x4;
inline constexpr UINT LVIF_STATE = 0x8;
// LVIS_FOCUSED and LVIS_SELECTED have the same values as LVNI_FOCUSED and LVNI_SELECTED, so a
// search flag can be matched directly against a row's state. Changing one pair means changing the
// other.
inline constexpr UINT LVIS_FOCUSED = 0x1;
inline constexpr UINT LVIS_SELECTED = 0x2;
inline constexpr UINT LVNI_ALL = 0x0;
inline constexpr UINT LVNI_FOCUSED = 0x1;
inline constexpr UINT LVNI_SELECTED = 0x2;
// These bits don't line up with the header's HDI_ bits: 0x1 is the format here but the width
// there, and 0x2 is the width here but the text there. A column mask has to be translated bit by
// bit before it goes into an HDITEM.
inline constexpr UINT LVCF_FMT = 0x1;
inline constexpr UINT LVCF_WIDTH = 0x2;
inline constexpr UINT LVCF_TEXT = 0x4;
inline constexpr UINT LVCF_SUBITEM = 0x8;
// Alignment is a value from 0 to 2, not a set of flags, and left is zero. The numbers equal
// HDF_LEFT, HDF_RIGHT and HDF_CENTER, so an alignment can pass between column and header
// unchanged.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr UINT LVHT_NOWHERE = 0x1;
// Covers three hit bits (0x2, 0x4 and 0x8), so test it with & rather than ==. It shares no bit
// with LVHT_NOWHERE.
inline constexpr UINT LVHT_ONITEM = 0xE;
inline constexpr int LVIR_BOUNDS = 0;
// A marker, not an address: the row's text is to be asked for with LVN_GETDISPINFO. Compare a
// pszText with it before reading through the pointer.
#define LPSTR_TEXTCALLBACK (reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1)))

// Notification codes are negative numbers held in an unsigned type, so they count downwards:
// LVN_ITEMCHANGED is -101 and LVN_DELETEITEM is -103 as UINT. Compare them as UINT, as NMHDR codes
// are.
inline constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
inline constexpr UINT LVN_GETDISPINFO = LVN_FIRST - 50;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;

// The mask says which members count in a message; the rest are ignored on input. The state member
// is further limited by stateMask: state 0 with stateMask LVIS_SELECTED clears the selection and
// leaves the focus alone.
struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPSTR pszText = nullptr;
    // Size of the caller's buffer at pszText when text is being fetched, terminator included.
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
    int iIndent = 0;
};
using LVITEMA = LVITEM;
using LPLVITEM = LVITEM*;
// Works like LVITEM: cx counts only with LVCF_WIDTH set in the mask, fmt only with LVCF_FMT, and
// so on.
struct LVCOLUMN {
    UINT mask = 0;
    int fmt = 0;
    int cx = 0;
    LPSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
};
using LVCOLUMNA = LVCOLUMN;
// The caller fills in pt; the other members carry the answer, with iItem at -1 when the point is
// on no row.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = 0;
};
// The NMHDR must stay the first member, because a WM_NOTIFY receiver reads hdr.code through the
// same pointer before it knows which structure it was sent.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    // The row's own item data. In LVN_DELETEITEM it is what lets a parent find and free the object
    // behind the row.
    LPARAM lParam = 0;
};
using LPNMLISTVIEW = NMLISTVIEW*;
// Repeats the members of NMLISTVIEW in the same order and adds uKeyFlags at the end, so keep the
// two in step.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
    UINT uKeyFlags = 0;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;
// Carries a question and its answer: the mask in item names what is wanted, and the parent fills
// in those members before it returns.
struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
};
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};
// A parent may change clrText and clrTextBk while handling the notice to recolour the row or cell
// about to be drawn.
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iSubItem = 0;
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;
using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);

// Header
inline constexpr UINT HDM_FIRST = 0x1200;
inline constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr UINT HDM_INSERTITEM = HDM_FIRST + 1;
inline constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
inline constexpr UINT HDM_GETITEM = HDM_FIRST + 3;
inline constexpr UINT HDM_SETITEM = HDM_FIRST + 4;
inline constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
inline constexpr UINT HDI_WIDTH = 0x1;
inline constexpr UINT HDI_TEXT = 0x2;
inline constexpr UINT HDI_FORMAT = 0x4;
inline constexpr UINT HDI_LPARAM = 0x8;
inline constexpr int HDF_LEFT = 0;
inline constexpr int HDF_RIGHT = 1;
inline constexpr int HDF_CENTER = 2;
// Header codes run from -300 to -308 and list codes from -100 to -155, so a parent can tell them
// apart by code alone.
inline constexpr UINT HDN_FIRST = static_cast<UINT>(-300);
inline constexpr UINT HDN_ITEMCHANGING = HDN_FIRST - 0;
inline constexpr UINT HDN_ITEMCHANGED = HDN_FIRST - 1;
inline constexpr UINT HDN_ITEMCLICK = HDN_FIRST - 2;
inline constexpr UINT HDN_DIVIDERDBLCLICK = HDN_FIRST - 5;
inline constexpr UINT HDN_BEGINTRACK = HDN_FIRST - 6;
inline constexpr UINT HDN_ENDTRACK = HDN_FIRST - 7;
inline constexpr UINT HDN_TRACK = HDN_FIRST - 8;
// As in LVITEM, the mask selects the members that count; cxy is the column width in pixels under
// HDI_WIDTH.
struct HDITEM {
    UINT mask = 0;
    int cxy = 0;
    LPSTR pszText = nullptr;
    HBITMAP hbm = nullptr;
    int cchTextMax = 0;
    int fmt = 0;
    LPARAM lParam = 0;
};
using HDITEMA = HDITEM;
using LPHDITEM = HDITEM*;
struct NMHEADER {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0;
    // Null unless the sender attaches item details, so check it before reading a width from it.
    HDITEM* pitem = nullptr;
};
using LPNMHEADER = NMHEADER*;
