// The map table: for every game of the catalogue the map module of its
// family, the six resource ids inside it and the module's load-failure code.
// Rows sharing a module differ mostly in the level string.
#pragma once

#include "platform/base/types.h"

struct RoomMapRow {
    int firstGame;  // game ids firstGame..lastGame
    int lastGame;
    UINT mapBitmapId, minimapBitmapId, chairBitmapId, npcBitmapId, settingsStringId, levelStringId;
    const char* modulePath;
    int loadFailureCode;
};

inline constexpr int kRoomMapRows = 19;
// The row of |gameId|; null for a game without a map.
const RoomMapRow* FindRoomMapRow(int gameId);
// Code reported when the game has no row: recorded, the empty scene runs on.
inline constexpr int kLoadErrorNoRoomMap = 108;
