#include "client/room/room_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/room/room_map_table.h"
#include "client/room/scene_test_support.h"
#include "platform/base/clock.h"
#include "platform/thread/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"

namespace {

using namespace scene_testing;

constexpr int kMe = 7001;

// A room of the Chess family (40 tables of 4 seats) drawn in a 1018 x 707
// window: the stand-in map module loaded as the scene thread does.
class RoomViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OverrideProgramDir(BinDir());
        window_ = std::make_unique<SceneWindow>(1018, 560 + 147);
        global_.hRoomDlg = window_->hwnd;
        global_.account.userId = kMe;
        global_.roomState.gameId = 101;
        global_.roomState.roomId = 3;
        ASSERT_TRUE(global_.roomState.CreateTables(40));
        UseChessMap();
        RoomMapSettings.chairBitmapId = 0;  // no chairs drawn
        view_ = std::make_unique<CRoomView>(global_);
        ASSERT_TRUE(view_->Init(&report_));
        me_ = AddUser(kMe, 1400, 1050);
        global_.roomState.me = me_;
        g_pendingTable = -1;
        g_pendingSeat = -1;
    }
    void TearDown() override {
        view_.reset();
        DropChessMap();
        global_.roomState.Clear();
        window_.reset();
        platform::OverrideProgramDir("");
    }
    StructUser* AddUser(int id, int x, int y) {
        auto* u = new StructUser;
        u->userId = id;
        u->posX = u->nextX = x;
        u->posY = u->nextY = y;
        global_.roomState.users.Add(u);
        return u;
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> lines;
        CString line;
        while (global_.outbound.PopFront(line)) lines.push_back(line.str());
        return lines;
    }
    // Steps the user frame by frame (bounded) until it stops; returns the frames.
    int WalkOut(StructUser* u, int limit = 2000) {
        int frames = 0;
        while (u->state >= 1 && u->state <= 4 && frames < limit) {
            view_->StepUser(u);
            ++frames;
        }
        return frames;
    }
    RECT Seat(int t, int s) { return view_->tableLayer.GetSeatRect(t, s); }
    // A client point inside seat (t, s)'s hit area, with the view centred on me.
    POINT SeatClick(int t, int s) {
        view_->Render();
        const RECT r = Seat(t, s);
        return POINT{(r.left + r.right) / 2 - g_viewRect.left, (r.top + r.bottom) / 2 - g_viewRect.top};
    }

    platform::ScopedFakeClock clock_;
    StructGlobal global_;
    std::unique_ptr<SceneWindow> window_;
    std::unique_ptr<CRoomView> view_;
    CBuildReport report_;
    StructUser* me_ = nullptr;
};

// The room as a player sees it at three camera points: floor tiles of the
// map, tables with their chairs, the minimap with its frame and dots.
TEST_F(RoomViewTest, ScreenshotsShowTheRoomAtSeveralCameraPoints) {
    std::filesystem::create_directories(std::string(GH_BUILD_DIR) + "/screenshots");
    AddUser(7002, 1500, 1100);
    struct Case {
        const char* name;
        int x, y;
    } cases[] = {{"room_scene_centre", 1400, 1050},
                 {"room_scene_top_left", 0, 0},
                 {"room_scene_bottom_right", 2800, 2100}};
    for (const Case& c : cases) {
        me_->posX = me_->nextX = c.x;
        me_->posY = me_->nextY = c.y;
        view_->Render();
        std::string error;
        ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath(c.name), &error)) << error;
        // The floor tile under the view's top-right corner, on the screen
        // (away from the figures).
        const int vx = g_viewRect.right - 5, vy = g_viewRect.top + 5;
        const int tile = (vy / 200) * 14 + vx / 200;
        const uint32_t floor = platform::GetDisplaySurface()->GetRgb(1018 - 5, 5);
        if ((vx % 200) > 2 && (vy % 200) > 2) {  // off the tile's frame
            EXPECT_EQ(floor, resources::StandInColour(kMapPack, 1000, tile)) << c.name;
        }
    }
    EXPECT_EQ(g_viewRect.right, 2800);
    EXPECT_EQ(g_viewRect.bottom, 2100);
    // Minimap: the own dot yellow (0xFF00 on 565), the other green, the
    // view frame red; the own point (2800, 2100) lies off the map: no dot.
    EXPECT_NE(BackPixel(139, 104), 0xFFE300u);
    me_->posX = me_->nextX = 1400;
    me_->posY = me_->nextY = 1050;
    view_->Render();
    EXPECT_EQ(BackPixel(70, 52), 0xFFE300u);
    EXPECT_EQ(BackPixel(75, 55), 0x08FF84u);
    EXPECT_EQ(BackPixel(45, 38), 0xFF0000u);
}

