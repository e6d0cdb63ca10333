// The load-failure report: a missing library shows its message and closes
// the main window; other load errors are only recorded; the newest failure
// decides; a report from another thread waits until the main window has
// handled the close.
#include "client/updater/update_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/core/client_strings.h"
#include "platform/thread/thread.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Recorder;

class LoadErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterClientStrings();
        Recorder::Get().Clear();
        mainHwnd_ = platform::ui::testing::MakeTop(0, 0, 50, 50);
        Recorder::Get().Override(mainHwnd_, WM_CLOSE, [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; });
        main_.Attach(mainHwnd_);
        AfxSetMainWnd(&main_);
    }
    void TearDown() override {
        AfxSetMainWnd(nullptr);
        Recorder::Get().ClearOverrides();
        main_.Detach();
        DestroyWindow(mainHwnd_);
    }
    int Closes() { return Recorder::Get().Count(mainHwnd_, WM_CLOSE); }

    HWND mainHwnd_ = nullptr;
    CWnd main_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(LoadErrorReportTest, TheNewestFailureDecidesWhatIsShown) {
    struct Step {
        DWORD lastError;
        int code;
        const char* shown;  // null: no box
        int closes;         // WM_CLOSE count after the step
    } steps[] = {
        {193, 103, nullptr, 0},                             // a module that is no library: recorded only
        {126, 102, "加载HallHost.dll失败，程序退出！", 1},  // a missing one after it is still reported
        {127, 114, nullptr, 1},
        {126, 130, nullptr, 2},  // a code without a message closes without a word
        {126, 117, "加载SeatSeeker.dll失败，程序退出！", 3},
    };
    CUpdateManager manager;
    manager.ReportLoadError();  // nothing recorded: nothing happens
    EXPECT_EQ(boxes_.Count(), 0u);
    size_t shown = 0;
    for (const Step& s : steps) {
        manager.AddLoadError(new LoadErrorRecord{s.lastError, s.code});
        manager.ReportLoadError();
        if (s.shown) {
            ++shown;
            ASSERT_EQ(boxes_.Count(), shown) << s.code;
            EXPECT_EQ(boxes_.Boxes().back().text, s.shown);
            EXPECT_EQ(boxes_.Boxes().back().caption, platform::ui::AppTitle());
            EXPECT_EQ(boxes_.Boxes().back().type, static_cast<UINT>(MB_OK));
        }
        EXPECT_EQ(boxes_.Count(), shown) << s.code;
        EXPECT_EQ(Closes(), s.closes) << s.code;
    }
    EXPECT_EQ(manager.GetFirstLoadError()->code, 103);  // the array keeps every record in order
    EXPECT_EQ(manager.LoadErrorCount(), 5u);
}

TEST_F(LoadErrorReportTest, AReportFromAnotherThreadReturnsAfterTheCloseWasHandled) {
    CUpdateManager manager;
    std::atomic<bool> returned{false};
    std::thread scene([&] {
        manager.AddLoadError(new LoadErrorRecord{126, 118});
        manager.ReportLoadError();
        returned = true;
    });
    // The close is sent: the reporting thread waits while this one serves it.
    while (!returned) platform::ui::testing::Pump();
    scene.join();
    EXPECT_EQ(Closes(), 1);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_NE(boxes_.Boxes()[0].thread, GetCurrentThreadId());  // shown on the thread that failed
}

TEST(LoadErrorStringIdTest, CodesMapToTheirStringIds) {
    const std::pair<int, UINT> cases[] = {{99, 0},    {100, 104}, {107, 111}, {108, 113},
                                          {112, 117}, {113, 112}, {114, 118}, {117, 121},
                                          {118, 123}, {122, 127}, {123, 0}};
    for (auto [code, id] : cases) EXPECT_EQ(LoadErrorStringId(code), id) << code;
}

}  // namespace
