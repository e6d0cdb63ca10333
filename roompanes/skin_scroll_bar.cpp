/*
 * Implements a bitmap-drawn scroll bar that takes its range, page and position from a SCROLLINFO
 * and turns mouse input into scroll messages for a bound control. Create loads and measures the
 * bitmaps, Layout places arrows and track, and RecomputeThumb derives the thumb and the page areas
 * on either side of it from info_. Painting and hit testing both read those rectangles, so they
 * must be recomputed whenever the size or info_ changes. Presses and drags change info_.nPos first
 * and then go through SendCode, which tells the control and after it the parent. Holding a button
 * repeats through a chain of hover requests, each one asked for by the step before it.
 */
#include "roompanes/skin_scroll_bar.h"

#include <algorithm>
#include <cstdint>

namespace {

// Fills the whole bar before the parts are drawn, so it stays visible as the 2-pixel border around
// arrows and track.
constexpr COLORREF kFrameColour = RGB(165, 85, 0);
constexpr COLORREF kTrackColour = RGB(230, 166, 88);
// The wait after the press itself; later repeats follow at kRepeatMs.
constexpr DWORD kFirstRepeatMs = 400;
constexpr DWORD kRepeatMs = 30;
constexpr int kMinThumbLength = 11;
// Used when the page's share of the track rounds down to 0 pixels. It is also the length from
// which ComputeThumb and DragPosition scale by the full track.
constexpr int kDefaultThumbLength = 15;

// a * b / c rounded to the nearest integer, for c > 0, without overflow.
int MulDivRound(int64_t a, int64_t b, int64_t c) {
    // Halves round away from zero: 5 / 2 gives (10 + 2) / 4 = 3, and -5 / 2 gives -3. Negative
    // products are negated first because integer division truncates toward zero.
    const int64_t n = a * b;
    return static_cast<int>(n >= 0 ? (2 * n + c) / (2 * c) : -((-2 * n + c) / (2 * c)));
}

}  // namespace

