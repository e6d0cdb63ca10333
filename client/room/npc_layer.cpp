/*
 * Animates the room's figure and blits the part of it inside the current view. Create takes the
 * position and sheet from the room map settings and must come before Draw, which picks the frame
 * by time, cuts it to g_viewRect and copies it. HitTest uses the same position and view, so it
 * matches what was last drawn as long as the view has not changed.
 */
#include "client/room/npc_layer.h"

#include <algorithm>

#include "client/room/build_report.h"
#include "client/room/map_layer.h"
#include "client/room/room_map_settings.h"
#include "platform/base/clock.h"

namespace {

bool InView(const RECT& view, int px, int py) {
    return px >= view.left && px < view.right && py >= view.top && py < view.bottom;
}

}  // namespace

CNpcLayer::~CNpcLayer() {
    if (sheet_) sheet_->Release();
}

bool CNpcLayer::Create(CBuildReport* report) {
    x = RoomMapSettings.npcX;
    y = RoomMapSettings.npcY;
    sheet_ = MakeSceneSurface(kFrames * kCellW, kCellH);
    if (!sheet_) {
        if (report) report->NoteBox("创建NPC表层失败", "");
        return false;
    }
    CopyBitmapOnto(sheet_, RoomMapSettings.mapModule, RoomMapSettings.npcBitmapId & 0xFFFF, kFrames * kCellW,
                   kCellH);
    DDCOLORKEY key;  // black, in the surface's own format
    sheet_->SetColorKey(DDCKEY_SRCBLT, &key);
    return true;
}

void CNpcLayer::Draw() {
    const ULONGLONG now = GetTickCount64() / 1000;
    // With whole seconds, a change at second 10 is followed by one at 12. This runs before the
    // view test, so the figure keeps its rhythm off screen.
    if (now > lastChange + 1) {
        frame = (frame + 1) % kFrames;
        lastChange = now;
    }
    const RECT& view = g_viewRect;
    const int right = x + kCellW, bottom = y + kCellH;
    // Testing the corners is enough while the view is larger than the 52 x 86 figure.
    if (!InView(view, x, y) && !InView(view, right, y) && !InView(view, x, bottom) &&
        !InView(view, right, bottom))
        return;
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer || !sheet_) return;
    // Cut to the view (map pixels), then place it relative to the view.
    RECT src{frame * kCellW, 0, frame * kCellW + kCellW, kCellH};
    int mx = x, my = y;
    // BltFast does no clipping and takes unsigned positions, so the cut is made here. With x 880
    // and view.left 900, 20 columns leave the source and the rest goes to client x 0.
    if (mx < view.left) src.left += view.left - mx, mx = view.left;
    if (my < view.top) src.top += view.top - my, my = view.top;
    if (right > view.right) src.right -= right - view.right;
    if (bottom > view.bottom) src.bottom -= bottom - view.bottom;
    // Reached when the right edge equals view.left: that corner counts as in view, yet all 52
    // columns are cut.
    if (src.right <= src.left || src.bottom <= src.top) return;
    d.backBuffer->BltFast(static_cast<DWORD>(mx - view.left), static_cast<DWORD>(my - view.top), sheet_, &src,
                          DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}

bool CNpcLayer::HitTest(int cx, int cy) const {
    // Tests the whole cell, keyed-out pixels included; column x + 51 is a hit and x + 52 is not.
    const int mx = cx + g_viewRect.left, my = cy + g_viewRect.top;
    return mx >= x && mx < x + kCellW && my >= y && my < y + kCellH;
}
