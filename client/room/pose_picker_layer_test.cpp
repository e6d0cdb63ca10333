// The avatar picker inside the room scene: which heads it offers, paging,
// marking and confirming a head (the pose line, or notice 212), the buttons,
// dragging, bad avatar numbers, a missing picture module, and a screenshot.
#include "client/room/pose_picker_layer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/room/overlay_test_support.h"
#include "platform/ui/screen.h"

namespace {

using namespace scene_testing;

// Client points of the picker's parts while it is at (200, 50).
constexpr int kX = 200, kY = 50;
constexpr POINT kOk{kX + 361 + 5, kY + 325 + 5}, kCancel{kX + 420 + 5, kY + 325 + 5};
constexpr POINT kPrevious{kX + 438 + 5, kY + 291 + 5}, kNext{kX + 471 + 5, kY + 291 + 5};
constexpr POINT kClose{kX + 489 + 5, kY + 5};
constexpr POINT Slot(int k) {
    return POINT{kX + 12 + 123 * k + 20, kY + 41 + 20};
}

TEST(PosePickerStart, MarksTheOwnHeadOnItsPage) {
    struct Case {
        int pose, selected, pageStart, parity;
    } cases[] = {
        {7, 3, 0, 1},
        {0, 0, 0, 0},
        {9, 4, 4, 1},
        {38, 19, 16, 0},
        {39, 19, 16, 1},
        {40, 20, 16, 0},
        {45, 22, 16, 1},
        {79, 39, 16, 1},
        {-3, -1, 0, 1},
        {80, -1, 0, 0},
        {-2147483647 - 1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        const PosePickerStart s = PosePickerStartFor(c.pose);
        EXPECT_EQ(s.selected, c.selected) << c.pose;
        EXPECT_EQ(s.pageStart, c.pageStart) << c.pose;
        EXPECT_EQ(s.parity, c.parity) << c.pose;
    }
}

class PosePickerTest : public OverlayRoomTest {
protected:
    CPosePickerLayer& Picker() { return *view_->posePicker; }
    void Open(int variant) {
        if (variant == 2)
            view_->ShowPosePicker2(1, &report_);
        else
            view_->ShowPosePicker(1, &report_);
        ASSERT_TRUE(view_->posePicker);
    }
    // Hands the picker's own close request to the view, as the scene thread does.
    void DeliverClose() {
        for (const MSG& m : Posted())
            if (m.message == WM_SCENE_POSE_PICKER)
                view_->ShowPosePicker(static_cast<int>(m.wParam), &report_);
    }
};

TEST_F(PosePickerTest, OpensWithTheHeadsOfTheOwnParityAndTheOwnHeadMarked) {
    Open(0);
    EXPECT_TRUE(view_->overlayOpen);
    EXPECT_TRUE(Picker().IsOpen());
    EXPECT_EQ(Picker().Position().x, kX);
    EXPECT_EQ(Picker().Position().y, kY);
    EXPECT_EQ(Picker().Selected(), 3);
    EXPECT_EQ(Picker().PageStart(), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Picker().HeadFile(i), 1 + 2 * i);
    EXPECT_TRUE(report_.LoadErrors().empty());
    view_->Render();
    // Background, heads of files 1, 3, 5, 7 (the area at (3, 6) of each
    // file), the frame and marker over head 3, the disabled previous arrow.
    EXPECT_EQ(BackPixel(kX + 30, kY + 300), PoseArt(1600));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(BackPixel(Slot(k).x, Slot(k).y), PoseArt(1640 + 1 + 2 * k, 1)) << k;
    EXPECT_EQ(BackPixel(kX + 12 + 2, kY + 41 + 2), PoseArt(1641, 1));  // the file's border is cut off
    EXPECT_EQ(BackPixel(Slot(3).x, Slot(3).y), PoseArt(1647, 1));      // inside the frame
    EXPECT_EQ(BackPixel(kX + 12 + 369 + 1, kY + 41 + 1), PoseArt(1601));
    EXPECT_EQ(BackPixel(kX + 12 + 369 + 20, kY + 41 - 6), PoseArt(1604));
    EXPECT_EQ(BackPixel(kPrevious.x, kPrevious.y), PoseArt(1602, 2));
    EXPECT_EQ(BackPixel(kNext.x, kNext.y), PoseArt(1600));  // not disabled, not pressed
    // The second set of the same player: files 41 ... 79, drawn on the second background.
    view_->ShowPosePicker(0, &report_);
    EXPECT_FALSE(view_->posePicker);
    EXPECT_FALSE(view_->overlayOpen);
    Open(2);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Picker().HeadFile(i), 41 + 2 * i);
    view_->Render();
    EXPECT_EQ(BackPixel(kX + 30, kY + 300), PoseArt(1630));
    EXPECT_EQ(BackPixel(Slot(0).x, Slot(0).y), PoseArt(1640 + 41, 1));
}

// Each case: the set, the own avatar and coins, pages forward, the head
// slot clicked (-1 none), then OK; what goes to the server.
TEST_F(PosePickerTest, OkSendsTheChosenAvatarWhenTheCoinsAllowIt) {
    struct Case {
        const char* name;
        int variant, pose, coins, pages, slot;
        const char* line;  // nullptr: nothing sent
        bool notice212;
    } cases[] = {
        {"first head of page 2", 0, 7, 10000, 1, 0, "ChangePoser|0|7001|9", false},
        {"too few coins", 0, 7, 9999, 1, 0, nullptr, true},
        {"second set", 2, 7, 98000, 0, 0, "ChangePoser2|0|7001|41", false},
        {"second set, too few coins", 2, 7, 97999, 0, 0, nullptr, true},
        {"the own head", 0, 7, 10000, 0, 3, nullptr, false},
        {"the own head marked, OK at once", 0, 7, 10000, 0, -1, nullptr, false},
        {"avatar of the second set, no click", 0, 45, 10000, 0, -1, nullptr, false},
        {"avatar of the second set, no click, second picker", 2, 45, 98000, 0, -1, nullptr, false},
        {"avatar of the second set, a head of the last page", 2, 45, 98000, 0, 1, "ChangePoser2|0|7001|75",
         false},
        {"a negative avatar", 0, -3, 10000, 0, 0, "ChangePoser|0|7001|1", false},
        {"a negative avatar, no click", 0, -3, 10000, 0, -1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        me_->pose = c.pose;
        me_->coins = c.coins;
        Open(c.variant);
        for (int i = 0; i < c.pages; ++i) Click(kNext.x, kNext.y);
        if (c.slot >= 0) Click(Slot(c.slot).x, Slot(c.slot).y);
        Click(kOk.x, kOk.y);
        const std::vector<std::string> sent = Sent();
        if (c.line) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], c.line);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_FALSE(Picker().IsOpen());
        bool notice = false, close = false;
        for (const MSG& m : Posted()) {
            notice |= m.message == WM_SCENE_NOTICE_CODE && m.wParam == 212;
            close |= m.message == WM_SCENE_POSE_PICKER && m.wParam == 0 && m.lParam == 0;
        }
        EXPECT_EQ(notice, c.notice212);
        EXPECT_TRUE(close);
        view_->ShowPosePicker(0, &report_);
        EXPECT_FALSE(view_->posePicker);
    }
}

