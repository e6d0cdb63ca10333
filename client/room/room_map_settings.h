// The settings of the current game family's room map, filled while the
// scene is built and read by the layers, and the scene values the room
// window and the layers share.
//
// Threads: written by the scene thread while it builds the scene, read by
// the layers while they draw, all under the state lock of StructGlobal.
// g_roomPanelHeight is written by the room window's UI thread and read by
// the scene thread each frame, hence atomic.
#pragma once

#include <atomic>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

inline constexpr int kMapWidth = 2800;
inline constexpr int kMapHeight = 2100;
inline constexpr int kMaxSeatsPerTable = 8;  // a table has eight seat slots
inline constexpr int kMaxMapTables = 1000;   // as the room's table array

struct RoomMapSettingsRecord {
    // Resource ids inside the map module.
    UINT mapBitmapId = 0;
    UINT minimapBitmapId = 0;
    UINT chairBitmapId = 0;
    UINT npcBitmapId = 0;
    UINT settingsStringId = 0;
    UINT levelStringId = 0;
    CString modulePath;  // relative to the program folder
    int loadFailureCode = 0;
    // From the settings string.
    int tableCount = 0;
    int seatsPerTable = 0;
    CString gridFile;  // absolute, inside the program folder
    CString seatFile;
    int npcX = 0;
    int npcY = 0;
    // While the scene is built.
    HMODULE pixPainter = nullptr;
    HMODULE mapModule = nullptr;
};

extern RoomMapSettingsRecord RoomMapSettings;

// The part of the map the scene shows (map pixels), written by the map layer.
extern RECT g_viewRect;
// The height of the room panel under the scene: 147, or 222 for the tall one.
extern std::atomic<int> g_roomPanelHeight;
