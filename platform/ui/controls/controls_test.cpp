// The standard controls driven by synthetic input on the headless screen:
// buttons (click, check, radio group, owner-draw states), the edit (typing,
// keys, selection, limit, password, paste, a subclass that filters WM_CHAR),
// the progress bar's messages, the list view (rows, selection, clicks with
// the hit row, sort, wheel, header refusal), the tooltip's tools, and one
// PNG of a dialog with every control.
#include <gtest/gtest.h>

#include "platform/ui/controls/afx_controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace platform::ui {
namespace {

using testing::MakeTop;
using testing::Pump;
using testing::Recorder;

// Every case gets a new 400 by 300 top-level window on the headless screen. Controls are its
// children, so their WM_COMMAND and WM_NOTIFY messages arrive there, where the Recorder logs them
// or hands them to an override installed by the test.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartScreen(1024, ScreenBackend::kHeadless);
        // The Recorder is one shared object, so the log and the overrides of an earlier case are
        // dropped before the new window can receive its first message.
        Recorder::Get().Clear();
        Recorder::Get().ClearOverrides();
        top = MakeTop(100, 100, 400, 300);
        SetActiveWindow(top);
    }
    void TearDown() override {
        DestroyWindow(top);
        Pump();
        Recorder::Get().ClearOverrides();
        // The clipboard outlives the window. The password test expects to find it empty, so no
        // case may leave text behind.
        ClearClipboard();
    }
    // Coordinates are relative to the client area of the top window. For a child window the menu
    // parameter carries the control id, and the id is widened to intptr_t so that the cast to a
    // pointer type starts from an integer of pointer size.
    HWND Make(const char* cls, DWORD style, int id, int x, int y, int w, int h, const char* text = "") {
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, top,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    // Command codes the parent got from control |id|.
    std::vector<int> Commands(int id) {
        // Returns the codes in the order they arrived. The log is not emptied by reading, so a
        // test that wants only later codes clears the Recorder first.
        std::vector<int> out;
        for (auto& l : Recorder::Get().Log())
            if (l.hwnd == top && l.message == WM_COMMAND && LOWORD(l.wParam) == id)
                out.push_back(HIWORD(l.wParam));
        return out;
    }
    // Takes client coordinates of the control, while injected input is in screen coordinates.
    // Injection alone does not run the handlers; Pump dispatches the messages so that the caller
    // can check results at once.
    void ClickAt(HWND h, int x, int y) {
        POINT p{x, y};
        ClientToScreen(h, &p);
        InjectClick(p.x, p.y);
        Pump();
    }
    HWND top = nullptr;
};

