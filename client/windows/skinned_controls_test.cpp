// The skinned button's image by state, the filtered edits' typed and pasted
// input, and the gradient progress bar's fill.
#include <gtest/gtest.h>

#include "client/windows/digit_edit.h"
#include "client/windows/name_edit.h"
#include "client/windows/skin_button.h"
#include "client/windows/skin_progress.h"
#include "platform/gfx/bmp.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::MakeTop;
using platform::ui::testing::Pump;

// Serves only as a key for registering bitmaps; the value is made up from an integer and no module
// is loaded for it.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x5F3B);

// Gives each test a headless screen, an active top window to hold the controls, and kModule as the
// resource module. TearDown undoes the window, the resource handle and the registered bitmaps, so
// that nothing carries over to the next test.
class SkinnedControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        top = MakeTop(100, 100, 300, 200);
        ASSERT_TRUE(top);
        SetActiveWindow(top);
        // The bitmaps are registered under kModule while LoadBitmaps is given only an id, so the
        // current resource handle has to name that module.
        AfxSetResourceHandle(kModule);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp fails; top is then null and must not be
        // destroyed.
        if (IsWindow(top)) DestroyWindow(top);
        Pump();
        AfxSetResourceHandle(nullptr);
        platform::UnregisterResources(kModule);
    }
    HWND top = nullptr;
};

// The index into present is the image number: 0 normal, 1 pressed, 2 hover, 3 disabled. The table
// fixes the precedence: disabled wins whatever the hover, pressed counts only while the mouse is
// over the button, and focus changes nothing. A missing pressed image falls back to the normal
// one, not to the hover one.
TEST(SkinButtonImage, ChoiceByStateAndHover) {
    const bool all[4] = {true, true, true, true};
    const bool noPressed[4] = {true, false, true, true};
    struct Case {
        UINT state;
        int hover;
        const bool* present;
        int image;
    } cases[] = {
        {0, 0, all, 0},
        {0, 1, all, 2},
        {ODS_SELECTED, 1, all, 1},
        {ODS_SELECTED, 0, all, 0},  // pressed and dragged off: normal
        {ODS_FOCUS, 1, all, 2},
        {ODS_FOCUS, 0, all, 0},
        {ODS_DISABLED, 0, all, 3},
        {ODS_DISABLED, 1, all, 3},
        {ODS_SELECTED, 1, noPressed, 0},  // no pressed image: the normal one
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSkinButton::ChooseImage(c.state, c.hover, c.present), c.image)
            << "state " << c.state << " hover " << c.hover;
}

TEST_F(SkinnedControlsTest, SkinButtonCutsFourStripsAndDrawsTheChosenOne) {
    // 203 does not divide by four: the strips are still 203 / 4 = 50 wide, and the three columns
    // left over belong to none of them.
    for (int width : {200, 203}) {
        auto s = platform::Surface::Create(width, 30, platform::PixelFormat::Xrgb8888());
        const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
        // One plain colour per strip, so a single pixel of the drawn button tells which image was
        // chosen.
        for (int i = 0; i < 4; ++i) s->FillRaw(RECT{i * 50, 0, i * 50 + 50, 30}, colours[i]);
        platform::RegisterBitmapResource(kModule, 7001, platform::EncodeBmp(*s));
        CSkinButton button;
        ASSERT_TRUE(button.LoadBitmaps(7001));
        BITMAP bm;
        button.images[0].GetBitmap(&bm);
        EXPECT_EQ(bm.bmWidth, 50);
        EXPECT_EQ(bm.bmHeight, 30);

        CDC mem;
        mem.CreateCompatibleDC(nullptr);
        CBitmap target;
        CClientDC screen(nullptr);
        // Made from the screen DC, because a new memory DC holds a monochrome bitmap and a target
        // compatible with it would lose the colours.
        target.CreateCompatibleBitmap(&screen, 50, 30);
        CBitmap* old = mem.SelectObject(&target);
        DRAWITEMSTRUCT dis;
        dis.hDC = mem.m_hDC;
        dis.rcItem = RECT{0, 0, 50, 30};
        button.hover = 1;
        dis.itemState = ODS_SELECTED;
        button.DrawItem(&dis);
        // Selected with hover picks image 1, the green strip; with the state cleared, hover alone
        // picks image 2, the blue one.
        EXPECT_EQ(mem.GetPixel(25, 15), RGB(0, 255, 0));
        dis.itemState = 0;
        button.DrawItem(&dis);
        EXPECT_EQ(mem.GetPixel(25, 15), RGB(0, 0, 255));
        // The target is declared after mem and so destroyed before it; it has to be out of the DC
        // by then, as GDI does not delete a selected bitmap.
        mem.SelectObject(old);
    }
    CSkinButton missing;
    // No bitmap is registered under this id: loading must fail and leave the image without a
    // handle.
    EXPECT_FALSE(missing.LoadBitmaps(7999));
    EXPECT_EQ(missing.images[0].m_hObject, nullptr);
}