TEST_F(RoomViewTest, WalkingFollowsThePathCellsAndArrives) {
    const int tx = me_->posX + 16 * 10, ty = me_->posY - 8 * 6;
    ASSERT_TRUE(view_->WalkUserTo(me_, tx, ty));
    std::vector<std::pair<int, int>> points;
    for (WalkPoint* p = me_->walkPath; p; p = p->next) points.emplace_back(p->x, p->y);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), std::make_pair(me_->posX / 16 * 16, me_->posY / 8 * 8));  // own cell first
    const std::pair<int, int> targetCell{tx / 16 * 16, ty / 8 * 8};
    EXPECT_NE(points.back(), targetCell);  // stops on the cell before the target's
    EXPECT_LE(std::abs(points.back().first - targetCell.first), 16);
    EXPECT_LE(std::abs(points.back().second - targetCell.second), 8);
    me_->state = 1;
    const int frames = WalkOut(me_);
    EXPECT_LT(frames, 200);
    EXPECT_EQ(me_->state, 0);
    EXPECT_EQ(std::make_pair(me_->posX, me_->posY), points.back());
    EXPECT_TRUE(Sent().empty());  // a plain walk sends nothing on arrival
}

// A state-4 walk from (96, 204) to (96, 216): the vertical step of 8 with a
// snap under 4 would jitter round y = 208 forever.
TEST_F(RoomViewTest, AWatchWalkFourPixelsOffTheGridArrivesAndSendsLookOn) {
    auto* seated = AddUser(7003, 0, 0);
    global_.roomState.PlaceUser(5, 1, seated);
    g_pendingTable = 5;
    g_pendingSeat = 1;
    me_->posX = me_->nextX = 96;
    me_->posY = me_->nextY = 204;
    auto* a = new WalkPoint{96, 204, nullptr};
    a->next = new WalkPoint{96, 216, nullptr};
    me_->walkPath = a;
    me_->state = 4;
    EXPECT_LT(WalkOut(me_), 10);
    EXPECT_EQ(me_->posY, 216);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"LookOn|0|7001|3|5|1|7003"}));
}

TEST_F(RoomViewTest, ArrivalAtABookedSeatSendsSitDownOnlyForARealSeat) {
    struct Case {
        int table, seat;
        bool sent;
    } cases[] = {{7, 2, true}, {9999, 12, false}, {-1, -1, false}, {7, 4, false} /* past 4 seats */};
    std::vector<std::string> log;
    SetClientLogSink([&](const std::string& line) { log.push_back(line); });
    for (const Case& c : cases) {
        log.clear();
        g_pendingTable = c.table;
        g_pendingSeat = c.seat;
        me_->posX = me_->nextX = 1400;
        me_->posY = me_->nextY = 1050;
        ASSERT_TRUE(view_->WalkUserTo(me_, 1400 + 64, 1050));
        me_->state = 3;
        WalkOut(me_);
        const auto lines = Sent();
        if (c.sent) {
            CString want;
            want.Format("SitDown|0|7001|3|%d|%d|%d|%d", c.table, c.seat, me_->posX, me_->posY);
            EXPECT_EQ(lines, (std::vector<std::string>{want.str()}));
        } else {
            EXPECT_TRUE(lines.empty()) << c.table << "," << c.seat;
            // A bad seat from the server is named in the log; a plain walk is not.
            EXPECT_EQ(log.size(), c.table == -1 ? 0u : 1u) << c.table << "," << c.seat;
        }
    }
    SetClientLogSink(nullptr);
}

// A target whose cell touches the own cell: a path of the own cell only,
// no movement, and the booked seat's line at the next step.
TEST_F(RoomViewTest, ANeighbouringTargetGivesTheOwnCellOnly) {
    ASSERT_TRUE(view_->WalkUserTo(me_, me_->posX + 16, me_->posY));
    ASSERT_NE(me_->walkPath, nullptr);
    EXPECT_EQ(me_->walkPath->next, nullptr);
    g_pendingTable = 2;
    g_pendingSeat = 0;
    me_->state = 3;
    view_->StepUser(me_);
    EXPECT_EQ(me_->posX, 1400);
    EXPECT_EQ(me_->state, 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"SitDown|0|7001|3|2|0|1400|1050"}));
}

