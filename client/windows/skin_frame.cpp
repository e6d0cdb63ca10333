/*
 * Takes over the non-client area of a hooked window and draws it from bitmaps. The bitmaps must be
 * loaded before Install, which derives button rectangles and stretch ranges from their sizes. From
 * then on WindowProc receives the window's messages: it shrinks the client area by the border
 * sizes, answers hit tests through HitTest, and records hot, pressed, active and window state.
 * PaintFrame reads that same state, so handlers change it first and repaint afterwards. HitTest
 * and PaintFrame share the button table, which keeps the clickable areas on the drawn images.
 */
#include "client/windows/skin_frame.h"

#include <algorithm>

#include "client/core/app.h"

namespace {

// Buttons are anchored to the right edge, so they follow a resize without being recomputed. With
// offset 18 and width 18 in a 400-pixel window the result spans x 382 to 400, right edge
// exclusive.
RECT ButtonRect(const CSkinFrame::Button& b, int windowWidth) {
    return RECT{windowWidth - b.offset, b.top, windowWidth - b.offset + b.width, b.bottom};
}

bool In(const RECT& r, POINT p) {
    return PtInRect(&r, p) != 0;
}

}  // namespace

CSkinFrame::CSkinFrame() {
    // Cell height 14: the platform reports a system of version 5 or later.
    captionFont.CreateFont(14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
}

CSkinFrame::~CSkinFrame() {
    // Lets go of a window that is still hooked, whose messages would otherwise reach a destroyed
    // object.
    if (m_hWnd) HookWindow(static_cast<HWND>(nullptr));
}

BOOL CSkinFrame::LoadFrameBitmaps(UINT captionId, UINT leftId, UINT rightId, UINT bottomId) {
    caption.DeleteObject();
    left.DeleteObject();
    right.DeleteObject();
    bottom.DeleteObject();
    BOOL ok = caption.LoadBitmap(captionId);
    // The load stands to the left of && so that it runs even when an earlier bitmap has failed.
    ok = left.LoadBitmap(leftId) && ok;
    ok = right.LoadBitmap(rightId) && ok;
    ok = bottom.LoadBitmap(bottomId) && ok;
    // Each bitmap holds two looks, so half its size is the thickness of that border: a caption
    // bitmap 56 high gives a 28-pixel caption.
    captionHeight = caption.GetHeight() / 2;
    leftWidth = left.GetWidth() / 2;
    rightWidth = right.GetWidth() / 2;
    bottomHeight = bottom.GetHeight() / 2;
    // Records that loading has been done, whatever its outcome; success is reported by the return
    // value alone.
    ready = 1;
    return ok;
}

// The old strips are dropped first, so an id of 0 leaves that strip empty and its button undrawn.
// Call this before Install, which takes the button sizes from the strips.
BOOL CSkinFrame::LoadButtonBitmaps(UINT closeId, UINT maximizeId, UINT restoreId, UINT minimizeId) {
    closeStrip.DeleteObject();
    maximizeStrip.DeleteObject();
    restoreStrip.DeleteObject();
    minimizeStrip.DeleteObject();
    closeStrip.LoadBitmap(closeId);
    if (maximizeId) maximizeStrip.LoadBitmap(maximizeId);
    if (restoreId) restoreStrip.LoadBitmap(restoreId);
    if (minimizeId) minimizeStrip.LoadBitmap(minimizeId);
    return TRUE;
}

int CSkinFrame::Install(CWnd* wnd, int installFlags) {
    return Install(wnd ? wnd->m_hWnd : nullptr, installFlags);
}

int CSkinFrame::Install(HWND hwnd, int installFlags) {
    if (!hwnd || !ready) return 0;
    flags = installFlags;
    // One object serves one window at a time, so an earlier hook is released before the new one is
    // set.
    HookWindow(static_cast<HWND>(nullptr));
    BOOL hooked = HookWindow(hwnd);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    hasThickFrame = (style & WS_THICKFRAME) != 0;
    hasMinimizeBox = (style & WS_MINIMIZEBOX) != 0;
    hasMaximizeBox = (style & WS_MAXIMIZEBOX) != 0;
    hadSysMenu = (style & WS_SYSMENU) != 0;
    // Without WS_SYSMENU the system puts no caption buttons of its own on the window; hadSysMenu
    // remembers the former state.
    SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_SYSMENU));
    if (flags & kDrawFrame) {
        // An empty or reversed range is widened to one pixel, because DrawStretched divides by its
        // length.
        auto range = [](int start, int end) { return Range{start, end <= start ? start + 1 : end}; };
        // For a caption 300 pixels wide the range is 76 to 216, so a middle part of 140 columns
        // gets repeated.
        captionRange = range(76, caption.GetWidth() - 84);
        leftRange = range(29, left.GetHeight() - 8);
        rightRange = range(29, right.GetHeight() - 8);
        bottomRange = range(0, bottom.GetWidth());
    }
    buttons[kClose] = Button{18, 0, closeStrip.GetHeight(), closeStrip.GetWidth() / 3};
    if (hasMaximizeBox) {
        buttons[kMaximize] = Button{45, 4, maximizeStrip.GetHeight() + 4, maximizeStrip.GetWidth() / 3};
        buttons[kRestore] = Button{45, 4, restoreStrip.GetHeight() + 4, restoreStrip.GetWidth() / 3};
    }
    // Minimise moves left to offset 60 when there is a maximise button at 45, and otherwise takes
    // its place. With images 20 wide the two rectangles overlap by 5 pixels.
    if (hasMinimizeBox)
        buttons[kMinimize] =
            Button{hasMaximizeBox ? 60 : 45, 4, minimizeStrip.GetHeight() + 4, minimizeStrip.GetWidth() / 3};
    return hooked;
}

