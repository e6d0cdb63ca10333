// The room window with its real scene thread on the stand-in map of game
// 101 and the room panel of RoomPanes, headless: showing once the scene is
// built, the sizes the scene and the panel get, the user card, the commands
// and their lines, the close sequence on the fake clock, the notices and the
// match dialog, and going away in mid-room.
#include "client/windows/room_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/client_strings.h"
#include "client/core/messages.h"
#include "client/core/msg_processor.h"
#include "client/room/ddraw_device.h"
#include "client/room/room_map_settings.h"
#include "client/windows/dialog_test_support.h"
#include "client/windows/list_pick_dlg.h"
#include "client/windows/present_money_dlg.h"
#include "client/windows/real_info_dlg.h"
#include "client/windows/user_set_dlg.h"
#include "platform/base/clock.h"
#include "platform/base/path.h"
#include "platform/gfx/gdi.h"
#include "platform/thread/test_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// These ids appear literally in the expected lines: player 1001, other user 2002, room 10001.
constexpr int kMe = 1001;
constexpr int kOther = 2002;
constexpr int kRoom = 10001;
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x130A);

// The environment variable wins over the build directory; one that is set but empty counts as not
// set.
std::string BinDir() {
    const char* bin = getenv("GH_BIN");
    return bin && *bin ? std::string(bin) : std::string(GH_BUILD_DIR) + "/bin";
}

// A thread with a queue that keeps every message posted to it.
class ThreadRecorder {
public:
    // The constructor returns once the thread has a message queue, so a post made right after it
    // cannot fail for lack of one.
    ThreadRecorder() {
        started_ = platform::testing::Start([this] {
            MSG m;
            // A thread gets its message queue with its first call of this kind. PM_NOREMOVE makes
            // the call harmless, and ready_ is set after it.
            PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
            ready_ = true;
            // GetMessage gives 0 for WM_QUIT, which ends the loop, so the quit message itself is
            // never logged.
            while (GetMessage(&m, nullptr, 0, 0) > 0) {
                std::lock_guard<std::mutex> g(mutex_);
                log_.push_back(m);
            }
            return DWORD{0};
        });
        platform::testing::WaitFor([this] { return ready_.load(); });
    }
    // The thread uses the mutex and the log, so it has to be over before those members are
    // destroyed.
    ~ThreadRecorder() {
        PostThreadMessage(started_.id, WM_QUIT, 0, 0);
        WaitForSingleObject(started_.handle, INFINITE);
        CloseHandle(started_.handle);
    }
    DWORD Id() const { return started_.id; }
    // The (message, wParam, lParam) posted so far of |message|.
    std::vector<MSG> Of(UINT message) {
        // A copy is returned, so the caller can walk through it while the thread goes on logging.
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<MSG> out;
        for (const MSG& m : log_)
            if (m.message == message) out.push_back(m);
        return out;
    }
    // Looks for an exact match of all three values anywhere in the log, so the order of the
    // messages does not matter. It gives false when the time of the helper runs out.
    bool WaitFor(UINT message, WPARAM wParam, LPARAM lParam) {
        return platform::testing::WaitFor([&] {
            for (const MSG& m : Of(message))
                if (m.wParam == wParam && m.lParam == lParam) return true;
            return false;
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mutex_);
        log_.clear();
    }

private:
    platform::testing::Started started_;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::vector<MSG> log_;
};

// The room window with its modal dialogs answered by the test.
class CTestRoomDlg : public CRoomDlg {
public:
    using CRoomDlg::CRoomDlg;
    // Left empty, every dialog counts as cancelled without being shown.
    std::function<INT_PTR(CDialog&)> answer;
    std::vector<std::string> ran;  // the dialogs run, by kind

protected:
    // The kind is noted before the answer runs, so |ran| also shows dialogs that were cancelled,
    // in the order they came.
    INT_PTR RunModal(CDialog& dialog) override {
        if (dynamic_cast<CPresentMoneyDlg*>(&dialog)) ran.push_back("present");
        if (dynamic_cast<CRealInfoDlg*>(&dialog)) ran.push_back("realinfo");
        if (dynamic_cast<CListPickDlg*>(&dialog)) ran.push_back("listpick");
        if (dynamic_cast<CUserSetDlg*>(&dialog)) ran.push_back("settings");
        return answer ? answer(dialog) : IDCANCEL;
    }
};

// Gives each test a headless screen, a room with the player and one other user, and recorders
// where the main window and the network thread would be. A test opens the window itself, so it can
// change the state first.
class RoomDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 1024 is the width at which OnInitDialog picks frame style 3, and it lies within the
        // desktop size the card tests count on.
        ASSERT_TRUE(platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless));
        platform::OverrideProgramDir(BinDir());
        g_strAppDir = CString(BinDir());
        client_test::UseSkinPack(kModule);
        RegisterClientStrings();
        global_.account.userId = kMe;
        global_.screenWidth = 1024;
        // The recorder takes the network thread's place, so the FD_CLOSE message at the end of the
        // close sequence can be seen.
        global_.netThreadId = net_.Id();
        CRoomState& room = global_.roomState;
        room.roomId = kRoom;
        room.roomName = "新手房";
        room.gameId = 101;
        room.gameName = "Rike";
        // The limit for quick matching: the player starts well above it with 5000 coins, and one
        // test lowers him to 99.
        room.minCoins = 100;
        ASSERT_TRUE(room.CreateTables(40));
        // The position is part of the expected SitDown and Invite lines, so a change here means a
        // change there.
        me_ = AddUser(kMe, "玩家一", 1400, 1050);
        me_->coins = 5000;
        room.me = me_;
        other_ = AddUser(kOther, "玩家二", 1460, 1080);
        other_->accountText = "p2";
        other_->sex = 1;
        other_->tableIndex = 3;
        other_->seatIndex = 1;
    }
    void TearDown() override {
        // The window goes first because it refers to global_ and its scene uses the users that
        // Clear frees below.
        dlg_.reset();
        Pump();
        {
            CSectionLock lock(global_.csState);
            global_.roomState.Clear();
        }
        Recorder::Get().ClearOverrides();
        client_test::DropSkinPack(kModule);
        g_strAppDir = CString();
        platform::OverrideProgramDir("");
    }
    // The list takes the user over: Clear or RemoveUser ends his life, and a test must drop its
    // own pointer then.
    StructUser* AddUser(int id, const char* nick, int x, int y) {
        auto* u = new StructUser;
        u->userId = id;
        u->nickName = nick;
        u->pose = 3;
        // Position and next position are equal, so the figure stays where the expected lines and
        // the click on it look for it.
        u->posX = u->nextX = x;
        u->posY = u->nextY = y;
        global_.roomState.users.Add(u);
        return u;
    }
    // Makes the window and pumps until the scene has reported it built.
    void Open(bool waitReady = true) {
        // Update manager null: a load failure of the scene would just be logged.
        dlg_ = std::make_unique<CTestRoomDlg>(global_, &processor_, nullptr, parent_.wnd());
        ASSERT_TRUE(dlg_->Create());
        // Without the wait a test can look at the window before WM_ROOM_READY has been handled.
        if (waitReady) {
            ASSERT_TRUE(PumpUntil([&] { return dlg_->RoomReady() == 1; }));
        }
    }
    // Pumps on each try, because the scene thread's posts are handled on this thread and a plain
    // wait would never see their effect.
    bool PumpUntil(const std::function<bool()>& done) {
        return platform::testing::WaitFor([&] {
            Pump();
            return done();
        });
    }
    // Takes the lines out of the queue, so each call returns what was sent since the call before.
    // Several tests rely on that to start from empty.
    std::vector<std::string> Sent() {
        CSectionLock lock(global_.csOutbound);
        std::vector<std::string> lines;
        CString line;
        while (global_.outbound.PopFront(line)) lines.push_back(line.str());
        return lines;
    }
    // Runs |fn| on the scene's view under the state lock; false without one.
    bool OnScene(const std::function<bool(CRoomView&)>& fn) {
        // The lock keeps the scene thread from deleting the view while |fn| uses it, so |fn|
        // should be short.
        CSectionLock lock(global_.csState);
        auto* view = static_cast<CRoomView*>(g_roomView.load());
        return view && fn(*view);
    }
    void Select(StructUser* user) {
        CSectionLock lock(global_.csState);
        global_.roomState.selectedUser = user;
    }
    StructUser* Selected() {
        CSectionLock lock(global_.csState);
        return global_.roomState.selectedUser;
    }
    // SendMessage returns after the command has been handled, so its line and its effect on the
    // selection can be checked at once.
    void Command(UINT id) { dlg_->SendMessage(WM_COMMAND, id, 0); }

    platform::ui::RecordingMessageBoxes boxes_;
    ThreadRecorder net_;
    StructGlobal global_;
    CMsgProcessor processor_{global_};
    client_test::TestParent parent_;
    std::unique_ptr<CTestRoomDlg> dlg_;
    StructUser* me_ = nullptr;
    StructUser* other_ = nullptr;
};