BEGIN_MESSAGE_MAP(CSkinScrollBar, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_MOUSEHOVER()
ON_WM_NCHITTEST()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CSkinScrollBar::Thumb CSkinScrollBar::ComputeThumb(int track, int minPos, int maxPos, UINT page, int pos) {
    Thumb t;
    const int range = maxPos - minPos;
    if (track <= 0 || range <= 0) return t;
    pos = std::clamp(pos, minPos, maxPos) - minPos;
    // The page's share of the track, rounded down. Track 100, range 100 and page 20 give 20; page
    // 1 of 1000 gives 0 and so the default length.
    const int g = static_cast<int>(static_cast<int64_t>(track) * page / range);
    t.length = g > 0 ? std::max(g, kMinThumbLength) : kDefaultThumbLength;
    t.length = std::min(t.length, track);
    // A thumb of 15 or more scales by the whole track: track 100, range 100, position 50 gives
    // offset 50. A shorter one scales by g + track - length: with page 10, g is 10, the length 11,
    // and position 50 gives 99 * 50 / 100, rounded to 50. DragPosition repeats this choice, so
    // change both together.
    t.offset = t.length >= kDefaultThumbLength ? MulDivRound(track, pos, range)
                                               : MulDivRound(g + track - t.length, pos, range);
    // Scaling can run past the end: with a thumb of 20 on a track of 100, the last position gives
    // offset 100, which is cut to 80.
    t.offset = std::clamp(t.offset, 0, track - t.length);
    t.valid = true;
    return t;
}

bool CSkinScrollBar::DragPosition(int track, int minPos, int maxPos, UINT page, int offset, int* pos) {
    // Only the length and validity are used here, and neither depends on the position, so minPos
    // will do.
    const Thumb t = ComputeThumb(track, minPos, maxPos, page, minPos);
    if (!t.valid) return false;
    const int range = maxPos - minPos;
    const int g = static_cast<int>(static_cast<int64_t>(track) * page / range);
    const int divisor = t.length >= kDefaultThumbLength ? track : g + track - t.length;
    // The divisor is 0 when the page's share is 0 and the track is shorter than 15. On a track of
    // 13 the thumb fills it, and 0 + 13 - 13 leaves nothing to divide by.
    if (divisor <= 0) return false;
    const int p = minPos + MulDivRound(range, offset, divisor);
    // *pos is written only on success, so on false the caller's value stays as it was.
    if (p < minPos || p > maxPos) return false;
    *pos = p;
    return true;
}

CSkinScrollBar::CSkinScrollBar() {
    info_.cbSize = sizeof info_;
}

CSkinScrollBar::~CSkinScrollBar() {
    // Destroys the window while this class's members still exist, since destruction sends messages
    // that may reach the handlers here.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CSkinScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT flags) {
    // Must come first: IsVertical reads flags_, and the choice of bitmaps depends on it.
    flags_ = flags;
    const bool vertical = IsVertical();
    // Releases bitmaps left by an earlier Create, because LoadBitmap needs an object with nothing
    // attached.
    thumbBmp_.DeleteObject();
    arrow1Bmp_.DeleteObject();
    arrow2Bmp_.DeleteObject();
    if (!thumbBmp_.LoadBitmap(vertical ? IDB_VBAR_THUMB : IDB_HBAR_THUMB) ||
        !arrow1Bmp_.LoadBitmap(vertical ? IDB_VBAR_ARROW1 : IDB_HBAR_ARROW1) ||
        !arrow2Bmp_.LoadBitmap(vertical ? IDB_VBAR_ARROW2 : IDB_HBAR_ARROW2))
        return FALSE;
    BITMAP a2{};
    thumbBmp_.GetBitmap(&thumbInfo_);
    arrow1Bmp_.GetBitmap(&arrowInfo_);
    arrow2Bmp_.GetBitmap(&a2);
    // The three pictures must share their cross size and the arrows their length.
    if (vertical) {
        if (thumbInfo_.bmWidth != arrowInfo_.bmWidth || a2.bmWidth != arrowInfo_.bmWidth ||
            a2.bmHeight != arrowInfo_.bmHeight)
            return FALSE;
    } else if (thumbInfo_.bmHeight != arrowInfo_.bmHeight || a2.bmHeight != arrowInfo_.bmHeight ||
               a2.bmWidth != arrowInfo_.bmWidth) {
        return FALSE;
    }
    CRect r(rect);
    if (vertical) {
        // The cross size comes from the bitmap plus 2 pixels of border on each side; the caller's
        // width is ignored.
        r.right = r.left + thumbInfo_.bmWidth + 4;
        if (r.Height() < 2 * arrowInfo_.bmWidth + 8) r.bottom = r.top + 2 * arrowInfo_.bmHeight + 8;
    } else {
        r.bottom = r.top + thumbInfo_.bmHeight + 4;
        // Two arrows plus 8 pixels hold just the arrows and four 2-pixel gaps, so a bar at this
        // minimum has a track of length 0 and no thumb.
        if (r.Width() < 2 * arrowInfo_.bmWidth + 8) r.right = r.left + 2 * arrowInfo_.bmWidth + 8;
    }
    // The bitmaps are measured before this call because creation can already send WM_SIZE, whose
    // handler lays out the bar from arrowInfo_.
    if (!CWnd::CreateEx(0, nullptr, "", style, r, parent, 0)) return FALSE;
    visible_ = (style & WS_VISIBLE) != 0;
    Layout();
    return TRUE;
}

// Places the parts 2 pixels in from the edges and 2 pixels apart. A vertical bar 200 high with
// arrows 13 high gets arrows at 2..15 and 185..198 and a track at 17..183, so 166 pixels long.
void CSkinScrollBar::Layout() {
    CRect c;
    GetClientRect(&c);
    const int aw = arrowInfo_.bmWidth, ah = arrowInfo_.bmHeight;
    arrow1_ = CRect(c.left + 2, c.top + 2, c.left + 2 + aw, c.top + 2 + ah);
    if (IsVertical()) {
        arrow2_ = CRect(c.left + 2, c.bottom - 2 - ah, c.left + 2 + aw, c.bottom - 2);
        // std::max keeps the track from turning inside out when the bar is too short; its length
        // becomes 0, which ComputeThumb reports as no thumb.
        track_ = CRect(c.left + 2, arrow1_.bottom + 2, c.left + 2 + aw,
                       std::max(arrow1_.bottom + 2, arrow2_.top - 2));
    } else {
        arrow2_ = CRect(c.right - 2 - aw, c.top + 2, c.right - 2, c.top + 2 + ah);
        track_ = CRect(arrow1_.right + 2, c.top + 2, std::max(arrow1_.right + 2, arrow2_.left - 2),
                       c.top + 2 + ah);
    }
    RecomputeThumb();
}

void CSkinScrollBar::RecomputeThumb() {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow, when the range is empty or reversed.
    info_.nPos = std::clamp(info_.nPos, info_.nMin, std::max(info_.nMin, info_.nMax));
    const Thumb t = ComputeThumb(TrackLength(), info_.nMin, info_.nMax, info_.nPage, info_.nPos);
    thumb_.SetRectEmpty();
    // Without a thumb the whole track is left in pageBefore_, but HitPart ignores the page areas
    // while thumb_ is empty, so clicks there do nothing.
    pageBefore_ = track_;
    pageAfter_.SetRectEmpty();
    if (!t.valid) return;
    if (IsVertical()) {
        thumb_ = CRect(track_.left, track_.top + t.offset, track_.right, track_.top + t.offset + t.length);
        pageBefore_ = CRect(track_.left, track_.top, track_.right, thumb_.top);
        pageAfter_ = CRect(track_.left, thumb_.bottom, track_.right, track_.bottom);
    } else {
        thumb_ = CRect(track_.left + t.offset, track_.top, track_.left + t.offset + t.length, track_.bottom);
        pageBefore_ = CRect(track_.left, track_.top, thumb_.left, track_.bottom);
        pageAfter_ = CRect(thumb_.right, track_.top, track_.right, track_.bottom);
    }
}

BOOL CSkinScrollBar::SetScrollInfo(const SCROLLINFO* info, BOOL redraw) {
    if (!info) return FALSE;
    // Scrollable once the page is smaller than the range (nMax - nMin + 1):
    // with a page equal to nMax one row or pixel is still out of view.
    const bool scrollable =
        info->nMax > 0 && info->nPage != 0 && static_cast<int64_t>(info->nPage) <= info->nMax;
    if (!scrollable) {
        // info_ keeps its former values here, so Position still returns the last position taken
        // while the bar was scrollable.
        Show(SW_HIDE);
        return FALSE;
    }
    info_.fMask = info->fMask;
    info_.nMin = info->nMin;
    info_.nMax = info->nMax;
    info_.nPage = info->nPage;
    info_.nPos = info->nPos;
    info_.nTrackPos = info->nTrackPos;
    // Without redraw the thumb rectangle stays at its old place, and nPos is not clamped, until
    // the next RecomputeThumb.
    if (redraw) {
        const CRect before = thumb_;
        RecomputeThumb();
        // Only the track can look different, and only if the thumb moved, so frequent updates with
        // the same result cause no repaint.
        if (thumb_ != before) InvalidateRect(&track_, FALSE);
    }
    Show(SW_SHOW);
    return TRUE;
}

void CSkinScrollBar::Show(int command) {
    const bool show = command != SW_HIDE;
    // visible_ is what was last asked for, while IsWindowVisible is also false when a parent is
    // hidden. ShowWindow is called if either disagrees with the request.
    if (m_hWnd && (show != visible_ || (IsWindowVisible() != FALSE) != show)) ShowWindow(command);
    visible_ = show;
}

void CSkinScrollBar::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // Comes before the control's scroll information is read, so that SetScrollInfo places the
    // thumb on the new track.
    Layout();
    if (bound_ && bound_->m_hWnd) {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        if (::GetScrollInfo(bound_->m_hWnd, IsVertical() ? SB_VERT : SB_HORZ, &si)) SetScrollInfo(&si, TRUE);
    }
}

