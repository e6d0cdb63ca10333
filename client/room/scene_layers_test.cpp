// The scene layers. The walking figures: which users are drawn and where, their names,
// titles, icons and chat, the brightened figure under the cursor in every
// screen format, and a screenshot of a room full of them.
#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/room/avatar_layer.h"
#include "client/room/chat_bubble_layer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/global.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "client/room/scene_test_support.h"
#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/surface.h"
#include "platform/thread/thread.h"
#include "platform/ui/screen.h"

namespace {

using namespace scene_testing;

constexpr int kFigurePack = 4;

// Each sheet takes two picture ids and each direction nine cells, so sheet 7, direction 2, frame 3
// is picture 2014, cell 21. Tests name the exact cell they expect through this colour.
uint32_t FigureColour(int sheet, int direction, int frame) {
    return resources::StandInColour(kFigurePack, 2000 + 2 * sheet, direction * 9 + frame);
}

// A Chess room in a 1018 x 707 window, the view at the map's top-left
// corner (0, 0)-(1018, 560), so map points are client points.
class AvatarLayerTest : public ::testing::Test {
protected:
    void SetUp() override { Build(); }
    // SetUp calls this once, and the format test calls it again for each pixel format. The view
    // goes before the window because the window's destructor resets the shared scene device. A
    // given format must be set after the window, whose constructor starts the screen, and before
    // the view is initialised on it.
    void Build(const platform::PixelFormat* format = nullptr) {
        view_.reset();
        window_.reset();
        platform::OverrideProgramDir(BinDir());
        // 147 rows at the bottom are the room panel, which leaves a scene 560 high.
        window_ = std::make_unique<SceneWindow>(1018, 560 + 147);
        if (format) platform::SetDisplaySurface(platform::Surface::Create(1024, 768, *format));
        global_.roomState.gameId = 101;
        ASSERT_TRUE(global_.roomState.CreateTables(40));
        UseChessMap();
        view_ = std::make_unique<CRoomView>(global_);
        ASSERT_TRUE(view_->Init(&report_));
        // An open minimap could cover sampled pixels, and following the user would move the camera
        // away from (0, 0).
        view_->mapLayer.minimapOpen = false;
        view_->followMe = false;
        view_->camera = POINT{0, 0};
        // The scene rectangle comes first and the view after it; the two assertions then prove
        // that map and client coordinates agree, which the pixel checks rely on.
        view_->device.UpdateSceneRect(g_roomPanelHeight.load());
        view_->mapLayer.SetView(0, 0);
        ASSERT_EQ(g_viewRect.left, 0);
        ASSERT_EQ(g_viewRect.top, 0);
    }
    void TearDown() override {
        // Reverse of Build: the view is destroyed while the map modules are still loaded, and the
        // window goes last.
        view_.reset();
        DropChessMap();
        global_.roomState.Clear();
        window_.reset();
        platform::OverrideProgramDir("");
    }
    StructUser* User(int x, int y, int pose = 3) {
        // users_ owns the user, so the returned pointer stays valid for the whole test even when
        // the vector grows. Position and next position are equal, so the figure stands still.
        users_.push_back(std::make_unique<StructUser>());
        StructUser* u = users_.back().get();
        u->posX = u->nextX = x;
        u->posY = u->nextY = y;
        u->pose = pose;
        u->nickName = "Player";
        return u;
    }
    // Clears the buffer and draws |u| alone.
    void DrawAlone(StructUser* u, POINT cursor = POINT{-1, -1}) {
        // Clearing to 0 makes any non-zero pixel the work of this one call. The default cursor
        // (-1, -1) lies off the scene, so nothing is brightened unless a test asks for it.
        view_->device.Clear(0);
        view_->avatarLayer.cursor = cursor;
        view_->avatarLayer.DrawUser(u);
    }
    // A strip of |cells| magenta-edged icons, cell v (1-based) coloured v.
    std::string IconStrip(int cells) {
        auto s = platform::Surface::Create(18 * cells, 18, platform::PixelFormat::Xrgb8888());
        for (int x = 0; x < 18 * cells; ++x)
            for (int y = 0; y < 18; ++y) {
                // Two pixels on each side are edge, leaving a 14 x 14 body at 2 to 15 of each
                // 18-pixel cell. The edge carries the key colour, so a keyed draw must leave it
                // out.
                const bool edge = x % 18 < 2 || x % 18 > 15 || y < 2 || y > 15;
                s->SetRgb(x, y, edge ? 0xFF00FFu : 0x203000u + static_cast<uint32_t>(x / 18 + 1));
            }
        const std::string path = std::string(GH_BUILD_DIR) + "/screenshots/test_vip.bmp";
        std::filesystem::create_directories(std::string(GH_BUILD_DIR) + "/screenshots");
        EXPECT_TRUE(platform::WriteWholeFile(path, platform::EncodeBmp(*s)));
        return path;
    }

