/*
 * Draws the tables of the room scene and works out which seat a click means. Create fills a flat
 * list of seat rectangles in map coordinates, table after table, and makes the picture surfaces;
 * Draw and HitTestSeat then walk that list beside the room's live table list, stopping at the
 * shorter of the two. Drawing subtracts the view's corner to get scene coordinates and cuts each
 * picture at the scene's edges, while hit testing compares map coordinates directly. A click on a
 * free seat becomes a point to walk to, and a click on a taken one selects its user and opens the
 * user menu.
 */
#include "client/room/table_layer.h"

#include <algorithm>

#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/room/avatar_layer.h"
#include "client/room/map_layer.h"
#include "client/room/room_map_settings.h"
#include "platform/base/file.h"
#include "platform/gfx/gdi.h"

namespace {

// The seated-figure sheet: four pose columns by 40 avatar rows of 52 x 72.
constexpr int kSeatedPoses = 4, kFigureRows = 40, kSeatedCells = kSeatedPoses * kFigureRows;

// Builds a little-endian value from the highest byte down: 2C 01 00 00 gives 300. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended into the rest. The caller must make
// sure that four bytes exist at this offset.
int32_t ReadInt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

}  // namespace

bool CTableLayer::Create() {
    seats_.clear();
    // This count is the stride of seats_ and also bounds the index into a table's seats array, so
    // it is clamped before anything uses it.
    seatsPerTable_ = std::clamp(RoomMapSettings.seatsPerTable, 0, kMaxSeatsPerTable);
    std::string bytes;
    // Without the seat file the list stays empty, so Draw and HitTestSeat find no tables and do
    // nothing.
    if (!platform::ReadWholeFile(RoomMapSettings.seatFile.str(), bytes)) return false;
    const size_t wanted = static_cast<size_t>(std::clamp(RoomMapSettings.tableCount, 0, kMaxMapTables)) *
                          static_cast<size_t>(seatsPerTable_);
    // Each record is 16 bytes: left, top, right, bottom. Dividing drops a partial record at the
    // end, so ReadInt stays inside the file's bytes.
    const size_t records = std::min(wanted, bytes.size() / 16);
    for (size_t i = 0; i < records; ++i)
        seats_.push_back(RECT{ReadInt(bytes, i * 16), ReadInt(bytes, i * 16 + 4), ReadInt(bytes, i * 16 + 8),
                              ReadInt(bytes, i * 16 + 12)});
    if (records < wanted)
        ClientLog("room scene: the seat file holds %zu of %zu seats; the others are never drawn or hit",
                  records, wanted);
    // At least one cell wide, so that a map with no seats still asks for a surface of valid size.
    const int sheetW = 52 * std::max(seatsPerTable_, 1);
    // The seated figures are kept as one column of their cells (avatar by
    // avatar, pose by pose): each figure drawn is then one run of memory.
    seated_ = MakeSceneSurface(52, 72 * kSeatedCells);
    chairs_ = MakeSceneSurface(sheetW, 72);
    banners_ = MakeSceneSurface(910, 110);
    ready_ = MakeSceneSurface(14, 14);
    if (!seated_ || !chairs_ || !banners_ || !ready_) return false;
    // The picture is loaded at the width of the poses a table uses (four at most).
    const int loadedW = std::min(sheetW, 52 * kSeatedPoses);
    if (IDirectDrawSurface* loaded = MakeSceneSurface(loadedW, 72 * kFigureRows)) {
        // A sheet that cannot be loaded leaves the column black.
        if (CopyBitmapOnto(loaded, RoomMapSettings.pixPainter, 1504, loadedW, 72 * kFigureRows))
            for (int cell = 0; cell < kSeatedCells; ++cell) {
                // With two seats per table loadedW is 104; pose 2 would need 156 pixels, so its
                // cell is skipped.
                if ((cell % kSeatedPoses) * 52 + 52 > loadedW) continue;  // beyond the loaded poses: black
                RECT src{(cell % kSeatedPoses) * 52, (cell / kSeatedPoses) * 72, 0, 0};
                src.right = src.left + 52;
                src.bottom = src.top + 72;
                // Cell 63 is pose 3 of row 15: it is read at (156, 1080) and written at y 4536,
                // which is 63 * 72. DrawSeat relies on this same numbering.
                seated_->BltFast(0, static_cast<DWORD>(cell * 72), loaded, &src,
                                 DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
            }
        loaded->Release();
    }
    CopyBitmapOnto(chairs_, RoomMapSettings.mapModule, RoomMapSettings.chairBitmapId & 0xFFFF, sheetW, 72);
    CopyBitmapOnto(banners_, RoomMapSettings.pixPainter, 1503, 910, 110);
    CopyBitmapOnto(ready_, RoomMapSettings.pixPainter, 1501, 14, 14);
    for (IDirectDrawSurface* s : {seated_, chairs_, banners_, ready_}) {
        DDCOLORKEY key;  // black
        s->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    return true;
}

// A pointer can still be null here when Create stopped early or a surface could not be made.
CTableLayer::~CTableLayer() {
    for (IDirectDrawSurface* s : {seated_, chairs_, banners_, ready_})
        if (s) s->Release();
}

// Picks the 130-pixel cell of the banner sheet for a game id, or -1 for no banner. Cells 0 to 6
// fill the sheet's 910 pixels. The test for 327 must stay ahead of the 301 to 330 range, or that
// id would get cell 0 instead of 4.
int CTableLayer::BannerCell(int id) {
    if (id >= 101 && id <= 130) return 5;
    if (id == 201 || id == 203 || id == 205) return 2;
    if (id == 202 || id == 204 || id == 327) return 4;
    if (id >= 301 && id <= 330) return 0;
    if (id == 401) return 1;
    if (id == 403 || id == 404) return 3;
    if (id == 501 || id == 503 || id == 504) return 6;
    return -1;
}

namespace {

bool InView(int x, int y) {
    const RECT& v = g_viewRect;
    return x >= v.left && x < v.right && y >= v.top && y < v.bottom;
}

// Cuts |src| drawn at (*x, *y) to the scene rectangle; false when nothing is left.
bool ClipToScene(RECT* src, int* x, int* y) {
    const RECT& scene = TheSceneDevice().sceneRect;
    const int w = src->right - src->left, h = src->bottom - src->top;
    // Taken before *x and *y move, because the right and bottom cuts need the uncut edges. With
    // the scene starting at 0, a 52-wide picture at x = -10 loses 10 source columns on the left
    // and is drawn at 0, its right edge still at 42.
    const int right = *x + w, bottom = *y + h;
    if (*x < scene.left) {
        src->left += scene.left - *x;
        *x = scene.left;
    }
    if (*y < scene.top) {
        src->top += scene.top - *y;
        *y = scene.top;
    }
    if (right > scene.right) src->right -= right - scene.right;
    if (bottom > scene.bottom) src->bottom -= bottom - scene.bottom;
    return src->right > src->left && src->bottom > src->top;
}

// Blits with the source's colour key, so black pixels stay transparent. BltFast does no clipping
// of its own, hence the cut beforehand; src is a copy, so the caller's rectangle is unchanged.
void Keyed(IDirectDrawSurface* from, RECT src, int x, int y) {
    IDirectDrawSurface* back = TheSceneDevice().backBuffer;
    if (!from || !back || !ClipToScene(&src, &x, &y)) return;
    back->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), from, &src,
                  DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}

void Text(HDC dc, int x, int y, const CString& text) {
    TextOut(dc, x, y, text.GetString(), text.GetLength());
}

}  // namespace

void CTableLayer::Draw() {
    CRoomState& room = global_.roomState;
    const int tables = std::min(static_cast<int>(room.tables.GetSize()), FileTables());
    for (int t = 0; t < tables; ++t) {
        const StructTable* table = room.GetTable(t);
        if (!table) continue;
        // The banner goes first so that chairs and figures of this table are drawn over it. The
        // index is that of the table's seat 0.
        if (table->tableState == 1) DrawRunningBanner(seats_[static_cast<size_t>(t * seatsPerTable_)]);
        for (int i = 0; i < seatsPerTable_; ++i)
            DrawSeat(table->seats[i], seats_[static_cast<size_t>(t * seatsPerTable_ + i)], i);
    }
}

void CTableLayer::DrawRunningBanner(const RECT& seat0) {
    const int cell = BannerCell(global_.roomState.gameId);
    if (cell < 0) return;
    // The banner spans 78 pixels to the left of seat 0's left edge and 52 to the right, together
    // the 130 of one cell.
    const int l = seat0.left - 78, t = seat0.top;
    if (!InView(l, t) && !InView(seat0.left + 52, t + 110)) return;
    Keyed(banners_, RECT{130 * cell, 0, 130 * cell + 130, 110}, l - g_viewRect.left, t - g_viewRect.top);
}

void CTableLayer::DrawSeat(StructUser* user, const RECT& r, int index) {
    if (r.right <= r.left || r.bottom <= r.top) return;  // no such seat in the file
    if (!InView(r.left, r.top) && !InView(r.right, r.bottom)) return;
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer) return;
    const int sL = r.left - g_viewRect.left, sT = r.top - g_viewRect.top, sR = r.right - g_viewRect.left,
              sB = r.bottom - g_viewRect.top;
    const int gameId = global_.roomState.gameId;
    if (!user) {
        const POINT c = cursor;
        // A free seat shows its chair only under the cursor. The 20 pixels left out at top and
        // bottom, and the exception for seat 2 below, match HitTestSeat, so the highlight agrees
        // with what a click accepts.
        if (c.x < sL || c.x >= sR || c.y < sT + 20 || c.y >= sB - 20) return;
        if ((gameId == 315 || gameId == 318) && index == 2) return;
        RECT src{52 * index, 0, 52 * index + 52, 72};
        int x = sL, y = sT;
        if (ClipToScene(&src, &x, &y)) BlitBrightened(chairs_, src, x, y);
        return;
    }
    if (user->state < 5 || user->state > 7) return;
    int ax = 0, ay = 0, pose = 0;
    // Even seats get their name above the rectangle and odd seats below it. The pose chosen here
    // also selects the figure's cell, the offset of the tag and the side of the ready mark.
    switch (index) {
        case 0:
            ax = sL - 13, ay = sT - 20, pose = 0;
            break;
        case 1:
            ax = sR - 77, ay = sB, pose = 1;
            break;
        case 2:
        case 4:
        case 6:
            ax = sL - 30, ay = sT - 20, pose = 2;
            break;
        default:  // 3, 5 and 7
            ax = sR - 62, ay = sB, pose = 3;
    }
    const int icons = std::clamp(user->iconCount, 0, kMaxUserIcons);
    int nameX = 0;
    HDC dc = nullptr;
    if (SUCCEEDED(d.backBuffer->GetDC(&dc))) {
        HGDIOBJ old = SelectObject(dc, SceneTextFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0xFFFFFF);
        SIZE size{};
        GetTextExtentPoint32(dc, user->nickName.GetString(), user->nickName.GetLength(), &size);
        nameX = ax + 48 - size.cx / 2;
        // Makes room for the icons, which run leftwards from the name. With ax = 100, a 40-pixel
        // name and two icons, the name moves from 128 to 149 and the icons land at 129 and 111.
        if (icons > 0) nameX += 18 * icons - 15;
        Text(dc, nameX, ay, user->nickName);
        SelectObject(dc, old);
        // The DC has to be given back before the icons are drawn, since DirectDraw refuses blits
        // to a surface while its DC is held. The text is therefore drawn in separate GetDC
        // sections between the blits.
        d.backBuffer->ReleaseDC(dc);
    }
    for (int j = 0; j < icons && icons_; ++j) {
        const int v = user->icons[j];
        // Icon numbers start at 1. A number outside the sheet is not drawn but still leaves its
        // 18-pixel gap.
        if (v >= 1 && v <= iconCells_)
            Keyed(icons_, RECT{(v - 1) * 18, 0, v * 18, 18}, nameX - 20 - 18 * j, ay - 2);
    }
    if (SUCCEEDED(d.backBuffer->GetDC(&dc))) {
        HGDIOBJ old = SelectObject(dc, SceneTextFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0xFFFFFF);
        if (!user->title.IsEmpty() && user->title != "0") {
            // Centres the title in a field of 16 characters with leading spaces: a length of 6
            // gets 5. Longer titles get none.
            const int pad = (16 - user->title.GetLength()) / 2;
            SetTextColor(dc, TitleColour(user->titleColour));
            Text(dc, ax, ay - 14, CString(' ', std::max(pad, 0)) + user->title);
            SetTextColor(dc, 0xFFFFFF);
        }
        if (user->chatText.GetLength() < 41) DrawOverheadChat(dc, user, sL, sT, 3);
        SelectObject(dc, old);
        d.backBuffer->ReleaseDC(dc);
    }
    // Wraps the avatar number into the sheet's rows, so 41 uses row 1. The remainder of a negative
    // number can be negative, which the next test rejects.
    const int row = user->pose % kFigureRows;
    if (row >= 0) {
        const int cell = row * kSeatedPoses + pose;
        Keyed(seated_, RECT{0, cell * 72, 52, cell * 72 + 72}, sL, sT);
    }
    if (user->dropped == 1 && SUCCEEDED(d.backBuffer->GetDC(&dc))) {
        // Offsets from the name position by pose: down from a name above the seat, up from one
        // below, so the tag falls on the figure.
        static constexpr int kTag[4][2] = {{30, 45}, {30, -45}, {40, 45}, {30, -45}};
        HGDIOBJ old = SelectObject(dc, SceneTextFont());
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, 0xFF00FF);
        SetTextColor(dc, 0xFFFFFF);
        Text(dc, ax + kTag[pose][0], ay + kTag[pose][1], CString("\xB6\xCF\xCF\xDF"));  // "断线"
        SelectObject(dc, old);
        d.backBuffer->ReleaseDC(dc);
    }
    if (user->state == 6) {
        const int x = (pose == 0 || pose == 3) ? sR : sL - 16;
        Keyed(ready_, RECT{0, 0, 14, 14}, x, sT + 30);
    }
}

