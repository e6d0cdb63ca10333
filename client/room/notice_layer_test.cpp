// The notice and effect layers: notices sliding in, resting and going after
// 200 frames; the seat marker's placement, its cycles on the fake clock, its
// cut at the view's edge, and a screenshot of both.
#include "client/room/notice_layer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/global.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "client/room/scene_test_support.h"
#include "platform/base/clock.h"
#include "platform/gfx/surface.h"

namespace {

using namespace scene_testing;

constexpr int kMarkerCode = 1507;  // the stand-in marker's colour id

// A Chess room in a 1024 x 707 window, the view at the map's top-left corner,
// so map points are client points.
class NoticeEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OverrideProgramDir(BinDir());
        window_ = std::make_unique<SceneWindow>(1024, 560 + 147);
        global_.roomState.gameId = 101;
        ASSERT_TRUE(global_.roomState.CreateTables(40));
        UseChessMap();
        view_ = std::make_unique<CRoomView>(global_);
        ASSERT_TRUE(view_->Init(&report_));
        // The minimap is closed and the camera fixed at the corner, so that neither covers or
        // shifts the pixels the tests read.
        view_->mapLayer.minimapOpen = false;
        view_->followMe = false;
        view_->camera = POINT{0, 0};
        view_->device.UpdateSceneRect(g_roomPanelHeight.load());
        view_->mapLayer.SetView(0, 0);
        // The marker is drawn at its map position less the view's corner, so any other corner
        // would shift the expected pixels.
        ASSERT_EQ(g_viewRect.left, 0);
        ASSERT_EQ(g_viewRect.top, 0);
    }
    void TearDown() override {
        // The view goes first, as it was built on global_ and the window, which are cleared after
        // it.
        view_.reset();
        DropChessMap();
        global_.roomState.Clear();
        window_.reset();
        platform::OverrideProgramDir("");
    }
    // White pixels in the 18-pixel row of text starting at (x, y), 120 wide.
    int WhiteIn(int x, int y) {
        int n = 0;
        // Starts at column 0 when the text begins left of the scene; the right end is not cut, so
        // callers pass an x with 120 columns to spare.
        for (int i = std::max(x, 0); i < x + 120; ++i)
            for (int j = y; j < y + 18; ++j) n += BackPixel(i, j) == 0xFFFFFFu;
        return n;
    }
    uint32_t MarkerColour(int cell) { return resources::StandInColour(kPixPack, kMarkerCode, cell); }

    // As the first member, the fake clock is in place before the view takes any tick and is
    // removed after the other members are gone.
    platform::ScopedFakeClock clock_;
    StructGlobal global_;
    std::unique_ptr<SceneWindow> window_;
    std::unique_ptr<CRoomView> view_;
    CBuildReport report_;
};

TEST_F(NoticeEffectTest, NoticesSlideRestAndGoAfter201Draws) {
    // The positions below all derive from this width: start 1024 - 200 = 824, rest 512 - 200 =
    // 312, and the drift ends past 512 - 180 = 332.
    ASSERT_EQ(TheSceneDevice().sceneRect.right, 1024);
    CNoticeLayer& layer = view_->noticeLayer;
    layer.Add("\xB7\xBF\xBC\xE4\xB9\xAB\xB8\xE6");  // "房间公告"
    layer.Add("Second");
    EXPECT_EQ(layer.slots[0].y, 120);
    EXPECT_EQ(layer.slots[1].y, 145);
    EXPECT_EQ(layer.slots[0].x, 824);
    // x after each draw: 60 px left a frame down to 312, then right by one to 333.
    struct Step {
        int draws, x;
    } steps[] = {{1, 764}, {2, 704}, {8, 344}, {9, 312}, {10, 313}, {30, 333}, {31, 333}, {200, 333}};
    int drawn = 0;
    // The draws column is a running total, not a count per row: drawn carries over, so the row for
    // 8 adds six draws to the 2 already made.
    for (const Step& s : steps) {
        while (drawn < s.draws) {
            view_->device.Clear(0);
            layer.Draw();
            ++drawn;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(layer.slots[i].x, s.x) << s.draws;
            EXPECT_TRUE(layer.slots[i].active) << s.draws;
        }
        // The threshold shows that text is there without depending on exact glyph shapes. The rows
        // searched, 120-137 and 145-162, do not overlap, so each notice is proved by itself.
        EXPECT_GT(WhiteIn(s.x, 120), 20) << s.draws;
        EXPECT_GT(WhiteIn(s.x, 145), 20) << s.draws;
    }
    view_->device.Clear(0);
    // The text is painted before the frame count reaches 201 and clears the slot, so it is visible
    // while active already reads false.
    layer.Draw();  // the 201st
    EXPECT_GT(WhiteIn(333, 120), 20);
    EXPECT_FALSE(layer.slots[0].active);
    EXPECT_FALSE(layer.slots[1].active);
    view_->device.Clear(0);
    layer.Draw();
    EXPECT_EQ(WhiteIn(333, 120), 0);
}

