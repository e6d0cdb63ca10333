// The update-server dialog: what a player sees, a game download with a 404
// in the middle (the lobby hears "not current"), a cancel that waits for the
// running download, and an empty server list that closes the program.
#include "client/updater/update_server_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/core/messages.h"
#include "platform/base/path.h"
#include "platform/base/signature.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "testing/http_script_server.h"
#include "update/build_settings.h"
#include "update/update_dialog_common.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Recorder;
using testing_support::CloseConnection;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

// The folder follows the GH_BIN environment variable when it is set: with /b/bin the picture lands
// in /b/bin/../screenshots. Otherwise it goes below the build directory compiled in.
std::string PicturePath(const char* name) {
    const char* bin = std::getenv("GH_BIN");
    const fs::path dir = bin ? fs::path(bin) / ".." / "screenshots" : fs::path(GH_BUILD_DIR) / "screenshots";
    fs::create_directories(dir);
    return (dir / name).string();
}

// Content-Length counts the bytes of the body, so a binary body such as the raw signature passes
// whole even when it holds zero bytes.
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs the dialog against a temporary program folder and a recorded parent window. The parent
// keeps each WM_UPDATE_DONE in done_, which is how the tests learn that the dialog has finished
// and with what result.
class UpdateServerDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        // The process id keeps test processes running side by side apart, and the remove_all
        // clears what an earlier process with the same id left.
        dir_ = fs::temp_directory_path() / ("gh_updsrv_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game7");
        platform::OverrideProgramDir(dir_.string());
        Recorder::Get().Clear();
        main_ = platform::ui::testing::MakeTop(0, 0, 50, 50);
        // The handler captures this, so TearDown has to clear the overrides before the fixture
        // goes away.
        Recorder::Get().Override(main_, WM_UPDATE_DONE, [this](HWND, WPARAM w, LPARAM l) -> LRESULT {
            done_.emplace_back(w, l);
            return 0;
        });
        mainWnd_.Attach(main_);
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave a download running. It must end before
        // the window and the folder it works with are removed.
        manager_.WaitForDownload();
        Recorder::Get().ClearOverrides();
        // main_ belongs to the fixture and mainWnd_ only wraps it, so the wrapper lets go before
        // the window is destroyed.
        mainWnd_.Detach();
        DestroyWindow(main_);
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    // Pumps (the download thread sends to the dialog) until |pred| holds, bounded.
    template <typename Pred>
    bool PumpUntil(Pred pred) {
        // At most 2000 rounds with a sleep of 5 ms each, so about 10 seconds plus the time spent
        // pumping. A condition that already holds costs no round.
        for (int i = 0; i < 2000 && !pred(); ++i) {
            platform::ui::testing::Pump();
            ::usleep(5000);
        }
        return pred();
    }
    bool WaitDone() {
        return PumpUntil([this] { return !done_.empty(); });
    }
    // SendMessage returns after the dialog has handled the click, so what the handler does at once
    // is visible to the next line of a test.
    void Click(CDialog& d, int id) {
        ::SendMessage(d.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(d.m_hWnd, id)));
    }
    fs::path dir_;
    HWND main_ = nullptr;
    CWnd mainWnd_;
    CUpdateManager manager_;
    std::vector<std::pair<WPARAM, LPARAM>> done_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(UpdateServerDlgTest, AForcedUpdateShowsItsServersWithExitDisabled) {
    manager_.WriteUpdateServerList("127.0.0.1/电信一区/0/0/80*127.0.0.1/网通二区/0/0/80");
    // This entry ends in 1 where the entries of the other tests end in 0, and here the exit button
    // is expected to be disabled.
    manager_.WriteUpdateList("7/\\game7\\/g.dll/100/0/1");
    ASSERT_EQ(manager_.CheckUpdates(7), 1);
    CUpdateServerDlg d(manager_, &mainWnd_);
    ASSERT_TRUE(d.Create());
    d.ShowWindow(SW_SHOW);
    // The fraction is cut and not rounded: 37.9 has to show as 37%.
    d.OnProgress(37.9);
    d.SetStatusText("正在下载:g.dll");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(d.m_hWnd, IDC_UPDATE_EXIT)));
    char text[16] = {};
    ::GetDlgItemText(d.m_hWnd, IDC_UPDATE_PERCENT, text, sizeof text);
    EXPECT_STREQ(text, "37%");
    platform::ui::FlushPaint();
    std::string error;
    EXPECT_TRUE(platform::ui::SaveWindowPng(d.m_hWnd, PicturePath("update_server_dialog.png"), &error))
        << error;
    d.DestroyWindow();
}

