/*
 * Draws the map background, the minimap with its markers and the click effect, and provides the
 * surface helpers that other layers share. Sizes come from the device's scene rectangle, so
 * UpdateSceneRect must run before SetView in a frame. SetView publishes the shown part of the map
 * in g_viewRect, which the click effect uses to change between client and map points.
 * RoomMapSettings must be filled before the layers are created, as it names the modules and
 * bitmaps to load.
 */
#include "client/room/map_layer.h"

#include <algorithm>

#include "client/room/build_report.h"
#include "client/room/room_map_settings.h"
#include "platform/gfx/resources.h"

RoomMapSettingsRecord RoomMapSettings;
// The part of the map on screen, in map pixels, written by SetView.
RECT g_viewRect{};
std::atomic<int> g_roomPanelHeight{kRoomPanelReserve};

namespace {

// The minimap bitmap holds two pictures: rows 0 to 116 for the open state and rows 117 to 128 for
// the closed one.
constexpr int kMiniW = 143, kMiniH = 129;
constexpr int kMiniMapRows = 105, kMiniBarBottom = 117;

int SceneW() {
    const RECT& r = TheSceneDevice().sceneRect;
    return r.right - r.left;
}
int SceneH() {
    const RECT& r = TheSceneDevice().sceneRect;
    return r.bottom - r.top;
}

}  // namespace

// The caller owns the surface and must release it. Gives null before the DirectDraw object exists
// or when creation fails.
IDirectDrawSurface* MakeSceneSurface(int w, int h) {
    SceneDevice& d = TheSceneDevice();
    if (!d.dd) return nullptr;
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface* s = nullptr;
    if (FAILED(d.dd->CreateSurface(&desc, &s, nullptr))) return nullptr;
    return s;
}

// Loads the bitmap at w x h and copies it to the surface's top-left corner. On a failed load the
// surface is left as it was.
bool CopyBitmapOnto(IDirectDrawSurface* surface, HMODULE module, UINT id, int w, int h) {
    if (!surface || !module) return false;
    HBITMAP bmp =
        static_cast<HBITMAP>(LoadImage(module, MAKEINTRESOURCE(id), IMAGE_BITMAP, w, h, LR_CREATEDIBSECTION));
    if (!bmp) return false;
    HDC dc = nullptr;
    bool ok = false;
    if (SUCCEEDED(surface->GetDC(&dc))) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        ok = BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY) != FALSE;
        // The bitmap must be out of the memory DC before it can be deleted below; the surface must
        // get its DC back before it can be blitted again.
        SelectObject(mem, old);
        DeleteDC(mem);
        surface->ReleaseDC(dc);
    }
    DeleteObject(bmp);
    return ok;
}

// BltFast does no clipping, so the cut to the scene is made here, by trimming the source. A
// 20-pixel button at x = 1008 in a 1018-wide scene keeps its first 10 columns; at x = -5 it loses
// its first 5 and is drawn at 0. The source surface needs a colour key set beforehand.
void KeyedSceneBlit(IDirectDrawSurface* from, RECT src, int x, int y) {
    SceneDevice& d = TheSceneDevice();
    const RECT& scene = d.sceneRect;
    if (!from || !d.backBuffer) return;
    // Taken before x and y are moved to the scene's edge, or the far side would be trimmed by the
    // wrong amount.
    const int right = x + (src.right - src.left), bottom = y + (src.bottom - src.top);
    if (x < scene.left) src.left += scene.left - x, x = scene.left;
    if (y < scene.top) src.top += scene.top - y, y = scene.top;
    if (right > scene.right) src.right -= right - scene.right;
    if (bottom > scene.bottom) src.bottom -= bottom - scene.bottom;
    if (src.right <= src.left || src.bottom <= src.top) return;
    d.backBuffer->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), from, &src,
                          DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}

CMapLayer::~CMapLayer() {
    if (map_) map_->Release();
    if (minimap_) minimap_->Release();
}

bool CMapLayer::Create() {
    map_ = MakeSceneSurface(kMapWidth, kMapHeight);
    if (!map_) return false;
    minimap_ = MakeSceneSurface(kMiniW, kMiniH);
    // On this failure map_ stays set and the destructor releases it.
    if (!minimap_) return false;
    CopyBitmapOnto(map_, RoomMapSettings.mapModule, RoomMapSettings.mapBitmapId, kMapWidth, kMapHeight);
    CopyBitmapOnto(minimap_, RoomMapSettings.mapModule, RoomMapSettings.minimapBitmapId, kMiniW, kMiniH);
    return true;
}

// Keeps the camera half a scene away from the map's edges: with a 1018-wide scene, x = 100 becomes
// 509. The inner max keeps the upper bound from falling below the lower one, which std::clamp does
// not allow, when the scene is wider than the map.
int CMapLayer::ClampX(int x) {
    const int half = SceneW() / 2;
    return std::clamp(x, half, std::max(half, kMapWidth - half));
}

int CMapLayer::ClampY(int y) {
    const int half = SceneH() / 2;
    return std::clamp(y, half, std::max(half, kMapHeight - half));
}

