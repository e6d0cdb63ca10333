/*
 * Runs a movable dialog over the room scene that looks for a table with a wanted number of free
 * seats. Create loads the pictures, Open resets the state, and the mouse handlers then change the
 * ticks, the pressed buttons and the position that Draw reads. Releasing OK runs Search, which
 * posts its result to the scene thread instead of acting on the room itself. The search position
 * is kept between clicks, so repeated clicks on OK walk on through the tables until none is left.
 */
#include "client/room/seat_seeker_layer.h"

#include <algorithm>

#include "client/core/app.h"
#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/room/build_report.h"
#include "client/room/overlay_internal.h"
#include "client/room/room_map_settings.h"
#include "platform/base/error.h"
#include "platform/base/module.h"

namespace {

using overlay_internal::Box;

// Indexed by CSeatSeekerLayer::Button.
constexpr Box kButtonBoxes[] = {{130, 125, 46, 20}, {186, 125, 46, 20}, {238, 0, 19, 19}};
// Positions are relative to the dialog's corner. The first three conditions mean one, two or three
// free seats, the fourth a wholly empty table. A 9-pixel tick sits 2 pixels inside its 13-pixel
// box.
constexpr Box kConditionBoxes[] = {{33, 68, 13, 13}, {132, 68, 13, 13}, {33, 90, 13, 13}, {132, 90, 13, 13}};
constexpr int kTick = 9;

// The free seats of a table over its first |seats| seats, and the highest
// free one (-1 for none).
struct FreeSeats {
    int count;
    int highest;
};

FreeSeats CountFreeSeats(const StructTable& table, int seats) {
    FreeSeats free{0, -1};
    // Going upward, the last hit is the highest seat: with seats 0 and 2 free of four, the result
    // is 2 and 2.
    for (int s = 0; s < std::min(seats, kTableSeats); ++s)
        if (!table.seats[s]) {
            ++free.count;
            free.highest = s;
        }
    return free;
}

}  // namespace

CSeatSeekerLayer::~CSeatSeekerLayer() {
    using overlay_internal::Release;
    // Also covers the pictures made before a Create that failed part way.
    Release(background_);
    Release(exitImage_);
    Release(okCancel_);
    Release(tick_);
}

bool CSeatSeekerLayer::Create(CBuildReport* report) {
    HMODULE module = LoadGameDll("SeatSeeker.dll");
    if (!module) {
        if (report) report->NoteLoadError(GetLastError(), kSeatSeekerCode);
        return false;
    }
    using overlay_internal::MakeKeyedPicture;
    const char* failure = nullptr;
    // The chain stops at the first picture that fails, so the report names that one. Picture 1701
    // holds OK and Cancel side by side, 46 pixels each.
    if (!(background_ = MakeKeyedPicture(module, 1700, kWidth, kHeight)))
        failure = "创建对话框表层失败";
    else if (!(exitImage_ = MakeKeyedPicture(module, 1605, 19, 19)))
        failure = "退出按钮";
    else if (!(okCancel_ = MakeKeyedPicture(module, 1701, 92, 20)) ||
             !(tick_ = MakeKeyedPicture(module, 1702, kTick, kTick)))
        failure = "创建确定取消表层失败";
    FreeLibrary(module);
    if (failure && report) report->NoteBox(failure, "");
    return failure == nullptr;
}

void CSeatSeekerLayer::Open() {
    open_ = true;
    x_ = 200;
    y_ = 50;
    std::fill(std::begin(conditions_), std::end(conditions_), false);
    conditions_[0] = true;
    std::fill(std::begin(pressed_), std::end(pressed_), false);
    dragging_ = false;
    searchCursor_ = 0;
}

bool CSeatSeekerLayer::PressedUnderCursor(Button b) const {
    // The button loses its pressed look while the cursor is off it and regains it on return, since
    // pressed_ lasts until the release.
    return pressed_[b] && kButtonBoxes[b].Holds(cursor.x - x_, cursor.y - y_);
}