TEST_F(UpdateServerDlgTest, AGameWithAFailedFileReturnsAsNotCurrent) {
    HttpScriptServer server;
    // Hold keeps the first reply back until server.Release(), so the cancel and the close below
    // are certain to arrive while a.dll is still on its way.
    server.AddConnection({ReadRequest(), Hold(), SendBytes(Ok("aaa")), CloseConnection()});
    server.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), CloseConnection()});
    server.AddConnection({ReadRequest(), SendBytes(Ok("ccc")), CloseConnection()});
    manager_.WriteUpdateServerList(CString("127.0.0.1/One/0/0/") + std::to_string(server.Port()).c_str());
    // The file that fails stands in the middle: c.dll on disk at the end proves that the download
    // went on after the 404 for b.dll.
    manager_.WriteUpdateList("7/\\game7\\/a.dll/100/0/0*7/\\game7\\/b.dll/100/0/0*7/\\game7\\/c.dll/100/0/0");
    ASSERT_EQ(manager_.CheckUpdates(7), 1);
    CUpdateServerDlg d(manager_, &mainWnd_);
    ASSERT_TRUE(d.Create());
    Click(d, IDC_UPDATE_START);
    // The first request at the server shows that the download has really begun. Without this wait
    // the cancel could be handled as one before the start.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() >= 1; }));
    // Escape and the close box wait for the download.
    ::SendMessage(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    ::SendMessage(d.m_hWnd, WM_CLOSE, 0, 0);
    platform::ui::testing::Pump();
    EXPECT_TRUE(done_.empty());
    server.Release();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done_[0], (std::pair<WPARAM, LPARAM>{kUpdateDoneNotCurrent, 1}));
    // One failed file gives one box. The count is asserted first because the next line reads
    // element 0.
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Updata\\game7\\b.dll不存在!");
    EXPECT_TRUE(fs::exists(dir_ / "game7" / "a.dll"));
    EXPECT_TRUE(fs::exists(dir_ / "game7" / "c.dll"));
    EXPECT_FALSE(fs::exists(dir_ / "game7" / "b.dll"));
    d.DestroyWindow();
}

TEST_F(UpdateServerDlgTest, AClientUpdateFetchesAVerifiedUpdateExeAndHandsOver) {
    uint8_t pk[platform::kSignaturePublicKeySize], sk[platform::kSignatureSecretKeySize];
    ASSERT_TRUE(platform::MakeSigningKeyPair(pk, sk));
    SetUpdateSigningKeyForTests(platform::BytesToHex(pk, sizeof pk));
    // The fetched program is a shell script that writes its arguments to argv.txt, so the test can
    // see both that it was started and with what.
    const std::string program = "#!/bin/sh\necho \"$*\" > \"" + (dir_ / "argv.txt").string() + "\"\n";
    uint8_t sig[platform::kSignatureSize];
    // The signature covers exactly the bytes the first connection serves. The second connection
    // serves it as 64-bit-clean raw bytes, not as hex.
    ASSERT_TRUE(platform::SignDetached(program.data(), program.size(), sk, sig));
    HttpScriptServer server;
    server.AddConnection({ReadRequest(), SendBytes(Ok(program)), CloseConnection()});
    server.AddConnection({ReadRequest(), SendBytes(Ok(std::string(reinterpret_cast<char*>(sig), sizeof sig))),
                          CloseConnection()});
    manager_.WriteUpdateServerList(CString("127.0.0.1/One/0/0/") + std::to_string(server.Port()).c_str());
    manager_.WriteUpdateList("0/\\/Update.exe/100/0/0*0/\\/Quelmo.exe/100/0/0");
    ASSERT_EQ(manager_.CheckUpdates(0), 1);
    ASSERT_EQ(manager_.GetPendingCount(), 1);  // only Update.exe is fetched here
    manager_.SetCommandLineForTests("");
    CUpdateServerDlg d(manager_, &mainWnd_);
    ASSERT_TRUE(d.Create());
    Click(d, IDC_UPDATE_START);
    ASSERT_TRUE(WaitDone());
    // The key is a process-wide setting, so it is put back before the results are checked.
    SetUpdateSigningKeyForTests("");
    EXPECT_EQ(done_[0].first, kUpdateDoneClose);
    EXPECT_EQ(boxes_.Count(), 0u);
    ASSERT_EQ(server.Requests().size(), 2u);
    // rfind with position 0 only matches at the start of the request. It shows that the signature
    // was asked for second, after the program.
    EXPECT_EQ(server.Requests()[1].rfind("GET /Updata/Update.exe.sig ", 0), 0u);
    // The fetched program is installed and started with the launch token.
    EXPECT_TRUE(
        PumpUntil([&] { return fs::exists(dir_ / "argv.txt") && fs::file_size(dir_ / "argv.txt") > 0; }));
    std::ifstream argv(dir_ / "argv.txt");
    std::string line;
    std::getline(argv, line);
    EXPECT_EQ(line, GH_LAUNCH_TOKEN);
    d.DestroyWindow();
}

// No server list is written here, so the click on start has nowhere to connect to and must end
// with one message box and a close.
TEST_F(UpdateServerDlgTest, StartWithoutServersSaysSoAndCloses) {
    manager_.WriteUpdateList("7/\\game7\\/a.dll/100/0/0");
    ASSERT_NE(manager_.CheckUpdates(7), 0);
    CUpdateServerDlg d(manager_, &mainWnd_);
    ASSERT_TRUE(d.Create());
    Click(d, IDC_UPDATE_START);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done_[0].first, kUpdateDoneClose);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "连接失败，稍后请你重新下载!");
    d.DestroyWindow();
}

// With no download running, the cancel is answered by kUpdateDoneClose straight away, unlike the
// cancel during a download above.
TEST_F(UpdateServerDlgTest, ExitBeforeStartClosesTheProgram) {
    manager_.WriteUpdateList("7/\\game7\\/a.dll/100/0/0");
    ASSERT_EQ(manager_.CheckUpdates(7), 1);
    manager_.WriteUpdateList("7/\\game7\\/a.dll/100/0/0");
    CUpdateServerDlg d(manager_, &mainWnd_);
    ASSERT_TRUE(d.Create());
    ::SendMessage(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(done_[0].first, kUpdateDoneClose);
    d.DestroyWindow();
}

}  // namespace