TEST_F(RoomDialogTest, StaysHiddenUntilTheSceneIsBuiltThenShowsTheRoomAndItsPanel) {
    // Does not wait, so no message has been pumped yet and the window must still be hidden even if
    // the scene is already built.
    Open(false);
    EXPECT_FALSE(dlg_->IsWindowVisible());
    EXPECT_EQ(global_.hRoomDlg.load(), dlg_->GetSafeHwnd());
    EXPECT_EQ(dlg_->SceneStarted(), 1);
    EXPECT_NE(g_sceneThreadId.load(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return dlg_->RoomReady() == 1; }));
    EXPECT_TRUE(dlg_->IsWindowVisible());
    CString caption;
    dlg_->GetWindowText(caption);
    EXPECT_EQ(caption, "Vormi游－Rike－新手房");
    EXPECT_EQ(global_.clientState.load(), kClientRoom);
    EXPECT_EQ(dlg_->EdgeSkin().Window(), dlg_->GetSafeHwnd());
    EXPECT_EQ(dlg_->EdgeSkin().Style(), 3);
    CRect window;
    dlg_->GetWindowRect(&window);
    EXPECT_EQ(window.Width(), kRoomWindowWidth);
    EXPECT_EQ(window.Height(), kRoomWindowHeight);
    // The panel covers the bottom 147 rows, grown by one pixel.
    CRect client, panel;
    dlg_->GetClientRect(&client);
    dlg_->RoomPanel().GetWindowRect(&panel);
    dlg_->ScreenToClient(&panel);
    EXPECT_EQ(panel, CRect(-1, client.bottom - 148, client.right + 1, client.bottom + 1));
    EXPECT_TRUE(dlg_->RoomPanel().IsWindowVisible());
    EXPECT_EQ(global_.hRoomPanel.load(), dlg_->RoomPanel().GetSafeHwnd());
    // WM_SCENE_ACTIVATE 1 makes the scene render.
    ASSERT_TRUE(PumpUntil([] { return g_sceneActive.load() == 1; }));
    // Entering an ordinary room sends nothing by itself; just room types 5 and 6 ask for a seat.
    EXPECT_TRUE(Sent().empty());

    // What a player sees: the map with the figures over the room panel.
    // A few frames are drawn once the scene renders (bounded).
    HDC dc = ::GetDC(dlg_->GetSafeHwnd());
    // The point stays black until a first frame has been drawn, which makes it a sign that the
    // scene renders.
    EXPECT_TRUE(PumpUntil([&] { return ::GetPixel(dc, 300, 200) != RGB(0, 0, 0); }));
    platform::ui::FlushPaint();
    // The second point lies 60 rows above the bottom, inside the panel's 147, so two different
    // colours mean that both parts are on screen.
    const COLORREF scene = ::GetPixel(dc, 300, 200), panelPixel = ::GetPixel(dc, 300, client.bottom - 60);
    ::ReleaseDC(dlg_->GetSafeHwnd(), dc);
    EXPECT_NE(scene, panelPixel);
    std::string error;
    ASSERT_TRUE(
        platform::ui::SaveWindowPng(dlg_->GetSafeHwnd(), client_test::PicturePath("room_window.png"), &error))
        << error;
}

