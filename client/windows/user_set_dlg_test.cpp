// The settings dialog run modally: the screen choice written back, the
// SetProperty line only when an option changed (with values 5 and 6
// inverted), the password rules and the ModifyPassword line, and a picture.
#include "client/windows/user_set_dlg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client/windows/dialog_test_support.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/resources.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"
#include "resources/stand_in.h"

namespace {

namespace fs = std::filesystem;
using client_test::PicturePath;
using client_test::RunModal;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x10C3);

// A left click at the middle of a spot (client coordinates of the dialog).
void ClickSpot(HWND dialog, int spot) {
    // SendMessage runs the click handler before it returns, so the next step sees the new state.
    // The 800 choice, for example, is clicked at 255, 187.
    const CRect r = CUserSetDlg::SpotRect(spot);
    SendMessage(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.CenterPoint().x, r.CenterPoint().y));
    SendMessage(dialog, WM_LBUTTONUP, 0, MAKELPARAM(r.CenterPoint().x, r.CenterPoint().y));
}

// Runs the dialog against a fresh StructGlobal and a temporary program folder in each test. The
// recording message boxes take the place of real ones, so a rule's message can be checked
// afterwards.
class UserSetDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = folder_.Open();
        // The folder stays empty unless a test writes a picture into it, so by default the dialog
        // paints its plain background.
        fs::create_directories(dir_ / "MainImage");
        global_.account.userId = 1001;
        global_.screenWidth = 1024;
    }
    void TearDown() override {
        Pump();
        folder_.Close();
    }
    std::string Ini() const { return (dir_ / "userinfo.ini").string(); }
    // Gives an empty text when the key is missing, which keeps "not written" apart from "1024".
    std::string Screen() const {
        char value[32] = {};
        GetPrivateProfileString("GameSetInfo", "ScreenSize_new", "", value, sizeof value, Ini().c_str());
        return value;
    }
    // Empties the queue as well, so a second call returns only the lines queued since the first.
    std::vector<CString> Sent() {
        std::vector<CString> lines(global_.outbound.Lines().begin(), global_.outbound.Lines().end());
        global_.outbound.RemoveAll();
        return lines;
    }
    client_test::ProgramFolder folder_{"gh_user_set_dlg", kModule, false};
    fs::path dir_;
    StructGlobal global_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(UserSetDialogTest, OkWithoutChangesWritesTheScreenAgainAndSendsNothing) {
    CUserSetDlg dlg(global_);
    // BM_CLICK on the OK button leads to OnOK, whose EndDialog(IDOK) supplies the value that
    // RunModal returns.
    EXPECT_EQ(RunModal(dlg, [](HWND d) { SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0); }), IDOK);
    EXPECT_EQ(dlg.m_b1024, 1);  // ScreenSize_new missing: 1024
    // The width is written on OK even though nothing was clicked.
    EXPECT_EQ(Screen(), "1024");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UserSetDialogTest, TheScreenChoiceShowsTheWidthInForce) {
    struct Case {
        const char* stored;
        // "800x" and "640" show that the text is compared as a whole and not read as a number.
        int is800;
    } cases[] = {{"800", 1}, {"1024", 0}, {"", 0}, {"800x", 0}, {"640", 0}};
    for (const Case& c : cases) {
        WritePrivateProfileString("GameSetInfo", "ScreenSize_new", c.stored, Ini().c_str());
        CUserSetDlg dlg(global_);
        // The action does nothing, as only the state after OnInitDialog matters. The dialog object
        // outlives its window, so its members can be read afterwards.
        RunModal(dlg, [](HWND) {});
        EXPECT_EQ(dlg.m_b800, c.is800) << "'" << c.stored << "'";
        EXPECT_EQ(dlg.m_b1024, 1 - c.is800) << "'" << c.stored << "'";
    }
}

