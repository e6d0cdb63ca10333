// The proxy chosen in the proxy settings dialog carries the next connection:
// the dialog is filled with a loopback microsocks that asks for a user and
// password, and the network thread's login reaches the scripted game server
// through it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "client/windows/proxy_set_dlg.h"
#include "platform/base/path.h"
#include "platform/base/secret_store.h"
#include "platform/ui/controls/combo.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "testing/net_harness.h"
#include "testing/proxy_daemons.h"
#include "testing/scripted_server.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;
using testkit::NetHarness;
using testkit::ProxyDaemon;
using testkit::ScriptedServer;

// Fills and confirms the dialog from inside its modal loop.
void RunFilled(CProxySetDlg& dlg, uint16_t port, const char* password) {
    // DoModal does not return until the dialog closes, so a helper window receives a message
    // inside the modal loop and does the typing from there.
    HWND helper = platform::ui::testing::MakeTop(0, 0, 10, 10, WS_POPUP);
    // The message's wParam counts the tries. The handler holds dlg, port and password by
    // reference, so it must not outlive this function.
    Recorder::Get().Override(helper, WM_APP, [&](HWND self, WPARAM tries, LPARAM) -> LRESULT {
        HWND d = dlg.m_hWnd;
        // The message can be handled before the dialog has its window; it is then posted again
        // with the count raised, up to 1000 times.
        if (!d && tries < 1000) {
            PostMessage(self, WM_APP, tries + 1, 0);
            return 0;
        }
        SendDlgItemMessage(d, IDC_PROXY_USE, BM_CLICK, 0, 0);
        SendDlgItemMessage(d, IDC_PROXY_ADDRESS, IPM_SETADDRESS, 0, MAKEIPADDRESS(127, 0, 0, 1));
        SetDlgItemText(d, IDC_PROXY_PORT, std::to_string(port).c_str());
        SetDlgItemText(d, IDC_PROXY_USER, "gamer");
        SetDlgItemText(d, IDC_PROXY_PASSWORD, password);
        SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
        // If OK did not close the dialog, a cancel is posted so that DoModal still returns and the
        // test does not hang.
        if (IsWindow(d)) PostMessage(d, WM_COMMAND, IDCANCEL, 0);
        return 0;
    });
    // Posted and not sent: a sent message would run the handler now, before DoModal has started.
    PostMessage(helper, WM_APP, 0, 0);
    dlg.DoModal();
    DestroyWindow(helper);
    Recorder::Get().ClearOverrides();
    Pump();
}

// Two rounds use the same proxy and game server. The wrong password has to keep the login away
// from the server, which shows that the connection does not go around the proxy; the right one has
// to let the login and its reply through.
TEST(ProxyDialogConnectionTest, TheNextConnectionGoesThroughTheChosenProxy) {
    platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
    const fs::path dir = fs::temp_directory_path() / ("gh_proxy_dialog_e2e_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::OverrideProgramDir(dir.string());
    platform::OverrideSecretKeyDir((dir / "config").string());
    platform::ui::RecordingMessageBoxes boxes;

    ProxyDaemon daemon(ProxyDaemon::Kind::kMicrosocks);
    ASSERT_TRUE(daemon.Start("gamer", "s3cret")) << daemon.Error();
    ScriptedServer server;
    // Only a Login line is answered; other lines get no reply.
    server.SetResponder([](const std::string& text) -> std::vector<std::string> {
        if (ScriptedServer::WordOf(text) == "Login") return {"{Login|1|77|0}"};
        return {};
    });
    ASSERT_TRUE(server.Start());
    {
        // The wrong password: the proxy refuses, so it is in the path.
        NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
        CProxySetDlg dlg(harness.global());
        RunFilled(dlg, daemon.Port(), "wrong");
        // Confirming the dialog has put the chosen proxy into the account part, where the network
        // thread finds it. That is why the thread starts only after this.
        ASSERT_NE(harness.global().account.proxy, nullptr);
        harness.StartNetThread();
        harness.SendToServer("Login|0|0|player|pw");
        // Result 6 is what the login gets when the connection fails; waiting for it first gives
        // the zero count below its meaning.
        ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.LoginResult() == 6; }));
        EXPECT_EQ(server.ReceivedCount(), 0u);
    }
    {
        NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
        CProxySetDlg dlg(harness.global());
        const size_t shown = boxes.Count();  // the refused attempt showed the proxy failure
        RunFilled(dlg, daemon.Port(), "s3cret");
        // Compared with the count taken before the dialog ran, so the boxes of the refused attempt
        // do not matter.
        EXPECT_EQ(boxes.Count(), shown);
        ASSERT_NE(harness.global().account.proxy, nullptr);
        harness.StartNetThread();
        harness.SendToServer("Login|0|0|player|pw");
        // A total of 1 is enough because the first round left nothing at the server.
        ASSERT_TRUE(server.WaitForReceived(1));
        EXPECT_EQ(server.Received()[0], "{99999|Login|0|0|player|pw}");
        ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.ProcessorLineCount() == 1; }));
        EXPECT_EQ(harness.ProcessorLines()[0], "{Login|1|77|0}");
    }
    daemon.Stop();
    platform::OverrideSecretKeyDir("");
    platform::OverrideProgramDir("");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