// --- painting -----------------------------------------------------------------------

void CSkinScrollBar::OnPaint() {
    CPaintDC paint(this);
    CRect c;
    GetClientRect(&c);
    CDC mem;
    CBitmap canvas;
    // Everything is drawn into a memory bitmap and copied in one go, so the frame fill never
    // flashes on screen.
    if (!mem.CreateCompatibleDC(&paint) || !canvas.CreateCompatibleBitmap(&paint, c.Width(), c.Height()))
        return;
    CBitmap* old = mem.SelectObject(&canvas);
    mem.FillSolidRect(c, kFrameColour);
    DrawTrack(&mem);
    DrawArrows(&mem);
    DrawThumb(&mem);
    paint.BitBlt(0, 0, c.Width(), c.Height(), &mem, 0, 0, SRCCOPY);
    // canvas is destroyed before mem, and a bitmap must not be deleted while it is selected into a
    // device context.
    mem.SelectObject(old);
}

void CSkinScrollBar::DrawTrack(CDC* dc) {
    dc->FillSolidRect(track_, kTrackColour);
}

// Copies pixel by pixel, brightening each channel. Black pixels are skipped, so whatever is
// already in dc shows through; the plain BitBlt paths copy black as black.
void CSkinScrollBar::DrawBrightened(CDC* dc, CBitmap& bmp, int dx, int dy, int sx, int sy, int w, int h) {
    CDC src;
    if (!src.CreateCompatibleDC(dc)) return;
    CBitmap* old = src.SelectObject(&bmp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = src.GetPixel(sx + x, sy + y);
            if ((c & 0xFFFFFF) == 0) continue;  // black is transparent
            dc->SetPixel(dx + x, dy + y,
                         RGB(Brighten(GetRValue(c)), Brighten(GetGValue(c)), Brighten(GetBValue(c))));
        }
    src.SelectObject(old);
}