TEST_F(RoomDialogTest, RoomsWhoseSeatsTheServerAssignsHideTheWindowAndAskForTable49) {
    // Both types go through the whole opening. The window is dropped and the queue pumped after
    // each round, so the second starts afresh.
    for (int type : {5, 6}) {
        global_.roomState.roomType = type;
        Open();
        // Showing and hiding happen within one handler, so the window is hidden again by the time
        // RoomReady gives 1.
        EXPECT_FALSE(dlg_->IsWindowVisible()) << type;
        EXPECT_EQ(Sent(), std::vector<std::string>{"SitDown|0|1001|10001|49|0|1400|1050|2"}) << type;
        dlg_.reset();
        Pump();
    }
}

TEST_F(RoomDialogTest, APlayerAlreadySeatedAsksTheMainWindowForTheGame) {
    // 5 is the lowest state that counts as being at a table.
    me_->state = 5;
    Open();
    EXPECT_TRUE(PumpUntil([&] { return Recorder::Get().Count(parent_.hwnd(), WM_CREATE_GAME) == 1; }));
}

TEST_F(RoomDialogTest, MinimisePausesTheSceneAndRestoreResizesItsBackBuffer) {
    Open(false);
    // The scene is built once WM_ROOM_READY waits in the queue.
    HWND room = dlg_->GetSafeHwnd();
    // Waits without pumping and peeks without removing, so the scene is built while the window has
    // not yet heard of it. That is the stretch in which a resize may move the panel but not the
    // scene.
    ASSERT_TRUE(platform::testing::WaitFor([&] {
        MSG m;
        return PeekMessage(&m, room, WM_ROOM_READY, WM_ROOM_READY, PM_NOREMOVE) != FALSE;
    }));
    const int builtWidth = TheSceneDevice().backWidth;
    // A resize before the room is ready moves only the panel.
    dlg_->MoveWindow(0, 0, 900, 600);
    CRect client, panel;
    dlg_->GetClientRect(&client);
    dlg_->RoomPanel().GetWindowRect(&panel);
    dlg_->ScreenToClient(&panel);
    EXPECT_EQ(panel, CRoomDlg::PanelRect(client, kRoomPanelNormal));
    EXPECT_EQ(TheSceneDevice().backWidth, builtWidth);
    ASSERT_TRUE(PumpUntil([&] { return dlg_->RoomReady() == 1 && g_sceneActive.load() == 1; }));

    // WM_SIZE is sent by hand, so the window keeps its real size and the scene gets the numbers in
    // lParam.
    dlg_->SendMessage(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    ASSERT_TRUE(PumpUntil([] { return g_sceneActive.load() == 0; }));
    EXPECT_EQ(TheSceneDevice().backWidth, builtWidth);  // not resized

    dlg_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 500));
    ASSERT_TRUE(PumpUntil([] { return g_sceneActive.load() == 1; }));
    {
        // The scene thread uses the device as well, so its fields are read under the lock.
        CSectionLock lock(global_.csState);
        EXPECT_EQ(TheSceneDevice().backWidth, 800);
        // The scene gets the rows above the panel: 500 - 147 = 353.
        EXPECT_EQ(TheSceneDevice().backHeight, 500 - 147);
    }
    // A client too low for any scene leaves no back buffer; the next resize brings it back.
    dlg_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 100));
    {
        CSectionLock lock(global_.csState);
        EXPECT_EQ(TheSceneDevice().backBuffer, nullptr);
    }
    // The failed resize must not have closed the way: the size goes to the scene although there is
    // no back buffer at this moment.
    dlg_->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 400));
    CSectionLock lock(global_.csState);
    EXPECT_NE(TheSceneDevice().backBuffer, nullptr);
    EXPECT_EQ(TheSceneDevice().backWidth, 700);
}

TEST_F(RoomDialogTest, TheTallPanelTakes222RowsAndTheNormalOne147) {
    Open();
    CRect client, panel;
    dlg_->GetClientRect(&client);
    dlg_->SendMessage(WM_ROOM_RELAYOUT, 0, 1);
    EXPECT_EQ(g_roomPanelHeight.load(), kRoomPanelTall);
    dlg_->RoomPanel().GetWindowRect(&panel);
    dlg_->ScreenToClient(&panel);
    // 222 rows plus the one pixel by which the panel's rectangle is grown.
    EXPECT_EQ(panel.top, client.bottom - 223);
    // A value that is neither 0 nor 1 shows that just 1 means the tall panel.
    dlg_->SendMessage(WM_ROOM_RELAYOUT, 0, 7);
    EXPECT_EQ(g_roomPanelHeight.load(), kRoomPanelNormal);
}

