/*
 * Checks the map, minimap and click marker by drawing them and reading pixels of the back buffer
 * against expected colours. The fixture opens a window, creates the device and fills the room map
 * settings from which the layers load their bitmaps; the teardown clears those settings again. The
 * view rectangle g_viewRect is shared state: SetView writes it in the first test, while the marker
 * test sets it by hand to scroll the scene under a marker that stays at its map point.
 */
#include "client/room/map_layer.h"

#include <gtest/gtest.h>

#include "client/room/build_report.h"
#include "client/room/scene_test_support.h"
#include "platform/base/file.h"
#include "platform/gfx/bmp.h"

namespace {

using namespace scene_testing;

constexpr UINT kChessMap = 1000, kChessMinimap = 1010;
constexpr WORD kRed = 0xF800;

class MapLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The 147 rows are the panel height given to UpdateSceneRect below, which leaves a scene
        // of 1018 x 560.
        window_ = std::make_unique<SceneWindow>(1018, 560 + 147);
        ASSERT_TRUE(device_.Create(&report_));
        device_.UpdateSceneRect(147);
        RoomMapSettings = RoomMapSettingsRecord{};
        RoomMapSettings.mapBitmapId = kChessMap;
        RoomMapSettings.minimapBitmapId = kChessMinimap;
        RoomMapSettings.mapModule = LoadLibrary((BinDir() + "/Room/Chess/RoomMap.dll").c_str());
        RoomMapSettings.pixPainter = LoadLibrary((BinDir() + "/PixPainter.dll").c_str());
        ASSERT_NE(RoomMapSettings.mapModule, nullptr) << platform::LastModuleError();
        ASSERT_NE(RoomMapSettings.pixPainter, nullptr) << platform::LastModuleError();
        std::string file;
        // The module path also serves as a directory holding the bitmap, so the reference is
        // decoded apart from the layer's own loading and the two results can be compared.
        ASSERT_TRUE(platform::ReadWholeFile(BinDir() + "/Room/Chess/RoomMap.dll/1000.bmp", file));
        reference_ = platform::DecodeBmp(file);
        ASSERT_TRUE(reference_);
    }
    // Besides freeing the modules, this drops their handles from the global settings, so the next
    // test starts from an empty record.
    void TearDown() override {
        FreeLibrary(RoomMapSettings.mapModule);
        FreeLibrary(RoomMapSettings.pixPainter);
        RoomMapSettings = RoomMapSettingsRecord{};
    }

    // Declared before the device, so the window is destroyed after it: members go in reverse
    // order.
    std::unique_ptr<SceneWindow> window_;
    CDDrawDevice device_;
    CBuildReport report_;
    std::shared_ptr<platform::Surface> reference_;
};

// Views round centres near every edge stay inside the map, are exactly the
// scene's size (an odd width included) and show the map's own pixels.
TEST_F(MapLayerTest, TheViewIsTheSceneSizeInsideTheMap) {
    CMapLayer map;
    ASSERT_TRUE(map.Create());
    // The left edge is cx - width / 2, held within 0 and 2800 - width. For 1400 and 1018 it is
    // 1400 - 509 = 891; for width 1017 the half rounds down to 508, giving 892, and right is still
    // 892 + 1017 = 1909. For 2795 the limit 2800 - 1018 = 1782 applies.
    struct Case {
        int cx, cy, width;
        RECT view;
    } cases[] = {
        {1400, 1050, 1018, {891, 770, 1909, 1330}},   {5, 5, 1018, {0, 0, 1018, 560}},
        {2795, 2095, 1018, {1782, 1540, 2800, 2100}}, {1400, 1050, 1017, {892, 770, 1909, 1330}},
        {2799, 0, 1017, {1783, 0, 2800, 560}},
    };
    for (const Case& c : cases) {
        // Just the scene rectangle is narrowed; the window keeps its size. SetView must take the
        // width from here on each call.
        TheSceneDevice().sceneRect.right = c.width;
        map.SetView(c.cx, c.cy);
        EXPECT_EQ(g_viewRect.left, c.view.left) << c.cx;
        EXPECT_EQ(g_viewRect.top, c.view.top) << c.cy;
        EXPECT_EQ(g_viewRect.right, c.view.right) << c.cx;
        EXPECT_EQ(g_viewRect.bottom, c.view.bottom) << c.cy;
        // The four corners of the scene reveal a copy that is shifted or one row or column short.
        for (auto [x, y] :
             {std::pair{0, 0}, std::pair{c.width - 1, 0}, std::pair{0, 559}, std::pair{c.width - 1, 559}})
            EXPECT_EQ(BackPixel(x, y), reference_->GetRgb(g_viewRect.left + x, g_viewRect.top + y))
                << c.cx << "," << c.cy << " at " << x << "," << y;
    }
}

