// The class library's control classes: thin wrappers that send the
// controls' messages.
#pragma once

#include <string>

#include "platform/base/collections.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/controls/commctrl.h"

// Gives typed C++ methods to windowed controls whose real state lives behind a window handle. A
// wrapper's Create names the window class and hands over to CWnd; from then on a method packs its
// arguments into WPARAM and LPARAM, calls SendMessage on that handle and casts the reply back.
// Scroll bars differ: they go through the global scroll functions. Because almost nothing is
// cached here, a wrapper needs a live window before its other methods mean anything. Data flows
// the other way only for owner-drawn buttons, where a message reflected by the parent ends in a
// virtual call.
class CButton : public CWnd {
public:
    BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("Button", caption, style, rect, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
    // The low word of a window style holds the bits specific to the control class, the high word
    // the general WS_ bits. The mask keeps the former: 0x50010003 yields 3.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // Owner-drawn buttons draw here; the parent's WM_DRAWITEM is reflected to it.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) { (void)dis; }
    // Derived buttons customise drawing by overriding DrawItem; this override only routes to it.
    // Returning TRUE tells the caller the message is handled, while *result carries the reply to
    // WM_DRAWITEM itself and may be null if the caller doesn't want it. Other messages must keep
    // reaching the base class, or its own reflection handling would be lost.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_DRAWITEM) {
            // For WM_DRAWITEM the LPARAM is a pointer to the draw structure, so this cast is valid
            // only after the message test above.
            DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
            if (result) *result = TRUE;
            return TRUE;
        }
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }
};