TEST_F(NoticeEffectTest, SixthNoticeReplacesSlotZeroAndRoomNoticesReachTheLayer) {
    CNoticeLayer& layer = view_->noticeLayer;
    for (int i = 0; i < 5; ++i) layer.Add(CString("n") + CString(char('0' + i)));
    // Three draws take the notices from 824 to 644, which lets the checks tell the restarted slot
    // 0 from slot 4, left where it was.
    for (int i = 0; i < 3; ++i) layer.Draw();
    layer.Add("sixth");
    EXPECT_EQ(layer.slots[0].text, CString("sixth"));
    EXPECT_EQ(layer.slots[0].x, 824);
    EXPECT_EQ(layer.slots[0].y, 120);
    EXPECT_EQ(layer.slots[0].frame, 0);
    EXPECT_EQ(layer.slots[4].text, CString("n4"));
    EXPECT_EQ(layer.slots[4].x, 824 - 180);

    CNoticeLayer fresh;
    // Assigning an empty layer frees the slots, so the broadcast must land in slot 0 as the first
    // free one and not as the fallback of a full layer.
    view_->noticeLayer = fresh;
    view_->AddNoticeText("broadcast");
    EXPECT_TRUE(view_->noticeLayer.slots[0].active);
    EXPECT_EQ(view_->noticeLayer.slots[0].text, CString("broadcast"));
}

// The seat is 52 x 72 with its centre at (126, 236), so the 60-pixel cell starts at (96, 206)
// before the shift. Seat 1 adds (-9, 10) and gives (87, 216); seats 4 and -1 have no shift.
TEST_F(NoticeEffectTest, MarkerPlacementPerSeat) {
    struct Case {
        int seat, x, y;
    } cases[] = {{0, 104, 214}, {1, 87, 216}, {2, 88, 214}, {3, 110, 215}, {4, 96, 206}, {-1, 96, 206}};
    for (const Case& c : cases) {
        view_->effectLayer.Start(RECT{100, 200, 152, 272}, c.seat);
        EXPECT_EQ(view_->effectLayer.x, c.x) << c.seat;
        EXPECT_EQ(view_->effectLayer.y, c.y) << c.seat;
        EXPECT_TRUE(view_->effectLayer.active);
    }
}

TEST_F(NoticeEffectTest, MarkerCyclesOnTheClockAndRestarts) {
    CEffectLayer& fx = view_->effectLayer;
    fx.Start(RECT{100, 200, 152, 272}, 1);  // marker at (87, 216)
    const int cx = 87 + 30, cy = 216 + 30;
    // Clearing before each draw makes a blank step read as 0 instead of the colour left by the
    // previous frame.
    auto frame = [&](uint64_t ms) {
        clock_->Advance(ms);
        view_->device.Clear(0);
        fx.Draw();
        return BackPixel(cx, cy);
    };
    EXPECT_EQ(frame(0), MarkerColour(0));
    EXPECT_EQ(frame(31), MarkerColour(0));  // 31 ms is not more than 31
    // Restarting moves the marker and starts the cycles again.
    for (int k = 0; k < 40; ++k) frame(35);
    // The 40 steps before this are three full rounds of 13 and one more, so cycles is 3 and step
    // is 1; the zeros checked below come from Start.
    fx.Start(RECT{200, 100, 252, 172}, 1);
    EXPECT_EQ(fx.cycles, 0);
    EXPECT_EQ(fx.step, 0);
    EXPECT_EQ(fx.x, 187);
    EXPECT_EQ(fx.y, 116);
    const int cx2 = 187 + 30, cy2 = 116 + 30;
    // Reads the centre of the new position. The old cell covered columns 87 to 146, so a marker
    // that had not moved would read as 0 here.
    auto frame2 = [&](uint64_t ms) {
        clock_->Advance(ms);
        view_->device.Clear(0);
        fx.Draw();
        return BackPixel(cx2, cy2);
    };
    EXPECT_EQ(frame2(0), MarkerColour(0));
    // Cells 1-7, then six blank steps, per cycle, for 21 cycles.
    for (int k = 1; k <= 13 * 21; ++k) {
        // Maps the running step to 1-13: k = 13 gives 13 and k = 14 gives 1, because the draw that
        // wraps to 0 moves on to 1 at once.
        const int s = (k - 1) % 13 + 1;
        ASSERT_EQ(frame2(35), s <= 7 ? MarkerColour(s) : 0u) << k;
        ASSERT_TRUE(fx.active) << k;
    }
    // Step 274 is 13 * 21 + 1: it wraps for the 21st time, so the marker switches off and nothing
    // is drawn.
    EXPECT_EQ(frame2(35), 0u);
    EXPECT_FALSE(fx.active);
    EXPECT_EQ(frame2(35), 0u);
}

