/*
 * Builds the DirectDraw surfaces of the room scene and moves finished frames to the screen. Create
 * makes the DirectDraw object, a primary clipped to the window and a back buffer, then derives the
 * pixel format code. A frame sets the scene rectangle with UpdateSceneRect, draws into the back
 * buffer and ends with Present. The state lives in the record of TheSceneDevice, whose window must
 * be set before Create, because the client size and the clipper come from it.
 */
#include "client/room/ddraw_device.h"

#include <algorithm>

#include "client/room/build_report.h"

SceneDevice& TheSceneDevice() {
    static SceneDevice device;
    return device;
}

CDDrawDevice::~CDDrawDevice() {
    Release();
}

// Surfaces go before the DirectDraw object that made them, and the pointers are nulled so a second
// call does nothing. The window and the format code are kept, since Create reads both after
// calling this.
void CDDrawDevice::Release() {
    SceneDevice& d = TheSceneDevice();
    if (d.primary) d.primary->Release();
    d.primary = nullptr;
    if (d.backBuffer) d.backBuffer->Release();
    d.backBuffer = nullptr;
    d.backWidth = d.backHeight = 0;
    if (d.dd) d.dd->Release();
    d.dd = nullptr;
}

int CDDrawDevice::FormatCode(const DDPIXELFORMAT& format, int previous) {
    switch (format.dwRGBBitCount) {
        case 16:
            if (format.dwRBitMask == 0xF800) return kFormat565;
            if (format.dwRBitMask == 0x7C00) return kFormat555;
            return previous;
        case 24:
            return kFormat24;
        case 32:
            return kFormat32;
        default:
            return kFormatNone;
    }
}

// Does not release an existing back buffer, so callers drop it first. The sizes are stored after
// success; on failure they stay at the 0 the callers set.
bool CDDrawDevice::MakeBackBuffer(int w, int h) {
    SceneDevice& d = TheSceneDevice();
    if (!d.dd || w <= 0 || h <= 0) return false;
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (FAILED(d.dd->CreateSurface(&desc, &d.backBuffer, nullptr))) {
        d.backBuffer = nullptr;
        return false;
    }
    d.backWidth = w;
    d.backHeight = h;
    return true;
}

bool CDDrawDevice::Create(CBuildReport* report) {
    Release();
    SceneDevice& d = TheSceneDevice();
    RECT client{};
    GetClientRect(d.window, &client);
    d.sceneRect = client;
    // A client 400 rows high leaves 253. One of 147 rows or fewer gives zero or a negative height,
    // which MakeBackBuffer refuses.
    d.sceneRect.bottom -= kRoomPanelReserve;
    if (FAILED(DirectDrawCreate(nullptr, &d.dd, nullptr))) {
        d.dd = nullptr;
        return false;
    }
    if (FAILED(d.dd->SetCooperativeLevel(d.window, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES))) return false;
    auto fail = [&](const char* text, const char* caption) {
        if (report) report->NoteBox(text, caption);
        return false;
    };
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(d.dd->CreateSurface(&desc, &d.primary, nullptr))) {
        d.primary = nullptr;
        return fail("Function: CreateSurface()...", "创建主表面失败 !");
    }
    if (!MakeBackBuffer(d.sceneRect.right, d.sceneRect.bottom))
        return fail("Function: CreateSurface()...", "创建缓冲表面失败 !");
    IDirectDrawClipper* clipper = nullptr;
    if (FAILED(d.dd->CreateClipper(0, &clipper, nullptr)))
        return fail("Function: CreateClipper()...", "剪裁器建立失败 !");
    // Failures from here are carried in ok, not returned at once, so that the local clipper
    // reference is released on both paths.
    bool ok = true;
    if (FAILED(clipper->SetHWnd(0, d.window))) {
        ok = fail("Function: Clipper->SetHWnd()", "剪裁器窗口句柄设置失败 !");
    } else if (FAILED(d.primary->SetClipper(clipper))) {
        ok = fail("Function: SetClipper()...", "剪裁器连接到主表面失败 !");
    }
    clipper->Release();  // the primary keeps it
    if (!ok) return false;
    DDPIXELFORMAT format;
    if (FAILED(d.primary->GetPixelFormat(&format))) return false;
    d.formatCode = FormatCode(format, d.formatCode);
    return true;
}

void CDDrawDevice::Clear(WORD colour) {
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer) return;
    DDBLTFX fx;
    fx.dwFillColor = platform::Rgb565ToColour(colour);
    d.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void CDDrawDevice::UpdateSceneRect(int panelHeight) {
    SceneDevice& d = TheSceneDevice();
    RECT client{};
    GetClientRect(d.window, &client);
    client.bottom -= panelHeight;
    d.sceneRect.left = 0;
    d.sceneRect.top = 0;
    // The lower bound turns a negative size into an empty rectangle. A 700 x 600 client over a 400
    // x 253 buffer with a 147-row panel gives 400 x 253.
    d.sceneRect.right = std::max<LONG>(0, std::min<LONG>(client.right, d.backWidth));
    d.sceneRect.bottom = std::max<LONG>(0, std::min<LONG>(client.bottom, d.backHeight));
    if (!d.backBuffer) d.sceneRect = RECT{};
}

HRESULT CDDrawDevice::Present() {
    SceneDevice& d = TheSceneDevice();
    if (!d.primary || !d.backBuffer) return DDERR_GENERIC;
    // Nothing visible counts as success, unlike a lost surface above.
    if (d.sceneRect.right <= 0 || d.sceneRect.bottom <= 0) return DD_OK;
    POINT origin{0, 0};
    ClientToScreen(d.window, &origin);
    // The scene rectangle is in client coordinates but the primary is addressed in screen ones.
    // For a client origin of (100, 50), a 400 x 178 scene lands on (100, 50) to (500, 228). Both
    // rectangles keep the same size, so nothing is stretched.
    RECT dst = d.sceneRect;
    dst.left += origin.x;
    dst.right += origin.x;
    dst.top += origin.y;
    dst.bottom += origin.y;
    RECT src = d.sceneRect;
    return d.primary->Blt(&dst, d.backBuffer, &src, DDBLT_WAIT, nullptr);
}

// The old buffer is dropped before the new one is tried, so a failure leaves none. The scene
// rectangle keeps its old value until the next UpdateSceneRect.
bool CDDrawDevice::Resize(int cx, int cy) {
    SceneDevice& d = TheSceneDevice();
    if (d.backBuffer) d.backBuffer->Release();
    d.backBuffer = nullptr;
    d.backWidth = d.backHeight = 0;
    return MakeBackBuffer(cx, cy - kRoomPanelReserve);
}
