// The main dialog driven through its messages, headless, with the network
// thread talking to a scripted game server: the login stage, lobby creation
// from a stand-in lobby module and its deletion, the update answers, lines
// played into a scripted lobby movie, the heartbeat, the hand-over to the
// launcher, and the order in which everything ends.
#include "client/core/game_client_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client/core/client_strings.h"
#include "client/core/messages.h"
#include "client/core/net_links.h"
#include "client/windows/login_dlg.h"
#include "client/windows/room_dlg.h"
#include "hallhost/lobby_dlg.h"
#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/maker/nubrakit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"
#include "testing/fake_update_manager.h"
#include "testing/net_harness.h"
#include "testing/scripted_movie.h"
#include "testing/scripted_server.h"
#include "tests/modules/lobby_record.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::testing::Pump;

using LobbyRecord = TestLobbyRecord;

// Replaces just the start-up step, which would otherwise look for list.dll and fetch it. The other
// handlers run as the base class has them, so the tests exercise the real message paths.
class CTestMainDlg : public CGameClientDlg {
public:
    using CGameClientDlg::CGameClientDlg;
    // Stands for the first header word of list.dll. Start() creates the window at once with 0
    // here, so a test that wants another value must take MakeDialog(), set this, and then call
    // Create.
    int startupListVersion = 0;

protected:
    int RunStartupDialog() override { return startupListVersion; }
};

// Dialogs are locals of the test bodies, so they are gone before TearDown and before the members
// below. The dialogs hold references or pointers to global_, updates_ and links_, and that order
// keeps these valid while the threads still run.
class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run side by side out of each
        // other's program folder.
        dir_ = fs::temp_directory_path() / ("gh_main_dlg_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // From here on the program folder is dir_: the lobby module, userinfo.ini, the Cards
        // folder and cache/userlist.xml are placed or looked for there.
        platform::OverrideProgramDir(dir_.string());
        ASSERT_TRUE(server_.Start());
        // The server has to be started before this line, because its port is known only then.
        links_.builtIn = "127.0.0.1/" + std::to_string(server_.Port());
        platform::maker::ResetNubraKitState();
        // The kit's state belongs to the process and not to the fixture, so it is reset and put
        // into dry run before a dialog exists. The hand-over test reads its starts back as counts
        // from NubraKitState().
        platform::maker::SetNubraKitDryRun(true);
        RegisterClientStrings();
        // The install kit's by-name calls are bound in the platform library
        // beside the program: the one this process has loaded already.
        if (const char* bin = std::getenv("GH_BIN"))
            fs::create_symlink(fs::path(bin) / platform::maker::kNubraKitModule,
                               dir_ / platform::maker::kNubraKitModule);
    }
    void TearDown() override {
        // Handles messages still queued by the dialogs of the test, while the folder and the lobby
        // module are still there.
        Pump();
        platform::maker::SetNubraKitDryRun(false);
        // The hand-over test switches this flag both ways; setting it here gives the next test the
        // same start even when an assertion left that test halfway.
        platform::maker::SetNubraKitInstallCompleted(true);
        // Drops the fixture's own reference. Pointers from Lobby() are dead after this, and kept_
        // is null in tests that installed no module.
        if (kept_) FreeLibrary(kept_);
        platform::OverrideProgramDir("");
        std::error_code ec;
        // The folder must go after each test: the next SetUp in this process uses the same name,
        // and create_symlink throws when the link already exists. With the error code passed, a
        // failed removal does not throw.
        fs::remove_all(dir_, ec);
    }

    // Puts a stand-in lobby module into the program folder as HallHost.dll
    // and keeps it loaded, so that its record outlives the dialog's use of it.
    void InstallLobbyModule(const char* variant) {
        // Needed here, while SetUp does without it. A failed ASSERT leaves only this helper, not
        // the test that called it; kept_ then stays null and Lobby() answers null.
        const char* bin = std::getenv("GH_BIN");
        ASSERT_NE(bin, nullptr);
        // For example, "full" gives tests/modules/test_lobby_full.dll next to the GH_BIN folder.
        const fs::path module =
            fs::path(bin) / ".." / "tests" / "modules" / (std::string("test_lobby_") + variant + ".dll");
        fs::copy_file(module, dir_ / "HallHost.dll", fs::copy_options::overwrite_existing);
        // Module loads are counted, so the dialog's own FreeLibrary lowers the count without
        // unmapping the module as long as this handle is held.
        kept_ = LoadLibrary((dir_ / "HallHost.dll").string().c_str());
        ASSERT_NE(kept_, nullptr) << platform::LastModuleError();
    }
    // Asks the loaded module for its record through an export. The answer is null without a module
    // or without that export, so callers assert on it before reading.
    LobbyRecord* Lobby() {
        if (!kept_) return nullptr;
        auto fn = reinterpret_cast<void* (*)()>(GetProcAddress(kept_, "TestLobbyRecordOf"));
        return fn ? static_cast<LobbyRecord*>(fn()) : nullptr;
    }
    HMODULE kept_ = nullptr;

    // A main dialog that has run its initialisation.
    std::unique_ptr<CTestMainDlg> Start() {
        // A function that returns a value cannot use ASSERT, so a failed Create is noted with
        // EXPECT and the dialog is returned all the same.
        auto dlg = MakeDialog();
        EXPECT_TRUE(dlg->Create(IDD_GAMECLIENT_DIALOG));
        Pump();
        return dlg;
    }

    // A main dialog whose network thread reaches the test server.
    std::unique_ptr<CTestMainDlg> MakeDialog() {
        auto dlg = std::make_unique<CTestMainDlg>(global_, updates_);
        // Must come before Create, because initialisation starts the network thread; set later,
        // the thread could already have used other links.
        dlg->NetThread().SetLinks(&links_);
        return dlg;
    }

    fs::path dir_;
    testkit::TestLinks links_;
    testkit::ScriptedServer server_;
    // Shared by the dialogs a test makes one after another, so what one leaves in it is seen by
    // the next.
    StructGlobal global_;
    FakeUpdateManager updates_;
    // Collects boxes over the whole test; a test with several cases compares against the count
    // taken before the case.
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(MainDialogTest, StartsBothThreadsAndShowsTheLoginAfterItsDelay) {
    // Installed before the dialog so that the show timer is set by the fake clock. With a delay of
    // 1500 ms, 1499 must leave the login hidden and one more must show it.
    platform::ScopedFakeClock clock;
    auto dlg = Start();
    EXPECT_NE(global_.procThreadId.load(), 0u);
    EXPECT_NE(global_.netThreadId.load(), 0u);
    EXPECT_EQ(global_.clientState.load(), kClientLogin);
    ASSERT_NE(dlg->LoginDialog(), nullptr);
    EXPECT_FALSE(dlg->LoginDialog()->IsWindowVisible());
    clock->Advance(CGameClientDlg::kShowHallDelayMs - 1);
    Pump();
    EXPECT_FALSE(dlg->LoginDialog()->IsWindowVisible());
    clock->Advance(1);
    Pump();
    EXPECT_TRUE(dlg->LoginDialog()->IsWindowVisible());
    dlg->Shutdown();
    EXPECT_EQ(dlg->LoginDialog(), nullptr);
}

