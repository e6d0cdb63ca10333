#include "client/room/room_view_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/handler_support.h"
#include "client/core/messages.h"
#include "client/core/msg_processor.h"
#include "client/room/scene_test_support.h"
#include "client/updater/update_manager.h"
#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/thread/test_support.h"
#include "platform/ui/message_box.h"

namespace {

using namespace scene_testing;
using platform::testing::WaitFor;

// The scene thread with a window standing in for the room dialog; frames
// can be given a cost in fake time and are counted.
class CountingThread : public CRoomViewThread {
public:
    using CRoomViewThread::CRoomViewThread;
    ~CountingThread() override { Stop(2); }  // before this part is gone
    std::atomic<int> frames{0};
    std::atomic<uint64_t> lastStart{0}, closestGap{UINT64_MAX};
    platform::FakeClock* clock = nullptr;
    uint64_t costMs = 0;
    uint64_t runMs = UINT64_MAX / 2;  // frames are counted for this long from the first
    uint64_t firstStart = 0;

protected:
    void RenderFrame() override {
        const uint64_t now = GetTickCount64();
        if (frames == 0) firstStart = now;
        if (now >= firstStart + runMs) {
            PostThreadMessage(threadId, WM_QUIT, 2, 0);
            return;
        }
        if (frames > 0) closestGap = std::min<uint64_t>(closestGap, now - lastStart);
        lastStart = now;
        ++frames;
        CRoomViewThread::RenderFrame();
        if (clock && costMs) clock->Advance(costMs);
    }
};

class SceneThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OverrideProgramDir(BinDir());
        g_strAppDir = CString(BinDir());
        window_ = std::make_unique<SceneWindow>(1018, 707);
        global_.hRoomDlg = window_->hwnd;
        global_.roomState.gameId = 101;
        ASSERT_TRUE(global_.roomState.CreateTables(40));
    }
    void TearDown() override {
        thread_.reset();
        global_.roomState.Clear();
        window_.reset();
        g_strAppDir = CString();
        platform::OverrideProgramDir("");
    }
    void StartThread() {
        thread_ = std::make_unique<CountingThread>(global_, &updates_);
        thread_->clock = &*clock_;
        ASSERT_NE(thread_->Start(), 0u);
        ASSERT_TRUE(WaitForWindowMessage(WM_ROOM_READY));
    }
    // Pumps the room window's messages until |message| came (bounded).
    bool WaitForWindowMessage(UINT message, MSG* out = nullptr) {
        return WaitFor([&] {
            MSG msg;
            while (PeekMessage(&msg, window_->hwnd, 0, 0, PM_REMOVE)) {
                if (msg.message == message) {
                    if (out) *out = msg;
                    return true;
                }
            }
            return false;
        });
    }

    platform::ScopedFakeClock clock_;
    platform::ui::RecordingMessageBoxes boxes_;
    CUpdateManager updates_;
    StructGlobal global_;
    std::unique_ptr<SceneWindow> window_;
    std::unique_ptr<CountingThread> thread_;
};

// 100 frames in 3,500 ms with a render of 10 ms, none closer than 35 ms.
TEST_F(SceneThreadTest, FramesKeepTheirDeadlines) {
    clock_->SetAutoAdvance(true);
    thread_ = std::make_unique<CountingThread>(global_, &updates_);
    thread_->clock = &*clock_;
    thread_->costMs = 10;
    thread_->runMs = 3500;
    thread_->Start();
    ASSERT_TRUE(WaitForWindowMessage(WM_ROOM_READY));
    PostThreadMessage(thread_->threadId, WM_SCENE_ACTIVATE, 1, 0);
    MSG msg;
    ASSERT_TRUE(WaitForWindowMessage(WM_CLOSE_ROOM, &msg));
    EXPECT_EQ(thread_->frames.load(), 100);
    EXPECT_EQ(thread_->closestGap.load(), 35u);
}