void CSkinScrollBar::DrawArrows(CDC* dc) {
    CDC src;
    if (!src.CreateCompatibleDC(dc)) return;
    const int w = arrowInfo_.bmWidth, h = arrowInfo_.bmHeight;
    struct {
        CBitmap* bmp;
        CRect* rect;
        int part;
    } arrows[] = {{&arrow1Bmp_, &arrow1_, kArrow1}, {&arrow2Bmp_, &arrow2_, kArrow2}};
    for (auto& a : arrows) {
        // A part is highlighted only while no part is pressed, so a press shows the plain picture.
        if (hovered_ == a.part && !pressed_) {
            DrawBrightened(dc, *a.bmp, a.rect->left, a.rect->top, 0, 0, w, h);
            continue;
        }
        CBitmap* old = src.SelectObject(a.bmp);
        dc->BitBlt(a.rect->left, a.rect->top, w, h, &src, 0, 0, SRCCOPY);
        src.SelectObject(old);
    }
}

void CSkinScrollBar::DrawThumb(CDC* dc) {
    if (thumb_.IsRectEmpty()) return;
    const bool vertical = IsVertical();
    const int length = vertical ? thumb_.Height() : thumb_.Width();
    const int bmpLength = vertical ? thumbInfo_.bmHeight : thumbInfo_.bmWidth;
    const int cross = vertical ? thumbInfo_.bmWidth : thumbInfo_.bmHeight;
    // The thumb bitmap splits into a head of 10 pixels, a middle at 10..20 and a tail from 20 on.
    // With a bitmap 22 long and a thumb of 50, the head is 10, the tail 2 and the middle 38; a
    // thumb of 11 has head 10, tail 1 and no middle.
    const int head = std::min(10, length), tail = std::max(0, std::min(bmpLength - 20, length - head));
    const int middle = std::max(0, length - head - tail);
    // (along, size) pieces on the thumb and in the bitmap
    auto at = [&](int along) {
        return vertical ? CPoint(thumb_.left, thumb_.top + along) : CPoint(thumb_.left + along, thumb_.top);
    };
    auto sz = [&](int along) { return vertical ? CSize(cross, along) : CSize(along, cross); };
    auto src = [&](int along) { return vertical ? CPoint(0, along) : CPoint(along, 0); };
    if (hovered_ == kThumb && !pressed_) {
        DrawBrightened(dc, thumbBmp_, at(0).x, at(0).y, 0, 0, sz(head).cx, sz(head).cy);
        // Repeats the single line at 10 in the bitmap over the middle, since DrawBrightened cannot
        // stretch.
        for (int i = 0; i < middle; ++i) {
            const CPoint p = at(head + i), s = src(10);
            DrawBrightened(dc, thumbBmp_, p.x, p.y, s.x, s.y, sz(1).cx, sz(1).cy);
        }
        const CPoint p = at(head + middle), s = src(20);
        DrawBrightened(dc, thumbBmp_, p.x, p.y, s.x, s.y, sz(tail).cx, sz(tail).cy);
        return;
    }
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* old = mem.SelectObject(&thumbBmp_);
    dc->BitBlt(at(0).x, at(0).y, sz(head).cx, sz(head).cy, &mem, 0, 0, SRCCOPY);
    if (middle > 0) {
        const CSize from = sz(10);
        dc->StretchBlt(at(head).x, at(head).y, sz(middle).cx, sz(middle).cy, &mem, src(10).x, src(10).y,
                       from.cx, from.cy, SRCCOPY);
    }
    if (tail > 0)
        dc->BitBlt(at(head + middle).x, at(head + middle).y, sz(tail).cx, sz(tail).cy, &mem, src(20).x,
                   src(20).y, SRCCOPY);
    mem.SelectObject(old);
}

