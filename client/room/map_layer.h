// The room's map and minimap, and the click marker.
//
// CMapLayer holds the 2800 x 2100 map and the 143 x 129 minimap (rows 0-104
// the map at a twentieth, 105-116 the bar, 117-128 the strip shown alone
// while closed) and sets the view rectangle every frame. Where this differs:
// the view is always exactly scene width by height (right = left + W), and
// dots of points outside the map are not drawn.
//
// CMagicLayer plays the 18 frames of 42 x 42 at the clicked point. Where
// this differs: a marker wholly outside the scene draws nothing, and its
// source never leaves the frame's own cell.
//
// Threads: the scene thread, under the state lock.
#pragma once

#include "client/room/ddraw_device.h"

class CBuildReport;

class CMapLayer {
public:
    CMapLayer() = default;
    virtual ~CMapLayer();
    CMapLayer(const CMapLayer&) = delete;
    CMapLayer& operator=(const CMapLayer&) = delete;

    bool Create();
    // Computes the view round (cx, cy) and copies it to the back buffer.
    void SetView(int cx, int cy);
    void DrawMinimap();
    void DrawViewFrame(int cx, int cy, WORD colour);
    void DrawDot(int x, int y, WORD colour, int size);
    // The camera clamp of the view frame and the minimap input.
    static int ClampX(int x);
    static int ClampY(int y);

    bool minimapOpen = true;

private:
    void Fill(const RECT& r, WORD colour, bool wait);
    IDirectDrawSurface* map_ = nullptr;
    IDirectDrawSurface* minimap_ = nullptr;
};

class CMagicLayer {
public:
    static constexpr int kFrames = 18;
    static constexpr int kSize = 42;

    CMagicLayer() = default;
    virtual ~CMagicLayer();
    CMagicLayer(const CMagicLayer&) = delete;
    CMagicLayer& operator=(const CMagicLayer&) = delete;

    bool Create(CBuildReport* report);
    void Start(int clientX, int clientY);
    void Draw();

    bool active = false;
    int frame = 0;
    int x = 0;
    int y = 0;

private:
    IDirectDrawSurface* strip_ = nullptr;
};

// An off-screen system-memory surface of the device (null on failure), and
// a bitmap of |module| copied onto it at the surface's size.
IDirectDrawSurface* MakeSceneSurface(int w, int h);
bool CopyBitmapOnto(IDirectDrawSurface* surface, HMODULE module, UINT id, int w, int h);
// Copies |src| of |from| to client point (x, y) of the back buffer with the
// source key, cut at the scene's edges: a part left of or above the scene is
// cut from the source, a part beyond its right or bottom edge is dropped.
void KeyedSceneBlit(IDirectDrawSurface* from, RECT src, int x, int y);