TEST(RoomDialogCard, OpensLeftOfOrAboveTheCursorNearTheDesktopsEdges) {
    // With this desktop the limits are 1024 - 20 = 1004 across and 768 - 30 = 738 down. The cases
    // take the last cursor position that fits and the next one, for each direction, and then a
    // corner where both flip.
    const RECT desktop{0, 0, 1024, 768};
    struct Case {
        POINT cursor;
        CRect card;
    } cases[] = {
        {{100, 100}, CRect(110, 100, 480, 340)},
        {{634, 100}, CRect(644, 100, 1014, 340)},  // 634 + 370 = 1004 is not past 1004
        {{635, 100}, CRect(255, 100, 625, 340)},
        {{100, 498}, CRect(110, 498, 480, 738)},
        {{100, 499}, CRect(110, 259, 480, 499)},
        {{1000, 760}, CRect(620, 520, 990, 760)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRoomDlg::CardRect(c.cursor, desktop), c.card) << c.cursor.x << "," << c.cursor.y;
}

TEST(RoomDialogCard, ItemsComeInOrderForEachCase) {
    // Reduces the items to their ids, so that a wrong order fails as well as a wrong item. The
    // arguments are: the player himself, his state, the room type, the block value.
    auto ids = [](bool me, int state, int type, int blocked) {
        std::vector<UINT> out;
        for (const auto& item : CRoomDlg::CardItems(me, state, type, blocked)) out.push_back(item.id);
        return out;
    };
    // A seated player has one item, whatever the room type.
    EXPECT_EQ(ids(true, 5, 0, 0), (std::vector<UINT>{1065}));
    EXPECT_EQ(ids(true, 0, 2, 0), (std::vector<UINT>{1065, 1050, 1077}));
    EXPECT_EQ(ids(true, 0, 4, 0), (std::vector<UINT>{1065, 1050, 1077}));
    EXPECT_EQ(ids(true, 0, 0, 0), (std::vector<UINT>{1052, 1051, 1050, 1077}));
    EXPECT_EQ(ids(false, 0, 2, 0), (std::vector<UINT>{1065, 1053, 1057}));
    EXPECT_EQ(ids(false, 0, 0, 0), (std::vector<UINT>{1053, 1055, 1059, 1057}));
    // 7 is neither 0 nor 3, so the blacklist item is missing and the other three remain.
    EXPECT_EQ(ids(false, 0, 0, 7), (std::vector<UINT>{1053, 1055, 1059}));
    // The item comes last, and its id is the same in both cases, so the texts have to be compared
    // to tell them apart.
    EXPECT_STREQ(CRoomDlg::CardItems(false, 0, 0, 0).back().text, "加入黑名单");
    EXPECT_STREQ(CRoomDlg::CardItems(false, 0, 0, 3).back().text, "取消黑名单");
}

TEST(RoomDialogCard, TheCardTextHasItsFourteenSlotsAndAWinRateThatDoesNotOverflow) {
    StructGlobal global;
    // Each entry is a name and the skill it starts at: a skill of 150 is past 100 and gets the
    // second name.
    global.roomState.ParsePairList("新手/0|高手/100");
    StructUser u;
    u.userId = 7;
    u.nickName = "张三";
    // 14 must give the same text as 0, the ordinary player.
    u.memberKind = 14;
    u.pose = 12;
    u.coins = 500;
    u.skill = 150;
    u.games = 40000000;
    u.wins = 30000000;  // x 100 is past INT_MAX
    u.losses = 3;
    u.draws = 1;
    u.escapes = 2;
    // The record is made with new and handed to the caller, so the test has to free it.
    std::unique_ptr<MenuUser> r(CRoomDlg::BuildUserCardText(u, global.roomState));
    EXPECT_EQ(r->slots, (std::vector<CString>{"7", "张三", "普通玩家", "", "Vormi币：500", "等级：高手",
                                              "技能值：150", "总局：40000000", "赢局：30000000", "输局：3",
                                              "平局：1", "逃跑：2", "", "胜率：75%"}));
    EXPECT_EQ(r->headIndex, 12);
    // No games played: the rate must be 0 and no division may take place.
    u.games = 0;
    u.memberKind = 1;
    r.reset(CRoomDlg::BuildUserCardText(u, global.roomState));
    EXPECT_EQ(r->Slot(13), "胜率：0%");
    EXPECT_EQ(r->Slot(2), "会员玩家");
    // A kind without a text leaves its slot empty but keeps it, so the slots after it do not move.
    u.memberKind = 3;
    r.reset(CRoomDlg::BuildUserCardText(u, global.roomState));
    EXPECT_EQ(r->Slot(2), "");
}

TEST_F(RoomDialogTest, TheCardOpensForTheSelectedUserAndACommandAfterHeLeftSendsNothing) {
    Open();
    // Far enough right that the card flips: 900 + 370 is past 1004, so its left edge is 900 - 380
    // = 520. Downwards 300 + 240 = 540 fits, so the top stays at 300.
    SetCursorPos(900, 300);
    dlg_->SendMessage(WM_SHOW_USER_MENU, 0, 0);
    EXPECT_FALSE(dlg_->UserCard().GetSafeHwnd());  // nobody selected
    Select(other_);
    dlg_->SendMessage(WM_SHOW_USER_MENU, 0, 0);
    CUserCardMenu& card = dlg_->UserCard();
    ASSERT_TRUE(card.GetSafeHwnd());
    EXPECT_EQ(card.ShownUserId(), kOther);
    // An ordinary room and a block value of 0 give four items, with the blacklist last.
    ASSERT_EQ(card.items.size(), 4u);
    EXPECT_EQ(card.items[0]->text, "聊天");
    EXPECT_EQ(card.items[3]->text, "加入黑名单");
    CRect rect;
    card.GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(520, 300, 890, 540));
    platform::ui::FlushPaint();
    std::string error;
    EXPECT_TRUE(platform::ui::SaveDesktopPng(client_test::PicturePath("room_user_card.png"), &error))
        << error;

    // The user leaves while his card is open: its commands find nobody.
    {
        CSectionLock lock(global_.csState);
        // The user is gone after this call, so the test's pointer is dropped with him.
        global_.roomState.RemoveUser(kOther);
        other_ = nullptr;
    }
    Pump();
    // The ids are those that need a selected user. 1064 would run a dialog instead of sending a
    // line, which is why |ran| is checked too.
    for (UINT id : {1055u, 1056u, 1057u, 1059u, 1060u, 1064u, 1075u}) Command(id);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(dlg_->ran.empty());
}

