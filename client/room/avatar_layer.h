// The walking figures of the room scene: every user who is not seated, as
// the figure of his avatar sheet with his nickname, title, icons, over-head
// chat and the "断线" tag; the figure under the cursor is drawn brightened.
//
// Where this differs from the plain reading:
// - The brightened copy skips the sheet's colour key (black), not the first
//   pixel of the copied region: a figure clipped at the scene's left or top
//   edge keeps its transparent margin. Its writes stay inside the back
//   buffer.
// - A title colour shorter than nine digits, or with other characters,
//   reads the missing or invalid groups as 0.
// - Icon values outside the strip are skipped.
// - The over-head chat is cut between CP936 characters, never inside one.
//
// Threads: the scene thread, under the state lock, inside the frame.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/cstring.h"
#include "platform/gfx/gdi.h"

class CBuildReport;
struct StructUser;

inline constexpr int kFigureSheets = 40;
inline constexpr int kFigureSheetId = 1300;
inline constexpr int kFigureReelCode = 113;

class CAvatarLayer {
public:
    CAvatarLayer() = default;
    virtual ~CAvatarLayer();
    CAvatarLayer(const CAvatarLayer&) = delete;
    CAvatarLayer& operator=(const CAvatarLayer&) = delete;

    // Loads the sheets of FigureReel and the icon strip beside the program;
    // false (with code 113 noted for a missing FigureReel) fails the build.
    bool Create(CBuildReport* report);
    bool LoadIconStrip(const char* path);
    void DrawUser(StructUser* user);

    // The cursor in client coordinates, set by the room view every frame.
    POINT cursor{-1, -1};
    // Width of the icon strip in cells (0 without one).
    int IconCells() const { return iconCells_; }
    IDirectDrawSurface* IconStrip() const { return icons_; }

private:
    IDirectDrawSurface* sheets_[kFigureSheets] = {};
    IDirectDrawSurface* icons_ = nullptr;
    int iconCells_ = 0;
};

// The 12-pixel text font of the scene's layers (made once).
HFONT SceneTextFont();

// Copies |src| (a rectangle of |sheet|) to (dX, dY) of the back buffer
// blended toward white by 22/32, skipping pixels of colour 0 (the sheets'
// black key); false when a surface cannot be locked or the screen has no
// per-pixel format.
bool BlitBrightened(IDirectDrawSurface* sheet, const RECT& src, int dX, int dY);

// The over-head chat of |user| above the box whose screen corner is
// (left, top), rising one pixel every |riseDivisor| frames and expiring
// after more than 5 seconds. Draws on |dc|.
void DrawOverheadChat(HDC dc, StructUser* user, int left, int top, int riseDivisor);

// Where a text of at most |limit| bytes is cut without splitting a CP936
// character: the last character boundary at or below |limit|.
int Cp936Cut(const char* text, int length, int limit);

// The title colour "RRRGGGBBB" as a COLORREF; missing or invalid groups are 0.
COLORREF TitleColour(const CString& digits);