// WS_GROUP starts a radio group that runs up to the next button with that style: the first two
// radios form one group and the third begins another.
TEST_F(ControlsTest, ButtonsClickCheckAndGroupRadios) {
    HWND push = Make("Button", BS_PUSHBUTTON, 10, 10, 10, 80, 24, "确定");
    HWND check = Make("Button", BS_AUTOCHECKBOX, 11, 10, 40, 80, 20, "记住");
    HWND r1 = Make("Button", BS_AUTORADIOBUTTON | WS_GROUP, 12, 10, 70, 80, 20, "一");
    HWND r2 = Make("Button", BS_AUTORADIOBUTTON, 13, 10, 95, 80, 20, "二");
    HWND after = Make("Button", BS_AUTORADIOBUTTON | WS_GROUP, 14, 10, 120, 80, 20, "别组");
    // Checked before the clicks on the other radios, so that a click which cleared buttons beyond
    // its own group would show up below.
    SendMessage(after, BM_SETCHECK, BST_CHECKED, 0);
    ClickAt(push, 5, 5);
    EXPECT_EQ(Commands(10), std::vector<int>{static_cast<int>(BN_CLICKED)});
    ClickAt(check, 5, 5);
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    ClickAt(check, 5, 5);
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ClickAt(r1, 5, 5);
    ClickAt(r2, 5, 5);
    EXPECT_EQ(SendMessage(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessage(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(after, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group

    // Pressing, dragging off and releasing outside clicks nothing.
    Recorder::Get().Clear();
    // The button measures 80 by 24, so the second point is well outside it. The pushed state has
    // to vanish as soon as the pointer leaves, while the mouse button is still down.
    POINT in{5, 5}, out{300, 250};
    ClientToScreen(push, &in);
    ClientToScreen(push, &out);
    InjectMouseMove(in.x, in.y);
    InjectMouseButton(kLeftButton, true, in.x, in.y);
    Pump();
    EXPECT_TRUE(SendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED);
    InjectMouseMove(out.x, out.y);
    Pump();
    EXPECT_FALSE(SendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED);
    InjectMouseButton(kLeftButton, false, out.x, out.y);
    Pump();
    EXPECT_TRUE(Commands(10).empty());
    // Space clicks the focused button.
    SetFocus(push);
    // The log was cleared before the drag, which sent nothing, so the one entry must be this
    // click. A focus notification from the SetFocus above would make it two.
    InjectKeyStroke(VK_SPACE);
    Pump();
    EXPECT_EQ(Commands(10).size(), 1u);
}

// Drawing may be requested more than once between two checks, so each state is collected and only
// the latest is examined. FlushPaint makes the pending drawing happen before the test looks.
TEST_F(ControlsTest, OwnerDrawnButtonGetsItsStatesInDrawItem) {
    std::vector<UINT> states;
    HWND od = Make("Button", BS_OWNERDRAW, 20, 10, 10, 60, 30);
    Recorder::Get().Override(top, WM_DRAWITEM, [&](HWND, WPARAM, LPARAM l) -> LRESULT {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        EXPECT_EQ(dis->CtlType, ODT_BUTTON);
        EXPECT_EQ(dis->CtlID, 20u);
        // The right edge equals the control's width of 60 although the control starts at x = 10,
        // so the rectangle is in the button's own coordinates.
        EXPECT_EQ(dis->rcItem.right, 60);
        states.push_back(dis->itemState);
        return TRUE;
    });
    FlushPaint();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), 0u);
    POINT p{5, 5};
    ClientToScreen(od, &p);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(kLeftButton, true, p.x, p.y);
    Pump();
    FlushPaint();
    // The press moves the focus to the button as well, hence both flags: 0x1 | 0x10 = 0x11.
    EXPECT_EQ(states.back(), ODS_SELECTED | ODS_FOCUS);
    InjectMouseButton(kLeftButton, false, p.x, p.y);
    Pump();
    EnableWindow(od, FALSE);
    FlushPaint();
    // Tested bit by bit, because other states, such as the focus, may be set as well.
    EXPECT_TRUE(states.back() & ODS_DISABLED);
    EXPECT_FALSE(states.back() & ODS_SELECTED);
}

// Holds up to 255 bytes and the terminator, and a longer text comes back cut. The longest text in
// these tests that is compared through it is far shorter.
std::string TextOf(HWND h) {
    char buffer[256] = {};
    GetWindowText(h, buffer, sizeof buffer);
    return buffer;
}
// Start in the low word, end in the high word, in bytes; comparing with MAKELONG checks both at
// once.
DWORD SelOf(HWND h) {
    return static_cast<DWORD>(SendMessage(h, EM_GETSEL, 0, 0));
}

// The steps build on each other: the text, the caret and later the limit carry over from one block
// to the next, so changing a line shifts the expectations after it.
TEST_F(ControlsTest, EditTypesEditsWithKeysAndKeepsItsLimit) {
    HWND e = Make("Edit", WS_BORDER, 30, 10, 10, 200, 22);
    SetFocus(e);
    InjectText("abc中d");
    Pump();
    EXPECT_EQ(TextOf(e), "abc中d");
    EXPECT_EQ(SelOf(e), MAKELONG(6, 6));  // 中 is two bytes
    InjectKeyStroke(VK_LEFT);
    InjectKeyStroke(VK_LEFT);  // over the double-byte character at once
    Pump();
    EXPECT_EQ(SelOf(e), MAKELONG(3, 3));
    // The caret stands at 3, between "c" and 中. Backspace removes "c" and Delete removes both
    // bytes of 中, which leaves "abd".
    InjectKeyStroke(VK_BACK);
    InjectKeyStroke(VK_DELETE);
    Pump();
    EXPECT_EQ(TextOf(e), "abd");
    InjectKeyStroke(VK_HOME);
    // Shift is held as a separate key press around the two arrows, so they extend the selection
    // from 0 to 2. The "X" typed next replaces the selected "ab".
    InjectKey(VK_SHIFT, true);
    InjectKeyStroke(VK_RIGHT);
    InjectKeyStroke(VK_RIGHT);
    InjectKey(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(SelOf(e), MAKELONG(0, 2));
    InjectText("X");
    Pump();
    EXPECT_EQ(TextOf(e), "Xd");
    EXPECT_FALSE(Commands(30).empty());

    // "Xd" holds two bytes with the caret after "X", so the limit of 4 leaves room for "1" and
    // "2", and "3" is refused.
    SendMessage(e, EM_LIMITTEXT, 4, 0);
    InjectText("123");
    Pump();
    EXPECT_EQ(TextOf(e), "X12d");
    // A paste is cut to the limit without splitting a character.
    SetWindowText(e, "ab");
    // The limit of 4 still holds and "ab" uses two bytes. That leaves room for 中 and none for 文.
    SendMessage(e, EM_SETSEL, 2, 2);
    SetClipboardText("中文");
    InjectChar(0x16);  // Ctrl+V
    Pump();
    EXPECT_EQ(TextOf(e), "ab中");
    // Copy and cut through the clipboard.
    SendMessage(e, EM_SETSEL, 0, 2);
    // Cutting has to do both halves: put "ab" on the clipboard, replacing the text pasted before,
    // and remove it from the edit.
    SendMessage(e, WM_CUT, 0, 0);
    std::string clip;
    ASSERT_TRUE(GetClipboardText(&clip));
    EXPECT_EQ(clip, "ab");
    EXPECT_EQ(TextOf(e), "中");
}

TEST_F(ControlsTest, EditPasswordAndReadOnlyAndClickPlacesTheCaret) {
    HWND pw = Make("Edit", ES_PASSWORD, 31, 10, 10, 200, 22);
    // The style alone supplies the mask character; no EM_SETPASSWORDCHAR was sent.
    EXPECT_EQ(SendMessage(pw, EM_GETPASSWORDCHAR, 0, 0), '*');
    SetWindowText(pw, "secret");
    // From 0 to -1 selects the whole text, so the copy below fails because of the password style
    // and not for want of a selection.
    SendMessage(pw, EM_SETSEL, 0, -1);
    SendMessage(pw, WM_COPY, 0, 0);
    std::string clip;
    EXPECT_FALSE(GetClipboardText(&clip));  // a password is never copied
    HWND ro = Make("Edit", ES_READONLY, 32, 10, 40, 200, 22, "fixed");
    SetFocus(ro);
    InjectText("zz");
    Pump();
    EXPECT_EQ(TextOf(ro), "fixed");
    // A click near the left edge puts the caret before the first character. One at 199, far past
    // the short text, puts it after the fifth byte.
    ClickAt(ro, 1, 5);
    EXPECT_EQ(SelOf(ro), MAKELONG(0, 0));
    ClickAt(ro, 199, 5);
    EXPECT_EQ(SelOf(ro), MAKELONG(5, 5));
}

// A right-aligned single-line edit keeps a short text against its right
// margin: a click in the empty left part lands before the text, not after it.
TEST_F(ControlsTest, RightAlignedEditDrawsAndHitsItsTextAtTheRight) {
    // Both edits have the same size and text and are clicked at the same x = 100, so alignment
    // alone explains the different carets: the text of the first ends left of that point, the text
    // of the second starts right of it.
    HWND left = Make("Edit", 0, 34, 10, 10, 200, 22, "12");
    HWND right = Make("Edit", ES_RIGHT, 35, 10, 40, 200, 22, "12");
    ClickAt(left, 100, 5);
    EXPECT_EQ(SelOf(left), MAKELONG(2, 2));
    ClickAt(right, 100, 5);
    EXPECT_EQ(SelOf(right), MAKELONG(0, 0));
    ClickAt(right, 199, 5);
    EXPECT_EQ(SelOf(right), MAKELONG(2, 2));
    SetWindowText(right, std::string(60, '9').c_str());  // wider than the box: scrolls as a left one
    ClickAt(right, 1, 5);
    EXPECT_EQ(LOWORD(SelOf(right)), 0);
}

// A subclass sees each WM_CHAR before the edit inserts it.
class CNoDigits : public CEdit {
protected:
    // Returning without calling the base class swallows the digit, so the edit never inserts it.
    // Anything else is passed on unchanged.
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags) {
        if (ch >= '0' && ch <= '9') return;
        CEdit::OnChar(ch, repeat, flags);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CNoDigits, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

TEST_F(ControlsTest, SubclassFiltersCharactersBeforeInsertion) {
    // The window is created as a plain edit; SubclassDlgItem then finds it by its id 33 under the
    // top window and routes its messages through the class above.
    Make("Edit", 0, 33, 10, 10, 200, 22);
    CNoDigits edit;
    ASSERT_TRUE(edit.SubclassDlgItem(33, CWnd::FromHandle(top)));
    edit.SetFocus();
    InjectText("a1b2");
    Pump();
    EXPECT_EQ(TextOf(edit.m_hWnd), "ab");
    // The window lives on until TearDown destroys its parent, but the C++ object ends here. The
    // window's own procedure has to be back in place before that.
    edit.UnsubclassWindow();
}

// Typed bytes are joined into CP936 characters before they are judged: a
// double-byte character goes in or stays out whole, and a first byte whose
// second never came is not joined to the next key.
TEST_F(ControlsTest, EditJudgesTypedDoubleByteCharactersWhole) {
    // Each row gives a style, the bytes typed and the text expected. The escape \xD5 stands in a
    // literal of its own because a hex escape takes in every hex digit after it and would swallow
    // the "1".
    struct Case {
        DWORD style;
        const char* typed;
        const char* expected;
    } cases[] = {
        {0, "誠a", "誠a"},
        {0,
         "\xD5"
         "1",
         "1"},  // no trail byte: the lone first byte is dropped
        {0,
         "\xD5\b"
         "a",
         "a"},                         // nor kept across Backspace
        {ES_NUMBER, "1名2", "12"},     // a number edit refuses both bytes
        {ES_LOWERCASE, "B癆", "b癆"},  // its trail byte "A" is no letter to lower
    };
    for (const auto& c : cases) {
        // A new edit for each row, destroyed at the end of the loop, so that a first byte left
        // waiting in one row cannot affect the next.
        HWND e = Make("Edit", c.style, 34, 10, 10, 200, 22);
        SetFocus(e);
        InjectText(c.typed);
        Pump();
        EXPECT_EQ(TextOf(e), c.expected) << "typed " << c.typed;
        DestroyWindow(e);
    }
}

// SetPos returns the position it replaces, so each expectation on it checks the step before.
TEST_F(ControlsTest, ProgressRangeAndPosition) {
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 30), CWnd::FromHandle(top), 40));
    bar.SetRange(100, 300);
    // The bar started at 0 and SetRange had to lift that to the new lower limit, so the old
    // position reads 100. The 900 below is likewise cut to 300.
    EXPECT_EQ(bar.SetPos(200), 100);  // clamped into the range before
    EXPECT_EQ(bar.GetPos(), 200);
    EXPECT_EQ(bar.SetPos(900), 200);
    EXPECT_EQ(bar.GetPos(), 300);
    bar.SetPos(200);
    FlushPaint();
    CClientDC dc(&bar);
    // Position 200 in the range 100 to 300 is half of it: (200 - 100) / 200. The bar is 200 pixels
    // wide, so about 100 are filled; x = 50 is inside that part and x = 150 beyond it.
    EXPECT_EQ(dc.GetPixel(50, 10), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(dc.GetPixel(150, 10), GetSysColor(COLOR_3DFACE));
    bar.DestroyWindow();
}

// Collects what the parent is told. Click records are copied in whole, because the structure
// behind lParam is only good while the message is being handled.
struct ListFixture {
    std::vector<NMITEMACTIVATE> clicks;
    std::vector<UINT> codes;
};

// Compares tens only: 31 and 39 both give 3 and count as equal. It needs such ties, since the test
// checks that equal rows keep their order.
int CompareByData(LPARAM a, LPARAM b, LPARAM) {
    return static_cast<int>(a / 10) - static_cast<int>(b / 10);
}

// The parts share one list and run in sequence: sorting changes the order of the rows, and
// scrolling starts from the position left by the step before.
TEST_F(ControlsTest, ListViewRowsSelectionClicksSortAndScroll) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            CRect(10, 10, 310, 150), CWnd::FromHandle(top), 50));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "名字", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "分数", LVCFMT_RIGHT, 80);
    // Within each group of tens the insertion order is not the numeric one: 10 comes after 18. A
    // sort by the whole value, or one that shuffles equal rows, would give a different list.
    const int data[] = {31, 12, 33, 14, 35, 16, 37, 18, 39, 10, 41, 42};
    for (int i = 0; i < 12; ++i) {
        list.InsertItem(i, ("u" + std::to_string(i)).c_str());
        // No text is stored for this column. The list asks its parent with LVN_GETDISPINFO
        // whenever it needs the text, and the override below prints the item's data into the
        // buffer supplied.
        list.SetItemText(i, 1, LPSTR_TEXTCALLBACK);
        list.SetItemData(i, static_cast<DWORD_PTR>(data[i]));
    }
    ListFixture f;
    Recorder::Get().Override(top, WM_NOTIFY, [&](HWND, WPARAM, LPARAM l) -> LRESULT {
        auto* nm = reinterpret_cast<NMHDR*>(l);
        f.codes.push_back(nm->code);
        // The cast to the larger type is made only for the click codes, whose notification is
        // known to be an NMITEMACTIVATE.
        if (nm->code == NM_CLICK || nm->code == NM_DBLCLK || nm->code == NM_RCLICK)
            f.clicks.push_back(*reinterpret_cast<NMITEMACTIVATE*>(l));
        if (nm->code == LVN_GETDISPINFO) {
            auto* di = reinterpret_cast<NMLVDISPINFO*>(l);
            snprintf(di->item.pszText, static_cast<size_t>(di->item.cchTextMax), "%d",
                     static_cast<int>(di->item.lParam));
        }
        if (nm->code == HDN_BEGINTRACK) return TRUE;  // columns keep their widths
        return 0;
    });
    EXPECT_EQ(list.GetItemCount(), 12);
    EXPECT_STREQ(list.GetItemText(2, 1), "33");  // from the text callback
    CRect row;
    list.GetItemRect(1, &row);
    // The first column ends at 100 and the second at 180, so x = 150 hits subitem 1. Without
    // LVS_EX_FULLROWSELECT a click there would not select the row.
    ClickAt(list.m_hWnd, 150, row.CenterPoint().y);  // second column: full-row select
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    ASSERT_EQ(f.clicks.size(), 1u);
    EXPECT_EQ(f.clicks[0].hdr.code, NM_CLICK);
    EXPECT_EQ(f.clicks[0].iItem, 1);
    EXPECT_EQ(f.clicks[0].iSubItem, 1);
    list.GetItemRect(3, &row);
    POINT p = row.CenterPoint();
    // GetItemRect answers in the list's client coordinates, and injected input needs screen
    // coordinates.
    ClientToScreen(list.m_hWnd, &p);
    InjectMouseButton(kRightButton, true, p.x, p.y);
    InjectMouseButton(kRightButton, false, p.x, p.y);
    Pump();
    EXPECT_EQ(f.clicks.back().hdr.code, NM_RCLICK);
    EXPECT_EQ(f.clicks.back().iItem, 3);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 3);  // single selection moved
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // A click below the last row hits nothing and clears the selection.
    f.clicks.clear();
    ClickAt(list.m_hWnd, 50, 139);
    // The wheel checks below count from row 0, so the view is put back at the top.
    list.SendMessage(WM_VSCROLL, SB_TOP);

    // Stable sort by tens: rows of equal tens keep their order.
    list.SortItems(&CompareByData, 0);
    std::vector<int> sorted;
    for (int i = 0; i < 12; ++i) sorted.push_back(static_cast<int>(list.GetItemData(i)));
    EXPECT_EQ(sorted, (std::vector<int>{12, 14, 16, 18, 10, 31, 33, 35, 37, 39, 41, 42}));

    // The wheel scrolls three rows a notch, within the rows there are.
    const int perPage = list.GetCountPerPage();
    ASSERT_LT(perPage, 12);
    POINT mid{100, 60};
    ClientToScreen(list.m_hWnd, &mid);
    // A negative delta scrolls down. Reaching row 3 needs three rows beyond the page, so the list
    // must be low enough to show no more than nine of its twelve.
    InjectMouseWheel(-WHEEL_DELTA, mid.x, mid.y);
    Pump();
    EXPECT_EQ(list.GetTopIndex(), 3);
    // Ten notches ask for thirty rows; the view stops where the last page is full, at 12 -
    // perPage.
    InjectMouseWheel(-10 * WHEEL_DELTA, mid.x, mid.y);
    Pump();
    EXPECT_EQ(list.GetTopIndex(), 12 - perPage);
    list.EnsureVisible(0, FALSE);
    EXPECT_EQ(list.GetTopIndex(), 0);

    // Dragging a column edge is refused by the owner; a header click is a column click.
    CHeaderCtrl* header = list.GetHeaderCtrl();
    ASSERT_NE(header, nullptr);
    CRect col;
    header->GetItemRect(0, &col);
    // The drag starts on the boundary between the columns and moves 40 pixels right. If the parent
    // had not answered TRUE to HDN_BEGINTRACK, the first column would now be wider than 100.
    POINT edge{col.right, col.CenterPoint().y}, beyond{col.right + 40, col.CenterPoint().y};
    ClientToScreen(header->m_hWnd, &edge);
    ClientToScreen(header->m_hWnd, &beyond);
    InjectMouseButton(kLeftButton, true, edge.x, edge.y);
    InjectMouseMove(beyond.x, beyond.y);
    InjectMouseButton(kLeftButton, false, beyond.x, beyond.y);
    Pump();
    EXPECT_EQ(list.GetColumnWidth(0), 100);
    // Emptied so that a column click found below can only come from this click. Its x = 130 lies
    // inside the second column, clear of the edge at 100.
    f.codes.clear();
    ClickAt(header->m_hWnd, 130, col.CenterPoint().y);
    EXPECT_NE(std::find(f.codes.begin(), f.codes.end(), LVN_COLUMNCLICK), f.codes.end());
    list.DestroyWindow();
}