// --- mouse --------------------------------------------------------------------------

int CSkinScrollBar::HitPart(CPoint p) const {
    if (thumb_.PtInRect(p)) return kThumb;
    if (arrow1_.PtInRect(p)) return kArrow1;
    if (arrow2_.PtInRect(p)) return kArrow2;
    if (!thumb_.IsRectEmpty() && pageBefore_.PtInRect(p)) return kPageBefore;
    if (!thumb_.IsRectEmpty() && pageAfter_.PtInRect(p)) return kPageAfter;
    return kNone;
}

bool CSkinScrollBar::PointerOnBar(CPoint client) const {
    CRect c;
    GetClientRect(&c);
    if (!c.PtInRect(client)) return false;
    CPoint screen = client;
    ClientToScreen(&screen);
    // Another window may cover the bar at this point, so being inside the client rectangle is not
    // enough.
    return ::WindowFromPoint(screen) == m_hWnd;
}

void CSkinScrollBar::SetHovered(int part) {
    // The page areas have no highlighted look, so they count as nothing hovered and cause no
    // repaint.
    const int shown = part == kThumb || part == kArrow1 || part == kArrow2 ? part : kNone;
    if (shown == hovered_) return;
    hovered_ = shown;
    Invalidate(FALSE);
}

void CSkinScrollBar::OnMouseMove(UINT, CPoint point) {
    if (!captured_) {
        // With the capture the bar also gets moves outside itself, which is how it learns that the
        // pointer has left and drops the highlight.
        SetCapture();
        captured_ = true;
    }
    if (pressed_ && pressedPart_ == kThumb) {
        const int move = Along(point) - Along(lastClient_);
        const int before = IsVertical() ? thumb_.top : thumb_.left;
        const int end = IsVertical() ? thumb_.bottom : thumb_.right;
        const int prev = Along(lastClient_);
        // A drag step needs the previous pointer position at least 2 pixels inside both ends of
        // the thumb.
        if (move != 0 && prev >= before + 2 && prev <= end - 2) {
            const int length = end - before;
            const int start = std::clamp(before + move, TrackStart(), TrackStart() + TrackLength() - length);
            // The thumb is shifted by pixels rather than recomputed from nPos, so it follows the
            // pointer even where several offsets round to one position.
            if (IsVertical())
                thumb_.OffsetRect(0, start - before);
            else
                thumb_.OffsetRect(start - before, 0);
            int pos = 0;
            if (DragPosition(TrackLength(), info_.nMin, info_.nMax, info_.nPage, start - TrackStart(), &pos))
                info_.nPos = info_.nTrackPos = pos;
            InvalidateRect(&track_, FALSE);
            lastClient_ = point;
            SendCode(SB_THUMBTRACK);
        }
        return;
    }
    lastClient_ = point;
    SetHovered(HitPart(point));
    // While a part is pressed the capture is kept, so that the button release reaches the bar even
    // outside it.
    if (!pressed_ && !PointerOnBar(point)) ReleaseCapture();
}

bool CSkinScrollBar::Step(int part) {
    const int before = info_.nPos;
    const int page = static_cast<int>(std::min<UINT>(info_.nPage, INT32_MAX));
    switch (part) {
        case kArrow1:
            info_.nPos = std::max(info_.nMin, info_.nPos - lineStep);
            break;
        case kArrow2:
            info_.nPos = std::min(info_.nMax, info_.nPos + lineStep);
            break;
        case kPageBefore:
            info_.nPos = std::max(info_.nMin, info_.nPos - page);
            break;
        case kPageAfter:
            info_.nPos = std::min(info_.nMax, info_.nPos + page);
            break;
        default:
            return false;
    }
    // At the end of the range nothing moves. Callers then neither send a code nor ask for another
    // hover, which ends the repeat.
    if (info_.nPos == before) return false;
    RecomputeThumb();
    Invalidate(FALSE);
    return true;
}

