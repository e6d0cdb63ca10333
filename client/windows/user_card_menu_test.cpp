// The user card headless: its header badges and name place, the head
// picture and its fallback, the statistics order, closing by an outside
// press, the focus or a key, dragging by the header, a chosen item's
// command, and a user freed while the card is open.
#include "client/windows/user_card_menu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "client/windows/dialog_test_support.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"
#include "resources/stand_in.h"

namespace {

namespace fs = std::filesystem;
using client_test::PicturePath;
using platform::ui::testing::MakeTop;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Arbitrary value standing for a module handle; UseSkinPack and DropSkinPack must get the same
// one, so that TearDown takes away what SetUp put in.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x10C4);
// Entry n - 1 is the colour of badge index n in the strip. The five differ from each other, from
// the colour key and from the header fill, so one pixel tells which badge was drawn, or that none
// was.
constexpr uint32_t kBadgeColours[5] = {0x102030, 0x405060, 0x708090, 0x30A050, 0xA03050};

// The function returns void because ASSERT_TRUE needs that. A failed write marks the test as
// failed but leaves only this helper; the caller runs on.
void WritePicture(const fs::path& path, int width, int height,
                  const std::function<uint32_t(int, int)>& colour) {
    auto s = platform::Surface::Create(width, height, platform::PixelFormat::Rgb888());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s->SetRgb(x, y, colour(x, y));
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::WriteWholeFile(path.string(), platform::EncodeBmp(*s)));
}

// Fills slots 0 to slotCount - 1 from the sixteen texts, so slotCount must not exceed 16. With 14
// the last slot is 13, the win rate; with 3 a lookup of slot 3 or higher is past the end. Nothing
// in these tests deletes the record: Show hands it to the card.
MenuUser* MakeRecord(int slotCount, int head) {
    auto* r = new MenuUser;
    const char* texts[16] = {"1001",       "张三",      "会员玩家", "",        "Vormi币：500", "等级：新手",
                             "技能值：12", "总局：10",  "赢局：6",  "输局：3", "平局：1",      "逃跑：0",
                             "",           "胜率：60%", "",         ""};
    for (int i = 0; i < slotCount; ++i) r->slots.push_back(texts[i]);
    r->headIndex = head;
    return r;
}

class UserCardTest : public ::testing::Test {
protected:
    // The old current directory is read before the change, so that TearDown can put it back. The
    // strip, the skin pack and the user's three badge indices are ready before a test creates a
    // card.
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = client_test::FreshFolder("gh_user_card");
        char cwd[1024] = {};
        GetCurrentDirectory(sizeof cwd, cwd);
        oldCwd_ = cwd;
        SetCurrentDirectory(dir_.string().c_str());
        // Five badges side by side; the lower-right corner of each is the colour key.
        WritePicture(dir_ / "Icons" / "vip.bmp", 5 * kBadgeSize, kBadgeSize, [](int x, int y) {
            // x / kBadgeSize selects the cell, 0 to 4 over the strip's width. Only the pixels with
            // both offsets above 14 get the key colour, so a sample at offset 5 hits the badge and
            // one at offset 16 hits the key.
            return x % kBadgeSize > 14 && y > 14 ? 0xFF00FF : kBadgeColours[x / kBadgeSize];
        });
        client_test::UseSkinPack(kModule);
        Recorder::Get().Clear();
        room_ = MakeTop(0, 0, 900, 700);
        user_.userId = 1001;
        user_.iconCount = 3;
        user_.icons[0] = 1;
        user_.icons[1] = 3;
        user_.icons[2] = 5;
    }
    // The room window goes first and Pump then handles what is still queued while the skin pack
    // exists. The current directory is restored before the folder is removed, so the process
    // doesn't stay in a deleted folder.
    void TearDown() override {
        DestroyWindow(room_);
        Recorder::Get().ClearOverrides();
        Pump();
        client_test::DropSkinPack(kModule);
        SetCurrentDirectory(oldCwd_.c_str());
        client_test::RemoveFolder(dir_);
    }
    // Shows |card| as the room window does: user, create, focus, items.
    void Show(CUserCardMenu& card, MenuUser* record, const StructUser* user) {
        // The card's top-left corner is at 100, 100 on the screen, which is where the 100 in the
        // tests' pixel sums comes from. A failed Create leaves only this helper, not the test.
        card.SetUser(record, user);
        ASSERT_TRUE(card.Create(WS_VISIBLE, CRect(100, 100, 470, 340), CWnd::FromHandle(room_)));
        card.SetFocus();
        card.AddItem("查看资料", 701);
        card.AddItem("邀请游戏", 702);
        card.AddItem("加为好友", 703);
        Pump();
        // Painting is forced here so that ScreenPixel reads a finished card.
        platform::ui::FlushPaint();
    }
    uint32_t ScreenPixel(int x, int y) { return platform::GetDisplaySurface()->GetRgb(x, y); }
    // Item rectangles are in the card's client coordinates while injected mouse input takes screen
    // coordinates, hence the conversion. The index must be that of an existing item.
    CPoint ItemPoint(CUserCardMenu& card, int i) {
        CPoint p = card.items[static_cast<size_t>(i)]->rect.CenterPoint();
        card.ClientToScreen(&p);
        return p;
    }

    fs::path dir_;
    std::string oldCwd_;
    HWND room_ = nullptr;
    StructUser user_;
};