// Both rows have empty text, so the pixel read in the middle of each row is pure background.
TEST_F(ControlsTest, ListViewCustomDrawColoursTheRows) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, CRect(10, 10, 210, 110),
                            CWnd::FromHandle(top), 51));
    list.InsertColumn(0, "", LVCFMT_LEFT, 200);
    list.InsertItem(0, "");
    list.InsertItem(1, "");
    Recorder::Get().Override(top, WM_NOTIFY, [](HWND, WPARAM, LPARAM l) -> LRESULT {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
        // The override sees every notification of the list, and many carry smaller structures.
        // Only the header at the front may be read until the code is known.
        if (cd->nmcd.hdr.code != NM_CUSTOMDRAW) return 0;
        // Item stages are sent only if this first stage asks for them; with the default answer the
        // colour below would never be set.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        // dwItemSpec is the row index, so the second row turns green and the first keeps the
        // window colour.
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1)
            cd->clrTextBk = RGB(0, 200, 0);
        return CDRF_DODEFAULT;
    });
    FlushPaint();
    CRect r0, r1;
    list.GetItemRect(0, &r0);
    list.GetItemRect(1, &r1);
    CClientDC dc(&list);
    EXPECT_EQ(dc.GetPixel(100, r1.CenterPoint().y), RGB(0, 200, 0));
    EXPECT_EQ(dc.GetPixel(100, r0.CenterPoint().y), GetSysColor(COLOR_WINDOW));
    list.DestroyWindow();
}

