// The stand-in pack the build writes: every cell keeps the colour that says
// which picture and cell it is, and a cell large enough to see carries a
// frame and its label in a contrasting ink, so pictures of neighbouring ids
// can be told apart on a screenshot.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/file.h"
#include "platform/gfx/bmp.h"
#include "resources/packs.h"
#include "resources/stand_in.h"

namespace {

int Luma(uint32_t rgb) {
    return (((rgb >> 16) & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + (rgb & 0xFF) * 114) / 1000;
}

TEST(StandInPackTest, CellsKeepTheirCodeAndLargeOnesCarryAFrameAndLabel) {
    struct Case {
        int id, columns, rows;
        bool marked;
    } cases[] = {
        {143, 3, 1, true},   // caption close button, 18 x 18 cells
        {144, 4, 1, true},   // OK button
        {139, 1, 2, true},   // caption rows
        {141, 2, 1, false},  // 4-pixel border columns stay plain
        {140, 1, 2, false},
    };
    for (const auto& c : cases) {
        std::string file;
        ASSERT_TRUE(platform::ReadWholeFile(
            std::string(GH_PACK_DIR) + "/Quelmo/" + std::to_string(c.id) + ".bmp", file))
            << c.id;
        auto pic = platform::DecodeBmp(file);
        ASSERT_TRUE(pic) << c.id;
        const int cw = pic->Width() / c.columns, ch = pic->Height() / c.rows;
        std::vector<uint32_t> labels;
        for (int cell = 0; cell < c.columns * c.rows; ++cell) {
            const int left = (cell % c.columns) * cw, top = (cell / c.columns) * ch;
            const int in = c.marked ? 1 : 0;  // just inside the frame
            const auto code = resources::DecodeStandIn(pic->GetRgb(left + in, top + in));
            EXPECT_EQ(code.pack, 1) << c.id << " cell " << cell;
            EXPECT_EQ(code.id, c.id) << c.id << " cell " << cell;
            EXPECT_EQ(code.cell, cell) << c.id << " cell " << cell;
            const uint32_t fill = pic->GetRgb(left + in, top + in);
            const uint32_t corner = pic->GetRgb(left, top);
            if (!c.marked) {
                EXPECT_EQ(corner, fill) << c.id;
                continue;
            }
            EXPECT_GT(std::abs(Luma(corner) - Luma(fill)), 120)
                << c.id << " cell " << cell << " has no frame";
            // Ink in the middle: the label. Hash its pattern to compare cells.
            uint32_t pattern = 0, inked = 0;
            for (int y = top + 2; y < top + ch - 2; ++y)
                for (int x = left + 2; x < left + cw - 2; ++x) {
                    const bool ink = pic->GetRgb(x, y) == corner;
                    inked += ink;
                    pattern = pattern * 31 + (ink ? 1 : 0);
                }
            EXPECT_GT(inked, 10u) << c.id << " cell " << cell << " has no label";
            labels.push_back(pattern);
        }
        for (size_t i = 1; i < labels.size(); ++i)
            EXPECT_NE(labels[i], labels[i - 1])
                << c.id << ": cells " << i - 1 << " and " << i << " look alike";
    }
}

}  // namespace
