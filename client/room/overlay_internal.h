// Shared pieces of the dialogs drawn inside the room scene (the avatar
// picker and the seat finder): their keyed pictures and the hit rectangles
// (the clipped copy onto the back buffer is KeyedSceneBlit of the map layer).
//
// Threads: the scene thread (pictures, drawing) and the UI thread (hit
// tests), both under the state lock of StructGlobal.
#pragma once

#include "client/room/ddraw_device.h"
#include "client/room/map_layer.h"

namespace overlay_internal {

// A rectangle of a dialog, relative to its top-left corner.
struct Box {
    int x, y, w, h;
    bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// A surface of w x h with bitmap |id| of |module| on it, keyed black; null
// when the surface cannot be made (a missing bitmap leaves it black, so
// nothing of it shows).
inline IDirectDrawSurface* MakeKeyedPicture(HMODULE module, UINT id, int w, int h) {
    IDirectDrawSurface* s = MakeSceneSurface(w, h);
    if (!s) return nullptr;
    CopyBitmapOnto(s, module, id, w, h);
    DDCOLORKEY black;
    s->SetColorKey(DDCKEY_SRCBLT, &black);
    return s;
}

inline void Release(IDirectDrawSurface*& s) {
    if (s) s->Release();
    s = nullptr;
}

// Keeps a w x h dialog at (*x, *y) on the scene: its left edge at most 20
// pixels before the scene's right edge (its top likewise before the
// bottom), and at least 20 of its columns and rows inside the scene.
inline void KeepOnScene(int* x, int* y, int w, int h) {
    const RECT& scene = TheSceneDevice().sceneRect;
    if (scene.right <= scene.left || scene.bottom <= scene.top) return;  // no scene this frame
    if (*y > scene.bottom - 20) *y = scene.bottom - 20;
    if (*x > scene.right - 20) *x = scene.right - 20;
    if (*y < 20 - h) *y = 20 - h;
    if (*x < 20 - w) *x = 20 - w;
}

}  // namespace overlay_internal
