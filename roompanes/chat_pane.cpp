/*
 * Shows coloured chat text in a read-only edit with optional custom scroll bars beside it. Append
 * trims old lines, adds and formats the new text, then calls FitBars, which copies the edit's
 * scroll state to the bars and lays out all three windows. Sizing, scrolling and the edit's own
 * scroll notices end in FitBars too. The created_ flag holds this work back until OnCreate has
 * built the children.
 */
#include "roompanes/chat_pane.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/shell.h"

namespace {

constexpr COLORREF kChatBackground = RGB(255, 213, 163);
constexpr int kBarThickness = 15;
constexpr UINT kPageReduction = 17;

// The page the bars are given: 17 less while it is non-zero and not above
// the maximum, never below 1.
SCROLLINFO ReducedPage(SCROLLINFO si) {
    // Compared as signed 64-bit, so a negative nMax is not turned into a huge unsigned value. With
    // nMax 500, a page of 100 becomes 83, a page of 10 becomes 1, and a page of 600 stays.
    if (si.nPage != 0 && static_cast<int64_t>(si.nPage) <= si.nMax)
        si.nPage = si.nPage > kPageReduction ? si.nPage - kPageReduction : 1;
    return si;
}

}  // namespace

BEGIN_MESSAGE_MAP(CChatPane, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CChatPane::CChatPane() = default;

CChatPane::~CChatPane() {
    // Destroyed here while the edit and bar members still exist; they are destructed only after
    // this body.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CChatPane::Create(DWORD style, const RECT& rect, CWnd* parent, UINT barFlags) {
    // Stored first, because CreateEx runs OnCreate before it returns and OnCreate reads the flags.
    barFlags_ = barFlags;
    return CWnd::CreateEx(0, nullptr, "", style | WS_CHILD, rect, parent, 0);
}

int CChatPane::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    CRect c;
    GetClientRect(&c);
    if (!edit_.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_WANTRETURN | ES_READONLY |
                          ES_AUTOVSCROLL | ES_MULTILINE,
                      c, this, IDC_CHAT_VIEW))
        return -1;
    if (barFlags_ & kPaneVerticalBar) {
        vbar_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                     CRect(c.right - kBarThickness, c.top, c.right, c.bottom), this, 6);
        vbar_.Bind(&edit_);
        vbar_.Show(SW_HIDE);
    }
    if (barFlags_ & kPaneHorizontalBar) {
        hbar_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                     CRect(c.left, c.bottom - kBarThickness, c.right, c.bottom), this, 5);
        hbar_.Bind(&edit_);
        hbar_.Show(SW_HIDE);
    }
    edit_.SetBackgroundColor(FALSE, kChatBackground);
    // Without this mask the edit sends no EN_VSCROLL, and OnCommand would not learn that the view
    // has moved.
    edit_.SendMessage(EM_SETEVENTMASK, 0, ENM_SCROLL);
    InitializeFlatSB(edit_.m_hWnd);
    FlatSB_EnableScrollBar(edit_.m_hWnd, SB_BOTH, ESB_DISABLE_BOTH);
    // Set before the call below, since FitBars returns at once while it is false.
    created_ = TRUE;
    FitBars();
    return 0;
}

void CChatPane::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    if (created_) FitBars();
}

