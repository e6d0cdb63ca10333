// The seat finder inside the room scene: the search over the room's tables
// and its cursor, the seats it counts when the room's or the map's seat
// counts are off, the buttons and condition boxes, dragging, the found seat
// taking the camera there, and a screenshot.
#include "client/room/seat_seeker_layer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/room/overlay_test_support.h"
#include "platform/ui/screen.h"

namespace {

using namespace scene_testing;

constexpr int kX = 200, kY = 50;
constexpr int kTickCode = 1027;  // the tick mark's colour id, apart from the background's
constexpr POINT kOk{kX + 130 + 5, kY + 125 + 5}, kCancel{kX + 186 + 5, kY + 125 + 5};
constexpr POINT kExit{kX + 238 + 5, kY + 5};
constexpr POINT Box(int c) {
    return POINT{kX + (c % 2 ? 132 : 33) + 6, kY + (c < 2 ? 68 : 90) + 6};
}

class SeatSeekerTest : public OverlayRoomTest {
protected:
    void SetUp() override {
        OverlayRoomTest::SetUp();
        sitter_.state = 5;
        sitter_.pose = 2;
        sitter_.nickName = "Sitter";
        Layout([](int, int) { return true; });  // every seat taken
    }
    void TearDown() override {
        // The tables point at the test's sitter, who is no room user.
        for (int t = 0; t < global_.roomState.tables.GetSize(); ++t)
            for (StructUser*& seat : global_.roomState.GetTable(t)->seats) seat = nullptr;
        OverlayRoomTest::TearDown();
    }
    // Seat s of table t is taken where |taken|(t, s) holds (all eight slots).
    template <typename F>
    void Layout(F taken) {
        for (int t = 0; t < global_.roomState.tables.GetSize(); ++t)
            for (int s = 0; s < kTableSeats; ++s)
                global_.roomState.GetTable(t)->seats[s] = taken(t, s) ? &sitter_ : nullptr;
    }
    CSeatSeekerLayer& Seeker() { return *view_->seatSeeker; }
    void Open() {
        view_->ShowSeatSeeker(1, &report_);
        ASSERT_TRUE(view_->seatSeeker);
    }
    // Ticks exactly the conditions of |mask| (bit c for condition c).
    void Tick(int mask) {
        for (int c = 0; c < CSeatSeekerLayer::kConditions; ++c)
            if (Seeker().Ticked(c) != ((mask >> c & 1) != 0)) Click(Box(c).x, Box(c).y);
    }
    // OK once: the found (table, seat), or (-1, -1) when nothing was posted.
    std::pair<int, int> Find() {
        Click(kOk.x, kOk.y);
        std::pair<int, int> found{-1, -1};
        for (const MSG& m : Posted())
            if (m.message == WM_SCENE_EFFECT)
                found = {static_cast<int>(m.wParam), static_cast<int>(m.lParam)};
        return found;
    }
    StructUser sitter_;
};

using Found = std::pair<int, int>;

TEST_F(SeatSeekerTest, OkFindsTheNextMatchingTableAndStartsAgainAfterTheLast) {
    struct Case {
        const char* name;
        int conditions;
        bool (*taken)(int t, int s);
        std::vector<Found> presses;
    } cases[] = {
        {"one free seat",
         1,
         [](int t, int s) { return !((t == 2 && s == 3) || (t == 5 && s == 0)); },
         {{2, 3}, {5, 0}, {-1, -1}, {2, 3}}},
        {"one or all free, none with one: the first empty table, its last seat",
         1 | 8,
         [](int t, int s) { return t != 7 && !(t == 9 && s < 2); },
         {{7, 3}, {-1, -1}, {7, 3}}},
        {"the highest free seat", 2, [](int t, int s) { return t != 4 || s == 1 || s == 2; }, {{4, 3}}},
        {"three free seats", 4, [](int t, int s) { return t != 39 || s == 0; }, {{39, 3}, {-1, -1}}},
        {"conditions in their order",
         1 | 2,
         [](int t, int s) { return !((t == 1 && s < 2) || (t == 3 && s == 0)); },
         {{3, 0}, {-1, -1}, {3, 0}}},
        {"a full room", 15, [](int, int) { return true; }, {{-1, -1}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout(c.taken);
        Open();
        Tick(c.conditions);
        for (const Found& want : c.presses) EXPECT_EQ(Find(), want);
        EXPECT_TRUE(Seeker().IsOpen());  // the dialog stays open after each search
        view_->ShowSeatSeeker(0, &report_);
    }
}

// The room's seat count (from the room entry) and the map's bound the
// seats counted: no seat beyond either is posted.
TEST_F(SeatSeekerTest, SeatsCountedStayWithinTheRoomsAndTheMapsSeats) {
    struct Case {
        int roomSeats, mapSeats;
        Found want;
    } cases[] = {
        {4, 4, {6, 3}},   {12, 4, {6, 3}},   {12, 8, {6, 7}},  {2, 8, {6, 1}},
        {0, 4, {-1, -1}}, {-3, 4, {-1, -1}}, {4, 0, {-1, -1}},
    };
    Layout([](int t, int) { return t != 6; });  // table 6 wholly free
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roomSeats << " " << c.mapSeats);
        global_.roomState.roomValueB = c.roomSeats;
        RoomMapSettings.seatsPerTable = c.mapSeats;
        Open();
        Tick(8);
        EXPECT_EQ(Find(), c.want);
        view_->ShowSeatSeeker(0, &report_);
    }
    RoomMapSettings.seatsPerTable = 4;
}

TEST_F(SeatSeekerTest, NothingTickedShowsNotice215AndTheDialogStays) {
    Open();
    EXPECT_TRUE(Seeker().Ticked(0));
    Click(Box(0).x, Box(0).y);
    EXPECT_FALSE(Seeker().Ticked(0));
    Click(kOk.x, kOk.y);
    const std::vector<MSG> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_SCENE_NOTICE_CODE);
    EXPECT_EQ(posted[0].wParam, 215u);
    EXPECT_TRUE(Seeker().IsOpen());
    EXPECT_TRUE(Sent().empty());  // the finder never talks to the server
}