    // The fake clock is declared first, so it is in place before the other members are built and
    // is destroyed after them.
    platform::ScopedFakeClock clock_;
    StructGlobal global_;
    std::unique_ptr<SceneWindow> window_;
    std::unique_ptr<CRoomView> view_;
    CBuildReport report_;
    // Room tables may hold plain pointers into this list; a test that seats users has to empty
    // those seats before the fixture goes away.
    std::vector<std::unique_ptr<StructUser>> users_;
};

TEST_F(AvatarLayerTest, SheetsStatesAndCulling) {
    // Poses wrap at 40 sheets (40 gives sheet 0, 41 gives sheet 1) and -1 draws nothing. States 5,
    // 6 and 7 are the seated ones, which this layer skips because the table layer draws them.
    struct Case {
        int pose, state, x, y;
        bool drawn;
        int sheet;
    } cases[] = {
        {40, 0, 300, 300, true, 0}, {41, 0, 300, 300, true, 1}, {-1, 0, 300, 300, false, 0},
        {7, 5, 300, 300, false, 0}, {7, 6, 300, 300, false, 0}, {7, 7, 300, 300, false, 0},
        {7, 9, 300, 300, true, 7},  {7, 1, 300, 300, true, 7},
    };
    for (const Case& c : cases) {
        StructUser* u = User(c.x, c.y, c.pose);
        u->state = c.state;
        u->direction = 2;
        u->frame = 3;
        DrawAlone(u);
        // The figure's box starts 26 left of and 65 above its position, so for (300, 300) this
        // samples (284, 295), a point inside the body of the cell.
        const uint32_t at = BackPixel(c.x - 26 + 10, c.y - 65 + 60);
        if (c.drawn)
            EXPECT_EQ(at, FigureColour(c.sheet, 2, 3)) << c.pose << " " << c.state;
        else
            EXPECT_EQ(at, 0u) << c.pose << " " << c.state;
    }
}

// Box corner (-16, 235) outside, bottom-right (36, 321) inside: drawn, cut
// at the scene's left edge, the black margin still transparent.
TEST_F(AvatarLayerTest, AFigureStraddlingTheLeftEdgeIsDrawnClipped) {
    StructUser* u = User(10, 300, 2);
    DrawAlone(u);
    // With the box starting at x = -16, scene column 0 shows cell column 16. Reading the right
    // colour there proves that the clip shifts the source and does not just move the figure.
    EXPECT_EQ(BackPixel(0, 300), FigureColour(2, 0, 0));
    EXPECT_EQ(BackPixel(32, 300), 0u);  // the right margin of the cell
    // The same figure under the cursor: brightened, the margin still keyed.
    DrawAlone(u, POINT{15, 290});
    const uint32_t c = FigureColour(2, 0, 0);
    // Each channel keeps 22/32 of its distance from white, with the division cut toward zero: 100
    // becomes 255 - 106 = 149. Black would become 80, so a margin pixel still reading 0 shows that
    // the key is tested before the blend.
    auto up = [](uint32_t v, int shift) {
        return (255 + ((static_cast<int>(v >> shift) & 255) - 255) * 22 / 32) << shift;
    };
    const uint32_t bright = up(c, 16) | up(c, 8) | up(c, 0);
    EXPECT_EQ(BackPixel(0, 300), bright);
    EXPECT_EQ(BackPixel(32, 300), 0u);
    EXPECT_EQ(BackPixel(0, 238), 0u);  // top margin rows

    // Both corners outside the view (left of it, below it): nothing at all,
    // though the middle of the box is on the screen.
    StructUser* off = User(10, 545, 2);
    // The chat text is there to catch a partial draw: the counter advances when overhead chat is
    // drawn, so a counter still at 0 shows that the chat was skipped along with the figure.
    off->chatText = "hi";
    DrawAlone(off);
    for (int x = 0; x < 40; ++x)
        for (int y = 440; y < 560; ++y) ASSERT_EQ(BackPixel(x, y), 0u) << x << " " << y;
    EXPECT_EQ(off->chatCounter, 0);
}

// The blend toward white in each screen format, from the sheet's own pixel.
TEST_F(AvatarLayerTest, TheCursorBrightensTheFigureInEveryFormat) {
    const platform::PixelFormat formats[] = {platform::PixelFormat::Rgb565(), platform::PixelFormat::Rgb555(),
                                             platform::PixelFormat::Rgb888(),
                                             platform::PixelFormat::Xrgb8888()};
    const int codes[] = {kFormat565, kFormat555, kFormat24, kFormat32};
    for (int f = 0; f < 4; ++f) {
        // The pixel format belongs to the display surface, so the whole scene is rebuilt for each
        // one, and the device must then report the matching format code.
        Build(&formats[f]);
        ASSERT_EQ(TheSceneDevice().formatCode, codes[f]);
        StructUser* u = User(300, 300, 5);
        const uint32_t raw = formats[f].FromRgb(FigureColour(5, 0, 0));
        uint32_t want = 0;
        if (codes[f] == kFormat565) {
            // All three channels are blended as 5-bit values. Green has six bits in this format,
            // but only its upper five are taken (shift 6) and put back, so its lowest bit ends up
            // 0. A channel of 10 becomes 31 - 14 = 17.
            auto b = [](uint32_t v) { return 31 + (static_cast<int>(v & 31) - 31) * 22 / 32; };
            want = (b(raw >> 11) << 11) | (b(raw >> 6) << 6) | b(raw);
        } else if (codes[f] == kFormat555) {
            // Here each channel really is five bits wide, so the shifts are 10, 5 and 0 and no bit
            // is lost.
            auto b = [](uint32_t v) { return 31 + (static_cast<int>(v & 31) - 31) * 22 / 32; };
            want = (b(raw >> 10) << 10) | (b(raw >> 5) << 5) | b(raw);
        } else {
            // The 24-bit and 32-bit formats share this branch: both hold eight bits per channel at
            // shifts 16, 8 and 0.
            auto b = [](uint32_t v, int s) {
                return static_cast<uint32_t>(255 + ((static_cast<int>(v >> s) & 255) - 255) * 22 / 32) << s;
            };
            want = b(raw, 16) | b(raw, 8) | b(raw, 0);
        }
        // Reads the stored bits without converting them to 24-bit colour, so the comparison is
        // exact in the 16-bit formats as well.
        auto rawAt = [](int x, int y) {
            return platform::SurfacePixels(TheSceneDevice().backBuffer)->GetRaw(x, y);
        };
        // Outside the cursor rectangle (10 px from the left edge): plain.
        DrawAlone(u, POINT{283, 280});
        EXPECT_EQ(rawAt(284, 295), raw) << f;
        DrawAlone(u, POINT{300, 280});
        EXPECT_EQ(rawAt(284, 295), want) << f;
        EXPECT_EQ(rawAt(275, 236), 0u) << f;  // the margin stays transparent
    }
}

// Name, icons, title and the dropped tag.
TEST_F(AvatarLayerTest, NameIconsTitleAndTheDroppedTag) {
    ASSERT_TRUE(view_->avatarLayer.LoadIconStrip(IconStrip(4).c_str()));
    EXPECT_EQ(view_->avatarLayer.IconCells(), 4);
    StructUser* u = User(400, 300, 1);
    u->iconCount = 3;
    u->icons[0] = 1;
    u->icons[1] = 4;
    u->icons[2] = 9;  // not in the strip: skipped
    DrawAlone(u);
    // Name x = 374 + 25 - w/2 + 39; the icons at name x - 20, - 38, - 56, y 235 - 16.
    HDC dc = nullptr;
    // The width of the name depends on the font, so it is measured with the layer's own text font
    // instead of being written as a number. The DC is released again before the pixels are read.
    ASSERT_EQ(TheSceneDevice().backBuffer->GetDC(&dc), DD_OK);
    SelectObject(dc, SceneTextFont());
    SIZE size{};
    GetTextExtentPoint32(dc, "Player", 6, &size);
    TheSceneDevice().backBuffer->ReleaseDC(dc);
    const int nameX = 374 + 25 - size.cx / 2 + 39;
    // 219 is 235 - 16, the top of the icon row, and the 9 is the middle of an 18-pixel cell. The
    // low digit of the colour tells which cell was drawn, so this is cell 1 and the next check is
    // cell 4.
    EXPECT_EQ(BackPixel(nameX - 20 + 9, 219 + 9), 0x203001u);
    EXPECT_EQ(BackPixel(nameX - 38 + 9, 219 + 9), 0x203004u);
    EXPECT_EQ(BackPixel(nameX - 56 + 9, 219 + 9), 0u);
    EXPECT_EQ(BackPixel(nameX - 20 + 0, 219 + 0), 0u);  // magenta edge keyed

    // Titles: red digits draw red; "0", "" and a short colour do not crash.
    struct TitleCase {
        const char* title;
        const char* colour;
        // Only red is ever compared. Black text cannot be told from the cleared buffer, so the
        // "12" row checks that a short colour string is accepted and does not turn red.
        COLORREF want;
        bool drawn;
    } titles[] = {{"Knight", "255000000", RGB(255, 0, 0), true},
                  {"0", "255000000", 0, false},
                  {"", "255000000", 0, false},
                  {"Knight", "12", RGB(0, 0, 0), true}};
    for (const TitleCase& t : titles) {
        StructUser* v = User(400, 300, 1);
        // An empty name keeps name pixels out of the rows scanned below.
        v->nickName = "";
        v->title = t.title;
        v->titleColour = t.colour;
        DrawAlone(v);
        bool red = false, any = false;
        // Rows 211 to 222 lie above the figure's box, which starts at 235, so any lit pixel here
        // comes from the title.
        for (int x = 354; x < 460; ++x)
            for (int y = 211; y < 223; ++y) {
                const uint32_t p = BackPixel(x, y);
                if (p != 0) any = true;
                // A strong red with little green is enough, which leaves room for blended glyph
                // edges.
                if ((p >> 16) > 200 && (p & 0xFFFF) < 0x3030) red = true;
            }
        EXPECT_EQ(red, t.drawn && t.want == RGB(255, 0, 0)) << t.title << " " << t.colour;
        if (!t.drawn) {
            EXPECT_FALSE(any) << t.title;
        }
    }
    // Three decimal digits make one channel: "000", "255", "010" give 0, 255 and 10.
    EXPECT_EQ(TitleColour("000255010"), RGB(0, 255, 10));
    // A group holding a non-digit counts as 0, and a group above 255 keeps its low byte: 999
    // becomes 231.
    EXPECT_EQ(TitleColour("25x000999"), RGB(0, 0, 999 & 0xFF));

    StructUser* d = User(400, 300, 1);
    d->dropped = 1;
    DrawAlone(d);
    int magenta = 0;  // the tag's opaque ground, over the figure
    // The tag is drawn without a colour key, unlike the icons, so its magenta ground must show.
    // The area has 34 x 12 = 408 pixels, and a limit of 40 leaves room for the lettering.
    for (int x = 386; x < 420; ++x)
        for (int y = 265; y < 277; ++y) magenta += BackPixel(x, y) == 0xFF00FFu;
    EXPECT_GT(magenta, 40);
}

TEST(Cp936Cut, CutsBetweenCharacters) {
    // Lead and trail bytes are both B0, so the byte at the cut says nothing by itself; only
    // counting from the start tells them apart. After one "A" the byte at index 17 is a lead, so a
    // cut at 18 would split it and moves back to 17. After "AB" the pair at 16 and 17 ends exactly
    // at 18.
    const std::string a = "A" + std::string(39, '\xB0');  // "A" + 2-byte characters (B0 B0 ...)
    const std::string ab = "AB" + std::string(38, '\xB0');
    EXPECT_EQ(Cp936Cut(a.data(), 40, 18), 17);
    EXPECT_EQ(Cp936Cut(ab.data(), 40, 18), 18);
    // A GBK character whose trail byte is below 0x80 ("\x81\x40") at bytes 17-18.
    const std::string gbk = std::string(16, 'x') + "\x81\x40" + "yyyy";
    // The trail byte 40 is "@" in ASCII, so a test for high bytes alone would take it for a
    // character of its own. A cut at 17 falls between lead and trail and moves back to 16.
    EXPECT_EQ(Cp936Cut(gbk.data(), static_cast<int>(gbk.size()), 17), 16);
    EXPECT_EQ(Cp936Cut(gbk.data(), static_cast<int>(gbk.size()), 18), 18);
}

TEST_F(AvatarLayerTest, OverheadChatRisesAndExpiresOnTheFakeClock) {
    StructUser* u = User(400, 300, 1);
    u->chatText = "hello";
    u->chatTime = static_cast<int>(clock_->UnixSeconds());
    // Finds the top row with pure white in the area above the figure, or -1. Rows form the outer
    // loop, so the first hit is the highest one.
    auto firstLit = [] {
        for (int y = 150; y < 240; ++y)
            for (int x = 340; x < 440; ++x)
                if (BackPixel(x, y) == 0xFFFFFFu) return y;
        return -1;
    };
    DrawAlone(u);
    // The name would be drawn inside the scanned rows, so it is emptied before anything is
    // measured.
    u->nickName = "";
    DrawAlone(u);
    const int top0 = firstLit();  // the header at 235 - 25 - 15 = 195
    // The text cell starts at 195, but the first lit row depends on the glyphs and the font, so a
    // range of twelve rows is accepted.
    EXPECT_GE(top0, 195);
    EXPECT_LT(top0, 207);
    // The draw measured above used counter 1, so these nine run from 2 to 10. The text rises with
    // the number of frames drawn, not with the clock, which has not moved here.
    for (int i = 0; i < 9; ++i) DrawAlone(u);  // drawn at counter 10: two pixels up
    EXPECT_EQ(firstLit(), top0 - 2);
    clock_->Advance(5000);
    DrawAlone(u);
    EXPECT_FALSE(u->chatText.IsEmpty());  // 5 s: not more than 5
    // Six whole seconds are now past the limit. The next draw drops the text and resets the
    // counter, so a later message would start from the bottom again.
    clock_->Advance(1000);
    DrawAlone(u);
    EXPECT_TRUE(u->chatText.IsEmpty());
    EXPECT_EQ(u->chatCounter, 0);
    DrawAlone(u);
    EXPECT_EQ(firstLit(), -1);

    u->chatText = std::string(41, 'a').c_str();  // too long: never shown, kept
    u->chatTime = static_cast<int>(clock_->UnixSeconds());
    // Sixty seconds are far beyond the limit, yet the text keeps its 41 bytes: a line too long to
    // show does not reach the expiry step either.
    clock_->Advance(60000);
    DrawAlone(u);
    EXPECT_EQ(firstLit(), -1);
    EXPECT_EQ(u->chatText.GetLength(), 41);
}

TEST_F(AvatarLayerTest, ScreenshotOfWalkingFigures) {
    ASSERT_TRUE(view_->avatarLayer.LoadIconStrip(IconStrip(4).c_str()));
    // No user of the room is the player's own here.
    global_.roomState.me = nullptr;
    const char* names[] = {"\xD0\xA1\xC3\xF7", "Alice", "\xB9\xFD\xBF\xCD", "Bob", "Zhang"};
    for (int i = 0; i < 5; ++i) {
        auto* u = new StructUser;
        u->userId = 100 + i;
        // The figures stand 170 apart, from 150 to 830, on two rows 60 apart, which keeps them all
        // inside the 1018 x 560 scene.
        u->posX = u->nextX = 150 + 170 * i;
        u->posY = u->nextY = 200 + 60 * (i % 2);
        u->pose = i * 7;
        u->direction = i;
        u->frame = i;
        u->nickName = names[i];
        // Gives 0, 1, 2, 0 and 1 icons. Both icon slots are filled every time, since the count
        // decides how many are used.
        u->iconCount = i % 3;
        u->icons[0] = 2;
        u->icons[1] = 3;
        if (i == 1) {
            u->title = "Champion";
            u->titleColour = "255200000";
        }
        if (i == 2) {
            u->chatText = "\xC4\xE3\xBA\xC3\xA3\xAC\xD2\xBB\xC6\xF0\xCD\xE6\xB0\xC9";  // "你好，一起玩吧"
            u->chatTime = static_cast<int>(clock_->UnixSeconds());
        }
        if (i == 4) u->dropped = 1;
        // Render draws the users listed in the room, so these figures have to be added there
        // rather than passed to the layer.
        global_.roomState.users.Add(u);
    }
    view_->Render();
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_avatars"), &error)) << error;
    EXPECT_EQ(BackPixel(150 - 26 + 10, 200 - 65 + 60), FigureColour(0, 0, 0));
}

}  // namespace