TEST_F(RoomViewTest, ClickOnAFreeSeatBooksItAtTheApproachPoint) {
    const RECT r = Seat(12, 0);
    me_->posX = me_->nextX = r.left - 100;  // left of and above the seat: quadrant 1, (L, T)
    me_->posY = me_->nextY = r.top - 30;
    const POINT p = SeatClick(12, 0);
    view_->OnLButtonDown(p.x, p.y);
    CString want;
    want.Format("BookSeat|0|7001|3|12|0|%d|%d", r.left, r.top);
    EXPECT_EQ(Sent(), (std::vector<std::string>{want.str()}));
    EXPECT_TRUE(view_->followMe);

    // Seated elsewhere: StandUp first.
    me_->state = 5;
    me_->tableIndex = 1;
    me_->seatIndex = 3;
    view_->OnLButtonDown(p.x, p.y);
    const auto lines = Sent();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("StandUp|0|7001|3|1|3|", 0), 0u);
    EXPECT_EQ(lines[1], want.str());
}

TEST_F(RoomViewTest, SeatRulesOfRunningTablesAndGamesWithoutSeatTwo) {
    static_cast<StructTable*>(global_.roomState.tables.GetAt(19))->tableState = 1;
    g_sceneThreadId = GetCurrentThreadId();
    POINT p = SeatClick(19, 1);
    view_->OnLButtonDown(p.x, p.y);
    MSG msg;
    ASSERT_TRUE(
        PeekMessage(&msg, reinterpret_cast<HWND>(-1), WM_SCENE_NOTICE_CODE, WM_SCENE_NOTICE_CODE, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 213u);
    EXPECT_TRUE(Sent().empty());
    g_sceneThreadId = 0;

    global_.roomState.gameId = 315;
    POINT hit{(Seat(3, 2).left + Seat(3, 2).right) / 2, Seat(3, 2).top + 36};
    int table = -1, seat = -1;
    EXPECT_FALSE(view_->tableLayer.HitTestSeat(&hit, &table, &seat));
    hit = POINT{(Seat(3, 1).left + Seat(3, 1).right) / 2, Seat(3, 1).top + 36};
    EXPECT_TRUE(view_->tableLayer.HitTestSeat(&hit, &table, &seat));
    EXPECT_EQ(table, 3);
    EXPECT_EQ(seat, 1);
}

TEST_F(RoomViewTest, ApproachPointsFollowTheQuadrants) {
    const RECT r{100, 200, 152, 272};
    const POINT click{120, 230};
    struct Case {
        int seat;
        bool six;
        int x, y;
        POINT want;
    } cases[] = {
        {0, false, 110, 210, {100, 200}}, {0, false, 200, 300, {152, 272}}, {1, false, 110, 260, {100, 272}},
        {2, false, 200, 210, {152, 200}}, {3, false, 200, 300, {168, 272}}, {5, false, 110, 210, {100, 272}},
        {2, true, 110, 260, {100, 200}},  {4, true, 200, 300, {152, 200}},  {5, true, 200, 210, {168, 272}},
        {6, false, 110, 210, click},      {7, true, 200, 300, click},
    };
    for (const Case& c : cases) {
        const POINT p = SeatApproachPoint(r, c.seat, c.six, c.x, c.y, click);
        EXPECT_EQ(p.x, c.want.x) << c.seat << " " << c.six << " " << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.want.y) << c.seat << " " << c.six << " " << c.x << "," << c.y;
    }
}

TEST_F(RoomViewTest, RightClickOnASeatedUserOpensHisCard) {
    auto* seated = AddUser(7004, 0, 0);
    const RECT r = Seat(19, 2);
    // His old standing box lies over the seat; he sits, so the seat test answers.
    seated->posX = (r.left + r.right) / 2;
    seated->posY = (r.top + r.bottom) / 2;
    seated->state = 5;
    global_.roomState.PlaceUser(19, 2, seated);
    const POINT p = SeatClick(19, 2);
    view_->OnRButtonDown(p.x, p.y);
    EXPECT_EQ(global_.roomState.selectedUser, seated);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, window_->hwnd, WM_SHOW_USER_MENU, WM_SHOW_USER_MENU, PM_REMOVE));
}

TEST_F(RoomViewTest, MinimapOpensClosesAndMovesTheCamera) {
    view_->Render();
    view_->OnLButtonDown(70, 110);  // the bar closes it
    EXPECT_FALSE(view_->mapLayer.minimapOpen);
    view_->OnLButtonDown(70, 5);  // the strip opens it
    EXPECT_TRUE(view_->mapLayer.minimapOpen);
    view_->OnLButtonDown(100, 80);  // camera at (2000, 1600)
    EXPECT_FALSE(view_->followMe);
    EXPECT_EQ(view_->camera.x, 2000);
    EXPECT_EQ(view_->camera.y, 1600);
    view_->OnMouseMove(138, 119);  // dragging: (2800, 2100), clamped
    EXPECT_EQ(view_->camera.x, 2800 - 509);
    EXPECT_EQ(view_->camera.y, 2100 - 280);
    view_->OnLButtonUp(138, 119);
    view_->OnMouseMove(10, 10);
    EXPECT_EQ(view_->camera.x, 2800 - 509);
    // The next ground click follows me again.
    view_->Render();
    view_->OnLButtonDown(600, 400);
    EXPECT_TRUE(view_->followMe);
    Sent();
}

