#include "client/room/table_layer.h"

#include <algorithm>

#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/room/room_map_settings.h"
#include "platform/base/file.h"

namespace {

int32_t ReadInt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

}  // namespace

bool CTableLayer::Create() {
    seats_.clear();
    seatsPerTable_ = std::clamp(RoomMapSettings.seatsPerTable, 0, kMaxSeatsPerTable);
    std::string bytes;
    if (!platform::ReadWholeFile(RoomMapSettings.seatFile.str(), bytes)) return false;
    const size_t wanted = static_cast<size_t>(std::clamp(RoomMapSettings.tableCount, 0, kMaxMapTables)) *
                          static_cast<size_t>(seatsPerTable_);
    const size_t records = std::min(wanted, bytes.size() / 16);
    for (size_t i = 0; i < records; ++i)
        seats_.push_back(RECT{ReadInt(bytes, i * 16), ReadInt(bytes, i * 16 + 4), ReadInt(bytes, i * 16 + 8),
                              ReadInt(bytes, i * 16 + 12)});
    return true;
}

int CTableLayer::FileTables() const {
    return seatsPerTable_ > 0 ? static_cast<int>(seats_.size()) / seatsPerTable_ : 0;
}

RECT CTableLayer::GetSeatRect(int table, int seat) const {
    if (table < 0 || seat < 0 || seat >= seatsPerTable_) return RECT{};
    const size_t i =
        static_cast<size_t>(table) * static_cast<size_t>(seatsPerTable_) + static_cast<size_t>(seat);
    return i < seats_.size() ? seats_[i] : RECT{};
}

POINT SeatApproachPoint(const RECT& r, int seat, bool sixSeats, int x, int y, POINT click) {
    const bool left = x < r.left + 32, up = y < r.top + 40;
    const int q = left ? (up ? 0 : 1) : (up ? 2 : 3);
    const POINT lt{r.left, r.top}, lb{r.left, r.bottom}, rt{r.right, r.top}, rb{r.right, r.bottom},
        rb16{r.right + 16, r.bottom};
    if (sixSeats && (seat == 2 || seat == 4)) {
        const POINT p[4] = {lt, lt, rt, rt};
        return p[q];
    }
    if (sixSeats && seat == 5) {
        const POINT p[4] = {lb, lb, rb16, rb16};
        return p[q];
    }
    switch (seat) {
        case 0: {
            const POINT p[4] = {lt, lt, rt, rb};
            return p[q];
        }
        case 1: {
            const POINT p[4] = {lt, lb, rb, rb};
            return p[q];
        }
        case 2:
        case 4: {
            const POINT p[4] = {lb, lb, rt, rt};
            return p[q];
        }
        case 3:
        case 5: {
            const POINT p[4] = {lb, lb, rt, rb16};
            return p[q];
        }
        default:
            return click;
    }
}

bool CTableLayer::HitTestSeat(POINT* pt, int* table, int* seat) {
    if (seats_.empty() || seatsPerTable_ <= 0) return false;
    CRoomState& room = global_.roomState;
    const int tables = std::min(static_cast<int>(room.tables.GetSize()), FileTables());
    for (int t = 0; t < tables; ++t) {
        for (int s = 0; s < seatsPerTable_; ++s) {
            const RECT& r = seats_[static_cast<size_t>(t * seatsPerTable_ + s)];
            if (pt->x < r.left || pt->x >= r.right || pt->y < r.top + 20 || pt->y >= r.bottom - 20) continue;
            if (StructUser* user = room.GetSeatUser(t, s)) {
                room.selectedUser = user;
                PostMessage(global_.hRoomDlg.load(), WM_SHOW_USER_MENU, 0, 0);
                return false;
            }
            if ((room.gameId == 315 || room.gameId == 318) && s == 2) return false;
            if (!room.me) return false;
            *pt = SeatApproachPoint(r, s, seatsPerTable_ == 6, room.me->posX, room.me->posY, *pt);
            *table = t;
            *seat = s;
            return true;
        }
    }
    return false;
}