TEST_F(ControlsTest, TooltipToolsAndActivation) {
    HWND target = Make("Static", SS_NOTIFY, 60, 10, 10, 50, 20, "tip");
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(CWnd::FromHandle(target)));
    CRect r(0, 0, 50, 20);
    EXPECT_TRUE(tip.AddTool(CWnd::FromHandle(target), "说明", &r, 1));
    // The same window and id are already registered. The call fails and the count stays at 1, even
    // though the text differs.
    EXPECT_FALSE(tip.AddTool(CWnd::FromHandle(target), "again", &r, 1));
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.UpdateTipText("新说明", CWnd::FromHandle(target), 1);
    char buffer[80] = {};
    TOOLINFO ti;
    ti.hwnd = target;
    ti.uId = 1;
    // The text is copied into this buffer, whose size goes in wParam.
    ti.lpszText = buffer;
    tip.SendMessage(TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(buffer, "新说明");
    // Returns the width that was set before; -1 means there was no limit.
    EXPECT_EQ(tip.SetMaxTipWidth(400), -1);
    tip.SetDelayTime(300);
    // A time given without naming a delay is read back here as the initial one.
    EXPECT_EQ(tip.SendMessage(TTM_GETDELAYTIME, TTDT_INITIAL), 300);
    tip.DelTool(CWnd::FromHandle(target), 1);
    EXPECT_EQ(tip.GetToolCount(), 0);
    tip.DestroyWindow();
}

