// The room scene: the map with every user's figure, the tables and their
// seats, the minimap and the click marker, drawn one frame at a time for the
// scene thread; clicks become the walk, seat and stand lines; figures walk
// their paths one step a frame and the own figure's arrival sends the seat
// or watch line.
//
// Where this differs from the plain reading:
// - A step moves each axis at most the distance left to the next point
//   (the 8 / 4 pixel steps and the snaps stay), so a walk always arrives.
// - The arrival lines name only a pending table the room has and a seat
//   0..7 below the map's seats per table; otherwise the figure just stops.
// - Without an own record the view centres on the camera point, draws no
//   own dot and ignores ground and seat clicks.
// - The right-click figure test looks only at figures that are drawn
//   standing (states other than 5, 6 and 7), so a click on a seated user
//   reaches the seat test and opens his card.
// - Minimap dots of points outside the map are not drawn.
// - Only one overlay (avatar picker or seat finder) exists at a time: an
//   open command while one is open closes it, as does any other value.
// - A left click is offered to the invitation prompts first, then to the
//   open overlay; yes without an own record drops the prompt and sends
//   nothing.
// The layers drawn over the scene (the seated figures, NPCs, effects,
// invitations, notices and the overlays) belong to the layer classes.
//
// Threads: every call holds the state lock of StructGlobal: the scene thread
// (Render, requests, walking), the UI thread (input, Resize) and the message
// processor (WalkUserTo).
#pragma once

#include <deque>
#include <memory>

#include "client/core/scene_link.h"
#include "client/room/avatar_layer.h"
#include "client/room/build_report.h"
#include "client/room/chat_bubble_layer.h"
#include "client/room/ddraw_device.h"
#include "client/room/invite_layer.h"
#include "client/room/map_layer.h"
#include "client/room/notice_layer.h"
#include "client/room/npc_layer.h"
#include "client/room/path_finder.h"
#include "client/room/pose_picker_layer.h"
#include "client/room/room_map_settings.h"
#include "client/room/seat_seeker_layer.h"
#include "client/room/table_layer.h"

struct StructGlobal;
struct StructUser;

class CRoomView : public CRoomViewBase {
public:
    explicit CRoomView(StructGlobal& global);
    ~CRoomView() override;

    // Builds the device and the layers, in order, up to the first failure.
    bool Init(CBuildReport* report);
    void Render();
    void Resize(int cx, int cy);

    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnRButtonDown(int x, int y);
    void OnMouseMove(int x, int y);

    bool WalkUserTo(StructUser* user, int x, int y) override;
    void MoveSelfTo(StructUser* user, POINT point, int table, int seat, bool book);
    void StepUser(StructUser* user);

    // An avatar chosen in the first (variant 0) or second (variant 2) picker:
    // the pose line when the coins allow it, else notice 212.
    void ChoosePose(int number, int variant);

    void ShowRoomNotice(int code);
    void AddNoticeText(const CString& text);
    void StartEffect(int table, int seat);
    // An invitation to (x, y) from |nickname| (five slots; slot 0 gives way
    // when all are shown).
    void AddInvitation(const CString& nickname, int x, int y);
    // Overlays: 1 opens one when none is open, anything else closes it. A
    // missing picture module is noted in |report|.
    void ShowPosePicker(int open, CBuildReport* report = nullptr);
    void ShowPosePicker2(int open, CBuildReport* report = nullptr);
    void ShowSeatSeeker(int open, CBuildReport* report = nullptr);
    // 1 makes the chat portrait (or keeps the one there is) while the
    // portrait setting is on; anything else deletes it. A missing ChatDeck
    // is noted in |report|.
    void ShowChatLayer(int create, CBuildReport* report);

    // Whether the primary surface was lost (the scene is then built again).
    bool PrimaryLost() const;

    CDDrawDevice device;
    CMapLayer mapLayer;
    CAvatarLayer avatarLayer;
    CTableLayer tableLayer;
    CPathFinder pathFinder;
    CNpcLayer npcLayer;
    CMagicLayer magicLayer;
    CEffectLayer effectLayer;
    CInviteLayer inviteLayer;
    CNoticeLayer noticeLayer;

    bool overlayOpen = false;
    bool followMe = true;
    POINT camera{kMapWidth / 2, kMapHeight / 2};
    bool minimapDrag = false;
    POINT cursor{-1, -1};  // client coordinates, as of the last frame
    // Notices shown, latest last (bounded); the notice layer draws them.
    std::deque<CString> noticeTexts;
    static constexpr size_t kMaxNotices = 16;
    std::unique_ptr<CChatBubbleLayer> chatLayer;
    // At most one of them exists (overlayOpen); the picker's variant says which set it offers.
    std::unique_ptr<CPosePickerLayer> posePicker;
    std::unique_ptr<CSeatSeekerLayer> seatSeeker;

private:
    void Send(const CString& line);
    void Arrive(StructUser* user);
    bool InScene(int x, int y) const;
    bool PendingSeatValid() const;
    void Notice(const CString& text);
    enum class Overlay { kPosePicker, kPosePicker2, kSeatSeeker };
    void ShowOverlay(Overlay which, int open, CBuildReport* report);
    // The open overlay's part of a press (true when it took it) and of a release.
    bool OverlayButtonDown(int x, int y);
    void OverlayButtonUp(int x, int y);
    bool AnswerInvitation();

    StructGlobal& global_;
    int initStage_ = 0;  // layers built so far
};

// Sends a line the way the room's panels do: queued under the outbound
// lock, then the network thread is told to write.
void SendRoomLine(StructGlobal& global, const CString& line);
