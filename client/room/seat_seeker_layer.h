// The seat finder: a dialog drawn inside the room scene in which the player
// ticks search conditions (tables with exactly one, two or three free
// seats, or empty tables) and presses OK to have the scene jump to the next
// matching table; OK again goes on after that table. It only posts the
// found table and seat (WM_SCENE_EFFECT) or notice 215 to the scene thread
// and never sends anything to the server.
//
// Where this differs from the plain reading: the seats counted per table
// are 1..min(8, the room's seats per table, the map's seats per table), and
// a table without a free seat never matches (with no seats to count, no
// table does); the pictures are cut at the scene's edges and the position
// limits are those of the scene; a missing SeatSeeker or a surface that
// cannot be made is noted in the build report.
//
// Threads: Create, Draw and the destructor on the scene thread; the mouse
// calls (with the search) on the UI thread, where the room view deletes the
// finder after cancel or exit. Every call holds the state lock of
// StructGlobal, so the search reads a consistent table list.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/types.h"

class CBuildReport;
struct StructGlobal;

inline constexpr int kSeatSeekerCode = 117;

class CSeatSeekerLayer {
public:
    static constexpr int kWidth = 257, kHeight = 154;
    static constexpr int kConditions = 4;
    enum Button { kOk, kCancel, kExit, kButtons };

    explicit CSeatSeekerLayer(StructGlobal& global) : global_(global) {}
    virtual ~CSeatSeekerLayer();
    CSeatSeekerLayer(const CSeatSeekerLayer&) = delete;
    CSeatSeekerLayer& operator=(const CSeatSeekerLayer&) = delete;

    // Loads the pictures; false when SeatSeeker is missing or a surface
    // cannot be made (the finder then works without them).
    bool Create(CBuildReport* report);
    void Open();
    void Draw();
    // True when (x, y), client pixels, is inside the open dialog.
    bool OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    // True when the dialog closed itself (cancel or exit).
    bool OnLButtonUp(int x, int y);

    // The cursor in client coordinates, set by the room view every frame.
    POINT cursor{-1, -1};

    bool IsOpen() const { return open_; }
    POINT Position() const { return POINT{x_, y_}; }
    bool Ticked(int condition) const {
        return condition >= 0 && condition < kConditions && conditions_[condition];
    }
    int SearchCursor() const { return searchCursor_; }

private:
    // Posts the next match from the search cursor on, or notice 215.
    void Search();
    void CloseDialog();
    bool PressedUnderCursor(Button b) const;

    StructGlobal& global_;
    bool open_ = false;
    int x_ = 200, y_ = 50;
    bool conditions_[kConditions] = {true, false, false, false};
    bool pressed_[kButtons] = {};
    bool dragging_ = false;
    POINT dragFrom_{0, 0};
    int searchCursor_ = 0;
    IDirectDrawSurface* background_ = nullptr;
    IDirectDrawSurface* exitImage_ = nullptr;
    IDirectDrawSurface* okCancel_ = nullptr;
    IDirectDrawSurface* tick_ = nullptr;
};