TEST_F(SkinnedControlsTest, SkinButtonHoverFollowsTheMouse) {
    CSkinButton button;
    ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40),
                              CWnd::FromHandle(top), 1));
    // With the top window's corner at (100, 100) this is (20, 20) inside it, within the button's
    // 10..60 by 10..40. The later move to (250, 250) is well outside.
    platform::ui::InjectMouseMove(120, 120);
    Pump();
    EXPECT_EQ(button.hover, 1);
    platform::ui::InjectMouseMove(250, 250);
    Pump();
    EXPECT_EQ(button.hover, 0);
    button.SetToolTipText("提示");
    EXPECT_EQ(button.toolTip.GetToolCount(), 1);
    button.SetToolTipText("另一个");
    // A second text has to change the existing tool; adding another would make the count 2.
    EXPECT_EQ(button.toolTip.GetToolCount(), 1);
    button.DestroyWindow();
}

// No field uses Edit; the parameter ties a list of cases to the edit class it was written for.
template <class Edit>
struct EditCase {
    const char* typed;
    const char* pasted;  // null: no paste
    const char* expected;
};

// Runs each case on a fresh edit, so no text carries over: types, optionally pastes, then compares
// the whole content.
template <class Edit>
void RunEditCases(HWND top, std::initializer_list<EditCase<Edit>> cases) {
    for (const auto& c : cases) {
        Edit edit;
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 200, 30), CWnd::FromHandle(top), 5));
        edit.SetFocus();
        Pump();
        platform::ui::InjectText(c.typed);
        Pump();
        if (c.pasted) {
            platform::ui::SetClipboardText(c.pasted);
            // The paste is tried by both routes, one after the other. An edit that accepts both
            // ends up with the text twice, one that accepts only WM_PASTE has it once. Both are
            // sent, not posted, so they are finished before the text is read.
            edit.SendMessage(WM_CHAR, 0x16);  // Ctrl+V
            edit.SendMessage(WM_PASTE);
        }
        CString text;
        edit.GetWindowText(text);
        EXPECT_STREQ(text, c.expected)
            << "typed '" << c.typed << "' pasted '" << (c.pasted ? c.pasted : "") << "'";
        edit.DestroyWindow();
    }
}

// The second byte of a double-byte character may be "\", "{", "|" or "}":
// the character is judged whole, so it is kept and the next key stays itself.
TEST_F(SkinnedControlsTest, NameEditRefusesSeparatorsTypedAndPasted) {
    // Typed text is filtered character by character, so "a b/c" leaves "abc". Pasted text is taken
    // or refused as a whole: "c d" adds nothing, not "cd".
    RunEditCases<CNameEdit>(top, {
                                     {"a b/c", nullptr, "abc"},
                                     {"x\\{|}y", nullptr, "xy"},
                                     {"ab", "c d", "ab"},
                                     {"ab", "xy", "abxyxy"},  // Ctrl+V and WM_PASTE both paste
                                     {"名字", nullptr, "名字"},
                                     {"誠a", nullptr, "誠a"},
                                     {"祘葇襺", nullptr, "祘葇襺"},
                                     {"", "誠|", ""},
                                     {"", "誠祘", "誠祘誠祘"},
                                 });
}

