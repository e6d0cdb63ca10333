// The room scene's DirectDraw device: the DirectDraw object, the primary
// surface clipped to the room window, the system-memory back buffer every
// layer draws into (client width x client height - 147) and the screen's
// pixel format code. One scene exists at a time, so the state is
// process-wide (TheSceneDevice) and the layers read it.
//
// Where this differs from the plain reading:
// - Colours are raw 5-6-5 values, as the scene thinks of them; they are
//   given to the surfaces as the RGB that round-trips to them, so a 565
//   screen stores exactly those values and a 32-bit one the same colours.
// - An 8-bit or other unknown screen gets format code kFormatNone: no
//   per-pixel routine may run on it (layers fall back to plain copies).
// - The scene rectangle of a frame is client - panel cut to the back
//   buffer's real size; Render does nothing without a back buffer, and a
//   resize to a height of 147 or less keeps none.
// - The creation boxes are noted in the build report, not shown.
//
// Threads: Create and the frame calls on the scene thread, Resize on the UI
// thread, all under the state lock of StructGlobal.
#pragma once

#include "platform/gfx/ddraw.h"
#include "platform/ui/winuser.h"

class CBuildReport;

inline constexpr int kRoomPanelReserve = 147;  // rows the back buffer leaves under the scene

enum SceneFormat : int {
    kFormat565 = 0,
    kFormat555 = 1,
    kFormat24 = 2,
    kFormat32 = 3,
    kFormatNone = -1,
};

struct SceneDevice {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* backBuffer = nullptr;
    int backWidth = 0;
    int backHeight = 0;
    HWND window = nullptr;  // given once, when the scene is first built
    RECT sceneRect{};       // client coordinates, inside the back buffer
    int formatCode = kFormat565;
};

SceneDevice& TheSceneDevice();

class CDDrawDevice {
public:
    CDDrawDevice() = default;
    virtual ~CDDrawDevice();
    CDDrawDevice(const CDDrawDevice&) = delete;
    CDDrawDevice& operator=(const CDDrawDevice&) = delete;

    bool Create(CBuildReport* report);
    // Fills the whole back buffer with a raw 5-6-5 colour.
    void Clear(WORD colour);
    // Copies the scene rectangle onto the screen at the window's client area.
    HRESULT Present();
    bool Resize(int cx, int cy);
    // This frame's scene rectangle: client minus |panelHeight| rows, cut to
    // the back buffer. Empty without a back buffer.
    void UpdateSceneRect(int panelHeight);
    // The pixel format code of a surface format (|previous| for 16-bit masks
    // other than 5-6-5 and 5-5-5).
    static int FormatCode(const DDPIXELFORMAT& format, int previous);

private:
    static void Release();
    bool MakeBackBuffer(int w, int h);
};