TEST_F(NoticeEffectTest, MarkerStepsAcrossTheTickWrap) {
    CEffectLayer& fx = view_->effectLayer;
    // The tick becomes 2^32 - 16, and 35 ms later it reads 19. The unsigned difference is still
    // 35, more than 31, so one step is due.
    clock_->Advance(0x100000000ull - 16 - GetTickCount());  // 16 ms before the tick wraps
    fx.Start(RECT{100, 200, 152, 272}, 1);
    clock_->Advance(35);
    ASSERT_LT(GetTickCount(), 100u);
    view_->device.Clear(0);
    fx.Draw();
    EXPECT_EQ(BackPixel(117, 246), MarkerColour(1));
}

TEST_F(NoticeEffectTest, MarkerIsCutAtTheViewEdge) {
    CEffectLayer& fx = view_->effectLayer;
    // Seat 9 has no shift, so the position is the plain centre: -50 + 20 - 30 = -60 and 100 + 20 -
    // 30 = 90.
    fx.Start(RECT{-50, 100, -10, 140}, 9);  // marker at (-60, 90): 30 px to the left
    fx.x = -40;                             // 20 px of it inside
    view_->device.Clear(0);
    fx.Draw();
    EXPECT_EQ(BackPixel(10, 120), MarkerColour(0));  // cell x 50, inside the margin
    EXPECT_EQ(BackPixel(25, 120), 0u);               // beyond the cell
}

// The refused cases are tables outside the 40 created and seats without a rectangle on a table
// that exists.
TEST_F(NoticeEffectTest, EffectOnlyOnASeatWithARectangle) {
    struct Case {
        int table, seat;
        bool starts;
    } cases[] = {{5000, 9, false}, {-1, 0, false}, {0, 4, false}, {0, 9, false}, {3, 1, true}};
    for (const Case& c : cases) {
        // StartEffect is judged by this flag, so it is cleared to keep one case from answering for
        // the next.
        view_->effectLayer.active = false;
        view_->StartEffect(c.table, c.seat);
        EXPECT_EQ(view_->effectLayer.active, c.starts) << c.table << " " << c.seat;
        view_->Render();
    }
    const RECT r = view_->tableLayer.GetSeatRect(3, 1);
    // 30 is half the cell and 9 the leftward shift of seat 1.
    EXPECT_EQ(view_->effectLayer.x, r.left + (r.right - r.left) / 2 - 30 - 9);
}

TEST_F(NoticeEffectTest, Screenshot) {
    view_->AddNoticeText("Seat finder: table 4, seat 1");
    view_->AddNoticeText(
        "\xBB\xB6\xD3\xAD\xC0\xB4\xB5\xBD\xCF\xF3\xC6\xE5\xB7\xBF\xBC\xE4");  // "欢迎来到象棋房间"
    view_->effectLayer.Start(RECT{300, 300, 352, 372}, 0);
    for (int i = 0; i < 10; ++i) {  // the marker held at cell 7 by short frames
        // Seven steps of 35 ms reach cell 7; the three draws after them add 30 ms, not more than
        // 31, so the cell stays.
        clock_->Advance(i < 7 ? 35 : 10);
        view_->Render();
    }
    std::filesystem::create_directories(std::string(GH_BUILD_DIR) + "/screenshots");
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_notice_effect"), &error))
        << error;
    // Ten renders draw each notice ten times: nine to reach 312 and one to drift to 313.
    EXPECT_EQ(view_->noticeLayer.slots[0].x, 313);
    EXPECT_GT(WhiteIn(313, 120), 20);
    EXPECT_GT(WhiteIn(313, 145), 20);
    // The cell starts at (304, 314), seat 0's shift of 8 included, so this is its centre, (334,
    // 344).
    EXPECT_EQ(BackPixel(300 + 26 - 30 + 8 + 30, 300 + 36 - 30 + 8 + 30), MarkerColour(7));
}

}  // namespace