TEST_F(UserCardTest, TheNameStartsAfterTheBadges) {
    struct Case {
        int badges, left;
    } cases[] = {{0, 30}, {1, 30}, {2, 48}, {3, 66}};
    // No badge and one badge give the same place; each further one adds 18, so three give 30 + 2 *
    // 18 = 66.
    for (const Case& c : cases) EXPECT_EQ(CUserCardMenu::NameLeft(0, c.badges), c.left) << c.badges;
    // The two kinds of card differ only in the eighth entry, slot 13 against slot 15. That is why
    // the table panel test builds a record of 16 slots.
    EXPECT_EQ(CUserCardMenu::LineSlots(kRoomCard), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 13, 11}));
    EXPECT_EQ(CUserCardMenu::LineSlots(kTablePanelCard), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 15, 11}));
}

TEST_F(UserCardTest, BadgeCellsComeFromTheStripAndIndicesOutsideItAreSkipped) {
    user_.iconCount = 4;
    user_.icons[0] = 1;
    user_.icons[1] = 99;  // past the strip
    user_.icons[2] = 0;   // before it
    user_.icons[3] = 5;
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), &user_);
    // Card origin, then the strip's offset of 3 and 2, then 5 pixels into the cell, clear of the
    // keyed corner.
    auto badgeAt = [&](int n) { return ScreenPixel(100 + 3 + kBadgeSize * n + 5, 100 + 2 + 5); };
    EXPECT_EQ(badgeAt(0), kBadgeColours[0]);
    EXPECT_EQ(badgeAt(1), 0xCE7E4Au);  // the header fill, RGB(206, 126, 74)
    EXPECT_EQ(badgeAt(2), 0xCE7E4Au);
    // A skipped index keeps its place empty: the badge after the two bad indices is still drawn in
    // the fourth place and doesn't move up.
    EXPECT_EQ(badgeAt(3), kBadgeColours[4]);
    // The colour key lets the header show through the cell's corner.
    EXPECT_EQ(ScreenPixel(100 + 3 + 16, 100 + 2 + 16), 0xCE7E4Au);
}