namespace {

using namespace scene_testing;

// The tables: seated figures by seat, banners, ready marks and the free
// chair under the cursor, with the view centred on table 5 of the Chess map.
class TableLayerTest : public AvatarLayerTest {
protected:
    void Centre(int table) {
        // The middle between the top-left corner of seat 0 and the bottom-right corner of seat 2
        // is taken as the middle of the table.
        const RECT a = view_->tableLayer.GetSeatRect(table, 0), b = view_->tableLayer.GetSeatRect(table, 2);
        view_->mapLayer.SetView((a.left + b.right) / 2, (a.top + b.bottom) / 2);
    }
    RECT Screen(int table, int seat) {
        // Seat rectangles are in map coordinates. The offset is the current view, so this must be
        // called after the view has been set, and again after it moves.
        RECT r = view_->tableLayer.GetSeatRect(table, seat);
        OffsetRect(&r, -g_viewRect.left, -g_viewRect.top);
        return r;
    }
    StructUser* Seat(int table, int seat, int pose, int state) {
        StructUser* u = User(0, 0, pose);
        // The position stays (0, 0), because a seated figure is placed by its table and seat. The
        // seat only borrows the pointer; users_ keeps the ownership.
        u->state = state;
        global_.roomState.GetTable(table)->seats[seat] = u;
        return u;
    }
    void Frame(POINT cursor = POINT{-1, -1}) {
        view_->device.Clear(0);
        view_->tableLayer.cursor = cursor;
        view_->tableLayer.Draw();
    }
    void TearDown() override {
        // The seats point to users owned by the fixture, so they are emptied before the base class
        // clears the room. The loop variable is a reference to the slot, otherwise only a copy
        // would be set to null.
        for (int t = 0; t < global_.roomState.tables.GetSize(); ++t)
            for (StructUser*& s : global_.roomState.GetTable(t)->seats) s = nullptr;
        AvatarLayerTest::TearDown();
    }
};

// Each avatar has four cells, one per seat pose: avatar 45 wraps to 5 and in pose 2 uses cell 5 *
// 4 + 2 = 22.
uint32_t SeatedColour(int avatar, int pose) {
    return resources::StandInColour(kPixPack, 1504, avatar * 4 + pose);
}

TEST_F(TableLayerTest, SeatedUsersSitInTheirSeatsPoseAndOnlyWhenSeated) {
    Centre(5);
    // Seated states are 5, 6 and 7; 3 and 8 must leave the seat without a figure. Avatar 45 checks
    // the wrap at 40, and -2 checks that a negative avatar is not drawn.
    struct Case {
        int seat, state, avatar, pose;
        bool drawn;
    } cases[] = {{0, 5, 3, 0, true},  {1, 6, 4, 1, true},  {2, 7, 45, 2, true}, {3, 5, 6, 3, true},
                 {0, 3, 3, 0, false}, {1, 8, 3, 1, false}, {2, 5, -2, 2, false}};
    for (const Case& c : cases) {
        Seat(5, c.seat, c.avatar, c.state);
        Frame();
        const RECT r = Screen(5, c.seat);
        const uint32_t at = BackPixel(r.left + 10, r.top + 40);
        // The negative case is compared with the wrapped cell: -2 would turn into avatar 38, so
        // the check would notice a figure drawn after such a wrap.
        if (c.drawn)
            EXPECT_EQ(at, SeatedColour(c.avatar % 40, c.pose)) << c.seat << " " << c.state;
        else
            EXPECT_NE(at, SeatedColour(((c.avatar % 40) + 40) % 40, c.pose)) << c.seat << " " << c.state;
        // Empties the seat, so that the next case has the table to itself.
        global_.roomState.GetTable(5)->seats[c.seat] = nullptr;
    }
}

TEST_F(TableLayerTest, ReadyMarkBannersAndTheFreeChair) {
    Centre(5);
    // Ready (state 6) in seat 0 (pose 0): the mark right of the seat.
    Seat(5, 0, 1, 6);
    Frame();
    const RECT r0 = Screen(5, 0);
    const uint32_t mark = resources::StandInColour(kPixPack, 1501, 0);
    int marked = 0;
    for (int x = r0.right; x < r0.right + 14; ++x)
        for (int y = r0.top + 30; y < r0.top + 44; ++y) marked += BackPixel(x, y) == mark;
    EXPECT_GT(marked, 100);
    global_.roomState.GetTable(5)->seats[0] = nullptr;

    // Banners: game 303 shows cell 0 left of seat 0 of a running table; 402 none.
    global_.roomState.GetTable(5)->tableState = 1;
    const uint32_t banner = resources::StandInColour(kPixPack, 1503, 0);
    for (int game : {303, 402}) {
        global_.roomState.gameId = game;
        Frame();
        // Comparing two truth values covers both games in one line: the banner colour must be
        // there for 303 and must be absent for 402.
        EXPECT_EQ(BackPixel(r0.left - 78 + 10, r0.top + 60) == banner, game == 303) << game;
    }
    // The table goes back to not running, so that no banner takes part in the chair check.
    global_.roomState.GetTable(5)->tableState = 0;

    // The free chair under the cursor is brightened (its black key stays
    // transparent); seat 2 in games 315 and 318 never is.
    HBITMAP chairs = static_cast<HBITMAP>(LoadImage(RoomMapSettings.mapModule, MAKEINTRESOURCE(1011),
                                                    IMAGE_BITMAP, 52 * 4, 72, LR_CREATEDIBSECTION));
    ASSERT_NE(chairs, nullptr);
    auto sheet = platform::SurfaceOfBitmap(chairs);
    // Only the chair under the cursor is drawn by this layer; without it the cleared buffer stays
    // 0. Seat 2 in game 315 therefore expects 0, while the same seat in game 101 expects the
    // brightened colour.
    for (int game : {101, 315}) {
        global_.roomState.gameId = game;
        for (int seat : {1, 2}) {
            const RECT r = Screen(5, seat);
            Frame(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            // The sheet holds four chairs, each 52 wide and 72 high, so this is the middle of the
            // seat's own cell: seat 1 reads (78, 36). The same offset inside the seat rectangle is
            // sampled below.
            const uint32_t c = sheet->GetRgb(52 * seat + 26, 36);
            auto up = [](uint32_t v, int s) {
                return static_cast<uint32_t>(255 + ((static_cast<int>(v >> s) & 255) - 255) * 22 / 32) << s;
            };
            const uint32_t want =
                (game == 315 && seat == 2) ? 0u : (c == 0 ? 0u : (up(c, 16) | up(c, 8) | up(c, 0)));
            EXPECT_EQ(BackPixel(r.left + 26, r.top + 36), want) << game << " " << seat;
        }
    }
    DeleteObject(chairs);
}

// A room listing more tables than the seat file: only the file's are drawn.
TEST_F(TableLayerTest, TablesBeyondTheSeatFileAreNotDrawn) {
    global_.roomState.Clear();
    ASSERT_TRUE(global_.roomState.CreateTables(60));
    // Tables 38 and 39 still have seats in the file, while 40 to 59 have a user but no seat
    // position.
    for (int t = 38; t < 60; ++t) Seat(t, 0, 1, 5);
    Centre(39);
    Frame();  // AddressSanitizer: no read past the 40 tables' seats
    // Table 39 is the last one in the file, so its figure shows that the limit does not cut one
    // table too early.
    const RECT r = Screen(39, 0);
    EXPECT_EQ(BackPixel(r.left + 10, r.top + 40), SeatedColour(1, 0));
    EXPECT_EQ(view_->tableLayer.FileTables(), 40);
}

TEST_F(TableLayerTest, ScreenshotOfTablesWithSeatedPlayers) {
    ASSERT_TRUE(view_->avatarLayer.LoadIconStrip(IconStrip(4).c_str()));
    // The table layer draws icons from the strip that the avatar layer loaded, so the strip must
    // be loaded first.
    view_->tableLayer.SetIconStrip(view_->avatarLayer.IconStrip(), view_->avatarLayer.IconCells());
    global_.roomState.gameId = 303;
    const RECT a = view_->tableLayer.GetSeatRect(5, 0);
    // Render takes its view from the camera, so the camera is set here instead of calling Centre.
    view_->camera = POINT{a.left + 100, a.top + 60};
    global_.roomState.GetTable(5)->tableState = 1;
    const char* names[] = {"Alice", "\xD0\xA1\xC3\xF7", "Bob", "Carol"};
    for (int s = 0; s < 4; ++s) {
        // Avatars 0, 9, 18 and 27, with seat 1 ready and the others in state 7.
        StructUser* u = Seat(5, s, s * 9, s == 1 ? 6 : 7);
        u->nickName = names[s];
        u->iconCount = s % 2;
        u->icons[0] = 3;
    }
    StructUser* d = Seat(6, 0, 11, 6);
    d->nickName = "Dave";
    d->dropped = 1;
    d->chatText = "gg";
    d->chatTime = static_cast<int>(clock_->UnixSeconds());
    view_->Render();
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_tables"), &error)) << error;
    // Taken after Render, because only then does the view rectangle match the picture that was
    // drawn.
    const RECT r = Screen(5, 0);
    EXPECT_EQ(BackPixel(r.left + 10, r.top + 40), SeatedColour(0, 0));
}

}  // namespace

namespace {

using namespace scene_testing;

constexpr int kChatPack = 5;

TEST(BalloonLines, CutsTwentyByteLinesBetweenCharacters) {
    // A text that fits one line is centred by leading spaces, half of the unused bytes: (20 - 2) /
    // 2 = 9. The last line of a longer text gets none, as "yy" below shows.
    EXPECT_EQ(BalloonLines("hi")[0], CString(' ', 9) + "hi");
    const std::string a = "A" + std::string(38, '\xB0');  // "A" + 19 characters
    const std::vector<CString> lines = BalloonLines(a.c_str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].GetLength(), 21);  // the character over byte 20 is taken whole
    EXPECT_EQ(lines[1].GetLength(), 18);
    const std::string gbk = std::string(19, 'x') + "\x81\x40" + "yy";
    const std::vector<CString> g = BalloonLines(gbk.c_str());
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], CString(std::string(19, 'x') + "\x81\x40"));
    EXPECT_EQ(g[1], "yy");
}