class CStatic : public CWnd {
public:
    // Statics created without an id share 0xFFFF, so pass a distinct one when the control has to
    // be found by id later.
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
        return CWnd::Create("Static", text, style, rect, parent, id);
    }
    // The reply is the handle the control showed before, which gives the caller the chance to
    // release the old bitmap once it is replaced.
    HBITMAP SetBitmap(HBITMAP bmp) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("Edit", "", style, rect, parent, id);
    }
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    // Positions are character offsets, with end just past the last selected character; by the Edit
    // convention 0 and -1 select the whole text.
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        (void)noScroll;
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    }
    // The message's own return value squeezes both offsets into 16-bit halves, so the full values
    // are collected through two DWORD pointers instead. Both start at 0, which is what the caller
    // gets if the control writes nothing.
    void GetSel(int& start, int& end) const {
        DWORD a = 0, b = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        start = static_cast<int>(a);
        end = static_cast<int>(b);
    }
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) {
        (void)canUndo;
        SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
    }
    // Going through unsigned char stops a signed char from being sign-extended: 0xB7 arrives as
    // 0xB7, not as a huge value with its upper bits set.
    void SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<unsigned char>(ch)); }
    char GetPasswordChar() const { return static_cast<char>(SendMessage(EM_GETPASSWORDCHAR)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly));
    }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
    void Clear() { SendMessage(WM_CLEAR); }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(PROGRESS_CLASS, "", style, rect, parent, id);
    }
    // Both limits travel in one LPARAM, lower in the low word and upper in the high word, so 0 to
    // 100 becomes 0x00640000. Limits that don't fit in 16 bits need SetRange32.
    void SetRange(short lower, short upper) {
        SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // Reads the limits back through a PBRANGE at full int width, so it suits ranges set by either
    // setter.
    void GetRange(int& lower, int& upper) const {
        PBRANGE r;
        SendMessage(PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    // The reply is the position before the change, not the new one; OffsetPos and StepIt answer
    // the same way.
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int OffsetPos(int delta) {
        return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
    }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    // Advances by the amount last given to SetStep, whereas OffsetPos takes its distance from the
    // caller.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

class CToolTipCtrl : public CWnd {
public:
    // The tip is a topmost popup with an owner rather than a child, so it isn't clipped to the
    // owner's area. It is created with zero position and size because the control places and sizes
    // itself when it shows a tip. A null owner is accepted and passed on as a null handle.
    BOOL Create(CWnd* owner, DWORD style = 0) {
        return CWnd::CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0, 0,
                              owner ? owner->m_hWnd : nullptr, nullptr);
    }
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    // A tool is identified by the pair of window handle and id. UpdateTipText and DelTool rebuild
    // that pair to find it again, so they must get the same wnd and id used here; two tools in one
    // window need different ids. The rect narrows the tool to part of the window and is copied
    // only when given.
    BOOL AddTool(CWnd* wnd, LPCSTR text, LPCRECT rect = nullptr, UINT_PTR id = 0) {
        TOOLINFO ti;
        ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
        ti.uId = id;
        if (rect) ti.rect = *rect;
        // The structure's text field is non-const because other tooltip messages write through it;
        // the cast only satisfies the type.
        ti.lpszText = const_cast<LPSTR>(text);
        return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    void UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR id = 0) {
        TOOLINFO ti;
        ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
        ti.uId = id;
        ti.lpszText = const_cast<LPSTR>(text);
        SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
    }
    void DelTool(CWnd* wnd, UINT_PTR id = 0) {
        TOOLINFO ti;
        ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
        ti.uId = id;
        SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    // TTDT_AUTOMATIC hands the control one number from which it derives its separate delays. The
    // two-argument overload sets a single delay chosen by which.
    void SetDelayTime(UINT delay) {
        SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay));
    }
    void SetDelayTime(DWORD which, int delay) { SendMessage(TTM_SETDELAYTIME, which, delay); }
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    // Takes a mouse message from the caller's message loop, so that the tooltip can notice the
    // pointer over a tool whose window doesn't forward its input.
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Pop() { SendMessage(TTM_POP); }
};

#include "platform/ui/controls/listview.h"

// Has no Create: a header belongs to its list, and CListCtrl::GetHeaderCtrl fills in the handle.
// In GetItem and SetItem the mask inside the caller's HDITEM selects which fields are transferred,
// so set it before the call.
class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    BOOL GetItemRect(int i, LPRECT r) const {
        return static_cast<BOOL>(
            SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
    }
    BOOL GetItem(int i, HDITEM* item) const {
        return static_cast<BOOL>(
            SendMessage(HDM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int i, HDITEM* item) {
        return static_cast<BOOL>(
            SendMessage(HDM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
};

class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_LISTVIEW, "", style, rect, parent, id);
    }
    // The -1 defaults mean "not specified". InsertColumn(1, "Size") sends only the text and format
    // flags, so the control disregards the -1 stored in cx and iSubItem. A width of 0 does count
    // as specified and gives a column with no visible width.
    int InsertColumn(int col, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1) {
        LVCOLUMN c;
        c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0) | (subItem >= 0 ? LVCF_SUBITEM : 0);
        c.pszText = const_cast<LPSTR>(heading);
        c.fmt = format;
        c.cx = width;
        c.iSubItem = subItem;
        return static_cast<int>(
            SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
    }
    BOOL DeleteColumn(int col) {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col)));
    }
    int GetColumnWidth(int col) const {
        return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col)));
    }
    // The width is sent as a 16-bit low word with a zero high word. Special negative widths
    // therefore arrive as a word, -1 as 0xFFFF, and values beyond 16 bits lose their upper part.
    BOOL SetColumnWidth(int col, int cx) {
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(static_cast<WORD>(cx), 0)));
    }
    // Use the returned index for later calls on the row: a list with a sorting style may place it
    // somewhere other than the requested position.
    int InsertItem(int item, LPCSTR text) {
        LVITEM it;
        it.mask = LVIF_TEXT;
        it.iItem = item;
        it.pszText = const_cast<LPSTR>(text);
        return InsertItem(&it);
    }
    int InsertItem(const LVITEM* item) {
        return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
    // The row goes in WPARAM and the structure supplies just the column and text, which is why
    // neither iItem nor a mask is set. Column 0 is the item's own label, so the row has to exist
    // before its other columns can be filled.
    BOOL SetItemText(int item, int subItem, LPCSTR text) {
        LVITEM it;
        it.iSubItem = subItem;
        it.pszText = const_cast<LPSTR>(text);
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
    }
    CString GetItemText(int item, int subItem) const {
        // Zero-filled so that a call which writes nothing yields an empty string. With the
        // terminator included in the 520 bytes, at most 519 characters come back and longer text
        // is cut.
        char buffer[520] = {};
        LVITEM it;
        it.iSubItem = subItem;
        it.pszText = buffer;
        it.cchTextMax = sizeof buffer;
        SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
        return CString(buffer);
    }
    BOOL SetItem(const LVITEM* item) {
        return static_cast<BOOL>(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL GetItem(LVITEM* item) const {
        return static_cast<BOOL>(SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
    // Masking with LVIF_PARAM limits the update to the caller's value and leaves text and state
    // untouched. SortItems hands these values to its comparison function.
    BOOL SetItemData(int item, DWORD_PTR data) {
        LVITEM it;
        it.mask = LVIF_PARAM;
        it.iItem = item;
        it.lParam = static_cast<LPARAM>(data);
        return SetItem(&it);
    }
    DWORD_PTR GetItemData(int item) const {
        LVITEM it;
        it.mask = LVIF_PARAM;
        it.iItem = item;
        GetItem(&it);
        return static_cast<DWORD_PTR>(it.lParam);
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL DeleteItem(int item) {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // The search begins after item, which is itself excluded; -1 therefore starts from the first
    // row. The reply is -1 when no further row matches the flags.
    int GetNextItem(int item, int flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), flags));
    }
    // A POSITION here is the row index plus one, so that row 0 differs from null and a failed
    // search, -1 + 1, becomes null. Nothing is allocated, so nothing has to be released.
    POSITION GetFirstSelectedItemPosition() const {
        return reinterpret_cast<POSITION>(static_cast<intptr_t>(GetNextItem(-1, LVNI_SELECTED) + 1));
    }
    // Returns the row held in pos and moves pos to the next selected one. With rows 0 and 4
    // selected, pos starts at 1; the first call returns 0 and sets pos to 5, the second returns 4
    // and sets it to null. Test pos before calling: a null one returns -1 and restarts the search.
    // Since pos is a plain index, inserting or deleting rows during the loop makes it point at a
    // different row.
    int GetNextSelectedItem(POSITION& pos) const {
        const int item = static_cast<int>(reinterpret_cast<intptr_t>(pos)) - 1;
        pos = reinterpret_cast<POSITION>(static_cast<intptr_t>(GetNextItem(item, LVNI_SELECTED) + 1));
        return item;
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    // Only bits present in mask change, to the value they have in state. Passing LVIS_SELECTED for
    // both selects the row; state 0 with the same mask deselects it.
    BOOL SetItemState(int item, UINT state, UINT mask) {
        LVITEM it;
        it.state = state;
        it.stateMask = mask;
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
    }
    UINT GetItemState(int item, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
    }
    // A WPARAM of 0 means no mask, so style replaces the whole extended style. To add one bit,
    // combine it with GetExtendedStyle first.
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // The comparison function receives the two rows' item data, not their indexes, plus data as
    // its third argument. Rows therefore need meaningful values from SetItemData or an LVITEM
    // before sorting.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
        return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare)));
    }
    int HitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Wraps the structure form for callers with just a point, given in the list's client
    // coordinates. The result is -1 when no item is hit; flags, if wanted, tells which part was
    // hit or on which side the point missed.
    int HitTest(CPoint pt, UINT* flags = nullptr) const {
        LVHITTESTINFO info;
        info.pt = pt;
        const int item = HitTest(&info);
        if (flags) *flags = info.flags;
        return item;
    }
    // Besides returning the row, this leaves the column in info, so read the structure after the
    // call.
    int SubItemHitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    BOOL GetItemRect(int item, LPRECT r, UINT code = LVIR_BOUNDS) const {
        (void)code;
        return static_cast<BOOL>(
            SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(r)));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    BOOL EnsureVisible(int item, BOOL partialOk) {
        (void)partialOk;
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item)));
    }
    // The offsets are relative and signed: they move the view by an amount rather than to a place.
    BOOL Scroll(CSize size) {
        return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy));
    }
    BOOL SetBkColor(COLORREF c) {
        return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(c)));
    }
    BOOL SetTextColor(COLORREF c) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c)));
    }
    BOOL SetTextBkColor(COLORREF c) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(c)));
    }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    // A wrapper of the list's header (its messages only; a class that
    // subclasses the header keeps its own object).
    CHeaderCtrl* GetHeaderCtrl() const {
        // The handle is fetched anew on every call, so a pointer from an earlier call refers to
        // the same object with its handle refreshed. That object is a member of the list: don't
        // delete it or keep it beyond the list's life. A list without a header gives nullptr.
        header_.m_hWnd = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
        return header_.m_hWnd ? &header_ : nullptr;
    }