// Counts whole tables only: 10 seats at 4 per table give 2. Loops bounded by this can index seats_
// without a further check.
int CTableLayer::FileTables() const {
    return seatsPerTable_ > 0 ? static_cast<int>(seats_.size()) / seatsPerTable_ : 0;
}

RECT CTableLayer::GetSeatRect(int table, int seat) const {
    // The seat must be checked on its own: with 4 seats per table, seat 4 of table 0 would
    // otherwise yield seat 0 of table 1.
    if (table < 0 || seat < 0 || seat >= seatsPerTable_) return RECT{};
    const size_t i =
        static_cast<size_t>(table) * static_cast<size_t>(seatsPerTable_) + static_cast<size_t>(seat);
    return i < seats_.size() ? seats_[i] : RECT{};
}

// Chooses the corner of the seat to walk to from the quadrant the player at (x, y) stands in. For
// a seat with its corner at (100, 200), a player at (90, 300) is left of 132 and not above 240, so
// q is 1: seat 0 gives the top left corner, seat 1 the bottom left.
POINT SeatApproachPoint(const RECT& r, int seat, bool sixSeats, int x, int y, POINT click) {
    const bool left = x < r.left + 32, up = y < r.top + 40;
    const int q = left ? (up ? 0 : 1) : (up ? 2 : 3);
    const POINT lt{r.left, r.top}, lb{r.left, r.bottom}, rt{r.right, r.top}, rb{r.right, r.bottom},
        rb16{r.right + 16, r.bottom};
    // Six-seat tables differ only for seats 2, 4 and 5, so these are settled before the switch;
    // seats 0, 1 and 3 fall through to the common rules.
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

// Returns true only for a free seat the player can walk to, and only then writes *pt, *table and
// *seat. The click comes in as map coordinates in *pt and leaves as the approach point. The first
// seat in table order that contains it decides the result.
bool CTableLayer::HitTestSeat(POINT* pt, int* table, int* seat) {
    if (seats_.empty() || seatsPerTable_ <= 0) return false;
    CRoomState& room = global_.roomState;
    const int tables = std::min(static_cast<int>(room.tables.GetSize()), FileTables());
    for (int t = 0; t < tables; ++t) {
        for (int s = 0; s < seatsPerTable_; ++s) {
            const RECT& r = seats_[static_cast<size_t>(t * seatsPerTable_ + s)];
            if (pt->x < r.left || pt->x >= r.right || pt->y < r.top + 20 || pt->y >= r.bottom - 20) continue;
            if (StructUser* user = room.GetSeatUser(t, s)) {
                // The message carries no user, so the selection is stored before it is posted. The
                // result is false because a taken seat is no place to walk to.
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