// The checks run from the most specific area to the broadest and the first match wins, so their
// order is part of the result. Buttons come before borders, which keeps the close button usable in
// the top right corner, and minimise comes before maximise, which settles the columns they share.
LRESULT CSkinFrame::HitTest(POINT screen) const {
    if (!m_hWnd) return HTCLIENT;
    RECT wr;
    ::GetWindowRect(m_hWnd, &wr);
    const int W = wr.right - wr.left, H = wr.bottom - wr.top;
    // Buttons and borders are stored relative to the window, so the screen point is shifted to the
    // window's top-left corner first.
    const POINT p{screen.x - wr.left, screen.y - wr.top};
    const bool maximized = windowState == 1;
    if (In(ButtonRect(buttons[kClose], W), p)) return HTCLOSE;
    if (hasMinimizeBox && In(ButtonRect(buttons[kMinimize], W), p)) return HTMINBUTTON;
    if (hasMaximizeBox) {
        // The same choice as in PaintFrame: the restore button counts only while maximised and if
        // its strip was loaded.
        const Button& b = maximized && restoreStrip.m_hObject ? buttons[kRestore] : buttons[kMaximize];
        if (In(ButtonRect(b, W), p)) return HTMAXBUTTON;
    }
    const RECT icon{leftWidth, 5, leftWidth + GetSystemMetrics(SM_CXSMICON),
                    GetSystemMetrics(SM_CYSMICON) + 5};
    if (In(icon, p)) return HTSYSMENU;
    // A maximised window or one without a thick frame gets no sizing codes; its border points fall
    // through to the caption test or to HTCLIENT.
    if (hasThickFrame && !maximized) {
        const struct {
            RECT r;
            LRESULT code;
        } borders[] = {
            {{0, 0, leftWidth, captionHeight}, HTTOPLEFT},
            {{W - leftWidth, 0, W, captionHeight}, HTTOPRIGHT},
            {{0, H - bottomHeight, leftWidth, H}, HTBOTTOMLEFT},
            {{W - rightWidth, H - bottomHeight, W, H}, HTBOTTOMRIGHT},
            {{0, captionHeight, leftWidth, H - bottomHeight}, HTLEFT},
            {{W - rightWidth, captionHeight, W, H - bottomHeight}, HTRIGHT},
            {{leftWidth, H - bottomHeight, W - rightWidth, H}, HTBOTTOM},
            {{leftWidth, 0, W - rightWidth, bottomHeight}, HTTOP},
        };
        for (const auto& b : borders)
            if (In(b.r, p)) return b.code;
    }
    // The caption starts at row 5, so in a maximised window a point at row 2 between the buttons
    // and the left edge is HTCLIENT, while row 10 is HTCAPTION.
    if (In(RECT{leftWidth, 5, W - rightWidth, captionHeight}, p)) return HTCAPTION;
    return HTCLIENT;
}