class ChatPortraitTest : public AvatarLayerTest {
protected:
    void SetUp() override {
        AvatarLayerTest::SetUp();
        // Makes the test's own thread the scene thread, so that what the layer posts there lands
        // in this thread's queue, where ClosePosted can find it.
        g_sceneThreadId = GetCurrentThreadId();
        // This setting turns the portrait layer on; without it ShowChatLayer makes no layer.
        global_.account.options[4] = 1;
    }
    void TearDown() override {
        MSG msg;
        // Empties the queue, so that a close message left over from one test is not taken for an
        // answer in the next.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_sceneThreadId = 0;
        AvatarLayerTest::TearDown();
    }
    void Private(int pose, const CString& text) {
        CRoomState& room = global_.roomState;
        room.privatePose = pose;
        room.privateSpeaker = "Alice";
        room.privateText = text;
        // The line's age is counted from here on the fake clock, so each call starts a new display
        // time.
        room.privateTime = static_cast<int>(clock_->UnixSeconds());
    }
    void Frame() {
        view_->device.Clear(0);
        view_->chatLayer->Draw();
    }
    bool ClosePosted() {
        MSG msg;
        // The filter picks out this one message, and removing it means that a later call sees only
        // a newer request. A wParam of 0 is the request to close.
        return PeekMessage(&msg, nullptr, WM_SCENE_CHAT_LAYER, WM_SCENE_CHAT_LAYER, PM_REMOVE) &&
               msg.wParam == 0;
    }
    int WhiteIn(int left, int top, int right, int bottom) {
        int n = 0;
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y) n += BackPixel(x, y) == 0xFFFFFFu;
        return n;
    }
};