TEST_F(RoomViewTest, PoseChangesNeedTheirCoins) {
    g_sceneThreadId = GetCurrentThreadId();
    me_->pose = 3;
    me_->coins = 9999;
    view_->ChoosePose(5, 0);
    MSG msg;
    ASSERT_TRUE(
        PeekMessage(&msg, reinterpret_cast<HWND>(-1), WM_SCENE_NOTICE_CODE, WM_SCENE_NOTICE_CODE, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 212u);
    me_->coins = 10000;
    view_->ChoosePose(5, 0);
    view_->ChoosePose(3, 0);  // the same avatar: nothing
    me_->coins = 98000;
    view_->ChoosePose(2, 2);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ChangePoser|0|7001|5", "ChangePoser2|0|7001|42"}));
    g_sceneThreadId = 0;
}

TEST_F(RoomViewTest, WithoutAnOwnRecordFramesAndClicksDoNothing) {
    global_.roomState.me = nullptr;
    view_->camera = POINT{700, 500};
    view_->followMe = true;
    view_->Render();
    EXPECT_EQ(g_viewRect.left, 700 - 509);
    view_->OnLButtonDown(600, 400);
    view_->OnRButtonDown(600, 400);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RoomViewTest, NoticesComeFromTheStringTable) {
    platform::RegisterResourceFolder(nullptr, std::string(GH_BUILD_DIR) + "/bin/packs/Quelmo");
    view_->ShowRoomNotice(228);
    view_->ShowRoomNotice(9999);
    global_.roomState.minCoins = 500;
    view_->ShowRoomNotice(202);
    platform::UnregisterResources(nullptr);
    ASSERT_EQ(view_->noticeTexts.size(), 4u);
    EXPECT_EQ(view_->noticeTexts[0], "右键点击人物形象，在弹出菜单中选择自动找座位即可坐下。");
    EXPECT_EQ(view_->noticeTexts[1], "");
    EXPECT_EQ(view_->noticeTexts[2], "本房间最少需要500Vormi币才能坐下玩游戏！");
}

}  // namespace

namespace {

// The minimap's colours are the scene's raw values on a 565 screen.
TEST_F(RoomViewTest, MinimapColoursOnA565Screen) {
    platform::SetDisplaySurface(platform::Surface::Create(1024, 768, platform::PixelFormat::Rgb565()));
    view_ = std::make_unique<CRoomView>(global_);
    ASSERT_TRUE(view_->Init(&report_));
    EXPECT_EQ(TheSceneDevice().formatCode, kFormat565);
    AddUser(7002, 1500, 1100);
    view_->Render();
    auto raw = [](int x, int y) {
        return platform::SurfacePixels(TheSceneDevice().backBuffer)->GetRaw(x, y);
    };
    EXPECT_EQ(raw(45, 38), 0xF800u);  // view frame
    EXPECT_EQ(raw(70, 52), 0xFF00u);  // me
    EXPECT_EQ(raw(75, 55), 0x0FF0u);  // the other user
}

}  // namespace

namespace {

// A seat the figure cannot walk to (its approach cell is blocked): a
// standing player sits down at once from where he is.
TEST_F(RoomViewTest, AnUnreachableSeatWhileStandingSitsDownAtOnce) {
    me_->posX = me_->nextX = 8;  // in the wall: nothing is reachable from here
    me_->posY = me_->nextY = 8;
    view_->camera = POINT{1250, 1100};
    view_->followMe = false;
    view_->Render();
    const RECT r = Seat(19, 3);
    view_->OnLButtonDown((r.left + r.right) / 2 - g_viewRect.left, (r.top + r.bottom) / 2 - g_viewRect.top);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"SitDown|0|7001|3|19|3|8|8"}));
}

// Without a grid file the build stops before the marker; frames and clicks
// still work and walk nowhere.
TEST_F(RoomViewTest, AMissingGridStopsTheBuildAndTheSceneRunsOn) {
    RoomMapSettings.gridFile = CString(BinDir() + "/Room/Chess/NoSuch.dat");
    view_ = std::make_unique<CRoomView>(global_);
    EXPECT_FALSE(view_->Init(&report_));
    view_->Render();
    view_->OnLButtonDown(600, 400);
    EXPECT_FALSE(view_->magicLayer.active);
    view_->magicLayer.Start(600, 400);
    view_->Render();  // no strip: nothing drawn, nothing broken
    EXPECT_FALSE(view_->WalkUserTo(me_, 1500, 1050));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