TEST_F(RoomDialogTest, ARightClickOnAFigureInTheSceneOpensItsCard) {
    Open();
    // The view rectangle is needed to turn the figure's place in the room into a client point, so
    // the test waits until it is no longer empty.
    ASSERT_TRUE(PumpUntil([] { return g_sceneActive.load() == 1 && g_viewRect.right > g_viewRect.left; }));
    POINT at{};
    {
        CSectionLock lock(global_.csState);
        // Subtracting the view's corner gives client coordinates; 20 pixels higher than the user's
        // position hits the figure itself.
        at = POINT{other_->posX - g_viewRect.left, other_->posY - 20 - g_viewRect.top};
    }
    dlg_->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    // The click passes through the window into the scene, and the card comes from a message back
    // to the window, so it appears after some pumping.
    ASSERT_TRUE(PumpUntil([&] { return dlg_->UserCard().GetSafeHwnd() != nullptr; }));
    EXPECT_EQ(dlg_->UserCard().ShownUserId(), kOther);
    EXPECT_EQ(Selected(), other_);
}

TEST_F(RoomDialogTest, CommandsSendTheirLinesAndClearTheSelection) {
    Open();
    // Type 0 assigns no seats and is not one of the auto-seat rooms.
    global_.roomState.roomType = 0;
    // One row for each command: its id, the exact line it sends, and whether it uses up the
    // selection. 1054 and 1058 must leave the selection alone, while the unnamed id 1070 sends
    // nothing but still clears it.
    struct Case {
        UINT id;
        const char* line;  // empty: nothing
        bool clears;
    } cases[] = {
        {1052, "MinusScoreToZero|0|1001|10001", true},
        {1065, "MatchRoomAutoSit|0|1001|10001", true},
        {1055, "Invite|0|1001|10001|p2|2002|1400|1050", true},
        {1056, "LookMove|0|1001|10001|3|1|1460|1080", true},
        {1059, "Move|0|1001|10001|1460|1080", true},
        {1060, "RoomChat|0|1001|10001|Public|2002|玩家二|帅哥!我的心还没有死呢,再给我一次机会吧!", true},
        {1061, "RoomChat|0|1001|10001|Public|2002|玩家二|帅哥!可以和你一起游戏吗!", true},
        {1062, "RoomChat|0|1001|10001|Public|2002|玩家二|帅哥!你咋还不去死呢,瞧上帝叫你呢!", true},
        {1063, "RoomChat|0|1001|10001|Public|2002|玩家二|帅哥!还没看到你我就感到恶心!", true},
        {1075, "ShutUpUser|0|1001|2002", true},
        {1070, "", true},
        {1054, "", false},
        {1058, "", false},
        {10003, "", false},
        {14051, "RoomAutoPeiZhuo|0|1001|10001|0", true},
        {14050, "RoomAutoPeiZhuo|0|1001|10001|1", true},
    };
    for (const Case& c : cases) {
        // Most commands clear the selection, so it is set again for every row.
        Select(other_);
        // Any value other than -1 would do: it makes a reset by the command visible.
        g_pendingTable = 4;
        Command(c.id);
        const std::vector<std::string> sent = Sent();
        if (*c.line)
            EXPECT_EQ(sent, std::vector<std::string>{c.line}) << c.id;
        else
            EXPECT_TRUE(sent.empty()) << c.id;
        EXPECT_EQ(Selected() == nullptr, c.clears) << c.id;
    }
    EXPECT_EQ(g_pendingTable.load(), 4);  // only the walk beside another user resets the seat
    Select(other_);
    Command(1059);
    EXPECT_EQ(g_pendingTable.load(), -1);
    EXPECT_EQ(g_pendingSeat.load(), -1);
    // Takes the Move line out, so that the next check sees the chat line alone.
    Sent();
    // A woman is spoken to as one.
    other_->sex = 0;
    Select(other_);
    Command(1061);
    EXPECT_EQ(Sent(),
              std::vector<std::string>{"RoomChat|0|1001|10001|Public|2002|玩家二|美女!可以和你一起游戏吗!"});
    // Matching is only for a player who is not at a table.
    me_->state = 5;
    Command(14050);
    Command(14051);
    // Neither starting nor cancelling a match sends anything once the player's state is 5.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RoomDialogTest, TheBlackListTogglesOnlyBetweenZeroAndThreeAndTellsThePanel) {
    Open();
    HWND panel = dlg_->RoomPanel().GetSafeHwnd();
    // Before and after the command. 7 shows that a value outside the pair is left as it is, while
    // the panel is told all the same.
    for (auto [before, after] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{7, 7}}) {
        other_->chatBlocked = before;
        Select(other_);
        Command(ID_CARD_BLACKLIST);
        EXPECT_EQ(other_->chatBlocked, after) << before;
        MSG msg;
        // PM_REMOVE takes the message away, so the next round cannot pass on an old one.
        EXPECT_TRUE(PeekMessage(&msg, panel, WM_ROOMFORM_LISTUPDATE, WM_ROOMFORM_LISTUPDATE, PM_REMOVE))
            << before;
    }
    // Blocking a user stays within the client.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RoomDialogTest, SceneCommandsAndQuickMatchNoticesReachTheSceneThread) {
    Open();
    ThreadRecorder scene;
    // The recorder stands in for the scene thread, so posts can be checked without the real scene
    // reacting. The real id is kept for the end of the test.
    const DWORD real = g_sceneThreadId.exchange(scene.Id());
    Command(ID_CARD_CHANGE_POSE);
    Command(ID_CARD_CHANGE_POSE_NEW);
    Command(ID_CARD_FIND_SEAT);
    Command(ID_QUICK_MATCH);
    me_->coins = 99;  // below the room's 100
    Command(ID_QUICK_MATCH);
    EXPECT_TRUE(scene.WaitFor(WM_SCENE_POSE_PICKER, 1, 0));
    EXPECT_TRUE(scene.WaitFor(WM_SCENE_POSE_PICKER2, 1, 0));
    EXPECT_TRUE(scene.WaitFor(WM_SCENE_SEAT_SEEKER, 1, 0));
    EXPECT_TRUE(scene.WaitFor(WM_SCENE_NOTICE_CODE, 229, 0));
    EXPECT_TRUE(scene.WaitFor(WM_SCENE_NOTICE_CODE, 230, 0));
    // Two quick matches but one line: the second had too few coins and got notice 230 instead.
    EXPECT_EQ(Sent(), std::vector<std::string>{"RoomAutoPeiZhuo|0|1001|10001|1"});
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, dlg_->RoomPanel().GetSafeHwnd(), WM_ROOMFORM_SHOWPEIZHUO,
                            WM_ROOMFORM_SHOWPEIZHUO, PM_REMOVE));
    // Put back so that later posts from the window go to the real scene thread again.
    g_sceneThreadId = real;
}