TEST_F(MainDialogTest, ANewListVersionRefillsTheServerBoxOnceInFileOrder) {
    auto dlg = MakeDialog();
    dlg->startupListVersion = 7;  // no list.dll: the built-in servers, each once
    ASSERT_TRUE(dlg->Create(IDD_GAMECLIENT_DIALOG));
    Pump();
    CComboBox& box = dlg->LoginDialog()->ServerBox();
    // Equal counts prove a refill: servers appended to a box that was already filled would make
    // the count too large.
    ASSERT_EQ(box.GetCount(), global_.gameKinds.GetServerCount());
    for (int i = 0; i < box.GetCount(); ++i) {
        CString label;
        box.GetLBText(i, label);
        EXPECT_EQ(label, global_.gameKinds.GetServer(i)->label) << i;
    }
    EXPECT_EQ(dlg->ListVersion(), 7);
    EXPECT_EQ(dlg->LoginDialog()->m_nListVersion, 7);
}

// Four answers, each with a dialog of its own in a block, so that one has ended completely before
// the next starts. The settings in updates_ carry over from block to block.
TEST_F(MainDialogTest, UpdateGameAnswersOpenTheLobbyTheUpdateDialogOrTheUpdateProgram) {
    InstallLobbyModule("full");
    {
        auto dlg = Start();
        dlg->SendMessage(WM_UPDATE_GAME, 1, 0);
        Pump();
        EXPECT_EQ(dlg->LoginDialog(), nullptr);
        ASSERT_NE(dlg->LobbyWindow(), nullptr);
        LobbyRecord* lobby = Lobby();
        ASSERT_NE(lobby, nullptr);
        EXPECT_EQ(lobby->created, 1);
        EXPECT_EQ(lobby->parent, dlg->GetSafeHwnd());
        EXPECT_EQ(lobby->global, &global_);
        EXPECT_EQ(lobby->testFlag, 0);
        EXPECT_TRUE(dlg->LobbyWindow()->IsWindowVisible());
        // One check, for game 0: the lobby itself is checked before it opens.
        EXPECT_EQ(updates_.checkedGames, std::vector<int>{0});
        // A late UpdateGame finds no login dialog and changes nothing.
        dlg->SendMessage(WM_UPDATE_GAME, 1, 0);
        Pump();
        EXPECT_EQ(lobby->created, 1);
        EXPECT_FALSE(dlg->IsEnding());
    }
    {
        // Result 2 with nothing pending starts the update program and ends this one.
        updates_.checkResult = 2;
        updates_.pendingCount = 0;
        auto dlg = Start();
        dlg->SendMessage(WM_UPDATE_GAME, 1, 0);
        Pump();
        EXPECT_EQ(updates_.programStarts, 1);
        EXPECT_TRUE(dlg->IsEnding());
    }
    {
        // checkResult is still 2 from the block above, so the pending count alone makes the
        // difference; programStarts stays at the 1 counted there.
        updates_.pendingCount = 1;
        auto dlg = Start();
        dlg->SendMessage(WM_UPDATE_GAME, 1, 0);
        Pump();
        EXPECT_EQ(updates_.programStarts, 1);  // the update-server dialog is asked for instead
        EXPECT_FALSE(dlg->IsEnding());
    }
    {
        auto dlg = Start();
        dlg->SendMessage(WM_UPDATE_GAME, 0, 0);  // the login dialog's quit
        Pump();
        EXPECT_TRUE(dlg->IsEnding());
    }
}