TEST_F(UserCardTest, AMissingHeadPictureShowsTheResourcePictureAndAFileIsUsedWhenThere) {
    {
        CUserCardMenu card;
        Show(card, MakeRecord(14, 7), &user_);
        // No file exists yet for head 7, so the rectangle has the size of the resource picture,
        // 119 by 197.
        EXPECT_EQ(card.pictureRect, CRect(10, 35, 10 + 119, 35 + 197));
        const auto code = resources::DecodeStandIn(ScreenPixel(100 + 12, 100 + 37));
        EXPECT_EQ(code.id, 158);
        card.DestroyWindow();
    }
    // The head index, 7, is part of the file name. The size differs from the resource's, so the
    // width of 100 checked below can only come from the file.
    WritePicture(dir_ / "MenFace" / "LabelHeadMax7.bmp", 100, 120, [](int, int) { return 0x3366AA; });
    CUserCardMenu card;
    Show(card, MakeRecord(14, 7), &user_);
    EXPECT_EQ(card.pictureRect.Width(), 100);
    EXPECT_EQ(ScreenPixel(100 + 12, 100 + 37), 0x3366AAu);
    // Items sit in the right 90 px of the information area.
    EXPECT_EQ(card.items[0]->rect, CRect(370 - 90 + 5, 35, 370 - 5, 35 + 22));
    // Three rows of 22 pixels starting at 35 end at 101.
    EXPECT_EQ(card.itemsRect.bottom, 35 + 3 * 22);
}

TEST_F(UserCardTest, ALeftPressOutsideTheCardClosesIt) {
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), &user_);
    const CPoint p = ItemPoint(card, 0);
    platform::ui::InjectMouseMove(p.x, p.y);
    Pump();
    // Hovering an item takes the mouse capture. Through it the card hears of the press at 600,
    // 500, far outside its own rectangle.
    EXPECT_EQ(card.captured, 1);
    platform::ui::InjectMouseMove(600, 500);
    Pump();
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, 600, 500);
    Pump();
    EXPECT_FALSE(IsWindow(card.m_hWnd));
    // Closing must also release the capture and drop the record and the items, or later mouse
    // input would still go to a window that is gone.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(card.Record(), nullptr);
    EXPECT_TRUE(card.items.empty());
    // Releases the button pressed above, so that it isn't still down for the next test.
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, 600, 500);
    Pump();
}

TEST_F(UserCardTest, PressingOnTheHeaderAndMovingDragsTheCard) {
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), &user_);
    // The point is 10 pixels below the card's top, inside the header and above the content that
    // starts at 35.
    platform::ui::InjectMouseMove(200, 110);
    Pump();
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, 200, 110);
    Pump();
    platform::ui::InjectMouseMove(240, 150);
    Pump();
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, 240, 150);
    Pump();
    CRect window;
    card.GetWindowRect(&window);
    // The pointer moved by 40, 40, so the corner goes from 100, 100 to 140, 140.
    EXPECT_EQ(window.TopLeft(), CPoint(140, 140));
    EXPECT_EQ(card.dragging, 0);
}

TEST_F(UserCardTest, ReleasingOverAnItemPostsItsCommandAndClosesTheCard) {
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), &user_);
    const CPoint p = ItemPoint(card, 1);
    platform::ui::InjectMouseMove(p.x, p.y);
    Pump();
    EXPECT_EQ(card.items[1]->hovered, 1);
    platform::ui::FlushPaint();
    // The hover fill differs from the header fill by one step of green, 0x7D against 0x7E, so this
    // check can't be met by the header's colour.
    EXPECT_EQ(ScreenPixel(100 + card.items[1]->rect.left + 3, 100 + card.items[1]->rect.top + 3),
              0xCE7D4Au);  // hover fill RGB(206, 125, 74)
    std::string error;
    EXPECT_TRUE(platform::ui::SaveWindowPng(card.m_hWnd, PicturePath("user_card.png"), &error)) << error;
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, true, p.x, p.y);
    platform::ui::InjectMouseButton(platform::ui::kLeftButton, false, p.x, p.y);
    Pump();
    EXPECT_FALSE(IsWindow(card.m_hWnd));
    // Counting the commands shows that the choice reaches the room once; 702 is the id given to
    // the second item in Show.
    int commands = 0;
    for (const auto& l : Recorder::Get().Log())
        if (l.hwnd == room_ && l.message == WM_COMMAND) {
            ++commands;
            EXPECT_EQ(l.wParam, 702u);
            EXPECT_EQ(l.lParam, 1);
        }
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(card.ShownUserId(), 1001);  // the room looks the user up again by this id
}