void CMapLayer::SetView(int cx, int cy) {
    const int w = SceneW(), h = SceneH();
    RECT v{cx - w / 2, cy - h / 2, 0, 0};
    // Built from the left edge, not as cx + w / 2, so an odd width does not lose a pixel.
    v.right = v.left + w;
    v.bottom = v.top + h;
    // A view past an edge is shifted as a whole, so its size stays that of the scene.
    if (v.left < 0) v.left = 0, v.right = w;
    if (v.top < 0) v.top = 0, v.bottom = h;
    if (v.right > kMapWidth) v.right = kMapWidth, v.left = kMapWidth - w;
    if (v.bottom > kMapHeight) v.bottom = kMapHeight, v.top = kMapHeight - h;
    // Stored before the checks below, so the view is up to date even when nothing can be drawn.
    g_viewRect = v;
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer || !map_ || w <= 0 || h <= 0) return;
    // A scene larger than the map leaves a negative left or top after the shifts above, and
    // BltFast needs a source inside its surface.
    RECT src{std::max<LONG>(v.left, 0), std::max<LONG>(v.top, 0), std::min<LONG>(v.right, kMapWidth),
             std::min<LONG>(v.bottom, kMapHeight)};
    if (src.right > src.left && src.bottom > src.top)
        d.backBuffer->BltFast(0, 0, map_, &src, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
}

void CMapLayer::DrawMinimap() {
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer || !minimap_) return;
    RECT src = minimapOpen ? RECT{0, 0, kMiniW, kMiniBarBottom} : RECT{0, kMiniBarBottom, kMiniW, kMiniH};
    // Placed at the scene's origin, so minimap coordinates serve directly as back buffer ones in
    // DrawViewFrame and DrawDot.
    d.backBuffer->BltFast(0, 0, minimap_, &src, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
}

void CMapLayer::Fill(const RECT& r, WORD colour, bool wait) {
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer || r.right <= r.left || r.bottom <= r.top) return;
    DDBLTFX fx;
    fx.dwFillColor = platform::Rgb565ToColour(colour);
    RECT copy = r;
    // Without the wait flag a fill is dropped if the surface is busy; the dots accept that, the
    // view frame does not.
    d.backBuffer->Blt(&copy, nullptr, nullptr, DDBLT_COLORFILL | (wait ? DDBLT_WAIT : 0), &fx);
}

void CMapLayer::DrawViewFrame(int cx, int cy, WORD colour) {
    if (!minimapOpen) return;
    const int w = SceneW(), h = SceneH();
    // The same clamping as the camera's, so the frame stops at the map's edges together with the
    // view.
    cx = ClampX(cx);
    cy = ClampY(cy);
    const int mx = cx * 140 / kMapWidth, my = cy * 105 / kMapHeight;
    // Half the frame's size: a 1018 x 560 scene gives 25 and 14, so the frame reaches 25 pixels to
    // either side of its centre. Multiplying first keeps the integer division from losing the
    // value.
    const int hw = w * 140 / 5600, hh = h * 105 / 4200;
    Fill(RECT{mx - hw, my - hh, mx - hw + 1, my + hh}, colour, true);
    Fill(RECT{mx - hw, my - hh, mx + hw, my - hh + 1}, colour, true);
    Fill(RECT{mx + hw - 1, my - hh, mx + hw, my + hh + 1}, colour, true);
    Fill(RECT{mx - hw, my + hh - 1, mx + hw, my + hh}, colour, true);
}

void CMapLayer::DrawDot(int x, int y, WORD colour, int size) {
    if (!minimapOpen) return;
    if (x < 0 || y < 0 || x >= kMapWidth || y >= kMapHeight) return;
    const int mx = x * 140 / kMapWidth, my = y * 105 / kMapHeight;
    // Makes odd sizes come out whole: size 3 covers mx - 1 to mx + 1, while size 2 covers mx - 1
    // and mx.
    const int extra = size % 2;
    Fill(RECT{mx - size / 2, my - size / 2, mx + size / 2 + extra, my + size / 2 + extra}, colour, false);
}

CMagicLayer::~CMagicLayer() {
    if (strip_) strip_->Release();
}

bool CMagicLayer::Create(CBuildReport* report) {
    strip_ = MakeSceneSurface(kFrames * kSize, kSize);
    if (!strip_) {
        if (report) report->NoteBox("创建魔法表层失败", "");
        return false;
    }
    CopyBitmapOnto(strip_, RoomMapSettings.pixPainter, 1502, kFrames * kSize, kSize);
    DDCOLORKEY key;  // black, in the surface's own format
    strip_->SetColorKey(DDCKEY_SRCBLT, &key);
    return true;
}

// Stores the corner in map pixels, with the cell centred on the click, so the effect stays on its
// ground point while the view scrolls. With the view's left at 1000 a click at 300 is centred on
// map x 1300; once the left is 1010 it shows at 290. A call during a running effect restarts it at
// the new point.
void CMagicLayer::Start(int clientX, int clientY) {
    active = true;
    frame = 0;
    x = g_viewRect.left + clientX - kSize / 2;
    y = g_viewRect.top + clientY - kSize / 2;
}

void CMagicLayer::Draw() {
    if (!active) return;
    // Cut to the scene; the source stays inside the frame's own cell.
    KeyedSceneBlit(strip_, RECT{frame * kSize, 0, frame * kSize + kSize, kSize}, x - g_viewRect.left,
                   y - g_viewRect.top);
    // Advances one cell per draw and ends after the last cell has been shown, so the effect lasts
    // kFrames draws.
    if (++frame >= kFrames) {
        active = false;
        frame = 0;
    }
}
