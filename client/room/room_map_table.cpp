/*
 * Maps a game id to the constant row that names its map module and the resource ids inside it. The
 * rows are built at compile time from a family number and a level, and the lookup scans them in
 * order, so nothing has to be set up first.
 */
#include "client/room/room_map_table.h"

namespace {

// Family f's ids start at 1000 + 100 f: map, minimap +10, chairs +11,
// NPC +12, settings string +20, level strings +21 to +23.
#define GH_ROOM_ROW(first, last, family, level, path, code)                                           \
    RoomMapRow {                                                                                      \
        first, last, 1000 + 100 * (family), 1010 + 100 * (family), 1011 + 100 * (family),             \
            1012 + 100 * (family), 1020 + 100 * (family), 1021 + 100 * (family) + (level), path, code \
    }

// The ranges do not overlap, so their order does not matter. Game 204 is family 2, level 1: map
// 1200, minimap 1210, chairs 1211, NPC 1212, settings string 1220, level string 1222. The array
// size is fixed, so kRoomMapRows must change with the rows; a missing row would be zero-filled and
// match game id 0.
constexpr RoomMapRow kRows[kRoomMapRows] = {
    GH_ROOM_ROW(101, 110, 0, 0, "Room\\Chess\\RoomMap.dll", 108),
    GH_ROOM_ROW(111, 120, 0, 1, "Room\\Chess\\RoomMap.dll", 108),
    GH_ROOM_ROW(121, 130, 0, 2, "Room\\Chess\\RoomMap.dll", 108),
    GH_ROOM_ROW(201, 201, 1, 0, "Room\\Cards\\RoomMap.dll", 109),
    GH_ROOM_ROW(203, 203, 1, 1, "Room\\Cards\\RoomMap.dll", 109),
    GH_ROOM_ROW(205, 205, 1, 2, "Room\\Cards\\RoomMap.dll", 109),
    GH_ROOM_ROW(202, 202, 2, 0, "Room\\Mahjong\\RoomMap.dll", 110),
    GH_ROOM_ROW(204, 204, 2, 1, "Room\\Mahjong\\RoomMap.dll", 110),
    GH_ROOM_ROW(327, 327, 2, 2, "Room\\Mahjong\\RoomMap.dll", 110),
    GH_ROOM_ROW(301, 314, 3, 0, "Room\\Poker\\RoomMap.dll", 111),
    GH_ROOM_ROW(315, 318, 3, 1, "Room\\Poker\\RoomMap.dll", 111),
    GH_ROOM_ROW(319, 326, 3, 2, "Room\\Poker\\RoomMap.dll", 111),
    GH_ROOM_ROW(328, 330, 3, 0, "Room\\Poker\\RoomMap.dll", 111),
    GH_ROOM_ROW(401, 401, 4, 0, "Room\\Board\\RoomMap.dll", 112),
    GH_ROOM_ROW(402, 404, 4, 1, "Room\\Board\\RoomMap.dll", 112),
    GH_ROOM_ROW(501, 501, 5, 0, "Room\\Party\\RoomMap.dll", 118),
    GH_ROOM_ROW(502, 504, 5, 1, "Room\\Party\\RoomMap.dll", 118),
    GH_ROOM_ROW(601, 610, 6, 0, "Room\\Casual\\RoomMap.dll", 122),
    GH_ROOM_ROW(611, 630, 6, 1, "Room\\Casual\\RoomMap.dll", 122),
};

#undef GH_ROOM_ROW

}  // namespace

const RoomMapRow* FindRoomMapRow(int gameId) {
    // Both ends of a range count, so 110 still finds the first row and 111 the second.
    for (const RoomMapRow& row : kRows)
        if (gameId >= row.firstGame && gameId <= row.lastGame) return &row;
    return nullptr;
}