// Both failures must look the same: one box, the program ending, and neither a window nor a module
// handle left behind.
TEST_F(MainDialogTest, MissingLobbyModuleOrExportsShowTheLoadFailureAndEnd) {
    struct Case {
        const char* variant;  // null: no module at all
    } cases[] = {{nullptr}, {"noexport"}};
    // The case without a module has to come first, since the copy made for the other stays in the
    // folder.
    for (const Case& c : cases) {
        if (c.variant) InstallLobbyModule(c.variant);
        const size_t before = boxes_.Count();
        auto dlg = Start();
        dlg->SendMessage(WM_CREATE_LOBBY, 0, SW_SHOW);
        Pump();
        ASSERT_EQ(boxes_.Count(), before + 1) << (c.variant ? c.variant : "missing");
        EXPECT_EQ(boxes_.Boxes().back().text, "加载HallHost.dll失败，程序退出！");
        EXPECT_TRUE(dlg->IsEnding());
        EXPECT_EQ(dlg->LobbyWindow(), nullptr);
        EXPECT_EQ(dlg->LobbyModule(), nullptr);
    }
}

// wParam 1 says that a room follows. The first request therefore closes the lobby and frees its
// module without ending the program; the same request with no lobby open ends it.
TEST_F(MainDialogTest, DeleteLobbyWithARoomToFollowKeepsTheProgramAndWithoutALobbyEndsIt) {
    InstallLobbyModule("full");
    auto dlg = Start();
    dlg->SendMessage(WM_CREATE_LOBBY, 0, SW_SHOW);
    Pump();
    ASSERT_NE(dlg->LobbyWindow(), nullptr);
    dlg->SendMessage(WM_DELETE_LOBBY, 1, 0);
    Pump();
    EXPECT_EQ(dlg->LobbyWindow(), nullptr);
    EXPECT_EQ(dlg->LobbyModule(), nullptr);
    EXPECT_FALSE(dlg->IsEnding());
    dlg->SendMessage(WM_DELETE_LOBBY, 1, 0);  // the room entry's second request finds no lobby
    Pump();
    EXPECT_TRUE(dlg->IsEnding());
}