TEST_F(SeatSeekerTest, ButtonsActOnlyWhenReleasedWhereTheyWerePressed) {
    Layout([](int t, int s) { return !(t == 2 && s == 3); });
    Open();
    // OK pressed, released over cancel: no search, still open.
    view_->OnLButtonDown(kOk.x, kOk.y);
    FrameWithCursor(kOk.x, kOk.y);
    EXPECT_EQ(BackPixel(kOk.x, kOk.y), SeekerArt(1701, 0));
    view_->OnLButtonUp(kCancel.x, kCancel.y);
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(view_->seatSeeker);
    // Exit pressed, released elsewhere: nothing.
    view_->OnLButtonDown(kExit.x, kExit.y);
    FrameWithCursor(kExit.x, kExit.y);
    EXPECT_EQ(BackPixel(kExit.x, kExit.y), SeekerArt(1605));
    FrameWithCursor(kX + 100, kY + 40);
    EXPECT_EQ(BackPixel(kExit.x, kExit.y), SeekerArt(1700));
    view_->OnLButtonUp(kX + 100, kY + 40);
    EXPECT_TRUE(view_->seatSeeker);
    // Cancel and exit close it; the view deletes it at once.
    for (POINT button : {kCancel, kExit}) {
        Click(button.x, button.y);
        EXPECT_FALSE(view_->seatSeeker);
        EXPECT_FALSE(view_->overlayOpen);
        Open();
    }
    // Reopening resets the conditions and the search cursor.
    Click(Box(2).x, Box(2).y);
    EXPECT_EQ(Find(), Found(2, 3));
    EXPECT_EQ(Seeker().SearchCursor(), 3);
    view_->ShowSeatSeeker(0, &report_);
    Open();
    EXPECT_TRUE(Seeker().Ticked(0));
    EXPECT_FALSE(Seeker().Ticked(2));
    EXPECT_EQ(Seeker().SearchCursor(), 0);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(SeatSeekerTest, TicksAreDrawnInTheirBoxes) {
    Open();
    Tick(1 | 8);
    view_->Render();
    for (int c = 0; c < 4; ++c) {
        const uint32_t at = BackPixel(Box(c).x, Box(c).y);
        if (c == 0 || c == 3)
            EXPECT_EQ(at, SeekerArt(kTickCode)) << c;
        else
            EXPECT_NE(at, SeekerArt(kTickCode)) << c;
    }
}

TEST_F(SeatSeekerTest, DraggingKeepsTwentyPixelsOnTheScene) {
    Open();
    struct Case {
        int dx, dy, x, y;
    } cases[] = {{0, -3000, kX, -134}, {-3000, 0, -237, -134}, {5000, 5000, 1018 - 20, 560 - 20}};
    for (const Case& c : cases) {
        const POINT at = Seeker().Position();
        const int px = at.x + (at.x >= 0 ? 10 : 250), py = at.y + (at.y >= 0 ? 30 : 150);
        view_->OnLButtonDown(px, py);
        view_->OnMouseMove(px + c.dx, py + c.dy);
        view_->OnLButtonUp(px + c.dx, py + c.dy);
        view_->Render();
        EXPECT_EQ(Seeker().Position().x, c.x) << c.dx << " " << c.dy;
        EXPECT_EQ(Seeker().Position().y, c.y) << c.dx << " " << c.dy;
    }
}

// The posted seat, handled by the view: the effect starts there and the
// camera goes to the seat; a table the map has no seat for is ignored.
TEST_F(SeatSeekerTest, TheFoundSeatTakesTheCameraThere) {
    Layout([](int t, int s) { return !(t == 12 && s == 1); });
    Open();
    const Found found = Find();
    ASSERT_EQ(found, Found(12, 1));
    view_->StartEffect(found.first, found.second);
    const RECT seat = view_->tableLayer.GetSeatRect(12, 1);
    EXPECT_FALSE(view_->followMe);
    EXPECT_EQ(view_->camera.x, CMapLayer::ClampX((seat.left + seat.right) / 2));
    EXPECT_EQ(view_->camera.y, CMapLayer::ClampY((seat.top + seat.bottom) / 2));
    EXPECT_TRUE(view_->effectLayer.active);
    // A room listing more tables than the map: the search may find one, the view ignores it.
    ASSERT_TRUE(global_.roomState.CreateTables(20));  // 60 in all
    Layout([](int t, int) { return t < 50; });
    view_->effectLayer.active = false;
    Find();
    Tick(8);
    const Found beyond = Find();
    EXPECT_EQ(beyond, Found(50, 3));
    view_->StartEffect(beyond.first, beyond.second);
    EXPECT_FALSE(view_->effectLayer.active);
}

TEST_F(SeatSeekerTest, WithoutItsPicturesTheFinderStillWorks) {
    const std::string empty = std::string(GH_BUILD_DIR) + "/screenshots/no_seat_seeker";
    std::filesystem::create_directories(empty);
    platform::OverrideProgramDir(empty);
    Open();
    platform::OverrideProgramDir(BinDir());
    ASSERT_EQ(report_.LoadErrors().size(), 1u);
    EXPECT_EQ(report_.LoadErrors()[0].code, kSeatSeekerCode);
    Layout([](int t, int s) { return !(t == 2 && s == 3); });
    view_->Render();
    EXPECT_EQ(Find(), Found(2, 3));
}

TEST_F(SeatSeekerTest, ASurfaceThatCannotBeMadeIsNotedNotShown) {
    IDirectDraw* dd = TheSceneDevice().dd;
    TheSceneDevice().dd = nullptr;
    CBuildReport report;
    view_->ShowSeatSeeker(1, &report);
    TheSceneDevice().dd = dd;
    ASSERT_EQ(report.Boxes().size(), 1u);
    EXPECT_EQ(report.Boxes()[0].text, "创建对话框表层失败");
    Layout([](int t, int s) { return !(t == 2 && s == 3); });
    view_->Render();
    EXPECT_EQ(Find(), Found(2, 3));
}

TEST_F(SeatSeekerTest, ScreenshotOfTheFinderOverTheRoom) {
    std::filesystem::create_directories(std::string(GH_BUILD_DIR) + "/screenshots");
    Layout([](int t, int s) { return (t + s) % 3 != 0; });
    Open();
    Click(Box(1).x, Box(1).y);
    view_->OnLButtonDown(kOk.x, kOk.y);
    FrameWithCursor(kOk.x, kOk.y);
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_seat_finder"), &error))
        << error;
    EXPECT_EQ(platform::GetDisplaySurface()->GetRgb(kX + 20, kY + 40), SeekerArt(1700));
    EXPECT_EQ(BackPixel(Box(0).x, Box(0).y), SeekerArt(kTickCode));
    EXPECT_EQ(BackPixel(Box(1).x, Box(1).y), SeekerArt(kTickCode));
    EXPECT_EQ(BackPixel(kOk.x, kOk.y), SeekerArt(1701, 0));
}

}  // namespace
