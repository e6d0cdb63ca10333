// Shared pieces of the room scene tests: the headless screen with a window
// standing in for the room dialog, the stand-in packs of the program folder,
// and pixel sampling.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/room/ddraw_device.h"
#include "client/room/room_map_settings.h"
#include "client/room/room_map_table.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/stand_in.h"

namespace scene_testing {

inline constexpr int kMapPack = 3;
inline constexpr int kPixPack = 2;

// The program folder the build writes the stand-in modules into.
inline std::string BinDir() {
    const char* bin = getenv("GH_BIN");
    return bin && *bin ? std::string(bin) : std::string(GH_BUILD_DIR) + "/bin";
}

inline std::string ScreenshotPath(const std::string& name) {
    return std::string(GH_BUILD_DIR) + "/screenshots/" + name + ".png";
}

// The headless screen and a top-level window as the room window.
class SceneWindow {
public:
    SceneWindow(int w, int h, int x = 0, int y = 0) {
        EXPECT_TRUE(platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless));
        hwnd = platform::ui::testing::MakeTop(x, y, w, h);
        platform::ui::FlushPaint();
        TheSceneDevice().window = hwnd;
    }
    ~SceneWindow() {
        DestroyWindow(hwnd);
        TheSceneDevice() = SceneDevice{};
    }
    HWND hwnd = nullptr;
};

inline uint32_t BackPixel(int x, int y) {
    return platform::SurfacePixels(TheSceneDevice().backBuffer)->GetRgb(x, y);
}

// Points the room's map settings at the stand-in Chess map of game 101 (40
// tables of 4 seats: map, minimap and chair pictures, walk and seat files)
// as the scene thread sets them; DropChessMap frees the modules again.
inline void UseChessMap() {
    const RoomMapRow* row = FindRoomMapRow(101);
    RoomMapSettings = RoomMapSettingsRecord{};
    RoomMapSettings.mapBitmapId = row->mapBitmapId;
    RoomMapSettings.minimapBitmapId = row->minimapBitmapId;
    RoomMapSettings.chairBitmapId = row->chairBitmapId;
    RoomMapSettings.mapModule = LoadLibrary((BinDir() + "/Room/Chess/RoomMap.dll").c_str());
    RoomMapSettings.pixPainter = LoadLibrary((BinDir() + "/PixPainter.dll").c_str());
    RoomMapSettings.tableCount = 40;
    RoomMapSettings.seatsPerTable = 4;
    RoomMapSettings.gridFile = CString(BinDir() + "/Room/Chess/Walk.dat");
    RoomMapSettings.seatFile = CString(BinDir() + "/Room/Chess/Seat.dat");
}

inline void DropChessMap() {
    FreeLibrary(RoomMapSettings.mapModule);
    FreeLibrary(RoomMapSettings.pixPainter);
    RoomMapSettings = RoomMapSettingsRecord{};
}

}  // namespace scene_testing