TEST_F(MapLayerTest, ClosedMinimapShowsOnlyItsStripWithoutDotsOrFrame) {
    CMapLayer map;
    ASSERT_TRUE(map.Create());
    device_.Clear(0);
    map.minimapOpen = false;
    map.DrawMinimap();
    map.DrawViewFrame(1400, 1050, kRed);
    map.DrawDot(1400, 1050, 0xFF00, 2);
    // While closed, the strip from rows 117-128 of the bitmap lands at the top of the scene, so
    // row 5 shows it and row 20 is untouched. Map point (1400, 1050) falls on (70, 52), where a
    // dot would show.
    EXPECT_EQ(BackPixel(70, 5), resources::StandInColour(kMapPack, kChessMinimap, 2));
    EXPECT_EQ(BackPixel(70, 20), 0u);
    EXPECT_EQ(BackPixel(70, 52), 0u);

    map.minimapOpen = true;
    map.DrawMinimap();
    EXPECT_EQ(BackPixel(2, 2), resources::StandInColour(kMapPack, kChessMinimap, 0));
    EXPECT_EQ(BackPixel(70, 110), resources::StandInColour(kMapPack, kChessMinimap, 1));
    EXPECT_EQ(BackPixel(70, 120), 0u);  // the strip is not copied while open
}

// W 1018, H 560 round (1400, 1050): mx 70, my 52, half sizes 25 and 14.
TEST_F(MapLayerTest, ViewFrameLinesAndDots) {
    CMapLayer map;
    ASSERT_TRUE(map.Create());
    device_.Clear(0);
    map.DrawViewFrame(1400, 1050, kRed);
    const uint32_t red = 0xFF0000;
    // The frame spans columns 45 to 94 (70 - 25 to 70 + 25 - 1) and rows 38 to 65 (52 - 14 to 52 +
    // 14 - 1). Pixels just outside it and its centre must stay black.
    EXPECT_EQ(BackPixel(45, 38), red);  // left and top lines meet
    EXPECT_EQ(BackPixel(45, 65), red);
    EXPECT_EQ(BackPixel(44, 50), 0u);
    EXPECT_EQ(BackPixel(94, 66), red);  // the right line is one longer
    EXPECT_EQ(BackPixel(95, 50), 0u);
    EXPECT_EQ(BackPixel(60, 65), red);  // bottom
    EXPECT_EQ(BackPixel(60, 66), 0u);
    EXPECT_EQ(BackPixel(70, 52), 0u);

    map.DrawDot(2000, 1000, 0xFF00, 2);  // (100, 50): 2 x 2 from (99, 49)
    // 0xFF00 in 5-6-5 format has red 31, green 56 and blue 0; green widens to 56 * 255 / 63 = 227,
    // which is 0xE3.
    EXPECT_EQ(BackPixel(99, 49), 0xFFE300u);
    EXPECT_EQ(BackPixel(100, 50), 0xFFE300u);
    EXPECT_EQ(BackPixel(101, 50), 0u);
    // 2900 / 20 is 145, past the 143 columns of the minimap; column 139 would catch a dot pulled
    // back to the edge.
    map.DrawDot(2900, 1000, 0x0FF0, 1);  // outside the map: nothing
    EXPECT_EQ(BackPixel(139, 50), 0u);
    EXPECT_EQ(BackPixel(145, 50), 0u);
}

TEST_F(MapLayerTest, MarkerPlaysItsFramesAndIsCutToTheScene) {
    CMagicLayer magic;
    ASSERT_TRUE(magic.Create(&report_));
    g_viewRect = RECT{0, 0, 1018, 560};
    // At the right edge only the left 10 columns of frame 0 show.
    magic.Start(1018 - 10 + 21, 100);
    // The click at client x 1029 centres the cell, so it begins at 1029 - 21 = 1008 and columns
    // 1008 to 1017 are in the scene.
    device_.Clear(0);
    magic.Draw();
    EXPECT_EQ(BackPixel(1017, 100), resources::StandInColour(kPixPack, 1502, 0));
    EXPECT_EQ(magic.frame, 1);
    // Scrolled off the scene: nothing is drawn, and the frames go on.
    g_viewRect = RECT{1500, 0, 2518, 560};
    device_.Clear(0);
    magic.Draw();
    // Sampling each seventh column is enough, as a visible marker would be up to 42 wide and row
    // 100 crosses it.
    for (int x = 0; x < 1018; x += 7) ASSERT_EQ(BackPixel(x, 100), 0u) << x;
    EXPECT_TRUE(magic.active);
    // Two draws have been made, so these 16 bring the total to 18; the last one ends the run and
    // sets the frame back to 0.
    for (int i = 2; i < CMagicLayer::kFrames; ++i) magic.Draw();
    EXPECT_FALSE(magic.active);
    EXPECT_EQ(magic.frame, 0);
    // A new click starts it again; the keyed margin leaves the floor.
    g_viewRect = RECT{0, 0, 1018, 560};
    magic.Start(500, 300);
    device_.Clear(0x001F);
    magic.Draw();
    EXPECT_EQ(BackPixel(500, 300), resources::StandInColour(kPixPack, 1502, 0));
    EXPECT_EQ(BackPixel(500 - 21, 300 - 21), 0x0000FFu);
}

}  // namespace
