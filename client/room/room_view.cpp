/*
 * Runs the room scene: it draws the layers in a fixed order each frame, turns mouse input into
 * text lines for the server, and walks the figures. A click does not move the own figure directly;
 * it queues a line such as Move or BookSeat. WalkUserTo stores a path on a user, and StepUser,
 * called from Render, takes the figure along it until Arrive sends the follow-up for a pending
 * seat. The camera either follows the own figure or stays where the minimap or a seat effect put
 * it, depending on followMe.
 */
#include "client/room/room_view.h"

#include <algorithm>
#include <cstdlib>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/handler_support.h"
#include "client/core/messages.h"
#include "client/room/room_map_settings.h"
#include "platform/base/clock.h"
#include "platform/gfx/resources.h"
#include "platform/ui/afx_gdi.h"

namespace {

constexpr WORD kFrameColour = 0xF800, kOwnDot = 0xFF00, kOtherDot = 0x0FF0;
// The open minimap is a picture 105 rows high with a bar below it, down to row 117; closed, just a
// strip of 12 rows takes clicks.
constexpr int kMiniW = 143, kMiniOpenBottom = 117, kMiniClosedBottom = 12, kMiniBarTop = 105;
constexpr UINT kFdWrite = 2;

// Each next pointer is read before its node is deleted, and the head is cleared so that StepUser
// sees an empty path instead of freed points.
void FreePath(StructUser* user) {
    for (WalkPoint* p = user->walkPath; p;) {
        WalkPoint* next = p->next;
        delete p;
        p = next;
    }
    user->walkPath = nullptr;
}

StructUser* UserAt(const CRoomState& room, int i) {
    return static_cast<StructUser*>(room.users.GetAt(i));
}

}  // namespace

// The line is queued before the network thread is woken, so the thread finds it there. The inner
// block releases csOutbound before the post, which imitates a socket's write-ready notification.
void SendRoomLine(StructGlobal& global, const CString& line) {
    {
        CSectionLock lock(global.csOutbound);
        global.outbound.PushBack(line);
    }
    PostThreadMessage(global.netThreadId.load(), WM_SOCKET_NOTIFY, 0, kFdWrite);
}

CRoomView::CRoomView(StructGlobal& global) : tableLayer(global), global_(global) {}

CRoomView::~CRoomView() = default;

// initStage_ holds the number of steps that succeeded, so a failure to load the path grid leaves
// 4. RoomMapSettings must be filled beforehand, because the grid's file name comes from it.
bool CRoomView::Init(CBuildReport* report) {
    initStage_ = 0;
    if (!device.Create(report)) return false;
    initStage_ = 1;
    if (!mapLayer.Create()) return false;
    initStage_ = 2;
    if (!avatarLayer.Create(report)) return false;
    initStage_ = 3;
    if (!tableLayer.Create()) return false;
    // The table layer uses the avatar layer's icon strip, which is why the avatar layer is created
    // first.
    tableLayer.SetIconStrip(avatarLayer.IconStrip(), avatarLayer.IconCells());
    initStage_ = 4;
    if (!pathFinder.LoadGrid(RoomMapSettings.gridFile.str())) return false;
    initStage_ = 5;
    if (!magicLayer.Create(report)) return false;
    initStage_ = 6;
    if (!npcLayer.Create(report)) return false;
    initStage_ = 7;
    if (!effectLayer.Create(report)) return false;
    initStage_ = 8;
    if (!inviteLayer.Create(report)) return false;
    initStage_ = 9;
    return true;
}

// A primary surface that does not exist counts as not lost.
bool CRoomView::PrimaryLost() const {
    IDirectDrawSurface* primary = TheSceneDevice().primary;
    return primary && primary->IsLost() != DD_OK;
}

void CRoomView::Resize(int cx, int cy) {
    device.Resize(cx, cy);
}

