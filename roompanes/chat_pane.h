// The chat pane of both panels: a read-only rich edit (control 1007) into
// which the panel appends coloured pieces, with skinned scroll bars, and a
// pause that keeps the view on one line while new lines arrive.
//
// The text stays bounded: before an append would take it past
// kMaxChatBytes, the oldest text lines are trimmed (whole lines, so never
// inside a character), and the rich edit's own limit is never reached.
//
// The pause: the panel calls RememberLine(first visible line) before each
// append while paused; the pane keeps remembered = line + 1 (the +1 is
// applied here, once) and Scroll puts that line back at the top.
//
// Threads: owner (user-interface) thread only.
#pragma once

#include "platform/ui/controls/afx_controls.h"
#include "roompanes/skin_scroll_bar.h"

inline constexpr UINT IDC_CHAT_VIEW = 1007;
inline constexpr UINT kPaneHorizontalBar = 0x1;
inline constexpr UINT kPaneVerticalBar = 0x2;
inline constexpr int kMaxChatBytes = 32767;

class CChatPane : public CWnd {
public:
    CChatPane();
    ~CChatPane() override;

    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT barFlags);

    void Append(LPCSTR text, COLORREF colour, BOOL italic = FALSE, BOOL underline = FALSE, BOOL bold = FALSE);
    int GetLineCount() const;
    int GetFirstVisibleLine() const;
    void Scroll(int lines, int columns);
    void Pause(BOOL paused);
    void RememberLine(int line) { remembered_ = line + 1; }
    void SetText(LPCSTR text);

    BOOL IsPaused() const { return paused_; }
    int RememberedLine() const { return remembered_; }
    CRichEditCtrl& Edit() { return edit_; }
    CSkinScrollBar& VerticalBar() { return vbar_; }
    CRect EditRect() const { return editRect_; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void FitBars();
    // Drops the oldest text lines until |incoming| more bytes fit.
    void TrimFor(size_t incoming);

    CRichEditCtrl edit_;
    CSkinScrollBar vbar_, hbar_;
    UINT barFlags_ = 0;
    BOOL created_ = FALSE;
    CRect editRect_, vbarRect_, hbarRect_;
    BOOL paused_ = FALSE;
    int remembered_ = 0;
    int firstVisibleAfterAppend_ = 0;
};