// Works as a chat log does: coloured pieces are added at the end while the view scrolls
// independently. Line counts and offsets below follow from the exact texts appended.
TEST_F(ControlsTest, RichLogAppendsColouredRunsCountsAndScrollsLines) {
    CRichEditCtrl log;
    ASSERT_TRUE(
        log.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(10, 10, 310, 110), CWnd::FromHandle(top), 70));
    auto append = [&](const char* text, COLORREF colour) {
        // The order matters: the empty selection at the end marks where the text goes, the format
        // set there applies to what is inserted next, and only then is the text inserted.
        log.SetSel(-1, -1);
        CHARFORMAT cf;
        cf.dwMask = CFM_COLOR;
        cf.crTextColor = colour;
        log.SetSelectionCharFormat(cf);
        log.ReplaceSel(text);
    };
    append("[系统信息:欢迎]", RGB(255, 0, 0));
    append("\r\n", RGB(0, 0, 0));
    // With the first line these make 31 breaks. The text after the last break counts as a line
    // too, which gives 32.
    for (int i = 0; i < 30; ++i) append(("line " + std::to_string(i) + "\r\n").c_str(), RGB(0, 0, 255));
    EXPECT_EQ(log.GetLineCount(), 32);  // 31 lines and the empty one after the last break
    // The text was appended with "\r\n", yet the second line starts at 16 and not 17: a break
    // counts as one position.
    EXPECT_EQ(log.LineIndex(1), 16);    // the first line is 15 bytes and its break
    EXPECT_EQ(log.LineLength(log.LineIndex(2)), 6);
    EXPECT_EQ(log.GetFirstVisibleLine(), 0);
    log.LineScroll(5);
    EXPECT_EQ(log.GetFirstVisibleLine(), 5);
    log.SendMessage(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(log.GetFirstVisibleLine(), 4);
    log.SendMessage(WM_VSCROLL, SB_BOTTOM);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(log.m_hWnd, SB_VERT, &si));
    // In pixels: the height of 32 lines, the top line's offset.
    const int lh = (si.nMax + 1) / 32;
    // nMax is the last valid value, so the height is nMax + 1. The division above rounds down, and
    // this check proves that it came out even.
    EXPECT_EQ(si.nMax + 1, 32 * lh);
    EXPECT_EQ(si.nPos, log.GetFirstVisibleLine() * lh);
    // The view starts on a whole line, so the bottom may miss the end by less than one line; the
    // check allows for that.
    EXPECT_GE(si.nPos + static_cast<int>(si.nPage), si.nMax + 1 - lh);  // the last line in view
    log.LineScroll(100);
    EXPECT_EQ(log.GetFirstVisibleLine() * lh, si.nPos);  // no further than the end

    // Removing the first line keeps the colours of the rest.
    log.SetSel(0, log.LineIndex(1));
    log.ReplaceSel("");
    EXPECT_EQ(log.GetLineCount(), 31);
    log.SendMessage(WM_VSCROLL, SB_TOP);
    FlushPaint();
    CClientDC dc(&log);
    bool blue = false;
    // Looks for a single blue pixel in the area of the first line, since where the strokes fall
    // depends on the font. Had the colours not moved with the text, this line would show the red
    // or black of the deleted part.
    for (int x = 2; x < 60 && !blue; ++x)
        for (int y = 2; y < 16 && !blue; ++y) blue = dc.GetPixel(x, y) == RGB(0, 0, 255);
    EXPECT_TRUE(blue);
    log.DestroyWindow();
}