TEST_F(UserSetDialogTest, FlippingValueFiveSendsItAndInvertsOptionSix) {
    CUserSetDlg dlg(global_);
    RunModal(dlg, [](HWND d) {
        // Value 5 has index 4 and is the inverse of options[5]; it starts at 0 because the default
        // options[5] is not 0.
        ClickSpot(d, CUserSetDlg::kValue1 + 4);
        ClickSpot(d, CUserSetDlg::kValue1 + 2);  // value 3 only shows
        ClickSpot(d, CUserSetDlg::kScreen800);
        SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
    });
    // The seven numbers after the user id 1001 are the values. The fifth is the one just flipped
    // to 1; the third is still 0 after its click, and the screen choice adds nothing to the line.
    EXPECT_EQ(Sent(), std::vector<CString>{"SetProperty|0|1001|0|0|0|1|1|1|1"});
    EXPECT_EQ(global_.account.options[5], 0);
    // Turning value 5 on sets options[5] to 0. Entries 4 and 7 are 1 from the defaults, which is
    // why values 4 and 7 are 1 in the line above.
    const int expected[8] = {0, 0, 0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(global_.account.options[i], expected[i]) << i;
    EXPECT_EQ(Screen(), "800");
    EXPECT_EQ(global_.screenWidth.load(), 800);
}

TEST_F(UserSetDialogTest, TheValuesMapToTheOptionsBothWays) {
    // The 9 marks options[3], the entry that the dialog doesn't handle, and must not turn up among
    // the values.
    const int options[8] = {1, 0, 1, 9, 0, 1, 0, 1};
    int values[CUserSetDlg::kValueCount];
    CUserSetDlg::ValuesFromOptions(options, values);
    const int expected[7] = {0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]) << i;
    // Only the 9 is preset. The other entries have to come from the values, and the 9 must survive
    // for the round trip to match.
    int back[8] = {0, 0, 0, 9, 0, 0, 0, 0};
    CUserSetDlg::OptionsFromValues(values, back);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], options[i]) << i;  // option 4 is not the dialog's
}

TEST_F(UserSetDialogTest, ThePasswordRulesKeepTheDialogOpenAndAValidChangeIsSent) {
    struct Case {
        const char* oldPassword;
        const char* first;
        const char* second;
        const char* text;
        // Each row meets the rules before the one it breaks, so the message shows which rule
        // stopped it. "987654" and "345678" separate falling from rising digits, which have
        // different texts.
        const char* caption;  // nullptr: the application's name
    } cases[] = {
        {"", "abc123", "abc123", "密码不能为空！", nullptr},
        {"old123", "ab12", "ab12", "你的密码不能少于6位!", "提示"},
        {"old123", "abc123", "abc124", "两次输入的密码不同！", nullptr},
        {"old123", "666666", "666666", "密码为相同的字符，请重新设置!", "提示"},
        {"old123", "987654", "987654", "密码为连续的数字，请重新设置!", "提示"},
        {"old123", "345678", "345678", "密码不能为连续的数字!", "提示"},
    };
    // Two of the messages use the application's name as their caption, so it is set to a known
    // text here.
    platform::ui::SetAppTitle("Quelmo");
    for (const Case& c : cases) {
        // A new dialog for each row starts with the password switch off, so one click turns it on.
        CUserSetDlg dlg(global_);
        bool open = false;
        // The recorder keeps the boxes of earlier rows, so one new box is measured as a
        // difference.
        const size_t before = boxes_.Count();
        RunModal(dlg, [&](HWND d) {
            ClickSpot(d, CUserSetDlg::kPasswordSwitch);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_USER_SET_NEW)));
            SetDlgItemText(d, IDC_USER_SET_OLD, c.oldPassword);
            SetDlgItemText(d, IDC_USER_SET_NEW, c.first);
            SetDlgItemText(d, IDC_USER_SET_NEW_AGAIN, c.second);
            SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
            // Has to be read inside the action, while the dialog is still running; after RunModal
            // returns the window tells nothing about the rule.
            open = IsWindow(d) && IsWindowVisible(d);
        });
        EXPECT_TRUE(open) << c.first;
        // Stops the test if no box came up, because the next lines read the last recorded one.
        ASSERT_EQ(boxes_.Count(), before + 1) << c.first;
        EXPECT_EQ(boxes_.Boxes().back().text, c.text);
        EXPECT_EQ(boxes_.Boxes().back().caption, c.caption ? c.caption : "Quelmo");
        EXPECT_TRUE(Sent().empty()) << c.first;
        EXPECT_EQ(Screen(), "1024");  // the screen was applied before the rules
    }
    CUserSetDlg dlg(global_);
    EXPECT_EQ(RunModal(dlg,
                       [](HWND d) {
                           ClickSpot(d, CUserSetDlg::kPasswordSwitch);
                           SetDlgItemText(d, IDC_USER_SET_OLD, "old123");
                           SetDlgItemText(d, IDC_USER_SET_NEW, "abc123");
                           SetDlgItemText(d, IDC_USER_SET_NEW_AGAIN, "abc123");
                           SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
                       }),
              IDOK);
    // One line only: the options were not touched, so no SetProperty line comes before it.
    EXPECT_EQ(Sent(), std::vector<CString>{"ModifyPassword|0|1001|old123|abc123"});
}

