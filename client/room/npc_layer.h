// The NPC of the room: one animated figure standing at a fixed point of the
// map (the map settings' NPC position), five frames of 52 x 86 from the map
// module, a new frame whenever more than one whole second has passed.
//
// Where this differs from the plain reading: the whole seconds are the
// platform's monotonic clock (GetTickCount64 / 1000), so a wall clock set
// back does not freeze the figure; the first frame drawn still shows frame
// 1, as the last change starts at 0. HitTest is offered to the room view;
// a right click does not act on it.
//
// Threads: the scene thread draws it, the UI thread's right click may test
// it; both under the state lock of StructGlobal.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/types.h"

class CBuildReport;

class CNpcLayer {
public:
    static constexpr int kFrames = 5;
    static constexpr int kCellW = 52;
    static constexpr int kCellH = 86;

    CNpcLayer() = default;
    virtual ~CNpcLayer();
    CNpcLayer(const CNpcLayer&) = delete;
    CNpcLayer& operator=(const CNpcLayer&) = delete;

    // Takes the NPC position and sheet from the room map settings; false
    // (with the box noted in |report|) when the surface cannot be made. A
    // sheet that cannot be loaded stays black, so nothing of it shows.
    bool Create(CBuildReport* report);
    void Draw();
    // Whether client point (x, y), as a map point of the current view, lies
    // on the figure (left and top edges inclusive).
    [[nodiscard]] bool HitTest(int x, int y) const;

    int x = 0;  // the figure's top-left corner, map pixels
    int y = 0;
    int frame = 0;
    ULONGLONG lastChange = 0;  // whole seconds of the last frame change

private:
    IDirectDrawSurface* sheet_ = nullptr;
};