TEST_F(PosePickerTest, ButtonsActOnlyWhenReleasedWhereTheyWerePressed) {
    Open(0);
    // OK pressed and released over cancel: nothing.
    view_->OnLButtonDown(kOk.x, kOk.y);
    FrameWithCursor(kOk.x, kOk.y);
    EXPECT_EQ(BackPixel(kOk.x, kOk.y), PoseArt(1603, 0));  // pressed while the cursor is on it
    FrameWithCursor(kCancel.x, kCancel.y);
    EXPECT_EQ(BackPixel(kOk.x, kOk.y), PoseArt(1600));
    EXPECT_EQ(BackPixel(kCancel.x, kCancel.y), PoseArt(1600));
    view_->OnLButtonUp(kCancel.x, kCancel.y);
    EXPECT_TRUE(Picker().IsOpen());
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(Sent().empty());
    // Paging: the previous arrow is disabled on the first page, the next
    // one on the last; pressing them there changes nothing.
    Click(kPrevious.x, kPrevious.y);
    EXPECT_EQ(Picker().PageStart(), 0);
    for (int expected : {4, 8, 12, 16, 16}) {
        Click(kNext.x, kNext.y);
        EXPECT_EQ(Picker().PageStart(), expected);
    }
    view_->Render();
    EXPECT_EQ(BackPixel(kNext.x, kNext.y), PoseArt(1602, 3));
    EXPECT_EQ(BackPixel(kPrevious.x, kPrevious.y), PoseArt(1600));
    view_->OnLButtonDown(kPrevious.x, kPrevious.y);
    FrameWithCursor(kPrevious.x, kPrevious.y);
    EXPECT_EQ(BackPixel(kPrevious.x, kPrevious.y), PoseArt(1602, 0));
    view_->OnLButtonUp(kPrevious.x, kPrevious.y);
    EXPECT_EQ(Picker().PageStart(), 12);
    // The heads shown follow the page; the own head (3) is on page 0 only.
    view_->Render();
    EXPECT_EQ(BackPixel(Slot(0).x, Slot(0).y), PoseArt(1640 + 1 + 2 * 12, 1));
    // Cancel and close end the picker without a line.
    for (POINT button : {kCancel, kClose}) {
        Click(button.x, button.y);
        EXPECT_FALSE(Picker().IsOpen());
        DeliverClose();
        EXPECT_FALSE(view_->posePicker);
        EXPECT_FALSE(view_->overlayOpen);
        Open(0);
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PosePickerTest, TheOpenPickerTakesItsClicksAndDragsWithinTheScene) {
    Open(0);
    // A click inside the dialog is the picker's; outside it reaches the ground.
    Click(kX + 100, kY + 20);
    EXPECT_TRUE(Sent().empty());
    Click(800, 450);
    const std::vector<std::string> walk = Sent();
    ASSERT_EQ(walk.size(), 1u);
    EXPECT_EQ(walk[0].substr(0, 7), "Move|0|");
    // Dragged far right and down: 20 pixels stay on the scene; far left and
    // up: 20 columns and rows stay.
    // The part still on the scene is drawn, cut at its edge: (sx, sy) shows
    // the background.
    struct Case {
        int dx, dy, x, y, sx, sy;
    } cases[] = {{3000, 3000, 1018 - 20, 560 - 20, 1010, 550},
                 {-5000, -5000, 20 - 508, 20 - 359, 5, 5},
                 {-50, 30, 20 - 508, 20 - 359 + 30, 5, 40}};
    for (const Case& c : cases) {
        // Pressed on a part of the dialog that is on the scene, off its buttons.
        const POINT at = Picker().Position();
        const int px = at.x + (at.x >= 0 ? 10 : 498), py = at.y + (at.y >= 0 ? 10 : 349);
        view_->OnLButtonDown(px, py);
        view_->OnMouseMove(px + c.dx / 2, py + c.dy / 2);
        view_->OnMouseMove(px + c.dx, py + c.dy);
        view_->OnLButtonUp(px + c.dx, py + c.dy);
        view_->Render();
        EXPECT_EQ(Picker().Position().x, c.x) << c.dx;
        EXPECT_EQ(Picker().Position().y, c.y) << c.dy;
        EXPECT_EQ(BackPixel(c.sx, c.sy), PoseArt(1600)) << c.dx;
    }
    // A move without a press drags nothing.
    const POINT at = Picker().Position();
    view_->OnMouseMove(at.x + 300, at.y + 300);
    EXPECT_EQ(Picker().Position().x, at.x);
    // Reopening starts again at (200, 50).
    view_->ShowPosePicker(0, &report_);
    Open(0);
    EXPECT_EQ(Picker().Position().x, kX);
    EXPECT_EQ(Picker().Position().y, kY);
}

TEST_F(PosePickerTest, OnlyOneOverlayAtATime) {
    Open(0);
    view_->ShowSeatSeeker(1, &report_);  // the command while one is open closes it
    EXPECT_FALSE(view_->posePicker);
    EXPECT_FALSE(view_->seatSeeker);
    EXPECT_FALSE(view_->overlayOpen);
    view_->ShowSeatSeeker(1, &report_);
    EXPECT_TRUE(view_->seatSeeker);
    view_->ShowPosePicker2(1, &report_);
    EXPECT_FALSE(view_->seatSeeker);
    EXPECT_FALSE(view_->posePicker);
}

TEST_F(PosePickerTest, WithoutItsPicturesThePickerStillOpensAndWorks) {
    const std::string empty = std::string(GH_BUILD_DIR) + "/screenshots/no_pose_picker";
    std::filesystem::create_directories(empty);
    platform::OverrideProgramDir(empty);
    Open(0);
    platform::OverrideProgramDir(BinDir());
    ASSERT_EQ(report_.LoadErrors().size(), 1u);
    EXPECT_EQ(report_.LoadErrors()[0].code, kPosePickerCode);
    EXPECT_TRUE(Picker().IsOpen());
    view_->Render();
    EXPECT_NE(BackPixel(kX + 30, kY + 300), PoseArt(1600));
    Click(Slot(1).x, Slot(1).y);
    Click(kOk.x, kOk.y);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "ChangePoser|0|7001|3");
}