void CSkinFrame::ToggleMaximized() {
    if (windowState == 1) {
        // The state changes before ShowWindow because that call sends WM_SIZE at once, and the
        // repaint it triggers picks the maximise or restore image from windowState.
        windowState = 0;
        ::ShowWindow(m_hWnd, SW_RESTORE);
    } else {
        windowState = 1;
        ::ShowWindow(m_hWnd, SW_MAXIMIZE);
    }
}

LRESULT CSkinFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(m_hWnd)) return 0;
    if (!ready) return Default();
    // For the non-client mouse messages wParam carries the hit-test code; the other cases do not
    // use this value.
    const LRESULT code = static_cast<LRESULT>(wParam);
    // The eight border and corner codes are consecutive, so one range check covers them.
    const bool sizing = code >= HTLEFT && code <= HTBOTTOMRIGHT;
    switch (message) {
        case WM_SIZE: {
            LRESULT r = Default();
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
            PaintFrame();
            return r;
        }
        case WM_ACTIVATE:
            active = LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE;
            return Default();
        case WM_SETTEXT: {
            // The text is set by the window; its answer goes back unchanged.
            LRESULT r = Default();
            // Keeps a copy for PaintFrame; a null text becomes an empty one.
            captionText = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
            PaintFrame();
            return r;
        }
        case WM_SHOWWINDOW:
            return 0;
        case WM_NCCALCSIZE: {
            if (!wParam) return Default();
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            // On entry rgrc[0] is the proposed window rectangle, and on return it is the client
            // rectangle. A 400 by 300 window at (100, 100) with borders of 4 and a caption of 28
            // gets a client area from (104, 128) to (496, 396).
            p->rgrc[0].left += leftWidth;
            p->rgrc[0].top += captionHeight;
            p->rgrc[0].right -= rightWidth;
            p->rgrc[0].bottom -= bottomHeight;
            p->rgrc[1] = p->rgrc[0];
            return 0;
        }
        case WM_NCHITTEST:
            // The macros keep the sign, which matters on monitors left of or above the primary
            // one, where coordinates are negative.
            return HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_NCPAINT:
            PaintFrame();
            return 0;
        case WM_NCACTIVATE: {
            active = wParam ? 1 : 0;
            const LONG_PTR style = GetWindowLongPtr(m_hWnd, GWL_STYLE);
            // While the window counts as invisible, the default handling does not draw the system
            // caption over the skin. The saved style is put back right after, provided the window
            // still exists.
            SetWindowLongPtr(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VISIBLE));
            LRESULT r = Default();
            if (IsWindow(m_hWnd)) SetWindowLongPtr(m_hWnd, GWL_STYLE, style);
            PaintFrame();
            return r;
        }
        case WM_NCMOUSEMOVE:
            // The default handling sees borders and a draggable caption only. Button codes are
            // held back, as is the caption of a maximised window, which therefore cannot be
            // dragged.
            if (sizing || (code == HTCAPTION && windowState != 1)) Default();
            hotHit = static_cast<int>(code);
            // A move ends the pressed look; the button under the mouse then shows its hover image.
            pressedHit = 0;
            PaintFrame();
            ::UpdateWindow(m_hWnd);
            return 0;
        case WM_NCLBUTTONDOWN:
            // Set before Default, which for a border or caption may stay in the system's move or
            // size loop until the mouse is released.
            hotHit = pressedHit = static_cast<int>(code);
            if (sizing || (code == HTCAPTION && windowState != 1)) Default();
            PaintFrame();
            return 0;
        case WM_NCLBUTTONUP:
            // Buttons act on release, judged by where the release happens. Closing may destroy the
            // window, so this branch returns without painting.
            if (code == HTCLOSE) {
                ::SendMessage(m_hWnd, WM_CLOSE, 0, 0);
                return 0;
            }
            if (code == HTMINBUTTON) {
                savedState = windowState;
                windowState = 2;
                ::ShowWindow(m_hWnd, SW_MINIMIZE);
            } else if (code == HTMAXBUTTON) {
                ToggleMaximized();
            }
            hotHit = pressedHit = 0;
            PaintFrame();
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (code == HTCAPTION && hasMaximizeBox) ToggleMaximized();
            hotHit = pressedHit = 0;
            PaintFrame();
            return 0;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wParam itself, so they are masked off before
            // comparing.
            switch (wParam & 0xFFF0) {
                case SC_MAXIMIZE:
                    // Commands that do not come from the skin's buttons also pass here, so
                    // windowState is updated before Default changes the window.
                    windowState = 1;
                    break;
                case SC_MINIMIZE:
                    savedState = windowState;
                    windowState = 2;
                    break;
                case SC_RESTORE:
                    windowState = savedState == 1 ? 1 : 2;
                    break;
                default:
                    break;
            }
            return Default();
        default:
            return Default();
    }
}

