// A scroll bar drawn from bitmaps that stands in for the native bar of a
// rich edit or a list control. It mirrors the bound control's scroll
// information, hides itself when there is nothing to scroll, and scrolls the
// control by sending it ordinary WM_VSCROLL / WM_HSCROLL messages.
//
// Where the arithmetic could divide by zero (an empty range, a track of no
// length, a drag divisor of zero or less) the bar shows no thumb and does
// not drag.
//
// Threads: owner (user-interface) thread only, like every window.
#pragma once

#include "platform/ui/afxwin.h"
#include "platform/ui/controls/afx_controls.h"

// Orientation flags of Create: the panes pass 5 for a horizontal bar and 6
// for a vertical one; only the bit value 1 (horizontal) is looked at.
inline constexpr UINT kSkinBarHorizontal = 0x1;
// Sent to the parent when the notify id is 0 or above.
inline constexpr UINT WM_SKINSCROLL_NOTIFY = 0x464;

// Bitmap ids: vertical thumb, first and second arrow; horizontal the same.
inline constexpr UINT IDB_VBAR_THUMB = 11019, IDB_VBAR_ARROW1 = 11018, IDB_VBAR_ARROW2 = 11014;
inline constexpr UINT IDB_HBAR_THUMB = 11015, IDB_HBAR_ARROW1 = 11016, IDB_HBAR_ARROW2 = 11017;

class CSkinScrollBar : public CWnd {
public:
    enum Part { kNone = 0, kThumb = 1, kArrow1 = 2, kArrow2 = 3, kPageBefore = 4, kPageAfter = 5 };

    // The thumb along a track of |track| pixels: offset from the track start
    // and length; valid is false when there is no thumb (nothing to divide).
    struct Thumb {
        bool valid = false;
        int offset = 0;
        int length = 0;
    };
    static Thumb ComputeThumb(int track, int minPos, int maxPos, UINT page, int pos);
    // The position a thumb dragged to |offset| stands for; false when the
    // divisor is zero or less or the position falls outside the range.
    static bool DragPosition(int track, int minPos, int maxPos, UINT page, int offset, int* pos);
    // One colour channel of a hovered part: c * (1 + (255 - c) / 255), floored.
    static int Brighten(int c) { return c * (510 - c) / 255; }

    CSkinScrollBar();
    ~CSkinScrollBar() override;

    virtual void DrawTrack(CDC* dc);
    virtual void DrawThumb(CDC* dc);
    virtual void DrawArrows(CDC* dc);
    virtual void Notify();
    // FALSE when the bitmaps are missing or do not fit together.
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT flags);

    void Bind(CWnd* control) { bound_ = control; }
    // Takes the information and shows the bar when the maximum is above 0
    // and the page is non-zero and not above the maximum, so that something
    // lies out of view (1); else hides it (0).
    BOOL SetScrollInfo(const SCROLLINFO* info, BOOL redraw = TRUE);
    void Show(int command);

    bool IsVertical() const { return !(flags_ & kSkinBarHorizontal); }
    bool Visible() const { return visible_; }
    int Position() const { return info_.nPos; }
    CRect ThumbRect() const { return thumb_; }
    CRect TrackRect() const { return track_; }
    CRect Arrow1Rect() const { return arrow1_; }
    CRect Arrow2Rect() const { return arrow2_; }
    int HoveredPart() const { return hovered_; }

    int notifyId = -1;
    int lineStep = 1;

protected:
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseHover(UINT flags, CPoint point);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnCaptureChanged(CWnd* wnd);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void RecomputeThumb();
    int HitPart(CPoint client) const;
    // Moves by one step of |part| (arrow or page); true when the position changed.
    bool Step(int part);
    void SendCode(UINT code);
    void RequestHover(DWORD ms);
    bool PointerOnBar(CPoint client) const;
    void SetHovered(int part);
    int Along(CPoint p) const { return IsVertical() ? p.y : p.x; }
    int TrackStart() const { return IsVertical() ? track_.top : track_.left; }
    int TrackLength() const { return IsVertical() ? track_.Height() : track_.Width(); }
    void DrawBrightened(CDC* dc, CBitmap& bmp, int dx, int dy, int sx, int sy, int w, int h);

    CBitmap thumbBmp_, arrow1Bmp_, arrow2Bmp_;
    BITMAP thumbInfo_{}, arrowInfo_{};
    UINT flags_ = 0;
    CRect arrow1_, arrow2_, track_, thumb_, pageBefore_, pageAfter_;
    int minThumb_ = 15;
    CWnd* bound_ = nullptr;
    bool visible_ = false;
    SCROLLINFO info_{};
    int hovered_ = kNone;
    bool pressed_ = false;
    int pressedPart_ = kNone;
    bool captured_ = false;
    bool repeatPending_ = false;
    CPoint lastClient_, lastScreen_;
};
