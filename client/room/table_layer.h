// The table layer: the seat rectangles, read from the family's seat file
// when the scene is built and used for the seat hit test of clicks and to
// centre the camera on a seat; and the drawing of every table: the banner of
// a running game, each seated user's figure with his name, icons, title,
// chat, "断线" tag and ready mark, and the brightened free chair under the
// cursor.
//
// Where the drawing differs from the plain reading: only tables the seat
// file describes are drawn (the room may list more); a negative avatar is
// not drawn; seat 7 sits like seats 3 and 5; the brightened chair skips the
// sheet's black key, not its first pixel.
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

#include "client/room/ddraw_device.h"
#include "platform/base/types.h"

struct StructGlobal;
struct StructUser;

class CTableLayer {
public:
    explicit CTableLayer(StructGlobal& global) : global_(global) {}
    virtual ~CTableLayer();
    CTableLayer(const CTableLayer&) = delete;
    CTableLayer& operator=(const CTableLayer&) = delete;

    // Reads the seat file of the map settings and makes the seated-figure,
    // chair, banner and ready-mark surfaces; false when the file cannot be
    // read or a surface cannot be made.
    bool Create();
    void Draw();
    void DrawSeat(StructUser* user, const RECT& seat, int index);
    void DrawRunningBanner(const RECT& seat0);
    // The banner cell of a game id, -1 for none.
    static int BannerCell(int gameId);
    // The icon strip the walking figures use (not owned), and its cells.
    void SetIconStrip(IDirectDrawSurface* strip, int cells) {
        icons_ = strip;
        iconCells_ = cells;
    }
    // The cursor in client coordinates, set by the room view every frame.
    POINT cursor{-1, -1};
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
    IDirectDrawSurface* seated_ = nullptr;
    IDirectDrawSurface* chairs_ = nullptr;
    IDirectDrawSurface* banners_ = nullptr;
    IDirectDrawSurface* ready_ = nullptr;
    IDirectDrawSurface* icons_ = nullptr;
    int iconCells_ = 0;
};

// The approach point of seat |seat| of rectangle |r| for a walker at
// (x, y); |sixSeats| for tables of six. Seats 6 and 7 keep |click|.
POINT SeatApproachPoint(const RECT& r, int seat, bool sixSeats, int x, int y, POINT click);