TEST_F(SceneThreadTest, APausedSceneCarriesOutARequestAtOnceAndQuitClosesTheRoom) {
    global_.roomState.roomType = 2;
    StartThread();
    // Notice 228 for room type 2, with no time passing.
    ASSERT_TRUE(WaitFor([&] {
        CSectionLock lock(global_.csState);
        return thread_->scene && !thread_->scene->noticeTexts.empty();
    }));
    // A paused request is handled without the clock moving.
    ASSERT_TRUE(PostThreadMessage(thread_->threadId, WM_SCENE_NOTICE_CODE, 213, 0));
    ASSERT_TRUE(PostTextToThread(thread_->threadId, WM_SCENE_NOTICE_TEXT, "管理员：欢迎"));
    ASSERT_TRUE(WaitFor([&] {
        CSectionLock lock(global_.csState);
        return thread_->scene->noticeTexts.size() == 3;
    }));
    {
        CSectionLock lock(global_.csState);
        EXPECT_EQ(thread_->scene->noticeTexts[2], "管理员：欢迎");
        EXPECT_EQ(g_roomView.load(), thread_->scene);
    }
    // An invitation carries the inviter's nickname and the target point;
    // overlays open one at a time.
    ASSERT_TRUE(PostTextToThread(thread_->threadId, WM_SCENE_CHAT_TEXT, "张三", MAKELPARAM(1200, 900)));
    PostThreadMessage(thread_->threadId, WM_SCENE_POSE_PICKER, 1, 0);
    PostThreadMessage(thread_->threadId, WM_SCENE_SEAT_SEEKER, 1, 0);  // one is open: this closes it
    PostThreadMessage(thread_->threadId, WM_SCENE_POSE_PICKER2, 1, 0);
    PostThreadMessage(thread_->threadId, WM_SCENE_NOTICE_CODE, 215, 0);  // handled after them
    ASSERT_TRUE(WaitFor([&] {
        CSectionLock lock(global_.csState);
        return thread_->scene->noticeTexts.size() == 4;
    }));
    {
        CSectionLock lock(global_.csState);
        const CInviteLayer::Slot& invite = thread_->scene->inviteLayer.slots[0];
        ASSERT_TRUE(invite.active);
        EXPECT_EQ(invite.nickname, "张三");
        EXPECT_EQ(invite.target.x, 1200);
        EXPECT_EQ(invite.target.y, 900);
        EXPECT_TRUE(thread_->scene->overlayOpen);
        ASSERT_TRUE(thread_->scene->posePicker);
        EXPECT_EQ(thread_->scene->posePicker->Variant(), 2);
        EXPECT_FALSE(thread_->scene->seatSeeker);
    }
    // Texts still queued at the end are freed (LeakSanitizer checks).
    CRoomViewThread* raw = thread_.get();
    {
        CSectionLock lock(global_.csState);  // holds the thread before it takes them
        PostTextToThread(raw->threadId, WM_SCENE_NOTICE_TEXT, "未读");
        PostThreadMessage(raw->threadId, WM_QUIT, 2, 0);
        PostTextToThread(raw->threadId, WM_SCENE_NOTICE_TEXT, "未读");
    }
    MSG msg;
    ASSERT_TRUE(WaitForWindowMessage(WM_CLOSE_ROOM, &msg));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(g_roomView.load(), nullptr);
    EXPECT_EQ(g_sceneThreadId.load(), 0u);
    EXPECT_EQ(raw->scene, nullptr);
}

TEST_F(SceneThreadTest, ALostScreenRebuildsTheSceneAndKeepsThePositions) {
    auto* me = new StructUser;
    me->userId = 1;
    me->posX = me->nextX = 900;
    me->posY = me->nextY = 700;
    global_.roomState.users.Add(me);
    StartThread();
    {
        CSectionLock lock(global_.csState);
        platform::MarkAllSurfacesLost(TheSceneDevice().dd);
        ASSERT_TRUE(thread_->scene->PrimaryLost());
    }
    clock_->SetAutoAdvance(true);
    PostThreadMessage(thread_->threadId, WM_SCENE_ACTIVATE, 1, 0);
    ASSERT_TRUE(WaitFor([&] {
        CSectionLock lock(global_.csState);
        // Nothing but a rebuild gives a primary that is not lost (the new
        // scene may even reuse the old one's address).
        return thread_->scene && !thread_->scene->PrimaryLost();
    }));
    CSectionLock lock(global_.csState);
    EXPECT_EQ(me->posX, 900);
    EXPECT_EQ(me->posY, 700);
    EXPECT_EQ(g_roomView.load(), thread_->scene);
}

// A game without a map row: the settings are cleared, the failure recorded
// (after the lock), and the empty scene takes frames and clicks.
TEST_F(SceneThreadTest, AGameWithoutAMapBuildsAnEmptySceneThatKeepsRunning) {
    global_.roomState.gameId = 9999;
    StartThread();
    EXPECT_EQ(updates_.LoadErrorCount(), 1u);
    EXPECT_EQ(updates_.GetFirstLoadError()->code, kLoadErrorNoRoomMap);
    {
        CSectionLock lock(global_.csState);
        EXPECT_EQ(RoomMapSettings.tableCount, 0);
        ASSERT_NE(thread_->scene, nullptr);
        thread_->scene->Render();
        thread_->scene->OnLButtonDown(500, 300);
        thread_->scene->OnRButtonDown(500, 300);
        EXPECT_FALSE(thread_->scene->WalkUserTo(nullptr, 10, 10));
    }
}

