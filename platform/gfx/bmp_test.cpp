/*
 * Tests the BMP decoder and encoder, then the functions that find bitmaps and strings by number in
 * registrations, files and folders loaded as modules. MakeBmp builds small files in memory from
 * the six colours of Colour; the tests decode them and compare pixels, damage them, or write them
 * to disk for the resource functions to find. ResourcesTest supplies the temporary folder for
 * those files and clears up after each test.
 */
#include "platform/gfx/bmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/base/file.h"
#include "platform/gfx/resources.h"
#include "platform/base/error.h"
#include "platform/base/module.h"

namespace platform {
namespace {

// Builds BMP files by hand: a 3 x 2 picture whose pixel (x, y) has colour
// Colour(x, y), written at the requested depth.
uint32_t Colour(int x, int y) {
    // The table is also the palette order: pixel (x, y) has index y * 3 + x in the 4 and 8-bit
    // files. Apart from the grey, each channel is 0x00 or 0xFF, values that come through the
    // 16-bit formats unchanged. Only x from 0 to 2 and y from 0 to 1 are valid.
    static const uint32_t pal[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    return pal[y * 3 + x];
}

// Appends the low byte first, the order in which the decoder reads its fields.
void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Assembles the pixel rows first, since the header needs their size, then joins header, masks,
// palette and pixels in file order. The header is the 40-byte kind, so the masks come directly
// after it. bitfields565 only makes sense with 16 bits per pixel.
std::string MakeBmp(int bpp, bool topDown, bool bitfields565 = false) {
    const int w = 3, h = 2;
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        for (int i = 0; i < 6; ++i) palette.push_back(Colour(i % 3, i / 3));
        // One bit leaves room for two colours: white gets index 1, all the others become black.
        // The decoding test adjusts its expectation in the same way.
        if (bpp == 1) palette = {0x000000, 0xFFFFFF};
    }
    // Three pixels give rows of 4 bytes at 1, 4 and 8 bits, 8 bytes at 16 bits, and 12 bytes at 24
    // and 32 bits.
    int stride = ((w * bpp + 31) / 32) * 4;
    std::string pixels;
    for (int row = 0; row < h; ++row) {
        // Picks the picture row to store next. Bottom-up files begin with y = 1, so both orders
        // describe the same picture.
        int y = topDown ? row : h - 1 - row;
        std::string line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            uint32_t c = Colour(x, y);
            int index = y * 3 + x;
            switch (bpp) {
                // In the row y = 1 only x = 0 is white, so its first byte is 0x80.
                case 1: line[x >> 3] |= static_cast<char>((c == 0xFFFFFF ? 1 : 0) << (7 - (x & 7))); break;
                // The even pixel takes the high half: the row y = 1 has indices 3, 4 and 5 and is
                // stored as 0x34 0x50.
                case 4: line[x >> 1] |= static_cast<char>(index << ((x & 1) ? 0 : 4)); break;
                case 8: line[x] = static_cast<char>(index); break;
                case 16: {
                    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                    // Without bit fields each channel keeps five bits; with them green keeps six,
                    // to match the masks written below.
                    uint32_t v = bitfields565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                              : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                    line[x * 2] = static_cast<char>(v);
                    line[x * 2 + 1] = static_cast<char>(v >> 8);
                    break;
                }
                case 24:
                case 32: {
                    int bytes = bpp / 8;
                    line[x * bytes] = static_cast<char>(c);
                    line[x * bytes + 1] = static_cast<char>(c >> 8);
                    line[x * bytes + 2] = static_cast<char>(c >> 16);
                    break;
                }
            }
        }
        pixels += line;
    }
    std::string masks;
    if (bitfields565) {
        Put32(masks, 0xF800);
        Put32(masks, 0x07E0);
        Put32(masks, 0x001F);
    }
    // The pixels start after everything else: at 54 for plain 24-bit files, 66 with the three
    // masks, and 78 with a palette of six entries.
    uint32_t offBits = 54 + static_cast<uint32_t>(masks.size() + palette.size() * 4);
    std::string f = "BM";
    Put32(f, offBits + static_cast<uint32_t>(pixels.size()));
    Put32(f, 0);
    Put32(f, offBits);
    Put32(f, 40);
    Put32(f, w);
    Put32(f, static_cast<uint32_t>(topDown ? -h : h));
    Put16(f, 1);
    Put16(f, static_cast<uint32_t>(bpp));
    Put32(f, bitfields565 ? 3 : 0);
    Put32(f, static_cast<uint32_t>(pixels.size()));
    Put32(f, 2835);
    Put32(f, 2835);
    // Six entries are fewer than 4 or 8 bits allow, so the decoder has to honour this count to
    // find the whole palette in the file.
    Put32(f, static_cast<uint32_t>(palette.size()));
    Put32(f, 0);
    f += masks;
    for (uint32_t c : palette) Put32(f, c);
    return f + pixels;
}

TEST(Bmp, DecodesEveryDepthBottomUpAndTopDown) {
    struct Case {
        int bpp;
        bool bitfields;
    };
    for (Case c : {Case{1, false}, Case{4, false}, Case{8, false}, Case{16, false}, Case{16, true}, Case{24, false},
                   Case{32, false}}) {
        // The expected pixels are the same for both row orders, so a decoder that ignored the sign
        // of the height would fail here.
        for (bool topDown : {false, true}) {
            std::string error;
            auto s = DecodeBmp(MakeBmp(c.bpp, topDown, c.bitfields), &error);
            ASSERT_TRUE(s) << c.bpp << " bits: " << error;
            ASSERT_EQ(s->Width(), 3);
            ASSERT_EQ(s->Height(), 2);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    uint32_t want = Colour(x, y);
                    if (c.bpp == 1) want = want == 0xFFFFFF ? 0xFFFFFF : 0;
                    if (c.bpp == 16) want = s->Format().ToRgb(s->Format().FromRgb(want));  // exact for these colours
                    // At five bits 0x80 is stored as 16, which the decoder widens to 0x84, so the
                    // grey cannot compare equal.
                    if (c.bpp == 16 && Colour(x, y) == 0x808080) continue;  // five bits lose the low half
                    EXPECT_EQ(s->GetRgb(x, y), want) << c.bpp << " bits, top-down " << topDown << " at " << x << ","
                                                     << y;
                }
        }
    }
}