TEST_F(RoomDialogTest, DialogsOfTheCommandsRunAndSettingsSetTheFrame) {
    Open();
    // The real dialogs open over the room window and cancel without a line.
    std::vector<CString> captions;
    // Runs the real dialog modally. Its caption is read from inside, and the cancel is posted so
    // that it is handled by the dialog's own message loop.
    dlg_->answer = [&](CDialog& d) {
        return client_test::RunModal(d, [&](HWND w) {
            char caption[128] = {};
            GetWindowText(w, caption, sizeof caption);
            captions.push_back(caption);
            EXPECT_EQ(GetParent(w), dlg_->GetSafeHwnd());
            PostMessage(w, WM_COMMAND, IDCANCEL, 0);
        });
    };
    // Without a selected user the money dialog would not open at all.
    Select(other_);
    Command(ID_CARD_PRESENT_MONEY);
    Command(ID_ROOM_SETTINGS);
    EXPECT_EQ(dlg_->ran, (std::vector<std::string>{"present", "settings"}));
    EXPECT_EQ(captions.size(), 2u);
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_TRUE(Sent().empty());
    dlg_->answer = [](CDialog&) { return IDOK; };
    global_.screenWidth = 800;
    // OK at a width of 800 must switch to frame 9, and back to 3 at 1024.
    Command(ID_ROOM_SETTINGS);
    EXPECT_EQ(dlg_->EdgeSkin().Style(), 9);
    global_.screenWidth = 1024;
    Command(ID_ROOM_SETTINGS);
    EXPECT_EQ(dlg_->EdgeSkin().Style(), 3);
    dlg_->answer = [](CDialog&) { return IDCANCEL; };
    global_.screenWidth = 800;
    // Cancelled at a width of 800: the frame must stay 3, so the width alone changes nothing.
    Command(ID_ROOM_SETTINGS);
    EXPECT_EQ(dlg_->EdgeSkin().Style(), 3);
    // Two real dialogs and three answered directly.
    EXPECT_EQ(dlg_->ran.size(), 5u);
}