TEST_F(MainDialogTest, LobbyUpdateLinesReachTheMovieInOrderAfterTheQueueWasEmptied) {
    // Registered before LoadMovie, so that loading "lobby.swf" yields the scripted movie whose
    // calls are read below.
    testing_support::ScriptedMovieRegistration registration("lobby.swf");
    auto dlg = Start();
    HWND host = platform::ui::testing::MakeTop(0, 0, 100, 100);
    HWND control = CreateWindowEx(0, kMovieControlClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, host,
                                  nullptr, nullptr, nullptr);
    CFlashMovie movie;
    movie.Attach(control);
    ASSERT_TRUE(movie.LoadMovie(0, "lobby.swf"));
    {
        // The queue is shared between threads, so it is touched under csFlash. The stale line must
        // not show up in the calls expected below, which proves that the request empties the queue
        // before adding its own line.
        EnterCriticalSection(&global_.csFlash);
        global_.flashLines.PushBack("{Stale|1}");
        LeaveCriticalSection(&global_.csFlash);
    }
    global_.lobbyFlash = &movie;
    // wParam 0 asks for a check of game 101. The answer line carries 2 as its first number when
    // the game is current.
    dlg->SendMessage(WM_LOBBY_UPDATE_GAME, 0, 101);
    Pump();
    EXPECT_EQ(
        registration.Last()->Calls(),
        (std::vector<std::string>{"Stop", "SetVariable gProtocal.SevData={UpdateGame|2|0|101}", "Play"}));
    registration.Last()->ClearCalls();
    // A result that means not current changes the line: the first number becomes 0 and the result
    // is added at the end, so game 102 gives {UpdateGame|0|0|102|3}.
    updates_.checkResult = 3;
    dlg->SendMessage(WM_LOBBY_UPDATE_GAME, 0, 102);
    Pump();
    // checkResult is still 3, yet the line for 103 says current: wParam 2 reports the game as
    // current whatever a check would return.
    dlg->SendMessage(WM_LOBBY_UPDATE_GAME, 2, 103);
    Pump();
    EXPECT_EQ(
        registration.Last()->Calls(),
        (std::vector<std::string>{"Stop", "SetVariable gProtocal.SevData={UpdateGame|0|0|102|3}", "Play",
                                  "Stop", "SetVariable gProtocal.SevData={UpdateGame|2|0|103}", "Play"}));
    EXPECT_EQ(dlg->UpdateGameNumber(), 103);
    // With no movie registered, queued lines are dropped.
    global_.lobbyFlash = nullptr;
    {
        EnterCriticalSection(&global_.csFlash);
        global_.flashLines.PushBack("{Left|1}");
        LeaveCriticalSection(&global_.csFlash);
    }
    dlg->SendMessage(WM_FLASH_LINE, 0, 0);
    EXPECT_TRUE(global_.flashLines.IsEmpty());
    // Detached before the host is destroyed, because that takes the child control with it and the
    // movie would keep a dead handle.
    movie.Detach();
    DestroyWindow(host);
}

// A stand-in update-server dialog: the main window only keeps and deletes it.
class CUpdateDoneTestDlg : public CTestMainDlg {
public:
    using CTestMainDlg::CTestMainDlg;

protected:
    // Has to come from new, since the main window deletes it. No window is created for it; the
    // test needs just a pointer that is set and later goes back to null.
    CDialog* MakeUpdateServerDialog() override { return new CDialog(); }
};

