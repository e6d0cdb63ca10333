// The combo box ("ComboBox": drop-down list and editable drop-down) and the
// IP-address field ("SysIPAddress32").
#pragma once

#include "platform/ui/controls/commctrl.h"

// Names the messages, styles and codes that a combo box and an IP-address field exchange with
// their owners. The owner sends CB_ messages to a combo box and gets CBN_ codes back in the high
// word of WM_COMMAND. The IP field takes IPM_ messages instead, and a whole address travels as one
// 32-bit number: MAKEIPADDRESS packs it and the four extractors beside it take it apart again.
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
// The three kinds are values of the low two bits, not separate flags: 3 is CBS_SIMPLE and
// CBS_DROPDOWN together. Testing style & CBS_DROPDOWN is therefore also true for a drop-down list;
// mask with 3 and compare.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
// Index 0 is a real item, so a result has to be compared with -1 and not tested for zero. A combo
// box with nothing chosen also reports -1 as its current selection.
inline constexpr LRESULT CB_ERR = -1;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_EDITUPDATE = 6;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;
inline constexpr UINT CBN_SELENDCANCEL = 10;
inline constexpr int kComboEditId = 1001;

#define WC_IPADDRESS "SysIPAddress32"
inline constexpr UINT IPM_CLEARADDRESS = WM_USER + 100;
inline constexpr UINT IPM_SETADDRESS = WM_USER + 101;
inline constexpr UINT IPM_GETADDRESS = WM_USER + 102;
inline constexpr UINT IPM_SETRANGE = WM_USER + 103;
inline constexpr UINT IPM_SETFOCUS = WM_USER + 104;
inline constexpr UINT IPM_ISBLANK = WM_USER + 105;
// Notification codes are unsigned, so -860 wraps to 4294966436. The cast keeps comparisons with
// NMHDR::code between values of one type.
inline constexpr UINT IPN_FIELDCHANGED = static_cast<UINT>(-860);
// The first field lands in the top byte: 192, 168, 0, 1 gives 0xC0A80001. Each byte is widened to
// DWORD before its shift, because a BYTE promotes to int and 192 << 24 does not fit a signed int.
constexpr LPARAM MAKEIPADDRESS(BYTE b1, BYTE b2, BYTE b3, BYTE b4) {
    return static_cast<LPARAM>((static_cast<DWORD>(b1) << 24) | (static_cast<DWORD>(b2) << 16) |
                               (static_cast<DWORD>(b3) << 8) | static_cast<DWORD>(b4));
}
// The mask drops whatever lies above the wanted byte, including copies of the sign bit that a
// right shift brings in when the LPARAM is negative. From 0xC0A80001 this yields 0xC0, which is
// 192.
constexpr BYTE FIRST_IPADDRESS(LPARAM x) {
    return static_cast<BYTE>((x >> 24) & 0xFF);
}
constexpr BYTE SECOND_IPADDRESS(LPARAM x) {
    return static_cast<BYTE>((x >> 16) & 0xFF);
}
constexpr BYTE THIRD_IPADDRESS(LPARAM x) {
    return static_cast<BYTE>((x >> 8) & 0xFF);
}
constexpr BYTE FOURTH_IPADDRESS(LPARAM x) {
    return static_cast<BYTE>(x & 0xFF);
}
// The header has to stay the first member: WM_NOTIFY delivers an NMHDR pointer, and the receiver
// casts it to this type after looking at the code.
struct NMIPADDRESS {
    NMHDR hdr;
    int iField = 0;
    int iValue = 0;
};