// Scene 1018 x 560: the portrait at (819, 251), the balloon at (858, 129).
TEST_F(ChatPortraitTest, ShowsThePortraitBalloonAndTextThenExpires) {
    view_->ShowChatLayer(1, &report_);
    ASSERT_TRUE(view_->chatLayer);
    Private(7, "hello there");
    Frame();
    EXPECT_EQ(BackPixel(819 + 20, 251 + 150), resources::StandInColour(kChatPack, 1400, 7));
    EXPECT_EQ(BackPixel(858 + 20, 129 + 100), resources::StandInColour(kChatPack, 1401, 0));
    EXPECT_GT(WhiteIn(866, 133, 1018, 165), 20);  // speaker and text
    // At exactly 5 s the line still stands; the limit is passed at 6 s, the same rule as for
    // overhead chat.
    clock_->Advance(5000);
    Frame();
    EXPECT_FALSE(ClosePosted());
    clock_->Advance(1000);
    Frame();
    EXPECT_TRUE(ClosePosted());
    EXPECT_TRUE(global_.roomState.privateText.IsEmpty());
    // The layer only posts its request to close. No message loop runs in this test, so the test
    // does the closing itself.
    view_->ShowChatLayer(0, &report_);
    EXPECT_FALSE(view_->chatLayer);
}