// Starts from a valid 24-bit file of 78 bytes, 54 of header and two rows of 12, and breaks one
// thing in each case.
TEST(Bmp, MalformedFilesAreRefusedWithAReason) {
    const std::string good = MakeBmp(24, false);
    struct Case {
        const char* name;
        std::function<std::string()> make;
    };
    // The patched positions are header fields: 10 is the pixel offset, 18 the width, 22 the
    // height, 28 the depth and 30 the compression. The cut at 30 bytes passes the first length
    // check but not the one for the whole header. The palette case ends at 60, six bytes into a
    // palette of 24 that starts at 54.
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"not a bitmap", [&] { return "XY" + good.substr(2); }},
        {"cut in the header", [&] { return good.substr(0, 30); }},
        {"cut in the pixels", [&] { return good.substr(0, good.size() - 1); }},
        {"offset beyond the end", [&] { std::string s = good; s[10] = '\xFF'; s[11] = '\xFF'; return s; }},
        {"zero width", [&] { std::string s = good; s[18] = 0; return s; }},
        {"huge height", [&] { std::string s = good; s[22] = 0; s[23] = 0; s[24] = 0; s[25] = 0x40; return s; }},
        {"run-length compressed", [&] { std::string s = good; s[30] = 1; return s; }},
        {"odd depth", [&] { std::string s = good; s[28] = 7; return s; }},
        {"palette beyond the end", [] { std::string s = MakeBmp(8, false); return s.substr(0, 60); }},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(DecodeBmp(c.make(), &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(Bmp, EncodeThenDecodeGivesTheSamePixels) {
    auto s = Surface::Create(5, 3, PixelFormat::Xrgb8888());
    // Red depends only on x and blue only on y, so swapped channels, mirrored rows or exchanged
    // axes would show. Five pixels make 15 bytes, so each row also has one byte of padding to get
    // right.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) s->SetRgb(x, y, static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 90));
    auto back = DecodeBmp(EncodeBmp(*s));
    ASSERT_TRUE(back);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back->GetRgb(x, y), s->GetRgb(x, y));
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folders.
        dir_ = std::filesystem::temp_directory_path() / ("gfx_res_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "pack");
    }
    void TearDown() override {
        // Registrations are not part of the fixture object, so without this call they would
        // outlast the test that made them.
        UnregisterResources(module_);
        std::filesystem::remove_all(dir_);
    }
    // A number cast to a handle, not a loaded module. It serves as the key under which the
    // resources are registered.
    HINSTANCE module_ = reinterpret_cast<HINSTANCE>(uintptr_t{0x5150});
    std::filesystem::path dir_;
};

TEST_F(ResourcesTest, BitmapsAndStringsByIdFromRegistrationsAndPacks) {
    RegisterBitmapResource(module_, 7, MakeBmp(24, true));
    ASSERT_TRUE(WriteWholeFile((dir_ / "pack" / "1502.bmp").string(), MakeBmp(8, false)));
    // Ids 113 and 200 must resolve although the file also has a comment, a line without a tab and
    // an id too large for 16 bits. The backslash and n in string 113 are two characters here and
    // must come back as a line break; the carriage return after "abc" must not come back at all.
    ASSERT_TRUE(WriteWholeFile((dir_ / "pack" / "strings.txt").string(),
                               "# comment\n113\t无法加载模块\\n请重装\n200\tabc\r\nbad line\n99999999\tx\n"));
    RegisterResourceFolder(module_, (dir_ / "pack").string());

    HBITMAP a = LoadBitmap(module_, MAKEINTRESOURCE(7));
    ASSERT_NE(a, nullptr);
    BITMAP bm;
    GetObject(a, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 3);
    HBITMAP b = static_cast<HBITMAP>(LoadImage(module_, MAKEINTRESOURCE(1502), IMAGE_BITMAP, 6, 4, LR_CREATEDIBSECTION));
    ASSERT_NE(b, nullptr);
    GetObject(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 6);  // scaled to the asked size
    EXPECT_EQ(bm.bmHeight, 4);
    EXPECT_NE(bm.bmBits, nullptr);
    // Scaling 3 x 2 to 6 x 4 doubles both sides, so the corner pixel (5, 3) comes from (2, 1) of
    // the source.
    EXPECT_EQ(SurfaceOfBitmap(b)->GetRgb(5, 3), Colour(2, 1));
    // Neither an unknown id nor a null module with an unregistered id may yield a bitmap.
    EXPECT_EQ(LoadBitmap(module_, MAKEINTRESOURCE(8)), nullptr);
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(12345)), nullptr);
    DeleteObject(a);
    DeleteObject(b);

    char buf[64];
    EXPECT_EQ(LoadString(module_, 200, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    ASSERT_GT(LoadString(module_, 113, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "无法加载模块\n请重装");
    // Cut to the buffer without splitting a double-byte character.
    EXPECT_EQ(LoadString(module_, 113, buf, 4), 2);
    EXPECT_EQ(LoadString(module_, 114, buf, sizeof buf), 0);
    // The buffer still held the previous string, so this shows that a failed lookup empties it.
    EXPECT_STREQ(buf, "");
}

TEST_F(ResourcesTest, LoadImageFromFileAcceptsBackslashPaths) {
    ASSERT_TRUE(WriteWholeFile((dir_ / "vip.bmp").string(), MakeBmp(32, false)));
    // On Linux a backslash is an ordinary character in a file name, so the file is only found if
    // LoadImage converts the separator.
    std::string path = dir_.string() + "\\vip.bmp";
    HBITMAP bmp = static_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(SurfaceOfBitmap(bmp)->GetRgb(2, 0), Colour(2, 0));
    DeleteObject(bmp);
    // The whole file has 78 bytes, 54 of header and 24 of pixels, so cutting it at 70 takes away
    // part of the last stored row.
    ASSERT_TRUE(WriteWholeFile((dir_ / "cut.bmp").string(), MakeBmp(32, false).substr(0, 70)));
    EXPECT_EQ(LoadImage(nullptr, (dir_ / "cut.bmp").string().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImage(nullptr, (dir_ / "none.bmp").string().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

// A folder loaded as a module is a resource pack: its handle resolves
// bitmaps and strings until the last FreeLibrary, and exports nothing.
TEST_F(ResourcesTest, AFolderLoadedAsAModuleIsAResourcePack) {
    ASSERT_TRUE(WriteWholeFile((dir_ / "pack" / "1502.bmp").string(), MakeBmp(8, false)));
    ASSERT_TRUE(WriteWholeFile((dir_ / "pack" / "strings.txt").string(), "5\tsettings|40|x|4\n"));
    const std::string path = dir_.string() + "\\pack";
    HMODULE pack = LoadLibrary(path.c_str());
    ASSERT_NE(pack, nullptr) << LastModuleError();
    // The trailing slash must not make it a different module. This second load is why two
    // FreeLibrary calls are needed below.
    EXPECT_EQ(LoadLibrary((path + "/").c_str()), pack);  // the same pack, one more reference
    HBITMAP b = LoadBitmap(pack, MAKEINTRESOURCE(1502));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SurfaceOfBitmap(b)->GetRgb(0, 0), Colour(0, 0));
    DeleteObject(b);
    char buf[64];
    // The count is that of the 15 characters in "settings|40|x|4", without the terminating zero.
    EXPECT_EQ(LoadString(pack, 5, buf, sizeof buf), 15);
    // Even the name of a real Windows function must not be found through a pack's handle.
    EXPECT_EQ(GetProcAddress(pack, "GetCurrentProcessId"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    char file[512];
    ASSERT_GT(GetModuleFileName(pack, file, sizeof file), 0u);
    // The path was given with a backslash but is reported with the platform's own separator.
    EXPECT_EQ(std::string(file), (dir_ / "pack").string());

    EXPECT_TRUE(FreeLibrary(pack));
    EXPECT_EQ(LoadString(pack, 5, buf, sizeof buf), 15);  // still one reference
    EXPECT_TRUE(FreeLibrary(pack));
    // After the last release the old handle value must no longer lead to the pack's strings or
    // bitmaps.
    EXPECT_EQ(LoadString(pack, 5, buf, sizeof buf), 0);
    EXPECT_EQ(LoadBitmap(pack, MAKEINTRESOURCE(1502)), nullptr);
    // Both references are gone, so one more release has to fail.
    EXPECT_FALSE(FreeLibrary(pack));
    // Loaded afresh, the pack is read afresh.
    ASSERT_TRUE(WriteWholeFile((dir_ / "pack" / "strings.txt").string(), "5\tnew\n"));
    HMODULE again = LoadLibrary(path.c_str());
    ASSERT_NE(again, nullptr);
    // A length of 3 is that of "new"; text kept from the first load would give 15.
    EXPECT_EQ(LoadString(again, 5, buf, sizeof buf), 3);
    EXPECT_TRUE(FreeLibrary(again));

    // A missing folder is a missing module.
    EXPECT_EQ(LoadLibrary((dir_.string() + "/NoSuch.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
}  // namespace platform
