// A hook that draws a window's whole non-client area (caption, borders and
// caption buttons) from bitmaps and does the hit testing, moving, sizing,
// minimising, maximising and closing that the system frame would do.
//
// The caption and bottom bitmaps hold two rows of equal height, the left and
// right bitmaps two columns of equal width: the first is the active look, the
// second the inactive one. Each button strip holds three images side by side:
// normal, pressed, hover.
#pragma once

#include "client/windows/skin_bitmap.h"
#include "client/windows/subclass_wnd.h"

class CSkinFrame : public CSubclassWnd {
public:
    // Flags of Install.
    static constexpr int kDrawFrame = 1;
    static constexpr int kNoIcon = 4;
    static constexpr int kNoCaptionText = 8;

    CSkinFrame();
    ~CSkinFrame() override;

    BOOL LoadFrameBitmaps(UINT captionId, UINT leftId, UINT rightId, UINT bottomId);
    // 0 stands for no strip (all but the close strip are optional).
    BOOL LoadButtonBitmaps(UINT closeId, UINT maximizeId = 0, UINT restoreId = 0, UINT minimizeId = 0);
    // 0 (nothing hooked) without a window or before LoadFrameBitmaps.
    int Install(CWnd* wnd, int flags);
    int Install(HWND hwnd, int flags);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The hit-test code of a screen point.
    LRESULT HitTest(POINT screen) const;

    struct Range {
        int start = 0;
        int end = 0;
    };
    struct Button {
        int offset = 0;  // from the window's right edge
        int top = 0;
        int bottom = 0;
        int width = 0;  // one image of the strip
    };
    enum { kMinimize = 0, kMaximize = 1, kClose = 2, kRestore = 3 };

    int windowState = 0;  // 1 maximised by the frame, 2 minimised by it, else 0
    int savedState = 0;
    CString captionText;
    CFont captionFont;
    int ready = 0;
    int active = 0;
    int flags = 0;
    BOOL hasThickFrame = FALSE;
    BOOL hasMinimizeBox = FALSE;
    BOOL hasMaximizeBox = FALSE;
    BOOL hadSysMenu = FALSE;
    int hotHit = 0;
    int pressedHit = 0;
    int captionHeight = 0;
    int leftWidth = 0;
    int rightWidth = 0;
    int bottomHeight = 0;
    Range captionRange, leftRange, rightRange, bottomRange;
    Button buttons[4];
    CSkinBitmap caption, left, right, bottom;
    CSkinBitmap closeStrip, maximizeStrip, restoreStrip, minimizeStrip;

private:
    void PaintFrame();
    // Draws |bmp| over |length| pixels from (x, y), the look's row (or column)
    // repeated in its stretch range.
    void DrawStretched(CDC* dc, CSkinBitmap& bmp, bool horizontal, int x, int y, int length, Range range,
                       int thickness);
    void DrawButton(CDC* band, CSkinBitmap& strip, const Button& b, int code, int windowWidth);
    void ToggleMaximized();
};

// Loads the picture file |relative| (from the program folder) that a skinned
// dialog draws as its background and, when it loads, sizes |dialog| to the
// picture plus the 26-pixel caption, keeping its top-left corner; null when
// the file is missing (the dialog keeps its template size).
HBITMAP LoadDialogBackground(CWnd* dialog, const char* relative);