private:
    // Mutable because GetHeaderCtrl is const yet stores the current handle here.
    mutable CHeaderCtrl header_;
};

#include "platform/ui/controls/richedit.h"

class CRichEditCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(RICHEDIT_CLASS, "", style, rect, parent, id);
    }
    // Uses the extended message with a CHARRANGE, whose full-width fields suit long documents. The
    // casts are needed because brace initialisation rejects narrowing where long is wider than
    // LONG.
    void SetSel(long start, long end) {
        CHARRANGE r{static_cast<LONG>(start), static_cast<LONG>(end)};
        SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    }
    void GetSel(long& start, long& end) const {
        CHARRANGE r;
        SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
        start = r.cpMin;
        end = r.cpMax;
    }
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) {
        (void)canUndo;
        SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
    }
    // The mask inside cf decides which attributes are applied, so the rest of the selection's
    // formatting stays. SetDefaultCharFormat sends the same message but targets the default format
    // instead of the selected text.
    BOOL SetSelectionCharFormat(CHARFORMAT& cf) {
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    }
    BOOL SetDefaultCharFormat(CHARFORMAT& cf) {
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)));
    }
    // Fills cf from the selection; its mask then shows which attributes are uniform across the
    // selected text, so check it before relying on a field.
    DWORD GetSelectionCharFormat(CHARFORMAT& cf) const {
        return static_cast<DWORD>(
            SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    }
    // When useSystem is nonzero the control takes the system window colour and c has no influence.
    // The reply is the previous colour.
    COLORREF SetBackgroundColor(BOOL useSystem, COLORREF c) {
        return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, useSystem, static_cast<LPARAM>(c)));
    }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
    // Gives the character offset at which a line starts; -1 stands for the line holding the caret.
    int LineIndex(int line = -1) const {
        return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line)));
    }
    int LineLength(int pos = -1) const {
        return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(pos)));
    }
    int LineFromChar(long pos) const {
        return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(pos)));
    }
    // The message wants the horizontal amount in WPARAM and the vertical in LPARAM, the reverse of
    // this method's parameter order.
    void LineScroll(int lines, int chars = 0) {
        SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines);
    }
    void LimitText(long max = 0) { SendMessage(EM_EXLIMITTEXT, 0, max); }
    // Replaces the whole mask that decides which notifications the parent receives, and returns
    // the old one so a caller can silence events for a while and then restore it.
    DWORD SetEventMask(DWORD mask) {
        return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)));
    }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly));
    }
    void HideSelection(BOOL hide, BOOL permanent) { SendMessage(EM_HIDESELECTION, hide, permanent); }
};