TEST_F(SceneThreadTest, AMissingMapModuleIsReportedWithItsCode) {
    // A program folder without the modules.
    g_strAppDir = CString(std::string(GH_BUILD_DIR) + "/tests");
    platform::OverrideProgramDir(std::string(GH_BUILD_DIR) + "/tests");
    StartThread();
    ASSERT_EQ(updates_.LoadErrorCount(), 2u);
    EXPECT_EQ(updates_.GetFirstLoadError()->code, 114);  // PixPainter first
    EXPECT_EQ(updates_.GetFirstLoadError()->lastError, 126u);
    EXPECT_TRUE(boxes_.WaitForCount(1));  // shown after the build, off the state lock
}

}  // namespace

namespace {

// Settings strings from a map module outside the suite: out-of-range seats
// or tables and paths leading out of the program folder fail the build with
// a log line; the empty scene still runs.
TEST_F(SceneThreadTest, BadMapSettingsFailTheBuildWithALogLine) {
    const std::string folder = std::string(GH_BUILD_DIR) + "/scene_bad_settings";
    const std::string module = folder + "/Room/Chess/RoomMap.dll";
    std::filesystem::create_directories(module);
    platform::OverrideProgramDir(folder);
    g_strAppDir = CString(folder);
    struct Case {
        const char* settings;
        const char* log;
    } cases[] = {
        {"Chess|40|0|12|Room\\\\Chess\\\\Walk.dat|Room\\\\Chess\\\\Seat.dat|0|1|1", "tables of 1..8 seats"},
        {"Chess|100000|0|4|Room\\\\Chess\\\\Walk.dat|Room\\\\Chess\\\\Seat.dat|0|1|1",
         "tables of 1..8 seats"},
        {"Chess|40|0|4|..\\\\..\\\\Walk.dat|Room\\\\Chess\\\\Seat.dat|0|1|1", "inside the program folder"},
        {"Chess|40|0|4|Room\\\\Chess\\\\Walk.dat|/etc/passwd|0|1|1", "inside the program folder"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            platform::WriteWholeFile(module + "/strings.txt", std::string("1020\t") + c.settings + "\n"));
        std::vector<std::string> log;
        std::mutex logMutex;
        SetClientLogSink([&](const std::string& line) {
            std::lock_guard<std::mutex> g(logMutex);
            log.push_back(line);
        });
        StartThread();
        {
            CSectionLock lock(global_.csState);
            EXPECT_EQ(RoomMapSettings.tableCount, 0) << c.settings;
            EXPECT_EQ(RoomMapSettings.seatsPerTable, 0) << c.settings;
            ASSERT_NE(thread_->scene, nullptr);
            thread_->scene->Render();
            int table = -1, seat = -1;
            POINT p{500, 500};
            EXPECT_FALSE(thread_->scene->tableLayer.HitTestSeat(&p, &table, &seat));
        }
        thread_.reset();
        SetClientLogSink(nullptr);
        bool logged = false;
        for (const std::string& line : log) logged |= line.find(c.log) != std::string::npos;
        std::string all;
        for (const std::string& line : log) all += line + "\n";
        EXPECT_TRUE(logged) << c.settings << " log:\n" << all;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The UI thread keeps taking the state lock (as its mouse handlers do)
// while the scene reports a missing module: the box and the WM_CLOSE sent
// to the main window come after the build has left the lock, so both
// threads get through.
TEST_F(SceneThreadTest, AMissingModuleClosesTheMainWindowWithoutADeadlock) {
    platform::OverrideProgramDir(std::string(GH_BUILD_DIR) + "/tests");
    g_strAppDir = CString(std::string(GH_BUILD_DIR) + "/tests");
    HWND mainHwnd = platform::ui::testing::MakeTop(0, 0, 50, 50);
    CWnd mainWnd;
    mainWnd.Attach(mainHwnd);
    AfxSetMainWnd(&mainWnd);
    platform::ui::testing::Recorder::Get().Clear();
    thread_ = std::make_unique<CountingThread>(global_, &updates_);
    thread_->Start();
    const bool closed = WaitFor(
        [&] {
            { CSectionLock lock(global_.csState); }  // a mouse move
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            return platform::ui::testing::Recorder::Get().Count(mainHwnd, WM_CLOSE) > 0;
        },
        60000);  // the scene builds first, slowly under the sanitizers on a busy machine
    EXPECT_TRUE(closed);
    EXPECT_TRUE(boxes_.WaitForCount(1));  // the box may come on the scene thread just after the close
    thread_.reset();
    AfxSetMainWnd(nullptr);
    mainWnd.Detach();
    DestroyWindow(mainHwnd);
}

}  // namespace