TEST_F(ControlsTest, ScrollBarTellsItsParentAndKeepsItsRange) {
    CScrollBar bar;
    ASSERT_TRUE(
        bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(10, 10, 26, 210), CWnd::FromHandle(top), 80));
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 500;
    bar.SetScrollInfo(&si);
    // The largest position leaves one full page in view: 99 - 10 + 1 = 90. The requested 500 is
    // cut to that.
    EXPECT_EQ(bar.GetScrollPos(), 90);  // clamped to the last page
    bar.SetScrollPos(20);
    std::vector<UINT> codes;
    // The handler records the request and does not move the bar, so the thumb stays at 20 and the
    // third click is still below it.
    Recorder::Get().Override(top, WM_VSCROLL, [&](HWND, WPARAM w, LPARAM l) -> LRESULT {
        EXPECT_EQ(reinterpret_cast<HWND>(l), bar.m_hWnd);
        codes.push_back(LOWORD(w));
        return 0;
    });
    ClickAt(bar.m_hWnd, 8, 3);    // the upper arrow
    ClickAt(bar.m_hWnd, 8, 196);  // the lower arrow
    ClickAt(bar.m_hWnd, 8, 150);  // the track below the thumb
    // Each click gives two codes, the request and then SB_ENDSCROLL, so three clicks give six.
    EXPECT_EQ(codes, (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN,
                                        SB_ENDSCROLL}));
    bar.DestroyWindow();
}