TEST_F(UserSetDialogTest, APictureSizesTheDialogAndTheLooksShowTheValues) {
    // 460 by 340 differs from the template's 420 by 330, so the size checked below must come from
    // the picture.
    auto picture = platform::Surface::Create(460, 340, platform::PixelFormat::Rgb888());
    for (int y = 0; y < 340; ++y)
        for (int x = 0; x < 460; ++x) picture->SetRgb(x, y, 0xFFE8C8);
    ASSERT_TRUE(platform::WriteWholeFile((dir_ / "MainImage" / "BackUserSet.bmp").string(),
                                         platform::EncodeBmp(*picture)));
    CUserSetDlg dlg(global_);
    RunModal(dlg, [&](HWND d) {
        RECT w;
        GetWindowRect(d, &w);
        EXPECT_EQ(w.right - w.left, 460);
        // The window is 26 pixels higher than the picture and exactly as wide, so the frame adds
        // height only.
        EXPECT_EQ(w.bottom - w.top, 340 + 26);
        ClickSpot(d, CUserSetDlg::kPasswordSwitch);
        // The click only invalidates its spot; the paint has to run before pixels are read from
        // the screen.
        platform::ui::FlushPaint();
        // Value 1 is off (cell 0 of 146), value 4 on (cell 1), the 1024 choice on.
        POINT origin{0, 0};
        ClientToScreen(d, &origin);
        auto at = [&](int spot) {
            const CRect r = CUserSetDlg::SpotRect(spot);
            return resources::DecodeStandIn(
                platform::GetDisplaySurface()->GetRgb(origin.x + r.left + 3, origin.y + r.top + 3));
        };
        EXPECT_EQ(at(CUserSetDlg::kValue1).id, 146);
        EXPECT_EQ(at(CUserSetDlg::kValue1).cell, 0);
        // Value 4 is on without a click because the default options[4] is 1.
        EXPECT_EQ(at(CUserSetDlg::kValue1 + 3).cell, 1);
        EXPECT_EQ(at(CUserSetDlg::kScreen1024).id, 149);
        EXPECT_EQ(at(CUserSetDlg::kScreen1024).cell, 1);
        EXPECT_EQ(at(CUserSetDlg::kPasswordSwitch).cell, 1);
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(d, PicturePath("user_set_dialog.png"), &error)) << error;
    });
}

TEST_F(UserSetDialogTest, WithoutAPictureTheDialogKeepsItsTemplateSizeAndIsCentred) {
    CUserSetDlg dlg(global_);
    RunModal(dlg, [&](HWND d) {
        RECT w;
        GetWindowRect(d, &w);
        const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        // One pixel of tolerance covers the rounding of the halved sums when a size is odd.
        EXPECT_LE(std::abs((w.left + w.right) / 2 - cx / 2), 1);
        EXPECT_LE(std::abs((w.top + w.bottom) / 2 - cy / 2), 1);
        // A lower bound and not an exact size, since the frame may add to the template's 420.
        EXPECT_GE(w.right - w.left, 420);
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(d, PicturePath("user_set_dialog_plain.png"), &error))
            << error;
    });
}

}  // namespace
