// The update program's dialog: what a player sees, a fetch that stops at a
// 404 in the middle, a cancel that waits for the running thread, and an
// empty server list that is a failure, not a success.
#include "update/update_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/base/path.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "testing/http_script_server.h"
#include "update/update_dialog_common.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Recorder;
using testing_support::CloseConnection;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

// Pictures go beside the GH_BIN folder when that variable is set, otherwise into the build folder.
std::string PicturePath(const char* name) {
    const char* bin = std::getenv("GH_BIN");
    const fs::path dir = bin ? fs::path(bin) / ".." / "screenshots" : fs::path(GH_BUILD_DIR) / "screenshots";
    fs::create_directories(dir);
    return (dir / name).string();
}

// Content-Length is counted from the body, 5 for "new a", so the receiver knows where the reply
// ends.
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A file that cannot be opened reads as empty text, which matches neither the old nor the new
// content.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// owner is left at its default, which must be 0 for the last test to end with IDOK.
UpdateFileRecord Client(const char* name) {
    UpdateFileRecord r;
    r.folder = "\\";
    r.fileName = name;
    return r;
}

class UpdateDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = fs::temp_directory_path() / ("gh_upddlg_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
        // The old content shows afterwards which files a download replaced and which it left
        // alone.
        for (const char* f : {"a.dll", "b.dll", "c.dll"}) std::ofstream(dir_ / f) << "old";
    }
    void TearDown() override {
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    // DoModal blocks, so the test acts from inside its message loop: a helper window handles
    // WM_APP by calling tick and posting WM_APP to itself again. tick is called until it returns
    // true, and the try count ends the reposting after 400000 rounds.
    INT_PTR Run(CUpdateDlg& dlg, std::function<bool(HWND)> tick) {
        HWND helper = platform::ui::testing::MakeTop(0, 0, 10, 10, WS_POPUP);
        bool done = false;
        Recorder::Get().Override(helper, WM_APP, [&](HWND self, WPARAM tries, LPARAM) -> LRESULT {
            // The dialog may not be created yet, or may already be gone, when a round arrives.
            if (!done && dlg.m_hWnd && ::IsWindow(dlg.m_hWnd)) done = tick(dlg.m_hWnd);
            if (tries < 400000) ::PostMessage(self, WM_APP, tries + 1, 0);
            return 0;
        });
        ::PostMessage(helper, WM_APP, 0, 0);
        const INT_PTR result = dlg.DoModal();
        // The handler holds references to locals of this function, so the window and the override
        // must go before the return.
        DestroyWindow(helper);
        Recorder::Get().ClearOverrides();
        platform::ui::testing::Pump();
        return result;
    }
    // Sends what a pressed button sends to its parent, so the handler has run when Click returns.
    static void Click(HWND d, int id) {
        ::SendMessage(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(d, id)));
    }
    fs::path dir_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(UpdateDlgTest, TheServerListAndProgressAsAPlayerSeesThem) {
    CUpdateDlg dlg;
    dlg.servers = {{"127.0.0.1", "电信一区", 80}, {"127.0.0.1", "网通二区", 80}};
    dlg.pending = {Client("a.dll")};
    Run(dlg, [&](HWND h) {
        // Called directly, as no download thread runs here; 37.9 is cut to 37.
        dlg.OnProgress(37.9);
        char text[16] = {};
        ::GetDlgItemText(h, IDC_UPDATE_PERCENT, text, sizeof text);
        EXPECT_STREQ(text, "37%");
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(h, PicturePath("update_dialog.png"), &error)) << error;
        ::SendMessage(h, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
}

TEST_F(UpdateDlgTest, A404InTheMiddleStopsTheUpdate) {
    HttpScriptServer server;
    // Hold keeps back the first reply until Release, so the download thread is still busy when the
    // test tries to cancel.
    server.AddConnection({ReadRequest(), Hold(), SendBytes(Ok("new a")), CloseConnection()});
    server.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), CloseConnection()});
    CUpdateDlg dlg;
    dlg.servers = {{"127.0.0.1", "One", server.Port()}};
    dlg.pending = {Client("a.dll"), Client("b.dll"), Client("c.dll")};
    int phase = 0;
    const INT_PTR result = Run(dlg, [&](HWND h) {
        // Phase 0 starts the download; phase 1 waits until the server has the first request, then
        // tries to close the dialog.
        if (phase == 0) {
            Click(h, IDC_UPDATE_START);  // no server selected: the first
            phase = 1;
        } else if (phase == 1 && !server.Requests().empty()) {
            ::SendMessage(h, WM_COMMAND, IDCANCEL, 0);  // ignored while the thread runs
            ::SendMessage(h, WM_CLOSE, 0, 0);
            EXPECT_TRUE(::IsWindow(h));
            // The reply may go out only now, after both attempts to close have been made against a
            // running thread.
            server.Release();
            return true;
        }
        return false;
    });
    // This IDCANCEL comes from the 404. a.dll keeps its new content: files already fetched are not
    // rolled back.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Slurp(dir_ / "a.dll"), "new a");
    EXPECT_EQ(Slurp(dir_ / "b.dll"), "old");
    EXPECT_EQ(Slurp(dir_ / "c.dll"), "old");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Updata\\b.dll不存在!");
    // Two requests for three files: c.dll was never asked for.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /Updata/a.dll ", 0), 0u);
}

TEST_F(UpdateDlgTest, NoServerForPendingFilesIsAFailure) {
    CUpdateDlg dlg;
    dlg.pending = {Client("a.dll")};
    const INT_PTR result = Run(dlg, [&](HWND h) {
        Click(h, IDC_UPDATE_START);
        // One click is enough: the thread finds no server, shows the box and has the dialog end
        // with IDCANCEL.
        return true;
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "连接失败，稍后请你重新下载!");
}

TEST_F(UpdateDlgTest, AServerPrefixGoesBeforeUpdata) {
    HttpScriptServer server;
    server.AddConnection({ReadRequest(), SendBytes(Ok("new c")), CloseConnection()});
    CUpdateDlg dlg;
    // In memory each group is two backslashes. The part behind the host becomes the prefix and
    // double backslashes become single, which gives /mirror/Updata/c.dll in the request.
    dlg.servers = {{"127.0.0.1\\\\mirror\\\\", "One", server.Port()}};
    dlg.pending = {Client("c.dll")};
    const INT_PTR result = Run(dlg, [&](HWND h) {
        Click(h, IDC_UPDATE_START);
        return true;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Slurp(dir_ / "c.dll"), "new c");
    ASSERT_EQ(server.Requests().size(), 1u);
    // The space after c.dll closes the path, so a longer name would not match.
    EXPECT_EQ(server.Requests()[0].rfind("GET /mirror/Updata/c.dll ", 0), 0u);
}

}  // namespace