TEST_F(ChatPortraitTest, LongLinesSpeakersWithoutPortraitAndTheSetting) {
    view_->ShowChatLayer(1, &report_);
    // 121 bytes: no text, the layer idle.
    // (The stand-in pictures carry white labels: compare with a frame whose
    // only text is the "　说：" head.)
    Private(3, " ");
    global_.roomState.privateSpeaker = "";
    Frame();
    const int pictures = WhiteIn(819, 129, 1018, 560);
    Private(3, CString(std::string(121, 'a')));
    Frame();
    EXPECT_LT(WhiteIn(819, 129, 1018, 560), pictures - 20);
    EXPECT_TRUE(global_.roomState.privateText.IsEmpty());
    // Avatar 45: the balloon and the text, no portrait.
    Private(45, "hi");
    Frame();
    EXPECT_EQ(BackPixel(819 + 20, 251 + 150), 0u);
    EXPECT_EQ(BackPixel(858 + 20, 129 + 100), resources::StandInColour(kChatPack, 1401, 0));
    EXPECT_GT(WhiteIn(866, 133, 1018, 165), 10);
    // The setting off: an existing layer draws nothing, and none is made.
    global_.account.options[4] = 0;
    Frame();
    EXPECT_EQ(BackPixel(858 + 20, 129 + 100), 0u);
    // The existing layer is dropped first, so that a null pointer afterwards shows that no new one
    // was made.
    view_->ShowChatLayer(0, &report_);
    view_->ShowChatLayer(1, &report_);
    EXPECT_FALSE(view_->chatLayer);
}