TEST_F(RoomDialogTest, EscapeLeavesTheRoomThroughTheCloseSequence) {
    // Made before the window, so the close timer and the scene's frame waits run on the clock the
    // test moves.
    platform::ScopedFakeClock clock;
    Open();
    // Kept now because the id is needed after the thread has ended, to show that it can no longer
    // be posted to.
    const DWORD sceneThread = dlg_->SceneThreadId();
    size_t notices = 0;
    OnScene([&](CRoomView& v) {
        notices = v.noticeTexts.size();
        return true;
    });
    // Set first, so that the change to idle below can be seen.
    global_.connState = kConnConnected;
    dlg_->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"ExitServer|3|1001|10001"});
    EXPECT_EQ(global_.connState.load(), kConnIdle);
    EXPECT_EQ(dlg_->SceneStarted(), 0);
    // Notice 220 reaches the scene between its frames.
    clock->Advance(kRoomCloseLeaveMs - 1);
    EXPECT_TRUE(
        PumpUntil([&] { return OnScene([&](CRoomView& v) { return v.noticeTexts.size() > notices; }); }));
    // One millisecond before the limit nothing may have ended: the scene thread still runs and the
    // main window has heard nothing.
    EXPECT_EQ(Recorder::Get().Count(parent_.hwnd(), WM_ROOM_CLOSED), 0);
    EXPECT_NE(g_sceneThreadId.load(), 0u);
    // The timer ends the scene thread, which hands back case 2 (the clock
    // moves on so that the thread leaves its frame wait).
    clock->Advance(1);
    ASSERT_TRUE(PumpUntil([&] {
        clock->Advance(5);
        return Recorder::Get().Count(parent_.hwnd(), WM_ROOM_CLOSED) == 1;
    }));
    EXPECT_EQ(g_sceneThreadId.load(), 0u);
    EXPECT_EQ(g_roomView.load(), nullptr);
    EXPECT_TRUE(net_.WaitFor(WM_SOCKET_NOTIFY, 1, FD_CLOSE));
    {
        CSectionLock lock(global_.csState);
        EXPECT_EQ(global_.roomState.me, nullptr);
        EXPECT_EQ(global_.roomState.users.GetSize(), 0);
    }
    // The room state has been emptied and both users went with it, so the pointers must not be
    // used again.
    me_ = other_ = nullptr;
    // Posting to a thread that has ended fails, so FALSE proves the scene thread is really over.
    EXPECT_FALSE(PostThreadMessage(sceneThread, WM_NULL, 0, 0));
    // The main window destroys the room as its answer.
    dlg_->DestroyWindow();
    EXPECT_EQ(global_.hRoomDlg.load(), nullptr);
}

TEST_F(RoomDialogTest, AForcedMoveClosesAfterHalfASecond) {
    platform::ScopedFakeClock clock;
    Open();
    // Kind 3 sends the same line as leaving but waits 500 ms instead of 4000.
    dlg_->SendMessage(WM_CLOSE_ROOM, 3, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"ExitServer|3|1001|10001"});
    // 499 ms: the timer must not have fired yet.
    clock->Advance(kRoomCloseMovedMs - 1);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(parent_.hwnd(), WM_ROOM_CLOSED), 0);
    clock->Advance(1);
    ASSERT_TRUE(PumpUntil([&] {
        clock->Advance(5);
        return Recorder::Get().Count(parent_.hwnd(), WM_ROOM_CLOSED) == 1;
    }));
    me_ = other_ = nullptr;
}

TEST_F(RoomDialogTest, EscapeWithAGameWindowAsksTheGameAndSendsNothing) {
    Open();
    HWND game = platform::ui::testing::MakeTop(0, 0, 10, 10);
    global_.hGameWnd = game;
    dlg_->SendMessage(WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_TRUE(Sent().empty());
    // Still 1: the room has not entered its close sequence.
    EXPECT_EQ(dlg_->SceneStarted(), 1);
    const auto log = Recorder::Get().Log();
    bool asked = false;
    for (const auto& l : log)
        asked |= l.hwnd == game && l.message == WM_CLOSE_ROOM && l.wParam == 0 && l.lParam == 1;
    EXPECT_TRUE(asked);
    // Cleared before the window is destroyed, so that the room does not go on posting to a handle
    // that no longer exists.
    global_.hGameWnd = nullptr;
    DestroyWindow(game);
}

TEST_F(RoomDialogTest, TheRealInformationGoesOutOnOkAndCancelLeavesTheRoom) {
    Open();
    dlg_->answer = [](CDialog& d) {
        // The cast holds because this request runs no other kind of dialog.
        auto& info = static_cast<CRealInfoDlg&>(d);
        info.fullName = "张三";
        info.phoneNumber = "13800000000";
        info.idCardNumber = "110101199001011234";
        return IDOK;
    };
    dlg_->SendMessage(WM_MATCH_REAL_INFO, 0, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"QKMJBiSai|1|1001|张三|13800000000|110101199001011234"});
    // With no answer set the dialog counts as cancelled, which must lead into the close sequence.
    dlg_->answer = nullptr;
    dlg_->SendMessage(WM_MATCH_REAL_INFO, 0, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"ExitServer|3|1001|10001"});
    EXPECT_EQ(dlg_->SceneStarted(), 0);
}