// Surfaces that cannot be made: the box waits in the build report (shown
// after the state lock is left), and the picker opens and draws nothing.
TEST_F(PosePickerTest, ASurfaceThatCannotBeMadeIsNotedNotShown) {
    IDirectDraw* dd = TheSceneDevice().dd;
    TheSceneDevice().dd = nullptr;
    CBuildReport report;
    view_->ShowPosePicker(1, &report);
    TheSceneDevice().dd = dd;
    ASSERT_EQ(report.Boxes().size(), 1u);
    EXPECT_EQ(report.Boxes()[0].text, "创建对话框表层失败");
    ASSERT_TRUE(view_->posePicker);
    view_->Render();
    EXPECT_NE(BackPixel(kX + 30, kY + 300), PoseArt(1600));
}

TEST_F(PosePickerTest, ScreenshotOfThePickerOverTheRoom) {
    std::filesystem::create_directories(std::string(GH_BUILD_DIR) + "/screenshots");
    Open(0);
    Click(kNext.x, kNext.y);
    Click(Slot(2).x, Slot(2).y);
    view_->OnLButtonDown(kOk.x, kOk.y);
    FrameWithCursor(kOk.x, kOk.y);
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_pose_picker"), &error))
        << error;
    EXPECT_EQ(platform::GetDisplaySurface()->GetRgb(kX + 30, kY + 300), PoseArt(1600));
    EXPECT_EQ(BackPixel(Slot(2).x, Slot(2).y), PoseArt(1640 + 1 + 2 * 6, 1));
    EXPECT_EQ(BackPixel(kOk.x, kOk.y), PoseArt(1603, 0));
}

}  // namespace