// The right and bottom edges are outside, so neighbouring areas never share a pixel.
bool CRoomView::InScene(int x, int y) const {
    const RECT& r = TheSceneDevice().sceneRect;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void CRoomView::Render() {
    SceneDevice& d = TheSceneDevice();
    // The panel height can change between frames, so the scene rectangle is updated before
    // anything is drawn.
    device.UpdateSceneRect(g_roomPanelHeight.load());
    POINT c{0, 0};
    GetCursorPos(&c);
    ScreenToClient(d.window, &c);
    cursor = c;
    // The cursor has already been stored at this point, so it stays current even while there is
    // nothing to draw on.
    if (!d.backBuffer) return;
    device.Clear(0);
    CRoomState& room = global_.roomState;
    StructUser* me = room.me;
    const bool onMe = followMe && me;
    // Without an own user the view falls back to the camera point, even when followMe is set.
    const int cx = onMe ? me->posX : camera.x, cy = onMe ? me->posY : camera.y;
    // The view must be set before the layers draw, since it decides which part of the map they
    // show.
    mapLayer.SetView(cx, cy);
    tableLayer.cursor = cursor;
    // The order decides what covers what: while following the own figure the tables are painted
    // over the magic layer, otherwise the magic layer is painted over the tables.
    if (onMe) {
        magicLayer.Draw();
        tableLayer.Draw();
    } else {
        tableLayer.Draw();
        magicLayer.Draw();
    }
    avatarLayer.cursor = cursor;
    // Each figure is drawn before it is stepped, so a frame shows the position from before the
    // move. One step per frame also ties the walking speed to the frame rate.
    for (int i = 0; i < room.users.GetSize(); ++i) {
        avatarLayer.DrawUser(UserAt(room, i));
        StepUser(UserAt(room, i));
    }
    npcLayer.Draw();
    mapLayer.DrawMinimap();
    mapLayer.DrawViewFrame(cx, cy, kFrameColour);
    // A second pass is needed because the dots must lie on top of the minimap, which itself covers
    // the figures. The dots already show the stepped positions.
    for (int i = 0; i < room.users.GetSize(); ++i) {
        StructUser* u = UserAt(room, i);
        if (u == me)
            mapLayer.DrawDot(u->posX, u->posY, kOwnDot, 2);
        else
            mapLayer.DrawDot(u->posX, u->posY, kOtherDot, 1);
    }
    // From here on come the parts that must not be hidden by the scene; the dialogs are drawn last
    // and so lie above notices and chat.
    effectLayer.Draw();
    inviteLayer.cursor = cursor;
    inviteLayer.Draw();
    noticeLayer.Draw();
    if (chatLayer) chatLayer->Draw();
    if (posePicker) {
        posePicker->cursor = cursor;
        posePicker->Draw();
    }
    if (seatSeeker) {
        seatSeeker->cursor = cursor;
        seatSeeker->Draw();
    }
    device.Present();
}

void CRoomView::Send(const CString& line) {
    SendRoomLine(global_, line);
}

// Yes walks the own figure to the inviter's point (standing up first when
// seated); no drops the prompt. Either ends the click.
bool CRoomView::AnswerInvitation() {
    for (int i = 0; i < CInviteLayer::kSlots; ++i) {
        if (inviteLayer.HitYes(i)) {
            // Without an own user the prompt is still removed, but nothing is sent.
            if (StructUser* me = global_.roomState.me) {
                const int room = global_.roomState.roomId;
                CString line;
                if (me->state == 5) {
                    line.Format("StandUp|0|%d|%d|%d|%d|%d|%d", me->userId, room, me->tableIndex,
                                me->seatIndex, me->posX, me->posY);
                    Send(line);
                }
                // The target has to be read before Remove gives up the slot.
                const POINT target = inviteLayer.GetTarget(i);
                line.Format("Move|0|%d|%d|%d|%d", me->userId, room, target.x, target.y);
                Send(line);
            }
            inviteLayer.Remove(i);
            return true;
        }
        if (inviteLayer.HitNo(i)) {
            inviteLayer.Remove(i);
            return true;
        }
    }
    return false;
}

// The first taker wins: invitation prompts, then an open dialog, then the minimap, and last the
// ground and the seats. Swapping these would let a click on a dialog also send the figure walking.
void CRoomView::OnLButtonDown(int x, int y) {
    if (!InScene(x, y)) return;
    if (AnswerInvitation()) return;
    if (OverlayButtonDown(x, y)) return;
    // The minimap.
    if (!mapLayer.minimapOpen) {
        if (x < kMiniW && y < kMiniClosedBottom) {
            mapLayer.minimapOpen = true;
            return;
        }
    } else if (x < kMiniW && y < kMiniOpenBottom) {
        if (y >= kMiniBarTop) {
            mapLayer.minimapOpen = false;
            return;
        }
        // One minimap pixel stands for 20 map pixels: a click at (70, 52) asks for the map point
        // (1400, 1040). Columns 140 to 142 would give points beyond the map, hence the clamp.
        camera = POINT{CMapLayer::ClampX(x * kMapWidth / 140), CMapLayer::ClampY(y * kMapHeight / 105)};
        // With followMe left on, the next Render would centre on the own figure again and ignore
        // the camera.
        followMe = false;
        minimapDrag = true;
        return;
    }
    CRoomState& room = global_.roomState;
    StructUser* me = room.me;
    if (!me) return;
    // Client pixels become map pixels by adding the corner of the visible part, so the click
    // relates to the view of the last drawn frame.
    POINT map{x + g_viewRect.left, y + g_viewRect.top};
    int table = -1, seat = -1;
    POINT hit = map;
    // The hit test gets its own copy of the point by pointer; map keeps the clicked point for the
    // plain walk below.
    if (tableLayer.HitTestSeat(&hit, &table, &seat)) {
        StructTable* t = room.GetTable(table);
        // A table in state 1 refuses the click with notice 213, except in game 202. The notice is
        // posted to the scene thread, not shown from here.
        if (t && t->tableState == 1 && room.gameId != 202) {
            PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_NOTICE_CODE, 213, 0);
            return;
        }
        // A reachable seat is booked and walked to. If there is no way there, a figure in a state
        // below 5 asks to sit down from where it is, while one in state 5 or 6 gives up its seat
        // before booking the new one.
        if (pathFinder.CanReach(me->posX, me->posY, hit.x, hit.y)) {
            MoveSelfTo(me, hit, table, seat, true);
        } else if (me->state < 5) {
            CString line;
            line.Format("SitDown|0|%d|%d|%d|%d|%d|%d", me->userId, room.roomId, table, seat, me->posX,
                        me->posY);
            Send(line);
        } else if (me->state == 5 || me->state == 6) {
            CString line;
            line.Format("StandUp|0|%d|%d|%d|%d|%d|%d", me->userId, room.roomId, me->tableIndex, me->seatIndex,
                        me->posX, me->posY);
            Send(line);
            line.Format("BookSeat|0|%d|%d|%d|%d|%d|%d", me->userId, room.roomId, table, seat, hit.x, hit.y);
            Send(line);
        }
    } else if (pathFinder.CanReach(me->posX, me->posY, map.x, map.y)) {
        magicLayer.Start(x, y);
        MoveSelfTo(me, map, -1, -1, false);
    }
    // Reached even when no line was sent, so a click on the ground also brings the view back from
    // a minimap position to the own figure.
    followMe = true;
}