BOOL CChatPane::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<HWND>(lParam) == edit_.m_hWnd && HIWORD(wParam) == EN_VSCROLL) {
        FitBars();
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

// Lays out the edit and whichever bars are visible. In a 300 by 200 client area with both bars 15
// thick, the vertical bar takes x 285 to 300 and y 0 to 185, the horizontal one x 0 to 285 and y
// 185 to 200, and the edit the remaining 285 by 185.
void CChatPane::FitBars() {
    if (!created_) return;
    CRect c;
    GetClientRect(&c);
    // Twice: narrowing the edit for the bar can wrap more lines.
    for (int pass = 0; pass < 2; ++pass) {
        editRect_ = c;
        if (barFlags_ & kPaneVerticalBar) {
            SCROLLINFO si;
            si.fMask = SIF_ALL;
            if (::GetScrollInfo(edit_.m_hWnd, SB_VERT, &si)) {
                si = ReducedPage(si);
                vbar_.SetScrollInfo(&si, TRUE);
            }
        }
        if (barFlags_ & kPaneHorizontalBar) {
            SCROLLINFO si;
            si.fMask = SIF_ALL;
            if (::GetScrollInfo(edit_.m_hWnd, SB_HORZ, &si)) {
                si = ReducedPage(si);
                hbar_.SetScrollInfo(&si, TRUE);
            }
        }
        // Read after the scroll state is handed over, so a bar that has changed its visibility
        // counts in this pass.
        const bool v = (barFlags_ & kPaneVerticalBar) && vbar_.Visible();
        const bool hz = (barFlags_ & kPaneHorizontalBar) && hbar_.Visible();
        if (v) {
            CRect w;
            vbar_.GetWindowRect(&w);
            vbarRect_ = CRect(c.right - w.Width(), c.top, c.right, c.bottom - (hz ? kBarThickness : 0));
            vbar_.MoveWindow(vbarRect_);
            editRect_.right = vbarRect_.left;
        }
        if (hz) {
            CRect w;
            hbar_.GetWindowRect(&w);
            hbarRect_ = CRect(c.left, c.bottom - w.Height(), editRect_.right, c.bottom);
            hbar_.MoveWindow(hbarRect_);
            editRect_.bottom = hbarRect_.top;
        }
        CRect now;
        edit_.GetWindowRect(&now);
        // GetWindowRect gives screen coordinates, while editRect_ is in client ones.
        ScreenToClient(&now);
        if (now == editRect_ && pass == 0) continue;  // the information stands; refresh the bar once more
        if (now != editRect_) edit_.MoveWindow(editRect_);
    }
}

// Cuts whole lines from the top when the incoming text would pass the bound. If the bound were
// 1000, with 950 bytes held and 100 coming, need is 1050 - 750 = 300.
void CChatPane::TrimFor(size_t incoming) {
    const size_t length = static_cast<size_t>(edit_.GetWindowTextLength());
    if (length + incoming <= static_cast<size_t>(kMaxChatBytes)) return;
    // Trim to three quarters of the bound, so trimming is rare.
    const size_t need = length + incoming - static_cast<size_t>(kMaxChatBytes) * 3 / 4;
    CString text;
    edit_.GetWindowText(text);
    const std::string t(text);
    // The search starts at byte need - 1, so the cut covers at least need bytes and ends just
    // after a line break. With no break from there on, all the text goes.
    size_t cut = t.find('\n', std::min(need, t.size()) > 0 ? std::min(need, t.size()) - 1 : 0);
    cut = cut == std::string::npos ? t.size() : cut + 1;
    const int linesBefore = GetLineCount();
    edit_.SetSel(0, static_cast<long>(cut));
    edit_.ReplaceSel("");
    // Stored line numbers shift up by the lines removed, and stop at 0 if their own line was cut.
    const int dropped = linesBefore - GetLineCount();
    remembered_ = std::max(0, remembered_ - dropped);
    firstVisibleAfterAppend_ = std::max(0, firstVisibleAfterAppend_ - dropped);
}

void CChatPane::Append(LPCSTR text, COLORREF colour, BOOL italic, BOOL underline, BOOL bold) {
    (void)italic;
    (void)underline;
    if (!text || !created_) return;
    // Must come before start is measured, because trimming shortens the text.
    TrimFor(std::strlen(text));
    const long start = edit_.GetWindowTextLength();
    edit_.SetSel(-1, -1);
    edit_.ReplaceSel(text);
    const long end = edit_.GetWindowTextLength();
    // The lengths before and after the insertion bracket the new text, so earlier lines keep their
    // format.
    edit_.SetSel(start, end);
    CHARFORMAT cf;
    cf.dwMask = CFM_COLOR | CFM_BOLD;
    // Bold is in the mask, so a zero here actively clears it.
    cf.dwEffects = bold ? CFE_BOLD : 0;
    cf.crTextColor = colour;
    cf.yHeight = 180;
    cf.bCharSet = GB2312_CHARSET;
    std::strcpy(cf.szFaceName, "宋体");
    edit_.SetSelectionCharFormat(cf);
    edit_.SendMessage(EM_HIDESELECTION, TRUE, 0);
    edit_.SetSel(-1, -1);
    firstVisibleAfterAppend_ = GetFirstVisibleLine();
    FitBars();
}

int CChatPane::GetLineCount() const {
    return edit_.m_hWnd ? edit_.GetLineCount() : 0;
}

int CChatPane::GetFirstVisibleLine() const {
    return edit_.m_hWnd ? edit_.GetFirstVisibleLine() : 0;
}

void CChatPane::Scroll(int lines, int columns) {
    (void)columns;
    if (!created_) return;
    if (!paused_) {
        edit_.LineScroll(lines);
    } else {
        // Back to the remembered line (held one-based: line + 1).
        const int keep = std::max(0, remembered_ - 1);
        const int first = GetFirstVisibleLine();
        if (keep != first) edit_.LineScroll(keep - first);
    }
    FitBars();
}

void CChatPane::Pause(BOOL paused) {
    paused_ = paused;
    // Taken on resuming as well as on pausing.
    remembered_ = GetFirstVisibleLine() + 1;
}

void CChatPane::SetText(LPCSTR text) {
    if (!created_) return;
    edit_.SetWindowText(text ? text : "");
    // Both line numbers refer to the replaced text, so they start again from 0.
    remembered_ = 0;
    firstVisibleAfterAppend_ = 0;
    FitBars();
}