TEST_F(UserCardTest, LosingTheFocusClosesTheCardUnlessAnItemIsHovered) {
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), &user_);
    const CPoint p = ItemPoint(card, 0);
    platform::ui::InjectMouseMove(p.x, p.y);
    Pump();
    SetFocus(room_);
    Pump();
    EXPECT_TRUE(IsWindow(card.m_hWnd));
    EXPECT_TRUE(card.IsWindowVisible());
    // In card coordinates this is 150, 200, left of the item column that starts at 285.
    platform::ui::InjectMouseMove(250, 300);  // off the items, still on the card
    Pump();
    EXPECT_EQ(card.anyHovered, 0);
    // The room took the focus above, so the card must get it back first; otherwise the next call
    // would cause no loss of focus.
    card.SetFocus();
    SetFocus(room_);
    Pump();
    EXPECT_FALSE(IsWindow(card.m_hWnd));
}

TEST_F(UserCardTest, TheTablePanelCardClosesOnAKeyAndReadsItsOwnSlots) {
    CUserCardMenu card(kTablePanelCard);
    Show(card, MakeRecord(16, 1), &user_);
    const auto code = resources::DecodeStandIn(ScreenPixel(100 + 12, 100 + 37));
    EXPECT_EQ(code.id, 14035);
    // SendMessage returns after the handler has run, so the window can be checked without Pump.
    card.SendMessage(WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(IsWindow(card.m_hWnd));

    // The room card does not close on a key; a short record shows empty lines.
    CUserCardMenu roomCard;
    Show(roomCard, MakeRecord(3, 1), &user_);
    roomCard.SendMessage(WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(IsWindow(roomCard.m_hWnd));
    // Slots 3 and 13 lie past the end of a three-slot record and read as empty text.
    EXPECT_EQ(roomCard.Record()->Slot(13), "");
    EXPECT_EQ(roomCard.Record()->Slot(3), "");
}

TEST_F(UserCardTest, AUserFreedWhileTheCardIsOpenIsNeverTouched) {
    // On the heap, unlike user_, so that it can be freed while the card is still showing it.
    auto* user = new StructUser;
    user->userId = 42;
    user->iconCount = 2;
    user->icons[0] = 2;
    user->icons[1] = 4;
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), user);
    delete user;  // what the processor thread's RemoveUser does
    // Forces a new paint after the delete. Badge index 2 must still give kBadgeColours[1], so the
    // card has to work from what it took in SetUser.
    card.Invalidate();
    platform::ui::FlushPaint();
    EXPECT_EQ(ScreenPixel(100 + 3 + 5, 100 + 2 + 5), kBadgeColours[1]);
    EXPECT_EQ(card.ShownUserId(), 42);
}

TEST_F(UserCardTest, CloseAndDestroyFreeOnceAndTheCardShowsAgain) {
    CUserCardMenu card;
    Show(card, MakeRecord(14, 1), &user_);
    card.SendMessage(WM_CLOSE);
    EXPECT_FALSE(IsWindow(card.m_hWnd));
    card.DestroyWindow();  // nothing left to free twice
    Show(card, MakeRecord(14, 2), &user_);
    EXPECT_TRUE(IsWindow(card.m_hWnd));
    // Three items and not six: closing emptied the list before the second Show filled it.
    EXPECT_EQ(card.items.size(), 3u);
    EXPECT_EQ(card.Record()->headIndex, 2);
}

}  // namespace