// SB_CTL says the handle is itself a scroll bar, not a window that has one along its edge. The
// leading :: matters throughout: the methods share their names with the global functions and would
// otherwise hide them.
class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("ScrollBar", "", style, rect, parent, id);
    }
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) {
        ::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw);
    }
    void GetScrollRange(LPINT minPos, LPINT maxPos) const {
        ::GetScrollRange(m_hWnd, SB_CTL, minPos, maxPos);
    }
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) {
        ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
        // The global function replies with the thumb position, not a success flag, so passing it
        // on would make position 0 look like failure.
        return TRUE;
    }
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) const {
        // Overwrites whatever mask the caller left in info, which must not be null; ask for fewer
        // fields through the mask parameter.
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
};

#include "platform/ui/controls/combo.h"

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("ComboBox", "", style, rect, parent, id);
    }
    // Returns the index at which the text landed, which in a sorting combo box need not be the
    // end. Use it for SetItemData rather than assuming the last position.
    int AddString(LPCSTR text) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int InsertString(int index, LPCSTR text) {
        return static_cast<int>(
            SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // An index of -1 clears the selection, and GetCurSel then replies -1, so callers should test
    // for that before using the index.
    int SetCurSel(int index) {
        return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    // Asks for the length first, because the text message carries no buffer size and would write
    // past a buffer that is too short.
    void GetLBText(int index, CString& text) const {
        const int n = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
        // An invalid index replies with a negative length; stopping here avoids turning it into a
        // buffer size and leaves the caller an empty string rather than stale text.
        if (n < 0) {
            text = "";
            return;
        }
        // The extra byte is for the terminator the control writes: a 5-character entry needs 6
        // bytes.
        std::string buffer(static_cast<size_t>(n) + 1, '\0');
        SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
        text = buffer.c_str();
    }
    int GetLBTextLen(int index) const {
        return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    }
    // Matches entries that begin with text, searching from the one following after and wrapping
    // round to the top; -1 searches from the first entry. FindStringExact requires the whole entry
    // to match, and SelectString also selects what it finds.
    int FindString(int after, LPCSTR text) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
    }
    int FindStringExact(int after, LPCSTR text) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
    }
    int SelectString(int after, LPCSTR text) {
        return static_cast<int>(
            SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
    }
    // The error reply is -1 cast to DWORD_PTR, so an item whose stored value is -1 can't be told
    // from a bad index.
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return static_cast<int>(
            SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    BOOL LimitText(int max) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max))); }
};

class CIPAddressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_IPADDRESS, "", style, rect, parent, id);
    }
    void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
    BOOL IsBlank() const { return static_cast<BOOL>(SendMessage(IPM_ISBLANK)); }
    // The first byte ends up highest: 1, 2, 3, 4 becomes 0x01020304. The DWORD overload expects
    // that same order.
    void SetAddress(BYTE b1, BYTE b2, BYTE b3, BYTE b4) {
        SendMessage(IPM_SETADDRESS, 0, MAKEIPADDRESS(b1, b2, b3, b4));
    }
    void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
    // Returns how many of the fields are filled in, so a result below 4 marks an incomplete
    // address. The packed value starts at 0, which leaves the four bytes 0 if the control writes
    // nothing.
    int GetAddress(BYTE& b1, BYTE& b2, BYTE& b3, BYTE& b4) const {
        DWORD a = 0;
        const int n = static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)));
        b1 = FIRST_IPADDRESS(a);
        b2 = SECOND_IPADDRESS(a);
        b3 = THIRD_IPADDRESS(a);
        b4 = FOURTH_IPADDRESS(a);
        return n;
    }
    int GetAddress(DWORD& address) const {
        return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
    }
    void SetFieldFocus(WORD field) { SendMessage(IPM_SETFOCUS, field); }
    // Both bounds share one word, lower in the low byte: 10 to 20 is sent as 0x140A. Fields count
    // from 0 on the left.
    void SetFieldRange(int field, BYTE lower, BYTE upper) {
        SendMessage(IPM_SETRANGE, static_cast<WPARAM>(field), MAKEWORD(lower, upper));
    }
};
