// The room window: a modeless dialog (template 130) whose client area is the
// room scene, drawn by the scene thread it owns, over the room panel of
// RoomPanes in a strip at the bottom. It forwards mouse input and resizes to
// the scene, turns the user card's and the panel's commands into lines,
// shows the match and invitation dialogs the room handlers ask for, and runs
// the close sequence that ends a room.
//
// Where this differs from the plain reading:
// - OnDestroy stops the scene thread and waits for it (bounded, answering
//   sends meanwhile) before anything the scene uses is freed; a thread that
//   does not end in time keeps its controller, which is then never freed.
// - A resize reaches the scene whenever its device exists, so a failed
//   resize is tried again on the next one.
// - The win rate is computed in 64 bits.
// - hRoomDlg is cleared when the window goes (when it still names this
//   window), and notice texts still queued for it are freed.
// - Every WM_NOTICE_USER text is taken, whatever the notice holds.
// - Window moves are not passed to the scene: it reads the client origin
//   every frame, and a move would drag open overlays or the camera.
//
// Threads: owner (user-interface) thread only. Room-state reads and writes
// and every call into the scene view hold StructGlobal's state lock; the
// scene thread is reached by thread messages only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "client/core/global.h"
#include "client/room/room_view_thread.h"
#include "client/windows/user_card_menu.h"
#include "platform/maker/edgeskin.h"
#include "platform/ui/afx_dialog.h"

class CMsgProcessor;
class CRoomForm;
class CUpdateManager;
class IUpdateManager;

inline constexpr UINT IDD_ROOM_DIALOG = 130;

// Commands of the user card and the room panel.
inline constexpr UINT ID_CARD_CHANGE_POSE = 1050;
inline constexpr UINT ID_CARD_FIND_SEAT = 1051;
inline constexpr UINT ID_CARD_RESET_SCORE = 1052;
inline constexpr UINT ID_CARD_CHAT = 1053;
inline constexpr UINT ID_CARD_INVITE = 1055;
inline constexpr UINT ID_CARD_LOOK_MOVE = 1056;
inline constexpr UINT ID_CARD_BLACKLIST = 1057;
inline constexpr UINT ID_CARD_WALK_BESIDE = 1059;
inline constexpr UINT ID_CARD_CANNED_CHAT1 = 1060;
inline constexpr UINT ID_CARD_CANNED_CHAT4 = 1063;
inline constexpr UINT ID_CARD_PRESENT_MONEY = 1064;
inline constexpr UINT ID_CARD_AUTO_SEAT = 1065;
inline constexpr UINT ID_CARD_SHUT_UP = 1075;
inline constexpr UINT ID_CARD_CHANGE_POSE_NEW = 1077;
inline constexpr UINT ID_ROOM_SETTINGS = 10003;
inline constexpr UINT ID_QUICK_MATCH = 14050;
inline constexpr UINT ID_CANCEL_MATCH = 14051;

inline constexpr UINT_PTR TIMER_ROOM_CLOSE = 111;
inline constexpr UINT kRoomCloseLeaveMs = 4000;  // case 0: the player leaves
inline constexpr UINT kRoomCloseMovedMs = 500;   // case 3: the server moves the player out
inline constexpr int kRoomPanelNormal = 147;
inline constexpr int kRoomPanelTall = 222;
inline constexpr int kRoomWindowWidth = 1024;
inline constexpr int kRoomWindowHeight = 730;
inline constexpr int kUserCardWidth = 370;
inline constexpr int kUserCardHeight = 240;
// How long the window waits for the scene thread to end when it goes.
inline constexpr DWORD kSceneStopMs = 5000;

class CRoomDlg : public CDialog {
public:
    // |processor| hands over what came for the window before it existed;
    // |updates| gets the scene's load failures (null: they are only logged).
    CRoomDlg(StructGlobal& global, CMsgProcessor* processor, CUpdateManager* updates, CWnd* parent);
    ~CRoomDlg() override;
    static void RegisterTemplate(HINSTANCE module);
    BOOL Create();

    // The user card's rectangle for a cursor point and the desktop rectangle.
    static CRect CardRect(POINT cursor, const RECT& desktop);
    // The card's items, in order, for the player (|isMe|) or another user.
    struct CardItem {
        const char* text;
        UINT id;
    };
    static std::vector<CardItem> CardItems(bool isMe, int myState, int roomType, int chatBlocked);
    // The card's text record of |user| (the caller holds the state lock).
    static MenuUser* BuildUserCardText(const StructUser& user, const CRoomState& room);
    // The room panel's rectangle: the bottom |height| rows of |client|, grown by one pixel.
    static CRect PanelRect(const CRect& client, int height);

    // Read-only views for the main dialog and tests.
    int SceneStarted() const { return sceneStarted; }
    int RoomReady() const { return roomReady; }
    CWnd& RoomPanel() { return *panelWnd_; }
    CUserCardMenu& UserCard() { return card_; }
    const CMyEdgeSkin& EdgeSkin() const { return edgeSkin_; }
    DWORD SceneThreadId() const { return sceneThread_ ? sceneThread_->threadId : 0; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override {}  // Enter never closes the room
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Runs a dialog of this window modally (tests answer it).
    virtual INT_PTR RunModal(CDialog& dialog);

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnRoomReady(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRelayout(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseDialog(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowUserMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMatchRealInfo(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInviteReceived(WPARAM wParam, LPARAM lParam);

private:
    void OnCardCommand(UINT id);
    void OnQuickMatch();
    void OnCancelMatch();
    void OnRoomSettings();
    void PlacePanel(int height);
    // The scene view, or null while none exists (state lock held).
    CRoomView* SceneView() const;
    // Passes a client point to the scene when it runs.
    template <typename Fn>
    void ToScene(Fn&& fn);
    void PostToScene(UINT message, WPARAM wParam);
    void Send(const CString& line);
    void StopScene();
    void DrainNotices();

    StructGlobal& global_;
    CMsgProcessor* processor_;
    CWnd* parent_;

    // Members in the order they are made; they go in reverse.
    CMyEdgeSkin edgeSkin_;
    CRoomForm* roomForm_;  // owned; RoomPanes makes and frees it
    CWnd* panelWnd_;
    std::unique_ptr<CRoomViewThread> sceneThread_;
    CUserCardMenu card_;
    int sceneStarted = 0;
    int roomReady = 0;
    DECLARE_MESSAGE_MAP()
};

// The program's room window (the main dialog's factory): made modeless with
// |parent| as its parent, null when it cannot be made.
CDialog* NewRoomDialog(StructGlobal& global, CMsgProcessor& processor, IUpdateManager& updates, CWnd* parent);
