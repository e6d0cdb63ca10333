// The stand-in room art the build writes: sheets of many cells with keyed
// margins, 8-bit maps that load as the right picture, room data files of
// the right shape, and strings in CP936.
#include <gtest/gtest.h>

#include "client/room/path_finder.h"
#include "client/room/scene_test_support.h"
#include "platform/base/file.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/resources.h"

namespace {

using namespace scene_testing;

std::shared_ptr<platform::Surface> Picture(const std::string& relative) {
    std::string bytes;
    if (!platform::ReadWholeFile(BinDir() + "/" + relative, bytes)) return nullptr;
    return platform::DecodeBmp(bytes);
}

TEST(StandInRoomArt, SheetsOfManyCellsKeepTheirCodesInsideKeyedMargins) {
    auto seated = Picture("PixPainter.dll/1504.bmp");  // 4 x 40 cells of 52 x 72
    ASSERT_TRUE(seated);
    EXPECT_EQ(seated->Width(), 208);
    EXPECT_EQ(seated->Height(), 2880);
    for (int cell : {0, 63, 64, 100, 159}) {
        const int left = (cell % 4) * 52, top = (cell / 4) * 72;
        EXPECT_EQ(seated->GetRgb(left + 7, top + 7), resources::StandInColour(kPixPack, 1504, cell)) << cell;
        EXPECT_EQ(seated->GetRgb(left + 2, top + 30), 0u) << cell;  // the black margin
    }
    EXPECT_NE(resources::StandInColour(kPixPack, 1504, 64), resources::StandInColour(kPixPack, 1504, 0));
}

TEST(StandInRoomArt, EightBitMapsLoadAsTheirPicture) {
    HMODULE module = LoadLibrary((BinDir() + "/Room/Chess/RoomMap.dll").c_str());
    ASSERT_NE(module, nullptr);
    HBITMAP map = static_cast<HBITMAP>(
        LoadImage(module, MAKEINTRESOURCE(1000), IMAGE_BITMAP, 2800, 2100, LR_CREATEDIBSECTION));
    ASSERT_NE(map, nullptr);
    auto pixels = platform::SurfaceOfBitmap(map);
    // Tile 15 is (200, 200)-(400, 400); off its frame and label.
    EXPECT_EQ(pixels->GetRgb(205, 205), resources::StandInColour(kMapPack, 1000, 15));
    EXPECT_EQ(pixels->GetRgb(2795, 2095), resources::StandInColour(kMapPack, 1000, 10 * 14 + 13));
    DeleteObject(map);
    char text[256];
    ASSERT_GT(LoadString(module, 1020, text, sizeof text), 0);
    EXPECT_STREQ(text, "Chess|40|0|4|Room\\Chess\\Walk.dat|Room\\Chess\\Seat.dat|0|1400|160");
    ASSERT_GT(LoadString(module, 1021, text, sizeof text), 0);
    EXPECT_EQ(std::string(text).substr(0, 4), "\xD0\xC2\xCA\xD6");  // "新手" in CP936
    FreeLibrary(module);
}

TEST(StandInRoomArt, RoomDataFilesHaveTheirShape) {
    std::string grid, seats;
    ASSERT_TRUE(platform::ReadWholeFile(BinDir() + "/Room/Party/Walk.dat", grid));
    ASSERT_TRUE(platform::ReadWholeFile(BinDir() + "/Room/Party/Seat.dat", seats));
    EXPECT_EQ(grid.size(), static_cast<size_t>(kPathGridFileBytes));
    EXPECT_EQ(seats.size(), 24u * 8u * 16u);  // 24 tables of 8 seats
    CPathFinder finder;
    finder.LoadGridBytes(grid);
    EXPECT_EQ(finder.IsWalkable(0, 0), 0);               // the wall
    EXPECT_EQ(finder.IsWalkable(87, 20), 1);             // the floor near the top
    EXPECT_TRUE(finder.FindPath(100, 100, 2700, 2000));  // the room is one walkable region
}

// The large heads beside the program: the picture area at (3, 6) is coded
// apart from its border; the picker's selection frame is a ring with a keyed
// inside, so the head shows through it.
TEST(StandInRoomArt, HeadFilesAndTheSelectionFrame) {
    constexpr int kPosePack = 6;
    for (int n : {0, 7, 79}) {
        auto head = Picture("MenFace/LabelHeadMax" + std::to_string(n) + ".bmp");
        ASSERT_TRUE(head) << n;
        EXPECT_EQ(head->Width(), 119);
        EXPECT_EQ(head->Height(), 197);
        EXPECT_EQ(head->GetRgb(1, 1), resources::StandInColour(kPosePack, 1640 + n, 0)) << n;
        EXPECT_EQ(head->GetRgb(3 + 5, 6 + 5), resources::StandInColour(kPosePack, 1640 + n, 1)) << n;
        EXPECT_EQ(head->GetRgb(3 + 113 - 5, 6 + 186 - 5), resources::StandInColour(kPosePack, 1640 + n, 1))
            << n;
        EXPECT_EQ(head->GetRgb(118, 196), resources::StandInColour(kPosePack, 1640 + n, 0)) << n;
    }
    auto frame = Picture("PosePicker.dll/1601.bmp");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetRgb(1, 1), resources::StandInColour(kPosePack, 1601, 0));
    EXPECT_EQ(frame->GetRgb(57, 93), 0u);
}

}  // namespace