// A 400-pixel client: the portrait's top stays at 122, cut at the scene's
// bottom (253); the balloon at the top.
TEST_F(ChatPortraitTest, AShortWindowCutsThePortrait) {
    // The new size has to be in place before the scene rectangle is worked out from it: 400 - 147
    // gives a scene bottom of 253.
    view_->Resize(1018, 400);
    view_->device.UpdateSceneRect(g_roomPanelHeight.load());
    ASSERT_EQ(TheSceneDevice().sceneRect.bottom, 253);
    view_->ShowChatLayer(1, &report_);
    Private(2, "hi");
    Frame();
    EXPECT_EQ(BackPixel(819 + 20, 122 + 10), resources::StandInColour(kChatPack, 1400, 2));
    // Row 252 is the last one of the scene and shows row 130 of the portrait, so the picture is
    // cut at the bottom and not moved up or scaled. The balloon sits 122 above the portrait, which
    // puts it at row 0.
    EXPECT_EQ(BackPixel(819 + 20, 252), resources::StandInColour(kChatPack, 1400, 2));
    EXPECT_EQ(BackPixel(858 + 20, 0 + 100), resources::StandInColour(kChatPack, 1401, 0));
}

TEST_F(ChatPortraitTest, ScreenshotOfAPrivateLine) {
    view_->ShowChatLayer(1, &report_);
    // Fifteen two-byte characters make 30 bytes, so the balloon shows one full line of 20 bytes
    // and one of 10.
    Private(9,
            "\xC4\xE3\xBA\xC3\xA3\xAC\xD2\xBB\xC6\xF0\xCD\xE6\xB0\xC9\xA3\xBF\xCE\xD2\xD4\xDA\xB5\xDA\xCE\xE5"
            "\xD7\xC0\xB5\xC8\xC4\xE3");  // "你好，一起玩吧？我在第五桌等你"
    global_.roomState.me = nullptr;
    view_->Render();
    std::string error;
    ASSERT_TRUE(platform::ui::SaveWindowPng(window_->hwnd, ScreenshotPath("room_chat_portrait"), &error))
        << error;
    EXPECT_EQ(BackPixel(819 + 20, 251 + 150), resources::StandInColour(kChatPack, 1400, 9));
}

}  // namespace