TEST_F(MainDialogTest, AGameDownloadWithAFailedFileReturnsToTheLobbyAsNotCurrent) {
    InstallLobbyModule("full");
    testing_support::ScriptedMovieRegistration registration("lobby.swf");
    HWND host = platform::ui::testing::MakeTop(0, 0, 100, 100);
    HWND control = CreateWindowEx(0, kMovieControlClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, host,
                                  nullptr, nullptr, nullptr);
    CFlashMovie movie;
    movie.Attach(control);
    ASSERT_TRUE(movie.LoadMovie(0, "lobby.swf"));
    global_.lobbyFlash = &movie;
    // Start() makes the plain test dialog, so its steps are repeated here for the derived one,
    // with the links again set before Create.
    CUpdateDoneTestDlg dlg(global_, updates_);
    dlg.NetThread().SetLinks(&links_);
    ASSERT_TRUE(dlg.Create(IDD_GAMECLIENT_DIALOG));
    Pump();
    const struct {
        WPARAM result;
        const char* line;
    } cases[] = {{2, "SetVariable gProtocal.SevData={UpdateGame|0|0|105|1}"},
                 {1, "SetVariable gProtocal.SevData={UpdateGame|2|0|105}"}};
    // The lobby is up (it registers a movie of its own); the lines are
    // followed on the scripted movie put in its place.
    dlg.SendMessage(WM_CREATE_LOBBY, 0, SW_SHOW);
    Pump();
    global_.lobbyFlash = &movie;
    // The main window remembers 105 from this request. WM_UPDATE_DONE below does not carry the
    // game number, yet both expected lines contain it.
    dlg.SendMessage(WM_LOBBY_UPDATE_GAME, 2, 105);  // the lobby asks about game 105
    Pump();
    for (const auto& c : cases) {
        // Clears the calls of the request above or of the previous case, so that the comparison
        // sees one Stop, SetVariable and Play group.
        registration.Last()->ClearCalls();
        dlg.SendMessage(WM_SHOW_UPDATE_SERVERS, 0, SW_SHOW);
        ASSERT_NE(dlg.UpdateServerDialog(), nullptr);
        dlg.SendMessage(WM_UPDATE_DONE, c.result, 1);
        Pump();
        EXPECT_EQ(dlg.UpdateServerDialog(), nullptr);
        EXPECT_EQ(registration.Last()->Calls(), (std::vector<std::string>{"Stop", c.line, "Play"}))
            << c.result;
        EXPECT_FALSE(dlg.IsEnding());
    }
    // Cleared before Shutdown and before the movie is detached, so that nothing on the way down
    // can play into it.
    global_.lobbyFlash = nullptr;
    dlg.Shutdown();
    movie.Detach();
    DestroyWindow(host);
}

TEST_F(MainDialogTest, TheHeartbeatTimerSendsTheHeartbeatLine) {
    auto dlg = Start();
    // Sends the timer message directly instead of waiting for the interval to pass.
    dlg->SendMessage(WM_TIMER, CNetThread::kHeartbeatTimer, 0);
    // The line travels through the network thread to the server, so its arrival is waited for and
    // not expected at once.
    EXPECT_TRUE(testkit::NetHarness::WaitFor([&] {
        for (const std::string& text : server_.Received())
            if (text.find("|Heartbeat|0|0|0}") != std::string::npos) return true;
        return false;
    }));
}

TEST_F(MainDialogTest, LoginFailuresShowTheirTextsAndTheLoginAgain) {
    auto dlg = Start();
    dlg->SendMessage(WM_LOGIN_RESULT, 0, 0);
    dlg->SendMessage(WM_LOGIN_RESULT, 0, 1);
    dlg->SendMessage(WM_LOGIN_RESULT, 0, 4);
    // Three results but two boxes: one of them passes without a text. ASSERT is needed because the
    // next lines index both boxes.
    ASSERT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "用户名或密码出错!");
    EXPECT_EQ(boxes_.Boxes()[1].text, "网络连接不通,请检查你的网络,稍后再试!");
    EXPECT_EQ(boxes_.Boxes()[1].caption, "提示");
    EXPECT_TRUE(dlg->LoginDialog()->IsWindowVisible());
}

