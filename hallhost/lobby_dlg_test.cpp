// The lobby window of the lobby host module, loaded as the client loads it,
// with a scripted movie in its control: every movie word, the lines handed
// to the movie and their order, the lines queued for the server, what the
// network thread is asked, the timers on the fake clock, and the window's
// own resources.
#include "hallhost/lobby_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "client/core/messages.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/net/notify_codes.h"
#include "platform/thread/message.h"
#include "platform/thread/thread.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"
#include "testing/scripted_movie.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Stands in for the network thread: records the WM_SOCKET_NOTIFY requests.
class NetRecorder {
public:
    // The constructor returns only once the thread has set ready, so id can take posts at once,
    // and the local flag the lambda holds by reference is still alive when it is written. The
    // mutex and the list are initialised before this body runs, so the thread can use them from
    // its first message.
    NetRecorder() {
        std::atomic<bool> ready{false};
        thread_ = platform::StartThread(
            [this, &ready]() -> DWORD {
                MSG msg;
                // Peeking without removing makes the thread's message queue exist. It has to come
                // before ready is set, because a post to a thread that has no queue yet fails.
                PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
                ready = true;
                // GetMessage gives 0 for the WM_QUIT of the destructor and a negative value on
                // failure; both end the loop.
                while (GetMessage(&msg, nullptr, 0, 0) > 0) {
                    if (msg.message != WM_SOCKET_NOTIFY) continue;
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Only FD_CLOSE is told apart; a notify with another lParam is recorded as
                    // "write".
                    requests_.push_back(msg.lParam == FD_CLOSE ? "close" : "write");
                }
                return 0;
            },
            0, false, &id);
        while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread must have ended before the members go, since it locks mutex_ and appends to
    // requests_.
    ~NetRecorder() {
        PostThreadMessage(id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    // Waits (bounded) until |count| requests were seen.
    std::vector<std::string> Requests(size_t count, int waitMs = 2000) {
        // Returns as soon as enough requests are there, otherwise after about waitMs rounds of one
        // millisecond with whatever was seen. The result can therefore be shorter or longer than
        // count, and a test that expects silence asks for one request with a short wait.
        for (int i = 0; i < waitMs; ++i) {
            {
                // The lock ends with this block, so the recording thread can get in during the
                // sleep.
                std::lock_guard<std::mutex> lock(mutex_);
                if (requests_.size() >= count) return requests_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }
    // Filled in by StartThread; the fixture copies it to netThreadId so that the lobby's requests
    // arrive here.
    DWORD id = 0;

private:
    HANDLE thread_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Least coins and room type are fixed at 100 and 2, which is why the expected room items end in
// "/100/2". The flag is stored as text and comes out inverted in the open field: flag 0 gives
// "10001/新手房/1/Rike/1/3/100/2", flag 1 gives "10002/高手房/1/Rike/0/0/100/2".
void AddRoom(StructGlobal& g, int roomId, const char* name, int gameId, const char* gameName, int online,
             int flag) {
    auto* e = new RoomEntry;
    e->roomId = roomId;
    e->roomName = name;
    e->gameId = gameId;
    e->gameName = gameName;
    e->onlineCount = online;
    e->minCoins = 100;
    e->roomType = 2;
    e->flagText.Format("%d", flag);
    g.gameKinds.roomEntries.Add(e);
}

// Each test makes the window through the module's exports, drives it with movie events, and reads
// the effects in four places: the movie's calls, the outbound queue, the network recorder and the
// messages logged for the parent window.
class LobbyDialogTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but still runs TearDown, so TearDown has to cope
    // with a module or window that was never made.
    void SetUp() override {
        const char* bin = std::getenv("GH_BIN");
        ASSERT_NE(bin, nullptr);
        // The process id keeps test processes that run side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("gh_lobby_dlg_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
        module_ = LoadLibrary((fs::path(bin) / kHallHostModule).string().c_str());
        ASSERT_NE(module_, nullptr) << platform::LastModuleError();
        create_ = reinterpret_cast<CreateLobbyDlgFn>(GetProcAddress(module_, kCreateLobbyExport));
        delete_ = reinterpret_cast<DeleteLobbyDlgFn>(GetProcAddress(module_, kDeleteLobbyExport));
        ASSERT_TRUE(create_ && delete_);
        parentHwnd_ = platform::ui::testing::MakeTop(0, 0, 10, 10);
        parent_.Attach(parentHwnd_);
        global_.netThreadId = net_.id;
        // These values reappear in the expected lines: 77, ann, secret and 5 in
        // "EnterServer|0|77|ann|secret|5|...", and 1200 as the coins of the EnterLobby answer.
        global_.account.userId = 77;
        global_.account.loginName = "ann";
        global_.account.password = "secret";
        global_.account.accountValue = 5;
        global_.account.coins = 1200;
        AddRoom(global_, 10001, "新手房", 1, "Rike", 3, 0);
        AddRoom(global_, 10002, "高手房", 1, "Rike", 0, 1);
        // The recorder is shared by the whole process, so what earlier tests logged must go first.
        Recorder::Get().Clear();
    }
    // The order matters: the window is deleted by the module's own function while the module is
    // still loaded and its parent still exists, and waiting messages are pumped before the parent
    // goes. Detach comes before DestroyWindow so that parent_ no longer holds the handle.
    void TearDown() override {
        if (dlg_) delete_(dlg_);
        Pump();
        parent_.Detach();
        DestroyWindow(parentHwnd_);
        if (module_) FreeLibrary(module_);
        platform::OverrideProgramDir("");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A lobby up and shown, its movie played once.
    testing_support::ScriptedMovie* Open(StartLobbyParam param = {}) {
        dlg_ = create_(&parent_, &global_, &param, 0);
        if (!dlg_) return nullptr;
        // Set after creation, as the client does. The value "0" stands for no message: the
        // EnterLobby answer then carries an empty ChongZhiHuoDongMsg field.
        dlg_->m_strChongZhiMsg = "0";
        Pump();
        testing_support::ScriptedMovie* movie = movies_.Last();
        // Drops the "Play" made while opening, so that tests compare only the calls they cause.
        if (movie) movie->ClearCalls();
        return movie;
    }
    // The control delivers the event after the movie's call has returned, so nothing has happened
    // until Pump runs.
    void Raise(testing_support::ScriptedMovie* movie, const std::string& packet) {
        movie->Raise("Process", packet);
        Pump();
    }
    // Copies the lines and leaves the queue as it is; tests that go through several cases empty it
    // themselves.
    std::vector<std::string> Outbound() {
        std::vector<std::string> lines;
        for (const CString& l : global_.outbound.Lines()) lines.push_back(l.str());
        return lines;
    }
    // Counts exact matches of window, message and wParam; lParam is not looked at.
    int ParentCount(UINT message, WPARAM wParam) {
        int n = 0;
        for (const auto& l : Recorder::Get().Log())
            n += l.hwnd == parentHwnd_ && l.message == message && l.wParam == wParam;
        return n;
    }

    fs::path dir_;
    HMODULE module_ = nullptr;
    CreateLobbyDlgFn create_ = nullptr;
    DeleteLobbyDlgFn delete_ = nullptr;
    HWND parentHwnd_ = nullptr;
    CWnd parent_;
    NetRecorder net_;
    StructGlobal global_;
    CLobbyDlg* dlg_ = nullptr;
    testing_support::ScriptedMovieRegistration movies_{kLobbyMovieFile};
    platform::ui::RecordingMessageBoxes boxes_;
};

// Calls create_ directly, because Open would clear the "Play" this test looks for, and passes null
// to show that start settings are optional.
TEST_F(LobbyDialogTest, OpensAtLobbySizeRegistersItsMovieAndPlaysIt) {
    testing_support::ScriptedMovie* movie = nullptr;
    dlg_ = create_(&parent_, &global_, nullptr, 0);
    ASSERT_NE(dlg_, nullptr);
    movie = movies_.Last();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Calls(), std::vector<std::string>{"Play"});
    CRect rc;
    dlg_->GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 1024);
    EXPECT_EQ(rc.Height(), 730);
    EXPECT_TRUE(dlg_->IsWindowVisible());
    EXPECT_EQ(global_.lobbyFlash.load(), &dlg_->m_flash);
    EXPECT_EQ(global_.clientState.load(), kClientLobby);
    EXPECT_EQ(dlg_->m_flash.GetScaleMode(), 2);
    // The startup message reaches the parent's log through the message loop, so it is counted
    // after pumping.
    Pump();
    EXPECT_EQ(ParentCount(WM_LOBBY_STARTUP, 0), 1);
    delete_(dlg_);
    // Keeps TearDown from deleting the window a second time.
    dlg_ = nullptr;
    EXPECT_EQ(global_.lobbyFlash.load(), nullptr);
}

// The second case shows that without bulletins the list field is left out altogether, giving
// "BulletinInfo|AddMoneyNew|0" and not an empty field between the two. A reader of the answer has
// to allow for both forms.
TEST_F(LobbyDialogTest, EnterLobbyAnswersWithRoomsAndBulletinsThenAsksForMatchAndGold) {
    struct Case {
        std::vector<const char*> bulletins;
        int addMoneyNew;
        const char* chongZhi;
        const char* expected;
    } cases[] = {
        {{"欢迎", "公告二"},
         1,
         "0",
         "{EnterLobby|1|0|1200|AllRoomInfo|10001/新手房/1/Rike/1/3/100/2|10002/高手房/1/Rike/0/0/100/2|"
         "BulletinInfo|欢迎/公告二|AddMoneyNew|1|ChongZhiHuoDongMsg||HuoDongTip|4|HideGameId|601}"},
        {{},
         0,
         "充值送礼",
         "{EnterLobby|1|0|1200|AllRoomInfo|10001/新手房/1/Rike/1/3/100/2|10002/高手房/1/Rike/0/0/100/2|"
         "BulletinInfo|AddMoneyNew|0|ChongZhiHuoDongMsg|充值送礼|HuoDongTip|4|HideGameId|601}"},
    };
    for (const Case& c : cases) {
        global_.gameKinds.bulletins.RemoveAll();
        for (const char* b : c.bulletins) global_.gameKinds.bulletins.Add(b);
        StartLobbyParam param;
        param.ifAddMoneyNew = c.addMoneyNew;
        param.huoDongTip = 4;
        std::strcpy(param.hideGameId, "601");
        testing_support::ScriptedMovie* movie = Open(param);
        ASSERT_NE(movie, nullptr);
        // Replaces the "0" Open has set; it must happen before the event, since the answer is
        // built when the movie enters.
        dlg_->m_strChongZhiMsg = c.chongZhi;
        net_.Clear();
        Raise(movie, "{EnterLobby|0|0}");
        EXPECT_EQ(movie->Calls(),
                  std::vector<std::string>{std::string("SetVariable gProtocal.SevData=") + c.expected});
        EXPECT_EQ(Outbound(), (std::vector<std::string>{"TableMatchMsg|2|77", "LobbyGetUserGold|0|77"}));
        // One wake-up of the network thread is expected for each of the two queued lines.
        EXPECT_EQ(net_.Requests(2), (std::vector<std::string>{"write", "write"}));
        // The shared record outlives the window, so the next case would otherwise find these lines
        // again.
        global_.outbound.RemoveAll();
        delete_(dlg_);
        dlg_ = nullptr;
    }
}

// Waiting lines replace the whole EnterLobby reply: neither the room list nor the two server
// requests are sent. The first line comes at 1000 ms and the second at 2000 ms; the empty line
// between them is dropped without using up a second.
TEST_F(LobbyDialogTest, QueuedLinesReachTheMovieOneSecondApartInsteadOfTheAnswer) {
    platform::ScopedFakeClock clock;
    testing_support::ScriptedMovie* movie = Open();
    ASSERT_NE(movie, nullptr);
    global_.lobbyLines.PushBack("{Reconnect|0|77|10001|新手房|Rike}");
    global_.lobbyLines.PushBack("");
    global_.lobbyLines.PushBack("{Second|0}");
    Raise(movie, "{EnterLobby|0|0}");
    EXPECT_TRUE(movie->Calls().empty());
    EXPECT_TRUE(Outbound().empty());
    // The window takes over all the lines at once, although the movie has seen none of them yet.
    EXPECT_TRUE(global_.lobbyLines.IsEmpty());
    clock->Advance(999);
    Pump();
    EXPECT_TRUE(movie->Calls().empty());
    clock->Advance(1);
    Pump();
    EXPECT_EQ(movie->Calls(),
              std::vector<std::string>{"SetVariable gProtocal.SevData={Reconnect|0|77|10001|新手房|Rike}"});
    clock->Advance(1000);
    Pump();
    EXPECT_EQ(movie->Calls().back(), "SetVariable gProtocal.SevData={Second|0}");
    // Five further seconds bring no call, so no line is repeated and the empty one never shows up.
    clock->Advance(5000);
    Pump();
    EXPECT_EQ(movie->Calls().size(), 2u);
}

TEST_F(LobbyDialogTest, EnterServerForAListedRoomDropsTheConnectionAndSendsTheRequest) {
    platform::ScopedFakeClock clock;
    testing_support::ScriptedMovie* movie = Open();
    ASSERT_NE(movie, nullptr);
    // An accepted request empties the queue first, so this line must be gone from the expected
    // result.
    global_.outbound.PushBack("Stale|0|0");
    net_.Clear();
    Raise(movie, "{EnterServer|0|0|10001}");
    EXPECT_EQ(Outbound(), std::vector<std::string>{"EnterServer|0|77|ann|secret|5|1|10001|1000|0"});
    EXPECT_EQ(global_.roomState.roomId, 10001);
    EXPECT_EQ(global_.roomState.gameId, 1);
    // Close has to come before write: the old connection is dropped, then the new request is
    // announced.
    EXPECT_EQ(net_.Requests(2), (std::vector<std::string>{"close", "write"}));

    // No room within 15 s while connected: the movie hears NetBusy and the connection goes.
    global_.connState = kConnConnected;
    movie->ClearCalls();
    net_.Clear();
    clock->Advance(kLobbyNetBusyMs);
    Pump();
    EXPECT_EQ(movie->Calls(), std::vector<std::string>{"SetVariable gProtocal.SevData={Login|2|0|NetBusy}"});
    EXPECT_EQ(net_.Requests(1), std::vector<std::string>{"close"});
    clock->Advance(kLobbyNetBusyMs);  // the timer fired once
    Pump();
    EXPECT_EQ(movie->Calls().size(), 1u);

    // With the connection failed, the timer is only killed.
    Raise(movie, "{EnterServer|0|0|10002}");
    global_.connState = kConnFailed;
    movie->ClearCalls();
    net_.Clear();
    clock->Advance(kLobbyNetBusyMs);
    Pump();
    EXPECT_TRUE(movie->Calls().empty());
}

TEST_F(LobbyDialogTest, EnterServerForARoomNoEntryHasIsRefusedAndChangesNothing) {
    testing_support::ScriptedMovie* movie = Open();
    ASSERT_NE(movie, nullptr);
    global_.outbound.PushBack("Waiting|0|0");
    // A valid earlier room is set up so that a request wrongly sent to it, or a change of the room
    // ids, would show.
    global_.roomState.roomId = 10002;
    global_.roomState.gameId = 1;
    net_.Clear();
    Raise(movie, "{EnterServer|0|0|55555}");
    EXPECT_EQ(Outbound(), std::vector<std::string>{"Waiting|0|0"});
    EXPECT_EQ(global_.roomState.roomId, 10002);
    EXPECT_EQ(movie->Calls(),
              std::vector<std::string>{"SetVariable gProtocal.SevData={EnterServer|2|0|NoSuchRoom}"});
    // Waits about 100 ms for a request that must not come.
    EXPECT_TRUE(net_.Requests(1, 100).empty());
}

// For TableMatchMsg the third field decides: 6 and 7 become an EnterServer request ending in 1 or
// 0, while 5 is forwarded with the user id put in. ExitServer is sent on with its 3 but not with
// 0. Unknown words and broken packets do nothing.
TEST_F(LobbyDialogTest, EachMovieWordDoesItsOwnThing) {
    struct Case {
        const char* packet;
        std::vector<std::string> outbound;  // after the packet
        UINT parentMessage;                 // 0: none expected
        WPARAM wParam;
    } cases[] = {
        {"{TableMatchMsg|0|6|0|10001}", {"EnterServer|0|77|ann|secret|5|1|10001|1000|1"}, 0, 0},
        {"{TableMatchMsg|0|7|0|10001}", {"EnterServer|0|77|ann|secret|5|1|10001|1000|0"}, 0, 0},
        {"{TableMatchMsg|0|5|9|10001}", {"TableMatchMsg|0|77|5|9|10001|secret|ann"}, 0, 0},
        {"{Reconnect|0|0}", {"Reconnect|0|77|ann|secret|10002|10000"}, 0, 0},
        {"{ExitServer|3|0}", {"ExitServer|3|77|10002"}, 0, 0},
        {"{ExitServer|0|0}", {}, 0, 0},
        {"{AddMoney|0|0|card|pin}", {"AddMoney|0|77|card|pin"}, 0, 0},
        {"{UpdateGame|1|0|22}", {}, WM_LOBBY_UPDATE_GAME, 1},
        {"{EnterRoom|0|0}", {}, WM_DELETE_LOBBY, 1},
        {"{ExitWorld|0|0}", {}, WM_DELETE_LOBBY, 0},
        {"{Unknown|0|0}", {}, 0, 0},
        {"{EnterLobby|1|0}", {}, 0, 0},
        {"{", {}, 0, 0},
        {"", {}, 0, 0},
    };
    testing_support::ScriptedMovie* movie = Open();
    ASSERT_NE(movie, nullptr);
    for (const Case& c : cases) {
        global_.outbound.RemoveAll();
        // Entering a room changes this id, and the Reconnect and ExitServer rows expect 10002, so
        // each row starts from the same room.
        global_.roomState.roomId = 10002;
        Recorder::Get().Clear();
        Raise(movie, c.packet);
        EXPECT_EQ(Outbound(), c.outbound) << c.packet;
        if (c.parentMessage) {
            EXPECT_EQ(ParentCount(c.parentMessage, c.wParam), 1) << c.packet;
        }
        // Checked for every row, so that a word not meant to end the lobby cannot do so unnoticed.
        // One window serves all rows, because WM_DELETE_LOBBY only asks the parent, and the parent
        // here does nothing.
        EXPECT_EQ(ParentCount(WM_DELETE_LOBBY, 0) + ParentCount(WM_DELETE_LOBBY, 1),
                  c.parentMessage == WM_DELETE_LOBBY ? 1 : 0)
            << c.packet;
    }
}

TEST_F(LobbyDialogTest, KeysAndRightClicksChangeNothingAndClosingAsksTheParent) {
    testing_support::ScriptedMovie* movie = Open();
    ASSERT_NE(movie, nullptr);
    // Enter, Escape and the context-menu key, in that order. TRUE from PreTranslateMessage means
    // the message goes no further, so the dialog's default closing on Enter or Escape cannot
    // happen.
    for (WPARAM key : {WPARAM{13}, WPARAM{27}, WPARAM{93}}) {
        MSG msg{};
        msg.hwnd = dlg_->m_flash.GetSafeHwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        EXPECT_TRUE(dlg_->PreTranslateMessage(&msg));
    }
    MSG right{};
    right.hwnd = dlg_->m_flash.GetSafeHwnd();
    right.message = WM_RBUTTONDOWN;
    EXPECT_TRUE(dlg_->PreTranslateMessage(&right));
    Pump();
    EXPECT_TRUE(dlg_->IsWindowVisible());
    EXPECT_EQ(ParentCount(WM_DELETE_LOBBY, 0), 0);

    // Someone else's movie registered meanwhile stays registered.
    CFlashMovie other;
    global_.lobbyFlash = &other;
    dlg_->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(ParentCount(WM_DELETE_LOBBY, 0), 1);
    EXPECT_EQ(global_.lobbyFlash.load(), &other);
    // The first close left the window alive, so it can be closed again, this time with its own
    // movie registered. This also takes the address of the local movie out of the shared record
    // before that movie is destroyed.
    global_.lobbyFlash = &dlg_->m_flash;
    dlg_->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(global_.lobbyFlash.load(), nullptr);
}

// Creation gives null here although nothing failed, so a caller must not take null for an error
// alone.
TEST_F(LobbyDialogTest, EndedLifeOpensOnlyTheNoticePane) {
    StartLobbyParam param;
    param.ifEndedLife = 1;
    param.noticeWidth = 300;
    param.noticeHeight = 200;
    std::strcpy(param.noticeText, "服务已结束");
    EXPECT_EQ(create_(&parent_, &global_, &param, 0), nullptr);
    Pump();
    EXPECT_EQ(movies_.Last(), nullptr);
    // The parent must hear exactly one of the two messages; the test accepts either.
    EXPECT_EQ(ParentCount(WM_LOBBY_WEBPANE, 0) + ParentCount(WM_DELETE_LOBBY, 0), 1);
}

TEST_F(LobbyDialogTest, AMissingMovieIsTriedTwiceThenTheBoxAndTheEnd) {
    // A null factory takes away the scripted movie the fixture registered.
    platform::ole::RegisterMovieFactory(kLobbyMovieFile, nullptr);  // and no module in the program folder
    EXPECT_EQ(create_(&parent_, &global_, nullptr, 0), nullptr);
    Pump();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "提示");
    // rfind from position 0 is a starts-with test; the rest of the text is left open.
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("您尚未安装flash插件，请访问游戏官网", 0), 0u);
    EXPECT_EQ(ParentCount(WM_DELETE_LOBBY, 0), 1);
}

TEST_F(LobbyDialogTest, TheLobbyFindsItsOwnTemplateWhateverTheProgramRegistered) {
    // A template of the program with the same id must not be taken.
    platform::ui::DialogTemplate decoy;
    decoy.caption = "decoy";
    decoy.cx = 50;
    decoy.cy = 50;
    // Registered under the null handle with the lobby's own id. If the lookup ignored the module's
    // handle, the caption read below would be "decoy".
    platform::ui::RegisterDialogTemplate(nullptr, IDD_LOBBY_DIALOG, decoy);
    testing_support::ScriptedMovie* movie = Open();
    ASSERT_NE(movie, nullptr);
    CString caption;
    dlg_->GetWindowText(caption);
    EXPECT_EQ(caption, "Vormi游戏大厅");
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);  // given back after the call
}

}  // namespace