void CSeatSeekerLayer::Draw() {
    if (!open_) return;
    // Repeated at each draw, so the dialog also comes back into view when the scene has become
    // smaller.
    overlay_internal::KeepOnScene(&x_, &y_, kWidth, kHeight);
    KeyedSceneBlit(background_, RECT{0, 0, kWidth, kHeight}, x_, y_);
    if (PressedUnderCursor(kExit)) KeyedSceneBlit(exitImage_, RECT{0, 0, 19, 19}, x_ + 238, y_);
    if (PressedUnderCursor(kOk)) KeyedSceneBlit(okCancel_, RECT{0, 0, 46, 20}, x_ + 130, y_ + 125);
    if (PressedUnderCursor(kCancel)) KeyedSceneBlit(okCancel_, RECT{46, 0, 92, 20}, x_ + 186, y_ + 125);
    for (int c = 0; c < kConditions; ++c)
        if (conditions_[c])
            KeyedSceneBlit(tick_, RECT{0, 0, kTick, kTick}, x_ + kConditionBoxes[c].x + 2,
                           y_ + kConditionBoxes[c].y + 2);
}

bool CSeatSeekerLayer::OnLButtonDown(int x, int y) {
    if (!open_ || !Box{x_, y_, kWidth, kHeight}.Holds(x, y)) return false;
    const int rx = x - x_, ry = y - y_;
    for (int b = 0; b < kButtons; ++b)
        if (kButtonBoxes[b].Holds(rx, ry)) {
            pressed_[b] = true;
            return true;
        }
    for (int c = 0; c < kConditions; ++c)
        if (kConditionBoxes[c].Holds(rx, ry)) {
            conditions_[c] = !conditions_[c];
            return true;
        }
    // A press on neither a button nor a tick box starts a drag.
    dragFrom_ = POINT{x, y};
    dragging_ = true;
    return true;
}

void CSeatSeekerLayer::OnMouseMove(int x, int y) {
    if (!open_ || !dragging_) return;
    x_ += x - dragFrom_.x;
    y_ += y - dragFrom_.y;
    // Moving the start point along makes each step relative to the last one.
    dragFrom_ = POINT{x, y};
    overlay_internal::KeepOnScene(&x_, &y_, kWidth, kHeight);
}

void CSeatSeekerLayer::CloseDialog() {
    open_ = false;
    dragging_ = false;
    std::fill(std::begin(pressed_), std::end(pressed_), false);
}

bool CSeatSeekerLayer::OnLButtonUp(int x, int y) {
    if (!open_) return false;
    const int rx = x - x_, ry = y - y_;
    if (pressed_[kCancel] && kButtonBoxes[kCancel].Holds(rx, ry)) {
        CloseDialog();
        return true;
    }
    // A button counts only when press and release both fall on it. OK leaves the dialog open for
    // the next search.
    if (pressed_[kOk] && kButtonBoxes[kOk].Holds(rx, ry)) Search();
    if (pressed_[kExit] && kButtonBoxes[kExit].Holds(rx, ry)) {
        CloseDialog();
        return true;
    }
    std::fill(std::begin(pressed_), std::end(pressed_), false);
    dragging_ = false;
    return false;
}

void CSeatSeekerLayer::Search() {
    const DWORD scene = g_sceneThreadId.load();
    if (std::none_of(std::begin(conditions_), std::end(conditions_), [](bool c) { return c; })) {
        PostThreadMessage(scene, WM_SCENE_NOTICE_CODE, 215, 0);
        return;
    }
    const CRoomState& room = global_.roomState;
    // Seats beyond the table's eight slots or the map's chairs are never counted.
    const int seats = std::min({room.roomValueB, RoomMapSettings.seatsPerTable, kTableSeats});
    if (seats > 0) {
        const int tables = room.tables.GetSize();
        // Conditions go in order, each over all remaining tables. With the first two ticked, table
        // 7 with one free seat wins over table 2 with two.
        for (int c = 0; c < kConditions; ++c) {
            if (!conditions_[c]) continue;
            for (int t = std::max(searchCursor_, 0); t < tables; ++t) {
                const StructTable* table = room.GetTable(t);
                if (!table) continue;
                const FreeSeats free = CountFreeSeats(*table, seats);
                if (free.count == 0) continue;
                if (c < 3 ? free.count == c + 1 : free.count == seats) {
                    PostThreadMessage(scene, WM_SCENE_EFFECT, static_cast<WPARAM>(t),
                                      static_cast<LPARAM>(free.highest));
                    // One position serves all conditions, so the next search skips the tables up
                    // to this one for each of them.
                    searchCursor_ = t + 1;
                    return;
                }
            }
        }
    }
    searchCursor_ = 0;  // the next OK starts again at the first table
}