TEST_F(SkinnedControlsTest, DigitEditTakesDigitsOnly) {
    // A paste with any other character in it is refused whole, so "12-3" leaves the "9" alone. If
    // Ctrl+A did select, the "3" typed next would replace "12". The split literals end the hex
    // escapes, which would otherwise take the following digit as part of their value.
    RunEditCases<CDigitEdit>(top, {
                                      {"12a3", nullptr, "123"},
                                      {"12\b", nullptr, "12"},  // Backspace is refused too
                                      {"12\x01"
                                       "3",
                                       nullptr, "123"},    // Ctrl+A selects nothing
                                      {"", "123", "123"},  // WM_PASTE pastes, Ctrl+V does not
                                      {"9", "12-3", "9"},
                                      {"1名2", nullptr, "12"},
                                      {"1\xD5"
                                       "5",
                                       nullptr, "15"},  // a lone first byte is no character
                                  });
}

TEST_F(SkinnedControlsTest, ProgressFillAndRange) {
    CSkinProgress bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 20), CWnd::FromHandle(top), 9));
    bar.SetPos(40);
    bar.SetRange(0, 500);
    // SetRange drops the 40 set before and starts again at the lower bound.
    EXPECT_EQ(bar.position, 0);
    // Position over upper, the lower bound left out; at either end empty.
    struct Case {
        // For 100..300 at 200 the share is 200 / 300: 133.3 pixels and 66.7 percent, both cut
        // down, where a share counted from the lower bound would give 50 percent. For -10..-5 at
        // -7 the quotient 1.4 is clamped to 1, a full bar.
        int lower, upper, pos, filled, percent;
    } cases[] = {
        {0, 500, 250, 100, 50},   {0, 500, 0, 0, 0},
        {0, 500, 500, 0, 0},      {0, 500, 900, 0, 0},
        {100, 300, 200, 133, 66}, {100, 300, 50, 0, 0},
        {5, 5, 5, 0, 0},          {5, 5, 4, 0, 0},
        {0, 500, 1, 0, 0},        {-10, 0, -5, 0, 0},
        {-10, -5, -7, 200, 100},  {0, 100, 29, 57, 29},  // 0.29 * 200 falls just short of 58 in doubles
    };
    for (const auto& c : cases) {
        // The fields are set directly, without messages to the control, so only the arithmetic is
        // tested here.
        bar.lower = c.lower;
        bar.upper = c.upper;
        bar.position = c.pos;
        EXPECT_EQ(bar.FilledWidth(200), c.filled) << c.lower << ".." << c.upper << " at " << c.pos;
        EXPECT_EQ(bar.Percent(), c.percent) << c.lower << ".." << c.upper << " at " << c.pos;
    }
    bar.startColor = RGB(255, 255, 0);
    bar.endColor = RGB(0, 147, 0);
    // The channels differ by 255, 108 and 0, and the largest sets the step count.
    EXPECT_EQ(bar.GradientSteps(), 255);

    // The loop left its last case in the fields. This also returns the control to 0, which the
    // next SetPos must report as the previous position.
    bar.SetRange(0, 500);
    EXPECT_EQ(bar.SetPos(250), 0);
    EXPECT_EQ(bar.SetPos(300), 250);
    platform::ui::FlushPaint();
    CClientDC dc(&bar);
    const COLORREF left = dc.GetPixel(0, 10);  // the first step or two of yellow to green
    // A step is 200 / 255 = 0.78 pixels wide, so step 0 covers no pixel and step 1 paints the
    // first column with 254, 254, 0.
    EXPECT_GE(GetRValue(left), 250);
    EXPECT_GE(GetGValue(left), 250);
    EXPECT_EQ(GetBValue(left), 0);
    // 300 of 500 fills 120 of the 200 pixels, so the last column is background.
    EXPECT_EQ(dc.GetPixel(199, 10), bar.backgroundColor);
    for (int end : {0, 500}) {
        bar.SetPos(end);
        platform::ui::FlushPaint();
        EXPECT_EQ(dc.GetPixel(1, 10), ::GetSysColor(COLOR_BTNFACE)) << "at " << end;
        EXPECT_EQ(dc.GetPixel(198, 10), ::GetSysColor(COLOR_BTNFACE)) << "at " << end;
    }
    bar.DestroyWindow();
}

}  // namespace
