// The start-up window: five steps on the fake clock when list.dll is there,
// a fetch from the update web host on port 80 when it is missing (a 404 says
// so, an unreachable host says nothing), and no way to close it early.
#include "client/updater/startup_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/clock.h"
#include "platform/base/path.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"
#include "update/build_settings.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Recorder;
using testing_support::CloseConnection;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

std::string PicturePath(const char* name) {
    const char* bin = std::getenv("GH_BIN");
    const fs::path dir = bin ? fs::path(bin) / ".." / "screenshots" : fs::path(GH_BUILD_DIR) / "screenshots";
    fs::create_directories(dir);
    return (dir / name).string();
}

std::string Title(HWND h) {
    char text[128] = {};
    ::GetWindowText(h, text, sizeof text);
    return text;
}

class StartupDlgTest : public ::testing::Test {
protected:
    // Each process gets its own folder, emptied first in case an earlier process with the same id
    // left files there. Making it the program folder means the dialog looks for list.dll here, so
    // a test chooses its path by writing the file or leaving it out.
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = fs::temp_directory_path() / ("gh_startup_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
    }
    void TearDown() override {
        SetUpdateWebHostForTests("");
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    // Runs the dialog modally; |tick| runs on the UI thread over and over
    // while it is open.
    INT_PTR Run(CStartupDlg& dlg, std::function<void(HWND)> tick) {
        // DoModal blocks, so the helper window drives the test from inside the modal loop: each
        // WM_APP calls tick once the dialog has a window, then posts the next one. The count in
        // wParam ends the chain after 200000 posts.
        HWND helper = platform::ui::testing::MakeTop(0, 0, 10, 10, WS_POPUP);
        Recorder::Get().Override(helper, WM_APP, [&](HWND self, WPARAM tries, LPARAM) -> LRESULT {
            if (dlg.m_hWnd && ::IsWindow(dlg.m_hWnd)) tick(dlg.m_hWnd);
            if (tries < 200000) ::PostMessage(self, WM_APP, tries + 1, 0);
            return 0;
        });
        ::PostMessage(helper, WM_APP, 0, 0);
        const INT_PTR result = dlg.DoModal();
        // The override holds references to dlg and tick, so it is removed before they go out of
        // scope; Pump then handles what is still queued.
        DestroyWindow(helper);
        Recorder::Get().ClearOverrides();
        platform::ui::testing::Pump();
        return result;
    }
    fs::path dir_;
    // A new fixture is built for each test, so the count starts at zero, but it adds up over
    // several dialogs within one test.
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(StartupDlgTest, APresentListPlaysFiveStepsAndCannotBeClosedEarly) {
    // The explicit length 4 keeps the zero bytes in the string. The bytes 2A 01 00 00 read as
    // 0x12A, and the z filler must not affect the value. The temporary stream closes at the end of
    // the statement, before the dialog looks for the file.
    std::ofstream(dir_ / "list.dll", std::ios::binary)
        << std::string("\x2A\x01\x00\x00", 4) << std::string(16, 'z');
    // Declared before the dialog so that it is destroyed after it: the dialog's destructor joins
    // the thread that sleeps on this clock.
    platform::ScopedFakeClock clock;
    CStartupDlg dlg;
    std::vector<std::string> titles;
    std::vector<int> positions;
    // One sleeper means the worker has sent its step and is waiting, so title and position belong
    // together. Every step has a different title, which is why a repeated title marks a step
    // already recorded.
    Run(dlg, [&](HWND h) {
        // A woken sleeper still counts until it runs: wait for its next step.
        if (clock->Sleepers() != 1 || (!titles.empty() && Title(h) == titles.back())) return;
        titles.push_back(Title(h));
        positions.push_back(dlg.Progress().position);
        if (titles.size() == 3) {
            platform::ui::FlushPaint();
            std::string error;
            EXPECT_TRUE(platform::ui::SaveWindowPng(h, PicturePath("startup_dialog.png"), &error)) << error;
        }
        // Tried at the first step: had any of the three closed the window, the lists below would
        // hold fewer than five entries.
        if (titles.size() == 1) {
            // Escape, Enter and WM_CLOSE wait for the thread.
            ::SendMessage(h, WM_COMMAND, IDCANCEL, 0);
            ::SendMessage(h, WM_COMMAND, IDOK, 0);
            ::SendMessage(h, WM_CLOSE, 0, 0);
        }
        clock->Advance(kStartupStepMs);
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"Vormi游戏启动中. . . 0%", "Vormi游戏启动中. . . 20%",
                                                "Vormi游戏启动中. . . 40%", "Vormi游戏启动中. . . 60%",
                                                "Vormi游戏启动中. . . 80%"}));
    EXPECT_EQ(positions, (std::vector<int>{0, 100, 200, 300, 400}));
    EXPECT_EQ(dlg.listValue, 0x12A);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(StartupDlgTest, AMissingListIsFetchedFromTheWebHost) {
    HttpScriptServer host(0x7F000305, kUpdateWebPort);
    if (!host.Ok()) GTEST_SKIP() << "cannot bind 127.0.3.5:80";
    SetUpdateWebHostForTests("127.0.3.5");
    // 4 bytes of value and 16 of filler make the 20 that Content-Length announces.
    const std::string body = std::string("\x07\x00\x00\x00", 4) + std::string(16, 'q');
    host.AddConnection({ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + body),
                        CloseConnection()});
    CStartupDlg dlg;
    std::string lastTitle;
    // Each tick overwrites the title, so the last one seen before closing remains. 100 percent is
    // sent as 50000, giving position 500 and 100%.
    Run(dlg, [&](HWND h) { lastTitle = Title(h); });
    EXPECT_EQ(dlg.listValue, 7);
    EXPECT_EQ(lastTitle, "Vormi游戏启动中. . . 100%");
    ASSERT_EQ(host.Requests().size(), 1u);
    // A search limited to position 0 returns 0 only if the request starts with this line.
    EXPECT_EQ(host.Requests()[0].rfind("GET /Updata/list.dll HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(StartupDlgTest, NginxOnPort80ServesTheMissingList) {
    testing_support::NginxFixture nginx;
    nginx.AddServerConfig("listen 127.0.3.8:80;\n");
    fs::create_directories(fs::path(nginx.Root()) / "Updata");
    std::ofstream(fs::path(nginx.Root()) / "Updata" / "list.dll", std::ios::binary)
        << std::string("\x2B\x00\x00\x00", 4) << std::string(60, 'r');
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    SetUpdateWebHostForTests("127.0.3.8");
    CStartupDlg dlg;
    Run(dlg, [](HWND) {});
    EXPECT_EQ(dlg.listValue, 0x2B);
    // 4 bytes of value plus 60 of filler: the whole file was stored in the program folder, not
    // just the part that ReadListValue needs.
    EXPECT_EQ(fs::file_size(dir_ / "list.dll"), 64u);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(StartupDlgTest, A404SaysSoAndAnUnreachableHostSaysNothing) {
    HttpScriptServer host(0x7F000306, kUpdateWebPort);
    if (!host.Ok()) GTEST_SKIP() << "cannot bind 127.0.3.6:80";
    host.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), CloseConnection()});
    SetUpdateWebHostForTests("127.0.3.6");
    {
        // The inner scope destroys the first dialog, and so joins its worker, before the host
        // changes for the second.
        CStartupDlg dlg;
        Run(dlg, [](HWND) {});
        EXPECT_EQ(dlg.listValue, 0);
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "Updata/list.dll不存在!");
    }
    SetUpdateWebHostForTests("127.0.3.7");  // nothing listens there
    CStartupDlg dlg;
    Run(dlg, [](HWND) {});
    EXPECT_EQ(dlg.listValue, 0);
    // Still the one box from the 404 run, so the failed connection added none.
    EXPECT_EQ(boxes_.Count(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "list.dll"));
}

// The tick runs on the window's thread, so it may call SetProgress directly. Position 250 of 500
// is 250 / 5 = 50%.
TEST_F(StartupDlgTest, HalfWaySetsTheBarTo250) {
    platform::ScopedFakeClock clock;
    std::ofstream(dir_ / "list.dll", std::ios::binary) << "ab";  // shorter than 4 bytes: value 0
    CStartupDlg dlg;
    bool checked = false;
    Run(dlg, [&](HWND h) {
        // With the worker asleep no step of its own can replace position 250 before the checks.
        // Steps are not counted here, so advancing the clock twice in one step does no harm.
        if (clock->Sleepers() != 1) return;
        if (!checked) {
            dlg.SetProgress(250.0);
            EXPECT_EQ(dlg.Progress().position, 250);
            EXPECT_EQ(Title(h), "Vormi游戏启动中. . . 50%");
            checked = true;
        }
        clock->Advance(kStartupStepMs);
    });
    // Fails if the tick never found the worker asleep, in which case the checks inside it would
    // not have run.
    EXPECT_TRUE(checked);
    EXPECT_EQ(dlg.listValue, 0);
}

}  // namespace