void CRoomView::OnLButtonUp(int x, int y) {
    // Cleared without checking the scene bounds, so a drag released outside the scene ends too.
    minimapDrag = false;
    OverlayButtonUp(x, y);
}

bool CRoomView::OverlayButtonDown(int x, int y) {
    return (posePicker && posePicker->OnLButtonDown(x, y)) || (seatSeeker && seatSeeker->OnLButtonDown(x, y));
}

void CRoomView::OverlayButtonUp(int x, int y) {
    int number = -1;
    if (posePicker && posePicker->OnLButtonUp(x, y, &number)) ChoosePose(number, posePicker->Variant());
    // The seat seeker is deleted only after its own call has returned. The avatar picker instead
    // asks for its removal by a posted message.
    if (seatSeeker && seatSeeker->OnLButtonUp(x, y)) ShowSeatSeeker(0);
}

void CRoomView::ChoosePose(int number, int variant) {
    StructUser* me = global_.roomState.me;
    if (!me) return;
    // The picker counts 0 to 39 within its set, so 35 from the second set means avatar 75.
    const int pose = variant == 2 ? number + 40 : number;
    // Tested before the coins, so confirming the current avatar brings no notice about money.
    if (pose == me->pose) return;
    const int needed = variant == 2 ? 98000 : 10000;
    // The exact price is enough: 10000 coins pass for the first set, 9999 bring notice 212.
    if (me->coins < needed) {
        PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_NOTICE_CODE, 212, 0);
        return;
    }
    CString line;
    line.Format(variant == 2 ? "ChangePoser2|0|%d|%d" : "ChangePoser|0|%d|%d", me->userId, pose);
    Send(line);
}

