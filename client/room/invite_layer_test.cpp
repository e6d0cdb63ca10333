// The invitation prompts: slots and their rows, the slide in and the rest at
// x = 21, 301 draws and gone, the reuse of slots, the centred nickname, the
// answers a click gives (with the lines they send), and a screenshot with
// the NPC.
#include "client/room/invite_layer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/room/chess_scene_fixture.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"

namespace {

using namespace scene_testing;

constexpr uint32_t kGreen = 0x00FF00, kYellow = 0xFFFF00;
constexpr int kSceneBottom = 560;

uint32_t ButtonColour(int cell) {
    return resources::StandInColour(kPixPack, 1500, cell);
}

class InviteLayerTest : public ChessSceneTest {
protected:
    void SetUp() override {
        ChessSceneTest::SetUp();
        ASSERT_TRUE(built_);
        ViewAt(0, 0);
    }
    CInviteLayer& Layer() { return view_->inviteLayer; }
    void Frame(POINT cursor = POINT{-1, -1}) {
        view_->device.Clear(0);
        Layer().cursor = cursor;
        Layer().Draw();
    }
    int CountIn(int left, int top, int right, int bottom, uint32_t colour) {
        int n = 0;
        for (int x = std::max(left, 0); x < std::min(right, 1018); ++x)
            for (int y = std::max(top, 0); y < std::min(bottom, kSceneBottom); ++y)
                n += BackPixel(x, y) == colour;
        return n;
    }
    // Inside the 16 x 11 middle of a button cell, off its frame.
    uint32_t Button(int slotX, int slotY, int offset) { return BackPixel(slotX + offset + 8, slotY + 7); }
    // The yes or no button of a prompt at rest in |slot|, client point.
    POINT At(int slot, int offset) { return POINT{21 + offset + 8, kSceneBottom - 30 * (slot + 1) + 7}; }
    void Rest() {
        for (int i = 0; i < 40; ++i) Frame();
    }
};

TEST_F(InviteLayerTest, ThreeInvitationsTakeTheirRowsSlideInRestAndGoAfter301Draws) {
    view_->AddInvitation("\xD5\xC5\xC8\xFD", 1200, 900);  // "张三"
    view_->AddInvitation("Alice", 10, 20);
    view_->AddInvitation("Bob", 30, 40);
    const int rows[] = {530, 500, 470};
    // x after each draw: 60 px left a frame from the right edge (1018) to 58,
    // below 0 becomes 0, then one pixel right a frame up to 21.
    struct Step {
        int draws, x;
    } steps[] = {{1, 958}, {16, 58}, {17, 0}, {18, 1}, {38, 21}, {39, 21}, {301, 21}};
    int drawn = 0;
    for (const Step& s : steps) {
        while (drawn < s.draws) {
            Frame();
            ++drawn;
        }
        for (int i = 0; i < 3; ++i) {
            const CInviteLayer::Slot& slot = Layer().slots[i];
            EXPECT_EQ(slot.x, s.x) << s.draws;
            EXPECT_EQ(slot.y, rows[i]) << s.draws;
            EXPECT_EQ(slot.active, s.draws <= 300) << s.draws;
            if (s.x > 21) continue;
            EXPECT_EQ(Button(s.x, rows[i], CInviteLayer::kYesX), ButtonColour(0)) << s.draws;
            EXPECT_EQ(Button(s.x, rows[i], CInviteLayer::kNoX), ButtonColour(2)) << s.draws;
            EXPECT_EQ(BackPixel(s.x + CInviteLayer::kYesX, rows[i]), 0u);  // the strip's black key
            EXPECT_GT(CountIn(s.x, rows[i], s.x + 98, rows[i] + 15, kGreen), 5) << s.draws;
            EXPECT_GT(CountIn(s.x + 98, rows[i], s.x + 230, rows[i] + 15, kYellow), 30) << s.draws;
        }
    }
    EXPECT_FALSE(Layer().slots[3].active);
    Frame();  // the 302nd: nothing left
    EXPECT_EQ(CountIn(0, 460, 300, kSceneBottom, kYellow), 0);
    EXPECT_EQ(Button(21, 530, CInviteLayer::kYesX), 0u);
}

TEST_F(InviteLayerTest, FreedSlotsAreReusedAndASixthReplacesSlotZero) {
    for (const char* name : {"a", "b", "c"}) view_->AddInvitation(name, 1, 2);
    Rest();
    Layer().Remove(1);
    EXPECT_FALSE(Layer().slots[1].active);
    EXPECT_TRUE(Layer().slots[1].nickname.IsEmpty());
    view_->AddInvitation("d", 5, 6);
    EXPECT_EQ(Layer().slots[1].nickname, CString("d"));
    EXPECT_EQ(Layer().slots[1].x, 1018);
    EXPECT_EQ(Layer().slots[1].frame, 0);
    EXPECT_EQ(Layer().slots[1].step, 60);
    view_->AddInvitation("e", 7, 8);
    view_->AddInvitation("f", 9, 10);
    Frame();
    view_->AddInvitation("sixth", 11, 12);
    EXPECT_EQ(Layer().slots[0].nickname, CString("sixth"));
    EXPECT_EQ(Layer().slots[0].frame, 0);
    EXPECT_EQ(Layer().slots[0].x, 1018);
    EXPECT_EQ(Layer().GetTarget(0).x, 11);
    EXPECT_EQ(Layer().GetTarget(0).y, 12);
    EXPECT_EQ(Layer().slots[4].nickname, CString("f"));
    EXPECT_EQ(Layer().slots[2].nickname, CString("c"));
    // Slot numbers outside 0..4 hit, remove and aim at nothing.
    Layer().cursor = At(0, CInviteLayer::kYesX);
    for (int bad : {-1, 5, 1000}) {
        EXPECT_FALSE(Layer().HitYes(bad));
        EXPECT_FALSE(Layer().HitNo(bad));
        Layer().Remove(bad);
        EXPECT_EQ(Layer().GetTarget(bad).x, 0);
    }
    for (const CInviteLayer::Slot& s : Layer().slots) EXPECT_TRUE(s.active);
}

TEST(InviteNickname, IsCentredInSixteenBytes) {
    struct Case {
        const char* name;
        int spaces;
    } cases[] = {{"", 8},
                 {"\xD5\xC5", 7},  // "张", two bytes
                 {"Bob", 6},
                 {"\xD5\xC5\xC8\xFD\xB7\xE1\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4\xCE\xE5", 0},  // 16 bytes
                 {"abcdefghijklmno", 0},
                 {"abcdefghijklmnopqrst", 0}};
    for (const Case& c : cases) {
        const CString shown = InviteNickname(c.name);
        EXPECT_EQ(shown, CString(' ', c.spaces) + CString(c.name)) << c.name;
    }
}

// Answers by the cursor of the last frame: yes stands up first when seated
// (state 5) and walks to the inviter's point; no only drops the prompt.
// Either ends the click there.
TEST_F(InviteLayerTest, ClicksAnswerThePromptUnderTheLastFramesCursor) {
    StructUser* me = Me(1400, 1050);
    me->tableIndex = 2;
    me->seatIndex = 1;
    struct Case {
        int state;
        int offset;
        std::vector<std::string> lines;
    } cases[] = {
        {5, CInviteLayer::kYesX, {"StandUp|0|7001|3|2|1|1400|1050", "Move|0|7001|3|1200|900"}},
        {0, CInviteLayer::kYesX, {"Move|0|7001|3|1200|900"}},
        {6, CInviteLayer::kYesX, {"Move|0|7001|3|1200|900"}},
        {5, CInviteLayer::kNoX, {}},
    };
    for (const Case& c : cases) {
        me->state = c.state;
        for (int i = 0; i < CInviteLayer::kSlots; ++i) Layer().Remove(i);
        view_->AddInvitation("first", 1, 1);
        view_->AddInvitation("Alice", 1200, 900);
        for (int i = 0; i < 40; ++i) view_->Render();
        const POINT p = At(1, c.offset);
        platform::ui::InjectMouseMove(p.x, p.y);
        view_->Render();
        // The button under the cursor is lit.
        EXPECT_EQ(Button(21, 500, c.offset), ButtonColour(c.offset == CInviteLayer::kYesX ? 1 : 3));
        view_->OnLButtonDown(p.x, p.y);
        EXPECT_EQ(Sent(), c.lines) << c.state;
        EXPECT_FALSE(Layer().slots[1].active);
        EXPECT_TRUE(Layer().slots[0].active);
        EXPECT_FALSE(view_->magicLayer.active);  // no walk to the ground point
    }
    // A click on a button the cursor was not on at the last frame leaves
    // the prompt.
    view_->AddInvitation("Bob", 5, 5);
    for (int i = 0; i < 40; ++i) view_->Render();
    platform::ui::InjectMouseMove(600, 300);
    view_->Render();
    const POINT p = At(1, CInviteLayer::kYesX);
    view_->OnLButtonDown(p.x, p.y);
    EXPECT_TRUE(Layer().slots[1].active);
    Sent();
}

TEST_F(InviteLayerTest, YesWithoutAnOwnRecordDropsThePromptAndSendsNothing) {
    view_->AddInvitation("Alice", 1200, 900);
    Rest();
    const POINT p = At(0, CInviteLayer::kYesX);
    platform::ui::InjectMouseMove(p.x, p.y);
    view_->Render();
    view_->OnLButtonDown(p.x, p.y);
    EXPECT_FALSE(Layer().slots[0].active);
    EXPECT_TRUE(Sent().empty());
}

// The room with its NPC, a few figures and three invitations at rest, the
// cursor on the second one's yes button.
TEST_F(InviteLayerTest, ScreenshotOfTheNpcAndInvitations) {
    const char* names[] = {"\xD0\xA1\xC3\xF7", "Alice", "\xB9\xFD\xBF\xCD"};  // "小明", "过客"
    for (int i = 0; i < 3; ++i) {
        StructUser* u = AddUser(100 + i, 450 + 160 * i, 250 + 40 * i);
        u->pose = 5 * i + 1;
        u->direction = 2 * i;
        u->nickName = names[i];
    }
    view_->AddInvitation("\xD5\xC5\xC8\xFD", 1200, 900);  // "张三"
    view_->AddInvitation("Alice", 10, 20);
    view_->AddInvitation("\xC0\xEE\xCB\xC4\xB8\xE7\xB8\xE7", 30, 40);  // "李四哥哥"
    const POINT p = At(1, CInviteLayer::kYesX);
    platform::ui::InjectMouseMove(p.x, p.y);
    for (int i = 0; i < 40; ++i) view_->Render();
    std::filesystem::create_directories(std::string(GH_BUILD_DIR) + "/screenshots");
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_npc_invitations"), &error))
        << error;
    EXPECT_EQ(Button(21, 500, CInviteLayer::kYesX), ButtonColour(1));
    EXPECT_EQ(Button(21, 530, CInviteLayer::kYesX), ButtonColour(0));
    // The same layers on black, where the green names of the stand-in
    // floor's colour can be read.
    view_->device.Clear(0);
    view_->npcLayer.Draw();
    view_->inviteLayer.Draw();
    view_->device.Present();
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_invitations_plain"), &error))
        << error;
    EXPECT_EQ(BackPixel(300 + 7, 200 + 20),
              resources::StandInColour(kMapPack, kNpcCode, view_->npcLayer.frame));
}

}  // namespace
