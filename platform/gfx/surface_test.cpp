/*
 * Checks colour conversion, region arithmetic and surface creation, filling and PNG export. The
 * tests share no state. Conversions run from a table in both directions, regions are compared with
 * a plain grid of cells, and the surface test writes a file into the temporary folder, reads it
 * back and removes it.
 */
#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "platform/base/file.h"
#include "platform/gfx/rect.h"
#include "platform/gfx/region.h"

namespace platform {
namespace {

TEST(PixelFormat, ConvertsBetweenRgbAndRawValues) {
    struct Case {
        PixelFormat f;
        uint32_t rgb;
        uint32_t raw;
        uint32_t back;  // what the raw value reads as
    };
    // Narrow formats lose low bits: in 565, 0x80 is stored as 16 of 31 for red and 32 of 63 for
    // green, which read back as 0x84 and 0x82.
    const Case cases[] = {
        {PixelFormat::Rgb565(), 0xFF0000, 0xF800, 0xFF0000},  {PixelFormat::Rgb565(), 0x00FF00, 0x07E0, 0x00FF00},
        {PixelFormat::Rgb565(), 0xFF00FF, 0xF81F, 0xFF00FF},  {PixelFormat::Rgb565(), 0x808080, 0x8410, 0x848284},
        {PixelFormat::Rgb555(), 0x0000FF, 0x001F, 0x0000FF},  {PixelFormat::Rgb555(), 0xFFFFFF, 0x7FFF, 0xFFFFFF},
        {PixelFormat::Xrgb8888(), 0x123456, 0x123456, 0x123456}, {PixelFormat::Rgb888(), 0xABCDEF, 0xABCDEF, 0xABCDEF},
        {PixelFormat::Mono(), 0xC0C0C0, 1, 0xFFFFFF},         {PixelFormat::Mono(), 0x404040, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.f.FromRgb(c.rgb), c.raw) << std::hex << c.rgb;
        EXPECT_EQ(c.f.ToRgb(c.raw), c.back) << std::hex << c.raw;
    }
}

TEST(Region, MatchesAPixelModelUnderRandomOperations) {
    // The fixed seed repeats the same sequence on every run, so a reported round can be replayed.
    std::mt19937 rng(7);
    auto rnd = [&](int n) { return static_cast<int>(rng() % n); };
    for (int round = 0; round < 200; ++round) {
        Region r;
        bool model[24][24] = {};
        for (int op = 0; op < 6; ++op) {
            int l = rnd(24), t = rnd(24);
            // The far edges are clamped to the 24-cell grid, and rnd(12) may give 0, so empty
            // rectangles are among the operands too.
            RECT rc{l, t, std::min(24, l + rnd(12)), std::min(24, t + rnd(12))};
            int kind = rnd(3);
            if (kind == 0) r.Unite(rc);
            if (kind == 1) r.Subtract(rc);
            if (kind == 2) r.Intersect(rc);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    bool in = RectContains(rc, x, y);
                    if (kind == 0) model[y][x] = model[y][x] || in;
                    if (kind == 1) model[y][x] = model[y][x] && !in;
                    if (kind == 2) model[y][x] = model[y][x] && in;
                }
        }
        int area = 0;
        // Contains cannot reveal a cell covered by two rectangles, but the summed area can: it
        // would exceed the cell count.
        for (const RECT& a : r.Rects()) area += (a.right - a.left) * (a.bottom - a.top);
        int cells = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                cells += model[y][x];
                ASSERT_EQ(r.Contains(x, y), model[y][x]) << "round " << round << " at " << x << "," << y;
            }
        ASSERT_EQ(area, cells) << "rectangles overlap in round " << round;
    }
}

TEST(Surface, RefusesSizesOutOfRangeAndSavesPng) {
    EXPECT_EQ(Surface::Create(-1, 5, PixelFormat()), nullptr);
    EXPECT_EQ(Surface::Create(40000, 5, PixelFormat()), nullptr);
    EXPECT_EQ(Surface::Create(30000, 30000, PixelFormat()), nullptr);
    EXPECT_EQ(Surface::Create(4, 4, PixelFormat(12, 0xF00, 0xF0, 0xF)), nullptr);
    auto s = Surface::Create(7, 3, PixelFormat::Rgb565());
    ASSERT_TRUE(s);
    // The rectangle reaches past all four sides of the 7 by 3 surface, so the fill has to clip.
    s->FillRaw(RECT{-5, -5, 100, 100}, 0xF800);
    std::string path = (std::filesystem::temp_directory_path() / ("gfx_" + std::to_string(getpid()) + ".png")).string();
    // Five columns by two rows, the size expected in the header below.
    RECT part{1, 1, 6, 3};
    ASSERT_TRUE(SavePng(*s, path, &part));
    std::string png;
    ASSERT_TRUE(ReadWholeFile(path, png));
    // The header checks index up to byte 23; PNG stores both sizes with the high byte first, so
    // the low bytes sit at 19 and 23.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<uint8_t>(png[19]), 5);  // IHDR width
    EXPECT_EQ(static_cast<uint8_t>(png[23]), 2);  // IHDR height
    std::filesystem::remove(path);
    std::string error;
    EXPECT_FALSE(SavePng(*s, "/nonexistent-folder/x.png", nullptr, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