void CRoomView::OnRButtonDown(int x, int y) {
    if (!InScene(x, y)) return;
    if (x < kMiniW && y < (mapLayer.minimapOpen ? kMiniOpenBottom : kMiniClosedBottom)) return;
    CRoomState& room = global_.roomState;
    POINT map{x + g_viewRect.left, y + g_viewRect.top};
    for (int i = 0; i < room.users.GetSize(); ++i) {
        StructUser* u = UserAt(room, i);
        if (u->state == 5 || u->state == 6 || u->state == 7) continue;  // drawn by the table layer
        // The clickable box is 52 wide and 86 high, mostly above the figure's position: for a user
        // at (500, 400) it covers x 474 to 525 and y 335 to 420. Where boxes overlap, the first
        // user in the list is taken.
        if (map.x < u->posX - 26 || map.x >= u->posX + 26 || map.y < u->posY - 65 || map.y >= u->posY + 21)
            continue;
        if (u->state < 5) {
            // Set before the message is posted, because the menu is opened later by the dialog and
            // needs to know whom it is for.
            room.selectedUser = u;
            PostMessage(global_.hRoomDlg.load(), WM_SHOW_USER_MENU, 0, 0);
        }
        return;
    }
    int table = -1, seat = -1;
    tableLayer.HitTestSeat(&map, &table, &seat);
}

void CRoomView::OnMouseMove(int x, int y) {
    // Dialogs get every move, even outside the scene, so that a drag can go on there.
    if (posePicker) posePicker->OnMouseMove(x, y);
    if (seatSeeker) seatSeeker->OnMouseMove(x, y);
    if (!minimapDrag || (x < kMiniW && y > 129)) return;
    camera = POINT{CMapLayer::ClampX(x * kMapWidth / 138), CMapLayer::ClampY(y * kMapHeight / 119)};
}

// Just sends lines; the figure's position and state stay as they are. StandUp goes first because
// it names the seat being left. Users in state 7 or above are ignored.
void CRoomView::MoveSelfTo(StructUser* user, POINT point, int table, int seat, bool book) {
    if (!user || user->state >= 7) return;
    const int room = global_.roomState.roomId;
    CString line;
    if (user->state == 5 || user->state == 6) {
        line.Format("StandUp|0|%d|%d|%d|%d|%d|%d", user->userId, room, user->tableIndex, user->seatIndex,
                    user->posX, user->posY);
        Send(line);
    }
    if (book) {
        line.Format("BookSeat|0|%d|%d|%d|%d|%d|%d", user->userId, room, table, seat, point.x, point.y);
    } else {
        // A plain walk forgets any earlier pending seat; otherwise Arrive could still act on it at
        // the end of this walk.
        g_pendingTable = -1;
        g_pendingSeat = -1;
        line.Format("Move|0|%d|%d|%d|%d", user->userId, room, point.x, point.y);
    }
    Send(line);
}

bool CRoomView::WalkUserTo(StructUser* user, int x, int y) {
    // The old path is freed only once a new one is found, so a failed search leaves the current
    // walk untouched.
    if (!user || !pathFinder.FindPath(user->posX, user->posY, x, y)) return false;
    FreePath(user);
    WalkPoint** tail = &user->walkPath;
    // Own cell first, the target's cell left out; parent links strictly
    // lower g, and the walk is bounded by the grid all the same.
    int budget = kPathGridCols * kPathGridRows;
    // The loop stops at the node without a parent, which is the target. If start and target share
    // a cell, the list stays empty.
    for (const PathNode* n = pathFinder.Result(); n && n->parent && budget-- > 0; n = n->parent) {
        auto* p = new WalkPoint;
        // A cell index times the cell size gives the cell's upper left corner in map pixels.
        p->x = n->x * kPathCellW;
        p->y = n->y * kPathCellH;
        *tail = p;
        // tail points at the link to fill next, so points are appended in walking order without
        // searching for the end.
        tail = &p->next;
    }
    return true;
}

bool CRoomView::PendingSeatValid() const {
    const int table = g_pendingTable.load(), seat = g_pendingSeat.load();
    // The seat must fit both the eight slots of a table and the count this map uses: with
    // seatsPerTable 4, seats 0 to 3 pass. A negative count is taken as zero and lets none through.
    return global_.roomState.GetTable(table) != nullptr && seat >= 0 && seat < kMaxSeatsPerTable &&
           seat < std::max(RoomMapSettings.seatsPerTable, 0);
}

