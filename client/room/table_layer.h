// The table layer's seat rectangles: read from the family's seat file when
// the scene is built, used for the seat hit test of clicks and to centre the
// camera on a seat. (The seated figures, chairs and banners are drawn by the
// layer's drawing part.)
//
// Seat file: table count x seats per table records of 16 bytes (left, top,
// right, bottom, 32-bit little-endian signed, map pixels), no header. Where
// this differs: only as many records as the file holds are used, and the
// seats per table are bounded to 1..8 by the map settings.
//
// Threads: built on the scene thread; the hit test runs on the UI thread.
// Both hold the state lock; the rectangles never change after Create.
#pragma once

#include <vector>

#include "platform/base/types.h"

struct StructGlobal;

class CTableLayer {
public:
    explicit CTableLayer(StructGlobal& global) : global_(global) {}
    virtual ~CTableLayer() = default;

    // Reads the seat file of the map settings; false when it cannot be read.
    bool Create();
    // Seat (table, seat) of the file; an empty rectangle for one it lacks.
    RECT GetSeatRect(int table, int seat) const;
    // The seat under map point *pt. A free seat: true, *pt becomes its
    // approach point. An occupied one: its user becomes the selected user,
    // the room window is asked for the user menu, false.
    bool HitTestSeat(POINT* pt, int* table, int* seat);
    // Tables the seat file describes.
    int FileTables() const;

private:
    StructGlobal& global_;
    std::vector<RECT> seats_;
    int seatsPerTable_ = 0;
};

// The approach point of seat |seat| of rectangle |r| for a walker at
// (x, y); |sixSeats| for tables of six. Seats 6 and 7 keep |click|.
POINT SeatApproachPoint(const RECT& r, int seat, bool sixSeats, int x, int y, POINT click);