TEST_F(RoomDialogTest, NoticesAreTakenWhateverTheyHold) {
    // A notice that came before the window is handed over once it exists.
    processor_.NoticeUserAnalyse("NoticeUser|0|1001|5|1|标题|先到的通知|");
    Open();
    EXPECT_TRUE(PumpUntil([&] {
        return OnScene([&](CRoomView& v) {
            return std::find(v.noticeTexts.begin(), v.noticeTexts.end(), CString("先到的通知")) !=
                   v.noticeTexts.end();
        });
    }));
    // The count is taken after the first notice has arrived, so a later one is recognised by the
    // list having grown.
    size_t notices = 0;
    OnScene([&](CRoomView& v) {
        notices = v.noticeTexts.size();
        return true;
    });
    HWND room = dlg_->GetSafeHwnd();
    // Kind 1 floats over the scene.
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|0|1001|5|1|标题|欢迎光临|"));
    EXPECT_TRUE(PumpUntil([&] {
        return OnScene([&](CRoomView& v) {
            return v.noticeTexts.size() > notices && v.noticeTexts.back() == "欢迎光临";
        });
    }));
    // Field 1 other than 0, unknown kinds, an empty pick list: nothing sent, each text freed.
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|1|1001|5|2|标题|说明|甲/乙"));
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|0|1001|5|9|标题|说明|甲"));
    dlg_->answer = [](CDialog& d) {
        return client_test::RunModal(d, [](HWND w) { PostMessage(w, WM_CLOSE, 0, 0); });
    };
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|0|1001|5|2|标题|说明|"));
    Pump();
    // Of the three texts just the last reached a dialog: the first stopped at field 1, the second
    // at its unknown kind 9.
    EXPECT_EQ(dlg_->ran, std::vector<std::string>{"listpick"});
    EXPECT_TRUE(Sent().empty());
    // A list with entries answers with the pick, -1 when none was picked.
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|0|1001|77|2|比赛|选一个|甲/乙"));
    Pump();
    // 77 comes back from field 3 of the notice, and -1 because the dialog was closed without a
    // pick.
    EXPECT_EQ(Sent(), std::vector<std::string>{"Invite|1|1001|77|-1"});
}

TEST_F(RoomDialogTest, GoingAwayClearsTheHandleAndFreesTheNoticesStillQueued) {
    Open();
    HWND room = dlg_->GetSafeHwnd();
    // Neither text is pumped, so both are still in the queue when the window is destroyed.
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|0|1001|5|1|标题|还没读到|"));
    ASSERT_TRUE(PostTextToWindow(room, WM_NOTICE_USER, "NoticeUser|0|1001|5|2|标题|说明|甲"));
    dlg_.reset();  // LeakSanitizer checks the two copies
    // Also true without pumping: the handles are cleared while the window is being destroyed.
    EXPECT_EQ(global_.hRoomDlg.load(), nullptr);
    EXPECT_EQ(global_.hRoomPanel.load(), nullptr);
    // A notice that comes now waits for the next room window instead.
    processor_.NoticeUserAnalyse("NoticeUser|0|1001|5|1|标题|下一个|");
    processor_.OnRoomLeft();
}

TEST_F(RoomDialogTest, DestroyingTheRoomWhileTheSceneRendersEndsTheSceneThreadFirst) {
    // Repeated because the moment at which the scene thread is caught differs from round to round.
    for (int round = 0; round < 3; ++round) {
        Open();
        ASSERT_TRUE(PumpUntil([] { return g_sceneActive.load() == 1; }));
        // Input and frames race with the going window.
        for (int i = 0; i < 20; ++i) dlg_->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100 + i, 100));
        // Read before the window goes; afterwards the id is needed to show that the thread has
        // ended.
        const DWORD scene = dlg_->SceneThreadId();
        dlg_->DestroyWindow();
        // Checked straight after DestroyWindow, without a wait, since the call may not return
        // before the thread is over.
        EXPECT_EQ(g_roomView.load(), nullptr) << round;
        EXPECT_EQ(g_sceneThreadId.load(), 0u) << round;
        EXPECT_FALSE(PostThreadMessage(scene, WM_NULL, 0, 0)) << round;
        dlg_.reset();
        Pump();
    }
}

// A scene thread that cannot end (here: held on the state lock) is waited
// for only so long; its scene is kept, not freed under it, and the window
// goes all the same. The thread ends on its own once it can.
TEST_F(RoomDialogTest, ASceneThreadThatDoesNotEndInTimeKeepsItsScene) {
    platform::ScopedFakeClock clock;
    Open();
    // Atomic because the test thread and the holder share them: the log sink sets one, the holder
    // sets the other.
    std::atomic<bool> gaveUp{false}, held{false};
    SetClientLogSink([&](const std::string& line) {
        if (line.find("did not end within") != std::string::npos) gaveUp = true;
    });
    // Holds the state lock until the give-up line is logged. It has to let go then, because
    // OnDestroy needs the same lock next to clear the handle.
    std::thread holder([&] {
        CSectionLock lock(global_.csState);
        held = true;
        platform::testing::WaitFor([&] { return gaveUp.load(); });
    });
    // The window may not be destroyed before the lock is taken, or the scene thread could still
    // end in time.
    ASSERT_TRUE(platform::testing::WaitFor([&] { return held.load(); }));
    {
        // Moves the fake clock on while DestroyWindow blocks this thread; otherwise the 5000 ms of
        // the wait would never pass.
        platform::testing::Ticker ticker(*clock, 50);
        dlg_->DestroyWindow();  // the holder lets go once the window gave up waiting
    }
    holder.join();
    // The sink refers to a local variable, so it is removed before the test returns.
    SetClientLogSink(nullptr);
    EXPECT_TRUE(gaveUp.load());
    EXPECT_EQ(global_.hRoomDlg.load(), nullptr);
    // The window gave its controller away, so it has no scene thread to report.
    EXPECT_EQ(dlg_->SceneThreadId(), 0u);
    // The kept thread finishes its quit and frees its scene itself.
    platform::testing::Ticker ticker(*clock, 50);
    // With the lock free again and the clock moving, the thread can leave its frame wait and
    // finish.
    EXPECT_TRUE(platform::testing::WaitFor([] { return g_sceneThreadId.load() == 0; }));
    EXPECT_EQ(g_roomView.load(), nullptr);
}

}  // namespace