void CRoomView::Arrive(StructUser* user) {
    // The state is saved before the reset, since it tells below whether the walk was meant for
    // sitting down (3) or for looking on (4).
    const int state = user->state;
    user->state = 0;
    user->frame = 0;
    CRoomState& room = global_.roomState;
    // Other users' figures simply stop; only the own one reports to the server.
    if (!room.IsMe(user)) return;
    const int table = g_pendingTable.load(), seat = g_pendingSeat.load();
    if (!PendingSeatValid()) {
        // -1 / -1 is a plain walk; anything else came from a bad server line.
        if (table != -1 || seat != -1)
            ClientLog("room scene: arrival at table %d seat %d, which the room does not have; nothing sent",
                      table, seat);
        return;
    }
    CString line;
    if (state == 3) {
        line.Format("SitDown|0|%d|%d|%d|%d|%d|%d", user->userId, room.roomId, table, seat, user->posX,
                    user->posY);
        Send(line);
    } else if (state == 4) {
        // Looking on needs somebody in the seat; if it is empty by the time of arrival, nothing is
        // sent.
        if (StructUser* held = room.GetSeatUser(table, seat)) {
            line.Format("LookOn|0|%d|%d|%d|%d|%d", user->userId, room.roomId, table, seat, held->userId);
            Send(line);
        }
    }
}

// Moves a figure one step towards its next point. The head of walkPath is the point just reached,
// so on arrival it is dropped and the following one becomes the goal; at the start this discards
// the own cell. Figures in states other than 1 to 4 do not move.
void CRoomView::StepUser(StructUser* user) {
    if (!user || user->state < 1 || user->state > 4) return;
    if (user->posX == user->nextX && user->posY == user->nextY) {
        if (!user->walkPath) {
            if (user->state >= 3)
                Arrive(user);
            else
                user->state = 0, user->frame = 0;
            return;
        }
        WalkPoint* head = user->walkPath;
        user->walkPath = head->next;
        delete head;
        if (user->walkPath) {
            user->nextX = user->walkPath->x;
            user->nextY = user->walkPath->y;
        } else if (user->state >= 3) {
            // The last point has been reached, so a walk to a seat ends in this frame. States 1
            // and 2 return to 0 on the next call, when the path is found empty.
            Arrive(user);
            return;
        }
    }
    const int dx = user->nextX - user->posX, dy = user->nextY - user->posY;
    if (dx == 0 && dy == 0) return;
    // Moving right and up gives row 0, column 2, so direction 5; straight down gives 0. The -1 in
    // the middle cannot be picked, because a zero distance has already returned.
    static constexpr int kFacing[3][3] = {{3, 4, 5}, {2, -1, 6}, {1, 0, 7}};  // [vertical][horizontal]
    const int v = dy > 0 ? 2 : dy < 0 ? 0 : 1, h = dx > 0 ? 2 : dx < 0 ? 0 : 1;
    user->direction = kFacing[v][h];
    const uint32_t now = GetTickCount();
    // The unsigned difference stays correct when the tick counter wraps round to zero.
    if (now - user->frameTick > 50) {
        // Walking cycles through frames 1 to 8; frame 0 is left for a figure that has stopped.
        user->frame = user->frame % 8 + 1;
        user->frameTick = now;
    }
    const bool diagonal = dx != 0 && dy != 0;
    // A diagonal step goes 8 across but only 4 up or down, except in state 2, where both are 8.
    const int stepY = diagonal && user->state != 2 ? 4 : 8;
    // Never past the next point.
    user->posX += std::clamp(dx, -8, 8);
    user->posY += std::clamp(dy, -stepY, stepY);
    const int leftY = std::abs(user->nextY - user->posY), leftX = std::abs(user->nextX - user->posX);
    // A short remainder is snapped to the goal, which saves a tiny last step. In state 1 with 20
    // across and 10 down to go, the first step leaves 12 and 6; the second leaves 4 and 2, and
    // both snap to zero.
    const int snapY = (user->state == 1 || user->state == 3) ? (diagonal ? 4 : 8) : 4;
    if (leftY < snapY) user->posY = user->nextY;
    if (leftX < 8) user->posX = user->nextX;
}