// Draws the head once, repeats the range as tiles, and lays the tail over the end. Take a bitmap
// of 300, range 76 to 216 and length 393: the head fills 0 to 75, tiles of 140 start at 76 and
// 216, and the tail of 83 columns goes to 393 - 83 + 1 = 311, over part of the second tile.
void CSkinFrame::DrawStretched(CDC* dc, CSkinBitmap& bmp, bool horizontal, int x, int y, int length,
                               Range range, int thickness) {
    if (!bmp.m_hObject) return;
    const int look = active ? 0 : 1;
    const int B = horizontal ? bmp.GetWidth() : bmp.GetHeight();
    // A part [from, to) of the bitmap along the stretch direction, drawn at |at|.
    auto part = [&](int from, int to, int at) {
        if (to <= from) return;
        // The active look is row or column 0 and the inactive one is 1, so the offset across the
        // stretch direction is look times thickness.
        RECT src = horizontal ? RECT{from, look * thickness, to, (look + 1) * thickness}
                              : RECT{look * thickness, from, (look + 1) * thickness, to};
        bmp.Draw(dc, horizontal ? x + at : x, horizontal ? y : y + at, &src);
    };
    if (range.end <= range.start) {
        // Without stretch ranges the bitmap is drawn as it is.
        part(0, B, 0);
        return;
    }
    part(0, std::min(range.start, B), 0);
    const int tile = range.end - range.start;
    const int n = std::max((length - B) / tile + 1, 0);
    int at = range.start;
    for (int i = 0; i < n + 1 && at < length; ++i) {
        // The last tile is cut to the remaining length so that it does not run past the end.
        part(range.start, range.start + std::min(tile, length - at), at);
        at += tile;
    }
    const int tail = B - 1 - range.end;
    if (tail > 0) part(range.end, B - 1, length - tail + 1);
}

void CSkinFrame::DrawButton(CDC* band, CSkinBitmap& strip, const Button& b, int code, int windowWidth) {
    if (!strip.m_hObject) return;
    // Pressed wins over hot, as a button just clicked has both codes set. With images 18 wide,
    // pressed reads columns 18 to 35 of the strip and hover 36 to 53.
    const int index = pressedHit == code ? 1 : hotHit == code ? 2 : 0;
    RECT src{index * b.width, 0, index * b.width + b.width, strip.GetHeight()};
    strip.DrawTransparent(band, windowWidth - b.offset, b.top, &src, RGB(255, 0, 255));
}