TEST_F(MainDialogTest, HandOverSavesTheRememberedNamesAndStartsTheLauncher) {
    // An unfinished installation selects the launcher; a finished one, at the end of this test,
    // selects the downloader.
    platform::maker::SetNubraKitInstallCompleted(false);
    {
        auto dlg = Start();
        dlg->SendMessage(WM_LOBBY_WEBPANE, 0, 0);
        Pump();
        EXPECT_TRUE(dlg->IsEnding());
        const auto kit = platform::maker::NubraKitState();
        EXPECT_EQ(kit.launcherStarts, 1);
        // Nobody has logged in and no names are remembered yet, so no password is handed over and
        // no user list is written.
        EXPECT_FALSE(kit.passwordGiven);
        EXPECT_FALSE(fs::exists(dir_ / "cache" / "userlist.xml"));
    }
    // Sets the counters back to zero; otherwise the next launcher start would be counted as the
    // second.
    platform::maker::ResetNubraKitState();
    const std::string ini = (dir_ / "userinfo.ini").string();
    WritePrivateProfileString("UserNameInfo", "UserName0", "YWxpY2U=", ini.c_str());  // alice
    WritePrivateProfileString("UserNameInfo", "UserName2", "Ym9i", ini.c_str());      // bob
    {
        // The account is shared with the program's threads and is filled under csState. It is set
        // before the hand-over, which takes the user and password from it.
        EnterCriticalSection(&global_.csState);
        global_.account.userId = 42;
        global_.account.loginName = "alice";
        global_.account.password = "secret";
        LeaveCriticalSection(&global_.csState);
        auto dlg = Start();
        dlg->SendMessage(WM_LOBBY_WEBPANE, 0, 0);
        Pump();
        const auto kit = platform::maker::NubraKitState();
        EXPECT_EQ(kit.launcherStarts, 1);
        EXPECT_TRUE(kit.passwordGiven);
        EXPECT_EQ(kit.passwordUser, "alice");
        std::string list;
        ASSERT_TRUE(platform::ReadWholeFile((dir_ / "cache" / "userlist.xml").string(), list));
        // The password goes to the kit alone and must never reach the list on disk.
        EXPECT_EQ(list.find("secret"), std::string::npos);
        EXPECT_LT(list.find("alice"), list.find("bob"));  // the newest (n = 0) first
    }
    // With the installation complete, the downloader takes over.
    platform::maker::SetNubraKitInstallCompleted(true);
    platform::maker::ResetNubraKitState();
    auto dlg = Start();
    dlg->SendMessage(WM_LOBBY_WEBPANE, 0, 0);
    Pump();
    EXPECT_EQ(platform::maker::NubraKitState().downloaderStarts, 1);
    EXPECT_TRUE(dlg->IsEnding());
}

TEST_F(MainDialogTest, EndingClosesTheLobbyBeforeItsModuleAndJoinsBothThreads) {
    InstallLobbyModule("full");
    auto dlg = Start();
    dlg->Processor().m_strRechargeMsg = "pay";
    dlg->SendMessage(WM_CREATE_LOBBY, 0, SW_SHOW);
    Pump();
    // The record lives in the module, and the fixture's extra reference keeps it readable after
    // the dialog has let go of it.
    LobbyRecord* lobby = Lobby();
    ASSERT_NE(lobby, nullptr);
    // Saved now, because LobbyWindow() no longer leads to the window once the program has ended.
    const HWND lobbyWnd = dlg->LobbyWindow()->GetSafeHwnd();
    // Closing posts the end of the program to the dialog itself, so the windows go down in the
    // Pump that follows and not inside this call.
    dlg->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_TRUE(dlg->IsEnding());
    // The window went through the module's own delete call, with the recharge message it was given.
    EXPECT_FALSE(IsWindow(lobbyWnd));
    EXPECT_EQ(lobby->events, (std::vector<std::string>{"created", "deleted pay"}));
    EXPECT_EQ(dlg->LobbyModule(), nullptr);
    // Read before Shutdown, while the thread id is still sure to be there.
    const DWORD net = global_.netThreadId.load();
    dlg->Shutdown();
    // Posting to a thread that no longer exists fails, which is how the test sees that Shutdown
    // waited for the thread to end.
    EXPECT_FALSE(PostThreadMessage(net, WM_NULL, 0, 0));  // the network thread is gone
    EXPECT_FALSE(PostThreadMessage(dlg->Processor().GetThreadId(), WM_NULL, 0, 0));
}