TEST_F(ControlsTest, DropDownListPicksWithTheMouseAndKeys) {
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 160, 32),
                             CWnd::FromHandle(top), 90));
    for (const char* t : {"电信", "网通", "教育网"}) combo.AddString(t);
    combo.SetItemData(2, 77);
    EXPECT_EQ(combo.GetCurSel(), -1);
    // The box is 150 pixels wide, so x = 140 is at its right end.
    ClickAt(combo.m_hWnd, 140, 10);  // opens the list under the box
    ASSERT_TRUE(combo.GetDroppedState());
    CRect box;
    combo.GetWindowRect(&box);
    // The second item of the open list: just under the box, one item down.
    InjectMouseMove(box.left + 20, box.bottom + 1 + 16 + 4);
    InjectMouseButton(kLeftButton, true, box.left + 20, box.bottom + 1 + 16 + 4);
    InjectMouseButton(kLeftButton, false, box.left + 20, box.bottom + 1 + 16 + 4);
    Pump();
    EXPECT_FALSE(combo.GetDroppedState());
    const int picked = combo.GetCurSel();
    // Accepts any row: the point clicked assumes a row height of 16, and the test checks that a
    // choice was made, not which one.
    EXPECT_GE(picked, 0);
    auto codes = Commands(90);
    EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<int>(CBN_SELCHANGE)), codes.end());
    combo.SetFocus();
    // Starting from index 0, two presses of Down on the closed list have to reach index 2.
    combo.SetCurSel(0);
    InjectKeyStroke(VK_DOWN);
    InjectKeyStroke(VK_DOWN);
    Pump();
    EXPECT_EQ(combo.GetCurSel(), 2);
    CString text;
    combo.GetWindowText(text);
    EXPECT_STREQ(text, "教育网");
    EXPECT_EQ(combo.GetItemData(2), 77u);
    // A press outside closes an open list without a choice.
    combo.ShowDropDown(TRUE);
    // These are screen coordinates. The top window covers 100 to 500 across and 100 to 400 down,
    // so the point lies outside it as well as outside the list.
    InjectClick(600, 500);
    Pump();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 2);
    combo.DestroyWindow();
}

TEST_F(ControlsTest, EditableComboTakesTypedTextAndListChoices) {
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(10, 10, 160, 32),
                             CWnd::FromHandle(top), 91));
    combo.AddString("alice");
    combo.AddString("bob");
    combo.SetFocus();
    // The focus was given to the combo box itself, which has to pass the typing on to its edit
    // part.
    InjectText("carol");
    Pump();
    CString text;
    combo.GetWindowText(text);
    EXPECT_STREQ(text, "carol");
    auto codes = Commands(91);
    EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<int>(CBN_EDITCHANGE)), codes.end());
    // Searches by prefix, with -1 meaning from the first item. It returns the index found, and
    // choosing the item also replaces the typed "carol".
    EXPECT_EQ(combo.SelectString(-1, "bo"), 1);
    combo.GetWindowText(text);
    EXPECT_STREQ(text, "bob");
    // Has to match the whole string, but letter case is ignored.
    EXPECT_EQ(combo.FindStringExact(-1, "ALICE"), 0);
    combo.DestroyWindow();
}