void CRoomView::Notice(const CString& text) {
    // The text is kept in a list from which the oldest entries are dropped beyond kMaxNotices, and
    // is also handed to the layer that draws it.
    noticeTexts.push_back(text);
    while (noticeTexts.size() > kMaxNotices) noticeTexts.pop_front();
    noticeLayer.Add(text);
}

void CRoomView::ShowRoomNotice(int code) {
    CString minimum;
    minimum.Format("本房间最少需要%dVormi币才能坐下玩游戏！", global_.roomState.minCoins);
    const CString shop = "请到游戏大厅的商城购买Vormi币。";
    char text[512];
    auto table = [&](int id) {
        // The notice code doubles as the string's resource id. An id that cannot be loaded yields
        // an empty text, not leftover buffer contents.
        if (!LoadString(AfxGetResourceHandle(), static_cast<UINT>(id), text, sizeof text)) text[0] = 0;
        return CString(text);
    };
    switch (code) {
        case 202:
            Notice(minimum);
            Notice(shop);
            return;
        case 208:
        case 209:
            Notice(table(code));
            Notice(shop);
            return;
        case 231:
            Notice("您今天已在0金币房间游戏满20局,请到非0金币房间游戏或明天再来。");
            return;
        case 232:
            Notice(minimum);
            // In these two games the player is pointed to local sellers instead of the shop.
            if (global_.roomState.gameId == 123 || global_.roomState.gameId == 310) {
                Notice("本地代理点出售Vormi币，请向房间管理员咨询。");
                Notice("也可以在本地网吧的服务台购买Vormi币。");
            } else {
                Notice(shop);
            }
            return;
        default:
            Notice(table(code));
    }
}

void CRoomView::AddNoticeText(const CString& text) {
    Notice(text);
}

void CRoomView::StartEffect(int table, int seat) {
    const RECT r = tableLayer.GetSeatRect(table, seat);
    // An empty rectangle means there is no seat to show, so neither the effect nor the camera
    // changes.
    if (r.right <= r.left) return;
    effectLayer.Start(r, seat);
    camera = POINT{CMapLayer::ClampX((r.left + r.right) / 2), CMapLayer::ClampY((r.top + r.bottom) / 2)};
    // Keeps the camera on the seat; the next click on the ground turns following on again.
    followMe = false;
}

void CRoomView::AddInvitation(const CString& nickname, int x, int y) {
    inviteLayer.Add(nickname, x, y);
}

void CRoomView::ShowOverlay(Overlay which, int open, CBuildReport* report) {
    // Any request while a dialog is open closes it and opens nothing, even if another kind was
    // asked for, so switching dialogs takes two requests. This keeps at most one alive.
    if (open != 1 || overlayOpen) {
        posePicker.reset();
        seatSeeker.reset();
        overlayOpen = false;
        return;
    }
    if (which == Overlay::kSeatSeeker) {
        seatSeeker = std::make_unique<CSeatSeekerLayer>(global_);
        seatSeeker->Create(report);  // without pictures it still works
        seatSeeker->Open();
    } else {
        posePicker = std::make_unique<CPosePickerLayer>(global_);
        // The two create calls load different picture sets; the result is ignored because the
        // picker opens with whatever it has.
        if (which == Overlay::kPosePicker2)
            posePicker->CreateNew(report);
        else
            posePicker->Create(report);
        posePicker->Open();
    }
    overlayOpen = true;
}

void CRoomView::ShowPosePicker(int open, CBuildReport* report) {
    ShowOverlay(Overlay::kPosePicker, open, report);
}

void CRoomView::ShowPosePicker2(int open, CBuildReport* report) {
    ShowOverlay(Overlay::kPosePicker2, open, report);
}

void CRoomView::ShowSeatSeeker(int open, CBuildReport* report) {
    ShowOverlay(Overlay::kSeatSeeker, open, report);
}

void CRoomView::ShowChatLayer(int create, CBuildReport* report) {
    if (create != 1) {
        chatLayer.reset();
        return;
    }
    // An existing chat layer is kept as it is, and a new one is made only if the lowest bit of
    // account option 4 is set.
    if (chatLayer || (global_.account.options[4] & 1) == 0) return;
    chatLayer = std::make_unique<CChatBubbleLayer>(global_);
    chatLayer->Create(report);
}