// Serves both directions: the left and right codes of WM_HSCROLL have the same values as the up
// and down codes of WM_VSCROLL.
static UINT CodeOf(int part) {
    switch (part) {
        case CSkinScrollBar::kArrow1:
            return SB_LINEUP;
        case CSkinScrollBar::kArrow2:
            return SB_LINEDOWN;
        case CSkinScrollBar::kPageBefore:
            return SB_PAGEUP;
        default:
            return SB_PAGEDOWN;
    }
}

void CSkinScrollBar::OnLButtonDown(UINT, CPoint point) {
    const int part = HitPart(point);
    lastClient_ = point;
    lastScreen_ = point;
    // Kept in screen coordinates because WM_NCHITTEST, which carries the repeat, takes its point
    // that way.
    ClientToScreen(&lastScreen_);
    pressed_ = part != kNone;
    pressedPart_ = part;
    // A thumb press sends nothing by itself; codes follow from OnMouseMove once the pointer moves.
    if (part == kThumb || part == kNone) {
        Invalidate(FALSE);
        return;
    }
    if (Step(part)) {
        RequestHover(kFirstRepeatMs);
        SendCode(CodeOf(part));
    }
}

void CSkinScrollBar::OnLButtonDblClk(UINT flags, CPoint point) {
    // In fast clicking the second press arrives as a double click; handled as a press, it steps
    // too.
    OnLButtonDown(flags, point);
}

void CSkinScrollBar::OnLButtonUp(UINT, CPoint point) {
    pressed_ = false;
    pressedPart_ = kNone;
    // No part has the value -1, so SetHovered sees a change and repaints even if the same part is
    // under the pointer.
    hovered_ = -1;  // repaint whatever is under the pointer now
    SetHovered(HitPart(point));
    if (!PointerOnBar(point)) ReleaseCapture();
}

void CSkinScrollBar::RequestHover(DWORD ms) {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_HOVER;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = ms;
    ::TrackMouseEvent(&tme);
}

void CSkinScrollBar::OnMouseHover(UINT, CPoint) {
    // The repeat is decided where the pointer was pressed, as a hit test.
    repeatPending_ = true;
    PostMessage(WM_NCHITTEST, 0, MAKELPARAM(lastScreen_.x, lastScreen_.y));
}

LRESULT CSkinScrollBar::OnNcHitTest(CPoint screen) {
    const bool repeat = repeatPending_;
    repeatPending_ = false;
    // Only the hit test a hover event posted repeats; the pointer's own do not.
    if (repeat && pressed_ && pressedPart_ != kThumb && pressedPart_ != kNone) {
        CPoint client = screen;
        ScreenToClient(&client);
        // Paging stops once the thumb has reached the pressed point, because the hit test there
        // then gives kThumb instead of the page area.
        if (HitPart(client) == pressedPart_ && Step(pressedPart_)) {
            SendCode(CodeOf(pressedPart_));
            // SendCode runs the control's and the parent's handlers first, so pressed_ is checked
            // again before the chain goes on.
            if (pressed_) RequestHover(kRepeatMs);
        }
    }
    return HTCLIENT;
}

void CSkinScrollBar::OnCaptureChanged(CWnd*) {
    // Runs after the bar's own ReleaseCapture as well as when another window takes the capture;
    // the next move then captures again.
    captured_ = false;
    if (hovered_ != kNone) {
        hovered_ = kNone;
        Invalidate(FALSE);
    }
}

void CSkinScrollBar::SendCode(UINT code) {
    if (bound_ && bound_->m_hWnd)
        bound_->SendMessage(IsVertical() ? WM_VSCROLL : WM_HSCROLL,
                            MAKEWPARAM(code, static_cast<WORD>(info_.nPos)), 0);
    Notify();
}

void CSkinScrollBar::Notify() {
    if (notifyId < 0) return;
    // flags_ goes along as the first parameter, so a parent can tell the orientation from the
    // message.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_SKINSCROLL_NOTIFY, flags_, notifyId);
}