// The three game messages reach the game module loader: a seat opens the
// family's stand-in game window, GameReady is sent, leaving closes it.
TEST_F(MainDialogTest, GameMessagesOpenAndCloseTheGameWindowOfTheSeat) {
    const char* bin = std::getenv("GH_BIN");
    ASSERT_NE(bin, nullptr);
    // Game modules sit in a folder per family under the program folder, so the copy has to keep
    // the Cards part of the path.
    fs::create_directories(dir_ / "Cards");
    fs::copy_file(fs::path(bin) / "Cards" / "CardTables.dll", dir_ / "Cards" / "CardTables.dll");
    auto dlg = Start();
    StructUser me;
    me.userId = 77;
    me.tableIndex = 3;
    me.seatIndex = 2;
    global_.roomState.roomId = 10007;
    global_.roomState.gameId = 115;
    // Points at a local, so it is set back to null below before the user goes out of scope;
    // global_ outlives the test body.
    global_.roomState.me = &me;

    // Both are posted, and the queue keeps their order: the window exists by the time GameReady is
    // handled.
    dlg->PostMessage(WM_CREATE_GAME, 115, SW_SHOW);
    dlg->PostMessage(WM_SEND_GAME_READY, 115, 0);
    Pump();
    ASSERT_NE(dlg->GameModules().GameWindow(115), nullptr);
    EXPECT_EQ(global_.hGameWnd.load(), dlg->GameModules().GameWindow(115)->GetSafeHwnd());
    // The fields can be traced from the setup: user 77, game 115, room 10007, table 3, seat 2.
    EXPECT_TRUE(testkit::NetHarness::WaitFor([&] {
        for (const std::string& text : server_.Received())
            if (text.find("BizuPkGameReady|0|77|115|10007|3|2|1|0") != std::string::npos) return true;
        return false;
    }));

    dlg->PostMessage(WM_DELETE_GAME, 115, 0);
    Pump();
    EXPECT_EQ(dlg->GameModules().GameWindow(115), nullptr);
    // Leaving frees the module as well as the window, and the shared handle must not keep pointing
    // at the closed one.
    EXPECT_EQ(dlg->GameModules().GameModule(115), nullptr);
    EXPECT_EQ(global_.hGameWnd.load(), nullptr);
    global_.roomState.me = nullptr;
    dlg->Shutdown();
}

// The room window the program makes: the room ends through its close
// sequence and the lobby comes back; a room the program ends in mid-room
// goes with its scene thread.
TEST_F(MainDialogTest, TheRoomWindowClosesBackToTheLobbyOrWithTheProgram) {
    InstallLobbyModule("full");
    // The factory is set for the whole process, so the test takes it back at its end and other
    // tests again run without a room window.
    SetRoomDialogFactory(&NewRoomDialog);
    auto dlg = Start();
    // Waiting alone would never finish: the windows belong to this thread, so their messages have
    // to be pumped between two looks at the condition.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        return testkit::NetHarness::WaitFor([&] {
            Pump();
            return done();
        });
    };
    // The room is named in the shared state before WM_CREATE_ROOM, which carries no parameters.
    global_.roomState.roomId = 10001;
    global_.roomState.gameId = 101;
    dlg->SendMessage(WM_CREATE_ROOM);
    ASSERT_NE(dlg->RoomWindow(), nullptr);
    EXPECT_EQ(global_.hRoomDlg.load(), dlg->RoomWindow()->GetSafeHwnd());
    // The send creates the room window, but it is shown some time later, so visibility is waited
    // for.
    ASSERT_TRUE(pumpUntil([&] { return dlg->RoomWindow()->IsWindowVisible(); }));
    EXPECT_EQ(global_.clientState.load(), kClientRoom);
    // Escape, then the server's answer to ExitServer (close case 1).
    HWND room = dlg->RoomWindow()->GetSafeHwnd();
    // Sent, so the cancel is finished before the server's answer is even queued on the next line.
    // The handle was copied because RoomWindow() turns null during the close.
    SendMessage(room, WM_COMMAND, IDCANCEL, 0);
    PostMessage(room, WM_CLOSE_ROOM, 1, 0);
    // Both halves are needed, since the room must be gone and a new lobby must have opened in its
    // place.
    ASSERT_TRUE(pumpUntil([&] { return dlg->RoomWindow() == nullptr && dlg->LobbyWindow() != nullptr; }));
    EXPECT_EQ(global_.hRoomDlg.load(), nullptr);
    EXPECT_EQ(g_sceneThreadId.load(), 0u);

    // A second room, and the program ends while its scene renders.
    dlg->SendMessage(WM_CREATE_ROOM);
    ASSERT_NE(dlg->RoomWindow(), nullptr);
    // Without this wait the close could arrive before the scene runs, and the case of ending in
    // mid-room would not be tested.
    ASSERT_TRUE(pumpUntil([&] { return g_sceneActive.load() == 1; }));
    dlg->SendMessage(WM_CLOSE);
    ASSERT_TRUE(pumpUntil([&] { return dlg->RoomWindow() == nullptr; }));
    // Zero again, as after the first room: the scene thread has ended and left no id behind.
    EXPECT_EQ(g_sceneThreadId.load(), 0u);
    EXPECT_EQ(g_roomView.load(), nullptr);
    dlg->Shutdown();
    SetRoomDialogFactory(nullptr);
}

}  // namespace
