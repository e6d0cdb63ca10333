// The default non-client area: border sizes, hit testing, frame painting,
// the cursor over borders, and the system move and size loop.
#include <algorithm>

#include "platform/gfx/draw_helpers.h"
#include "platform/gfx/rect.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail {

namespace {

// Gives windows their default frame: how thick it is, what a point on it means, how it looks,
// which cursor it shows and how it is dragged. NcInsets derives the thickness from the style bits,
// and GetFrame takes a snapshot of styles and rectangles under the global lock. Hit testing and
// painting both work from that snapshot and share CaptionButton, so a button reacts where it is
// drawn. Messages are sent with the lock released, so a window may be gone afterwards and is
// checked again by its handle. SizeMoveLoop runs a message loop of its own until the drag ends.
constexpr int kCaption = 19;  // SM_CYCAPTION
// How far the diagonal sizing zones reach along each side from a corner, well beyond the thickness
// of the border.
constexpr int kCorner = 16;

struct Frame {
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT window;  // screen
    RECT client;  // screen
    // Thickness of the outer border alone, without the caption or a client edge.
    int border = 0;
    bool caption = false;
};

bool GetFrame(HWND hwnd, Frame* f) {
    Lock g(S().mutex);
    Win* w = Find(hwnd);
    if (!w) return false;
    f->style = Style(hwnd);
    f->exStyle = ExStyle(hwnd);
    f->window = WindowRectScreen(w);
    f->client = ClientRectScreen(w);
    // The edge styles are masked out so that left is the border alone: a sizable window with
    // WS_EX_CLIENTEDGE gives 4 here, not 6.
    RECT in = NcInsets(f->style, f->exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    f->border = in.left;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a test for
    // nonzero would give a caption to a window with a plain border.
    f->caption = (f->style & WS_CAPTION) == WS_CAPTION;
    return true;
}

// Caption buttons from the right: close, maximise, minimise (window coordinates).
RECT CaptionButton(const Frame& f, int index) {
    const int w = f.window.right - f.window.left;
    const int size = kCaption - 4;
    // Buttons are 15 wide and 17 apart. In a window 200 wide with border 4, the first spans x 179
    // to 194 and the second 162 to 177, both from y 6 to 20.
    const int right = w - f.border - 2 - index * (size + 2);
    return RECT{right - size, f.border + 2, right, f.border + 2 + size - 1};
}

}  // namespace

// Returns the thickness taken from each side, not a position. The thickest matching border wins. A
// sizable window with caption and client edge gives 4 + 2 = 6 at the left and 4 + 19 + 2 = 25 at
// the top.
RECT NcInsets(DWORD style, DWORD exStyle) {
    int b = 0;
    if (style & WS_THICKFRAME)
        b = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = 3;
    else if (style & WS_BORDER)
        b = 1;
    RECT r{b, b, b, b};
    if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
    int edge = (exStyle & WS_EX_CLIENTEDGE) ? 2 : (exStyle & WS_EX_STATICEDGE) ? 1 : 0;
    r.left += edge;
    r.top += edge;
    r.right += edge;
    r.bottom += edge;
    return r;
}

// Takes a point in screen coordinates and tests from the inside out: client area, caption with its
// buttons, then the sizing border. What matches none of these, such as a fixed border or the
// client edge, is HTBORDER.
LRESULT DefaultHitTest(HWND hwnd, POINT pt) {
    Frame f;
    if (!GetFrame(hwnd, &f)) return HTNOWHERE;
    if (!platform::RectContains(f.window, pt.x, pt.y)) return HTNOWHERE;
    if (platform::RectContains(f.client, pt.x, pt.y)) return HTCLIENT;
    const int x = pt.x - f.window.left, y = pt.y - f.window.top;
    const int W = f.window.right - f.window.left, H = f.window.bottom - f.window.top;
    const int b = f.border;
    if (f.caption && y >= b && y < b + kCaption && x >= b && x < W - b) {
        POINT p{x, y};
        int index = 0;
        if (f.style & WS_SYSMENU) {
            RECT r = CaptionButton(f, index++);
            if (PtInRect(&r, p)) return HTCLOSE;
        }
        // Either style reserves both places, as the painting does, so the minimise button keeps
        // its position when maximising is not offered. The place of a missing style counts as
        // caption.
        if (f.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
            RECT mx = CaptionButton(f, index++);
            if ((f.style & WS_MAXIMIZEBOX) && PtInRect(&mx, p)) return HTMAXBUTTON;
            RECT mn = CaptionButton(f, index++);
            if ((f.style & WS_MINIMIZEBOX) && PtInRect(&mn, p)) return HTMINBUTTON;
        }
        if ((f.style & WS_SYSMENU) && x < b + 2 + 16) return HTSYSMENU;
        return HTCAPTION;
    }
    // A maximised window can't be sized by its border, so its edges report HTBORDER.
    if ((f.style & WS_THICKFRAME) && !(f.style & WS_MAXIMIZE)) {
        const bool left = x < b, right = x >= W - b, top = y < b, bottom = y >= H - b;
        const bool nearLeft = x < kCorner, nearRight = x >= W - kCorner;
        const bool nearTop = y < kCorner, nearBottom = y >= H - kCorner;
        if (top || bottom) {
            // Near a corner the side turns diagonal: with a border of 4, the point (10, 2) is
            // HTTOPLEFT, while (50, 2) in a window 200 wide is HTTOP.
            if (nearLeft) return top ? HTTOPLEFT : HTBOTTOMLEFT;
            if (nearRight) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
            return top ? HTTOP : HTBOTTOM;
        }
        if (left || right) {
            if (nearTop) return left ? HTTOPLEFT : HTTOPRIGHT;
            if (nearBottom) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
            return left ? HTLEFT : HTRIGHT;
        }
    }
    return HTBORDER;
}

void DefaultNcPaint(HWND hwnd) {
    Frame f;
    // Equal rectangles mean that the window has no frame to paint.
    if (!GetFrame(hwnd, &f) || EqualRect(&f.window, &f.client)) return;
    bool active;
    std::string text;
    {
        Lock g(S().mutex);
        // Compares the root, so a captioned child looks active along with its top-level window.
        active = S().active == RootOf(hwnd);
        if (Win* w = Find(hwnd)) text = w->text;
    }
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    const int W = f.window.right - f.window.left, H = f.window.bottom - f.window.top;
    RECT client = f.client;
    // A window DC has its origin at the window's corner, so the client rectangle is moved from
    // screen to window coordinates.
    OffsetRect(&client, -f.window.left, -f.window.top);
    int saved = SaveDC(dc);
    // Keeps the fill of the whole window below from painting over the client area.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    RECT all{0, 0, W, H};
    FillRect(dc, &all, GetSysColorBrush(COLOR_3DFACE));
    if (f.border >= 3) {
        platform::Draw3dRect(dc, 0, 0, W, H, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        platform::Draw3dRect(dc, 1, 1, W - 2, H - 2, GetSysColor(COLOR_3DHIGHLIGHT),
                             GetSysColor(COLOR_3DSHADOW));
    } else if (f.border >= 1) {
        FrameRect(dc, &all, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    if (f.caption) {
        const int b = f.border;
        // One row short of the caption height, which leaves a line of face colour under the bar.
        RECT bar{b, b, W - b, b + kCaption - 1};
        FillRect(dc, &bar, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        RECT textRect = bar;
        textRect.left += (f.style & WS_SYSMENU) ? 20 : 4;
        int buttons = (f.style & WS_SYSMENU) ? 1 : 0;
        if (f.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) buttons += 2;
        // 17 per button matches the spacing in CaptionButton, so a long title ends in an ellipsis
        // before it reaches them.
        textRect.right -= buttons * (kCaption - 2) + 2;
        DrawText(dc, text.c_str(), -1, &textRect,
                 DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        auto button = [&](const RECT& r) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
            platform::Draw3dRect(dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 GetSysColor(COLOR_3DHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        };
        int index = 0;
        if (f.style & WS_SYSMENU) {
            RECT r = CaptionButton(f, index++);
            button(r);
            MoveToEx(dc, r.left + 4, r.top + 3, nullptr);
            LineTo(dc, r.right - 4, r.bottom - 3);
            // LineTo leaves out its end point, so this stroke starts at right - 5 and ends at left
            // + 3 to cover the same columns as the first one.
            MoveToEx(dc, r.right - 5, r.top + 3, nullptr);
            LineTo(dc, r.left + 3, r.bottom - 3);
        }
        if (f.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
            RECT mx = CaptionButton(f, index++);
            button(mx);
            RECT box{mx.left + 3, mx.top + 3, mx.right - 3, mx.bottom - 3};
            FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNTEXT));
            RECT mn = CaptionButton(f, index++);
            button(mn);
            MoveToEx(dc, mn.left + 4, mn.bottom - 4, nullptr);
            LineTo(dc, mn.right - 4, mn.bottom - 4);
        }
        // The pen must be out of the DC before it is deleted.
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
    if (f.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
        const int e = (f.exStyle & WS_EX_CLIENTEDGE) ? 2 : 1;
        RECT edge{client.left - e, client.top - e, client.right + e, client.bottom + e};
        DrawEdge(dc, &edge, e == 2 ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
    }
    RestoreDC(dc, saved);
    ReleaseDC(hwnd, dc);
}

LRESULT DefaultSetCursor(HWND hwnd, WPARAM, LPARAM lParam) {
    const SHORT hit = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam)));
    // A child asks its parent first, and a nonzero answer means the parent has set the cursor.
    // This is sent without the lock, since the parent's procedure may do anything.
    if (Style(hwnd) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        if (parent && SendMessage(parent, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), lParam)) return TRUE;
    }
    switch (hit) {
        case HTCLIENT: {
            HCURSOR cursor = nullptr;
            {
                Lock g(S().mutex);
                if (Win* w = Find(hwnd)) cursor = w->cls->wc.hCursor;
            }
            // A class without a cursor leaves the current one in place and returns FALSE.
            if (cursor) SetCursor(cursor);
            return cursor ? TRUE : FALSE;
        }
        case HTLEFT:
        case HTRIGHT:
            SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
            return TRUE;
        case HTTOP:
        case HTBOTTOM:
            SetCursor(LoadCursor(nullptr, IDC_SIZENS));
            return TRUE;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
            return TRUE;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            SetCursor(LoadCursor(nullptr, IDC_SIZENESW));
            return TRUE;
        default:
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            return FALSE;
    }
}

// Moves the window when edge is 0, else sizes it by the WMSZ_ side given. Returns when the button
// is released, Escape is pressed, the capture is lost or the thread is told to quit.
void SizeMoveLoop(HWND hwnd, int edge) {
    // If the button is already up, its release has passed and the loop would wait for one that
    // does not come.
    if (!(GetKeyState(VK_LBUTTON) & 0x8000)) return;
    const DWORD pos = GetMessagePos();
    const POINT start{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
    RECT orig;  // in the parent's client coordinates
    RECT minSize;
    {
        Lock g(S().mutex);
        Win* w = Find(hwnd);
        if (!w) return;
        orig = w->rect;
        // Leaves at least one pixel of client area: a sizable window with a caption can shrink to
        // 4 + 4 + 1 = 9 by 23 + 4 + 1 = 28.
        RECT in = NcInsets(Style(hwnd), ExStyle(hwnd));
        minSize =
            RECT{0, 0, std::max<LONG>(in.left + in.right + 1, 8), std::max<LONG>(in.top + in.bottom + 1, 8)};
    }
    SetCapture(hwnd);
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    auto place = [&](const RECT& r) {
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    for (;;) {
        MSG msg;
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // The message already fetched is still delivered, so that ending the drag this way doesn't
        // lose it.
        if (!IsWindow(hwnd) || GetCapture() != hwnd) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            const int dx = msg.pt.x - start.x, dy = msg.pt.y - start.y;
            // Each step starts from the original rectangle and the total distance, so pulling past
            // the minimum size and back leaves no drift. Only the dragged side moves and the
            // opposite one stays put.
            RECT r = orig;
            if (edge == 0) {
                OffsetRect(&r, dx, dy);
                SendMessage(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
            } else {
                if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
                    r.left = std::min<LONG>(r.left + dx, r.right - minSize.right);
                if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
                    r.right = std::max<LONG>(r.right + dx, r.left + minSize.right);
                if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
                    r.top = std::min<LONG>(r.top + dy, r.bottom - minSize.bottom);
                if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
                    r.bottom = std::max<LONG>(r.bottom + dy, r.top + minSize.bottom);
                SendMessage(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
            }
            // Placed after WM_MOVING or WM_SIZING, whose handler may have changed the rectangle.
            place(r);
            if (msg.message == WM_LBUTTONUP) break;
            continue;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            place(orig);
            break;
        }
        // Other mouse messages are dropped, so that no window reacts to clicks or the wheel during
        // the drag.
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // A capture that another window has taken meanwhile is left alone.
    if (IsWindow(hwnd) && GetCapture() == hwnd) ReleaseCapture();
    if (IsWindow(hwnd)) SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace platform::ui::detail
