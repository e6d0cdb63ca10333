// The login dialog's lines as the game server receives them: the dialog is
// driven headless on a network thread connected to a scripted server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "client/core/app.h"
#include "client/windows/login_dlg.h"
#include "platform/base/path.h"
#include "platform/base/secret_store.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Pump;
using testkit::NetHarness;
using testkit::ScriptedServer;

// Types into a headless login dialog, presses its buttons and compares the three lines that reach
// a scripted server: a login, a check and a registration. The waits ask for totals of 1, 2 and 3,
// because the server's list keeps growing and is read by index. After the first two lines a result
// message ends the dialog's wait, so that the next button can be pressed. Settings and keys go to
// a temporary directory of this process.
TEST(LoginDialogLinesTest, LoginCheckAndRegisterReachTheServerAsTyped) {
    platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
    const fs::path dir = fs::temp_directory_path() / ("gh_login_lines_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::OverrideProgramDir(dir.string());
    platform::OverrideSecretKeyDir((dir / "config").string());
    platform::ui::RecordingMessageBoxes boxes;
    ScriptedServer server;
    ASSERT_TRUE(server.Start());
    {
        NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
        harness.StartNetThread();
        CLoginDlg dlg(harness.global(), nullptr);
        ASSERT_TRUE(dlg.Create());
        dlg.SetDlgItemText(IDC_LOGIN_NAME, "玩家一");
        dlg.SetDlgItemText(IDC_LOGIN_PASSWORD, "pw1234");
        dlg.SendDlgItemMessage(IDC_LOGIN_GO, BM_CLICK);
        ASSERT_TRUE(server.WaitForReceived(1));
        EXPECT_EQ(server.Received()[0],
                  "{99999|Login|0|0|玩家一|pw1234|0|2|1000|1010|" + g_strMacAddress.str() + "}");
        dlg.SendMessage(WM_LOGIN_RESULT, 0, 7);  // ends the wait without a box

        // AddString returns the index of the new entry, which is selected at once. The name and
        // password stay as typed before, so only the choice of server turns the next line into a
        // check.
        dlg.ServerBox().SetCurSel(dlg.ServerBox().AddString(kCheckOnlyServerLabel));
        dlg.SendDlgItemMessage(IDC_LOGIN_GO, BM_CLICK);
        ASSERT_TRUE(server.WaitForReceived(2));
        EXPECT_EQ(server.Received()[1], "{88888|Check|0|0|玩家一|pw1234|0}");
        dlg.SendMessage(WM_LOGIN_RESULT, 0, 7);

        dlg.SendDlgItemMessage(IDC_LOGIN_REGISTER, BM_CLICK);
        dlg.SetDlgItemText(IDC_LOGIN_NAME, "新玩家");
        dlg.SetDlgItemText(IDC_LOGIN_PASSWORD, "abc123");
        // The confirmation is typed into the dialog only; the line sent below carries the password
        // once.
        dlg.SetDlgItemText(IDC_LOGIN_CONFIRM, "abc123");
        dlg.SetDlgItemText(IDC_LOGIN_FULLNAME, "张三丰");
        dlg.SetDlgItemText(IDC_LOGIN_IDENTITY, "11010120000101007X");
        dlg.SetDlgItemText(IDC_LOGIN_PHONE, "13800000000");
        dlg.SendDlgItemMessage(IDC_LOGIN_FEMALE, BM_CLICK);
        dlg.SendDlgItemMessage(IDC_LOGIN_SEND_REGISTER, BM_CLICK);
        ASSERT_TRUE(server.WaitForReceived(3));
        EXPECT_EQ(server.Received()[2],
                  "{99999|Register|0|0|新玩家|abc123|张三丰|0|11010120000101007X|13800000000|0|1|1000|1010}");
        // A message box would mean that the dialog had objected to something on the way.
        EXPECT_EQ(boxes.Count(), 0u);
        dlg.DestroyWindow();
        Pump();
    }
    // The block above has ended, so the dialog and the harness are gone before the directories are
    // switched back and deleted.
    platform::OverrideSecretKeyDir("");
    platform::OverrideProgramDir("");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
