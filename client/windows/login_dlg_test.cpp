// The login dialog: the Login line it queues, the result it shows, the quit
// it asks the main dialog for, and a picture of it.
#include "client/windows/login_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "client/core/app.h"
#include "client/core/login_result.h"
#include "client/core/messages.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

std::string PicturePath(const char* name) {
    const char* bin = std::getenv("GH_BIN");
    const std::filesystem::path dir = bin ? std::filesystem::path(bin) / ".." / "screenshots"
                                          : std::filesystem::temp_directory_path() / "gh_screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(LoginDialogTest, LogInQueuesTheLoginLineAndQuitAsksTheParent) {
    StructGlobal global;
    global.gameKinds.AddBuiltInServers("");
    Recorder::Get().Clear();
    HWND parentHwnd = platform::ui::testing::MakeTop(0, 0, 10, 10);
    CWnd parent;
    parent.Attach(parentHwnd);
    platform::ui::RecordingMessageBoxes boxes;
    {
        CLoginDlg dlg(global, &parent);
        ASSERT_TRUE(dlg.Create());
        EXPECT_FALSE(dlg.IsWindowVisible());
        EXPECT_EQ(global.hLoginDlg.load(), dlg.GetSafeHwnd());
        EXPECT_EQ(dlg.ServerBox().GetCount(), global.gameKinds.GetServerCount());

        dlg.SendDlgItemMessage(IDC_LOGIN_GO, BM_CLICK);  // nothing typed: refused with a word
        EXPECT_EQ(boxes.Count(), 1u);
        EXPECT_TRUE(global.outbound.IsEmpty());

        dlg.SetDlgItemText(IDC_LOGIN_NAME, "玩家一");
        dlg.SetDlgItemText(IDC_LOGIN_PASSWORD, "pw123");
        dlg.SendDlgItemMessage(IDC_LOGIN_GO, BM_CLICK);
        ASSERT_EQ(global.outbound.GetCount(), 1u);
        EXPECT_EQ(global.outbound.Lines()[0], MakeLoginLine("玩家一", "pw123", true, g_strMacAddress));
        EXPECT_EQ(global.account.loginName, "玩家一");

        LoginResultText.Set("服务器忙");
        dlg.SendMessage(WM_LOGIN_RESULT, 0, kLoginNetBusy);
        ASSERT_EQ(boxes.Count(), 2u);
        EXPECT_EQ(boxes.Boxes()[1].text, "服务器忙");
        LoginResultText.Empty();

        dlg.SendDlgItemMessage(IDC_LOGIN_QUIT, BM_CLICK);
        Pump();
        EXPECT_EQ(Recorder::Get().Count(parentHwnd, WM_UPDATE_GAME), 1);

        dlg.ShowDialog();
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(dlg.GetSafeHwnd(), PicturePath("login_dialog.png"), &error)) << error;
        dlg.DestroyWindow();
    }
    EXPECT_EQ(global.hLoginDlg.load(), nullptr);
    parent.Detach();
    DestroyWindow(parentHwnd);
}

TEST(LoginDialogTest, TheLoginLineCarriesTheFirstRunNumber) {
    EXPECT_EQ(MakeLoginLine("ann", "pw", true, "00-11-22-33-44-55"), "Login|0|0|ann|pw|0|2|1000|1010|00-11-22-33-44-55");
    EXPECT_EQ(MakeLoginLine("ann", "pw", false, ""), "Login|0|0|ann|pw|0|2|0|1010|");
}

}  // namespace
