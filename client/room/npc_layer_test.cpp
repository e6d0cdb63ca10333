// The NPC: its frames on the fake clock, its cut at the view's edges, its
// hit test, and where the frame draws it (over the walking figures).
#include "client/room/npc_layer.h"

#include <gtest/gtest.h>

#include "client/room/chess_scene_fixture.h"

namespace {

using namespace scene_testing;

uint32_t NpcColour(int frame) {
    return resources::StandInColour(kMapPack, kNpcCode, frame);
}

class NpcLayerTest : public ChessSceneTest {
protected:
    void SetUp() override {
        ChessSceneTest::SetUp();
        ASSERT_TRUE(built_);
        ViewAt(0, 0);
    }
    // One NPC frame alone on a cleared buffer.
    void Frame() {
        view_->device.Clear(0);
        view_->npcLayer.Draw();
    }
    // A pixel of the figure's cell (inside its margin, off its frame and
    // label), on the screen.
    uint32_t AtFigure(int dx = 7, int dy = 20) {
        const CNpcLayer& n = view_->npcLayer;
        return BackPixel(n.x - g_viewRect.left + dx, n.y - g_viewRect.top + dy);
    }
};

TEST_F(NpcLayerTest, StandsAtTheSettingsPointAndShowsFrameOneFirstThenChangesEveryTwoSeconds) {
    EXPECT_EQ(view_->npcLayer.x, 300);
    EXPECT_EQ(view_->npcLayer.y, 200);
    // Fake time starts on a whole second; ms after the previous frame and
    // the frame then shown.
    struct Step {
        uint64_t advanceMs;
        int frame;
    } steps[] = {{0, 1},    {999, 1},  {1, 1},    {999, 1},  {1, 2}, {1000, 2},
                 {1000, 3}, {2000, 4}, {2000, 0}, {1999, 0}, {1, 1}, {10000, 2}};
    int k = 0;
    for (const Step& s : steps) {
        clock_->Advance(s.advanceMs);
        Frame();
        EXPECT_EQ(view_->npcLayer.frame, s.frame) << k;
        EXPECT_EQ(AtFigure(), NpcColour(s.frame)) << k;
        ++k;
    }
    EXPECT_EQ(AtFigure(2, 40), 0u);  // the sheet's black margin stays transparent
}

// Partly in view the figure is cut at the view's edge; wholly outside it
// is not drawn. View (500, 400)-(1518, 960).
TEST_F(NpcLayerTest, IsCutAtTheViewEdgesAndNotDrawnOutsideIt) {
    ViewAt(500, 400);
    ASSERT_EQ(g_viewRect.left, 500);
    ASSERT_EQ(g_viewRect.top, 400);
    struct Case {
        int x, y;              // figure corner, map pixels
        int sampleX, sampleY;  // client point
        bool figure;           // the NPC's colour there
    } cases[] = {
        {480, 600, 0, 220, true},      // 20 px left of the view: its right part
        {480, 600, 26, 220, true},     //   up to its cell's right margin
        {452, 600, 0, 220, false},     // only its margin inside the view
        {600, 380, 107, 10, true},     // 20 px above: its lower part
        {1490, 700, 1017, 320, true},  // over the right edge: cut there
        {800, 920, 306, 559, true},    // over the bottom edge
        {200, 100, 0, 0, false},       // wholly outside
        {2700, 2000, 1017, 559, false},
    };
    for (const Case& c : cases) {
        view_->npcLayer.x = c.x;
        view_->npcLayer.y = c.y;
        Frame();
        const uint32_t at = BackPixel(c.sampleX, c.sampleY);
        if (c.figure)
            EXPECT_EQ(at, NpcColour(view_->npcLayer.frame)) << c.x << "," << c.y;
        else
            EXPECT_EQ(at, 0u) << c.x << "," << c.y;
    }
}

TEST_F(NpcLayerTest, HitTestCoversTheFigureBoxWithItsLeftAndTopEdges) {
    ViewAt(500, 400);
    view_->npcLayer.x = 600;
    view_->npcLayer.y = 500;  // client (100, 100)-(152, 186)
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {{100, 100, true}, {151, 185, true},  {152, 120, false},
                 {99, 120, false}, {120, 186, false}, {120, 99, false}};
    for (const Case& c : cases) EXPECT_EQ(view_->npcLayer.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

// The frame draws the NPC after the walking figures: one standing on it is
// covered.
TEST_F(NpcLayerTest, TheFrameDrawsItOverTheWalkingFigures) {
    StructUser* u = AddUser(9, 300 + 26, 200 + 65);  // its box is the NPC's
    u->pose = 2;
    view_->Render();
    EXPECT_EQ(AtFigure(), NpcColour(1));
}

}  // namespace