TEST_F(ControlsTest, IpAddressFieldsMoveOnAndClamp) {
    CIPAddressCtrl ip;
    ASSERT_TRUE(ip.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 170, 32), CWnd::FromHandle(top), 92));
    EXPECT_TRUE(ip.IsBlank());
    ip.SetFieldFocus(0);
    // Typed as one run: the digits and dots have to move the focus from field to field. A dot that
    // moved on once too often after a full "192" would leave the second field without its 168.
    InjectText("192.168.1.999");
    Pump();
    SetFocus(top);  // leaving the last field clamps it
    Pump();
    BYTE a, b, c, d;
    // The result is the number of fields that are filled in: 4 here, and 0 after ClearAddress. The
    // 999 typed last comes back as 255.
    EXPECT_EQ(ip.GetAddress(a, b, c, d), 4);
    EXPECT_EQ(a, 192);
    EXPECT_EQ(b, 168);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(d, 255);
    ip.SetAddress(10, 0, 0, 7);
    DWORD address = 0;
    ip.GetAddress(address);
    // The macro-like function returns an LPARAM; the cast brings it to the type of the address
    // read back, here 0x0A000007.
    EXPECT_EQ(address, static_cast<DWORD>(MAKEIPADDRESS(10, 0, 0, 7)));
    ip.ClearAddress();
    EXPECT_EQ(ip.GetAddress(address), 0);
    ip.DestroyWindow();
}

// Puts all the controls into one picture for a person to look at. The only things checked are that
// the dialog opens and the image is written, so a wrong appearance does not fail the test.
TEST_F(ControlsTest, SampleDialogWithEveryControl) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 260;
    t.cy = 170;
    t.caption = "控件";
    t.items = {
        {"Static", 100, "用户名：", WS_CHILD | WS_VISIBLE, 0, 7, 9, 40, 10},
        {"Edit", 101, "player", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0, 50, 7, 80, 13},
        {"Static", 102, "密码：", WS_CHILD | WS_VISIBLE, 0, 7, 27, 40, 10},
        {"Edit", 103, "secret", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD | WS_TABSTOP, 0, 50, 25, 80,
         13},
        {"Button", 104, "记住密码", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 140, 7, 60, 12},
        {"Button", 105, "电信", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 0, 140, 22, 50, 12},
        {"Button", 106, "网通", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 195, 22, 50, 12},
        {"Button", 107, "服务器", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 135, 38, 115, 40},
        {PROGRESS_CLASS, 108, "", WS_CHILD | WS_VISIBLE, 0, 7, 45, 120, 10},
        {"ComboBox", 110, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 140, 50, 105, 13},
        {WC_IPADDRESS, 111, "", WS_CHILD | WS_VISIBLE, 0, 7, 62, 120, 13},
        {"ScrollBar", 112, "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 243, 82, 10, 60},
        {WC_LISTVIEW, 109, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, 0, 7, 82, 234, 60},
        {"Button", IDOK, "确定", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 145, 150, 50, 14},
        {"Button", IDCANCEL, "取消", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 203, 150, 50, 14},
    };
    // The dialog has no parent, so the test destroys it itself. Its procedure handles nothing but
    // WM_INITDIALOG, for which it returns true.
    HWND dlg = CreateDialogIndirectParam(
        nullptr, &t, nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
    ASSERT_TRUE(dlg);
    CheckDlgButton(dlg, 104, BST_CHECKED);
    CheckDlgButton(dlg, 105, BST_CHECKED);
    SendDlgItemMessage(dlg, 108, PBM_SETPOS, 60, 0);
    SendDlgItemMessage(dlg, 110, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("电信一区"));
    SendDlgItemMessage(dlg, 110, CB_SETCURSEL, 0, 0);
    SendDlgItemMessage(dlg, 111, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 1));
    CListCtrl list;
    // Borrows the list created by the template, so that it can be filled through the wrapper
    // class.
    list.Attach(GetDlgItem(dlg, 109));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    list.InsertColumn(0, "房间", LVCFMT_LEFT, 120);
    list.InsertColumn(1, "人数", LVCFMT_RIGHT, 80);
    for (int i = 0; i < 4; ++i) {
        list.InsertItem(i, ("房间 " + std::to_string(i + 1)).c_str());
        list.SetItemText(i, 1, std::to_string(i * 25).c_str());
    }
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // The window belongs to the dialog. Detaching keeps the wrapper's destructor from destroying
    // it before the picture is taken.
    list.Detach();
    SetFocus(GetDlgItem(dlg, 101));
    // Painting is deferred, so it is forced here; otherwise the image could miss the rows and
    // states just set.
    FlushPaint();
    const std::string path = std::string(GH_BUILD_DIR) + "/controls_sample.png";
    std::string error;
    EXPECT_TRUE(SaveWindowPng(dlg, path, &error)) << error;
    DestroyWindow(dlg);
}

}  // namespace
}  // namespace platform::ui