// Borders go straight to the window, while the caption with its buttons, icon and text is composed
// in a memory bitmap and copied in one step, so the layers are not seen being drawn one over
// another.
void CSkinFrame::PaintFrame() {
    if (!m_hWnd || !IsWindow(m_hWnd)) return;
    CWnd* wnd = CWnd::FromHandle(m_hWnd);
    CWindowDC dc(wnd);
    RECT wr;
    ::GetWindowRect(m_hWnd, &wr);
    const int W = wr.right - wr.left, H = wr.bottom - wr.top;
    const int captionLength = W - leftWidth - rightWidth + 1;
    if (flags & kDrawFrame) {
        // Keeps the border drawing out of the caption strip. The clip must be lifted again
        // afterwards, or the final copy of the band would be cut away too.
        dc.ExcludeClipRect(0, 0, W, captionHeight);
        DrawStretched(&dc, caption, true, leftWidth, 0, captionLength, captionRange, captionHeight);
        DrawStretched(&dc, left, false, 0, 0, H, leftRange, leftWidth);
        DrawStretched(&dc, right, false, W - rightWidth, 0, H, rightRange, rightWidth);
        DrawStretched(&dc, bottom, true, leftWidth, H - bottomHeight, W - leftWidth - rightWidth, bottomRange,
                      bottomHeight);
        dc.SelectClipRgn(nullptr);
    }
    if (W <= 0 || captionHeight <= 0) return;
    CDC band;
    band.CreateCompatibleDC(&dc);
    CBitmap bandBitmap;
    if (!bandBitmap.CreateCompatibleBitmap(&dc, W, captionHeight)) return;
    CBitmap* oldBand = band.SelectObject(&bandBitmap);
    DrawStretched(&band, caption, true, leftWidth, 0, captionLength, captionRange, captionHeight);
    const int look = active ? 0 : 1;
    // The side borders run the full height, so their top parts are drawn over the caption's ends;
    // the band's height cuts off the rest.
    if (left.m_hObject) {
        RECT src{look * leftWidth, 0, (look + 1) * leftWidth, left.GetHeight()};
        left.Draw(&band, 0, 0, &src);
    }
    if (right.m_hObject) {
        RECT src{look * rightWidth, 0, (look + 1) * rightWidth, right.GetHeight()};
        right.Draw(&band, W - rightWidth, 0, &src);
    }
    DrawButton(&band, closeStrip, buttons[kClose], static_cast<int>(HTCLOSE), W);
    if (hasMaximizeBox) {
        const bool restore = windowState == 1 && restoreStrip.m_hObject;
        DrawButton(&band, restore ? restoreStrip : maximizeStrip,
                   restore ? buttons[kRestore] : buttons[kMaximize], static_cast<int>(HTMAXBUTTON), W);
    }
    if (hasMinimizeBox)
        DrawButton(&band, minimizeStrip, buttons[kMinimize], static_cast<int>(HTMINBUTTON), W);
    if (!(flags & kNoIcon)) {
        HICON icon = reinterpret_cast<HICON>(::SendMessage(m_hWnd, WM_GETICON, ICON_SMALL, 0));
        if (!icon) icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(128));
        if (icon) {
            // The copy is made at small-icon size and destroyed here; the icon it came from is not
            // this object's to destroy.
            HICON small = static_cast<HICON>(
                CopyImage(icon, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
            if (small) {
                // Position and size agree with the icon rectangle in HitTest, which returns
                // HTSYSMENU there.
                DrawIconEx(band.m_hDC, leftWidth, 5, small, 0, 0, 0, nullptr, DI_NORMAL);
                DestroyIcon(small);
            }
        }
    }
    if (!(flags & kNoCaptionText)) {
        // Covers a title set before the hook was installed; later changes arrive through
        // WM_SETTEXT.
        if (captionText.IsEmpty()) wnd->GetWindowText(captionText);
        CFont* oldFont = band.SelectObject(&captionFont);
        band.SetBkMode(TRANSPARENT);
        band.SetTextColor(RGB(125, 46, 4));
        // The text ends 84 pixels before the right edge, clear of the leftmost button offset of
        // 60, and a longer title gets an ellipsis.
        RECT text{35, 0, W - 84, captionHeight};
        band.DrawText(captionText, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_WORD_ELLIPSIS);
        band.SelectObject(oldFont);
    }
    dc.BitBlt(0, 0, W, captionHeight, &band, 0, 0, SRCCOPY);
    // bandBitmap is destroyed before band, and a bitmap cannot be deleted while it is selected
    // into a DC.
    band.SelectObject(oldBand);
}

// The handle is passed on to the caller and not released here. A picture of 400 by 300 makes the
// dialog 400 by 326.
HBITMAP LoadDialogBackground(CWnd* dialog, const char* relative) {
    auto picture = static_cast<HBITMAP>(
        LoadImage(nullptr, MakeAppPath(relative).GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (picture) {
        BITMAP info{};
        ::GetObject(picture, sizeof info, &info);
        dialog->SetWindowPos(nullptr, 0, 0, info.bmWidth, info.bmHeight + 26, SWP_NOMOVE | SWP_NOZORDER);
    }
    return picture;
}
