// The game module loader with the stand-in game modules built in the tree:
// load, window, GameReady, unload, and the three ways a module fails to load.
#include "client/windows/game_module_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "client/core/client_strings.h"
#include "client/core/messages.h"
#include "client/updater/update_manager.h"
#include "client/windows/dialog_test_support.h"
#include "platform/base/path.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using client_test::PicturePath;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// An empty path stands for an unset GH_BIN; SetUp stops the test on it, since the modules to
// install are copied from there.
fs::path BinDir() {
    const char* bin = std::getenv("GH_BIN");
    return bin ? fs::path(bin) : fs::path();
}

// The id must be in the table, because the result is a reference to its row.
const GameModuleRow& Row(int gameId) {
    const GameModuleRow* row = FindGameModuleRow(gameId);
    EXPECT_NE(row, nullptr);
    return *row;
}

// What InstallModule leaves for the loader to find. The last three make the load fail in different
// ways: no delete export, a text file under the module's name, and a folder without the file.
enum class Install { kStandIn, kWithoutDelete, kNotALibrary, kMissing };

// Runs the real loader against a program folder of its own, with plain windows standing in for the
// main and room dialogs. Lines the loader sends land in sent_, while lines a game window queues
// itself land in global_.outbound, so the tests can tell the two apart.
class GameModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(BinDir().empty()) << "GH_BIN is not set";
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("gh_game_loader_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
        RegisterClientStrings();
        Recorder::Get().Clear();
        mainHwnd_ = platform::ui::testing::MakeTop(0, 0, 20, 20);
        main_.Attach(mainHwnd_);
        roomHwnd_ = platform::ui::testing::MakeTop(0, 0, 20, 20);
        previousMain_ = AfxGetMainWnd();
        // The failure test counts WM_CLOSE on this window, so it has to be the application's main
        // window.
        AfxSetMainWnd(&main_);
        // The room callback reads roomHwnd_ at each call, so a test can take the room away by
        // setting the member to null.
        loader_ = std::make_unique<CGameModuleLoader>(
            global_, main_, failures_, [this](const CString& line) { sent_.push_back(line.str()); },
            [this] { return roomHwnd_; });
    }
    void TearDown() override {
        // The loader goes first: its destructor may still call delete exports, which need the
        // parent window, global_ and the module file's code.
        loader_.reset();
        Pump();
        global_.roomState.me = nullptr;
        AfxSetMainWnd(previousMain_);
        // Detached before the window is destroyed, so that main_ does not keep a dead handle.
        main_.Detach();
        DestroyWindow(mainHwnd_);
        DestroyWindow(roomHwnd_);
        platform::OverrideProgramDir("");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Puts the module of |gameId|'s family into the program folder as |how| says.
    void InstallModule(int gameId, Install how) {
        const GameModuleRow& row = Row(gameId);
        const fs::path folder = dir_ / row.folder;
        fs::create_directories(folder);
        switch (how) {
            case Install::kStandIn:
                fs::copy_file(BinDir() / row.folder / row.file, folder / row.file,
                              fs::copy_options::overwrite_existing);
                break;
            case Install::kWithoutDelete:
                fs::copy_file(BinDir() / ".." / "tests" / "gamemods_nodelete" / row.folder / row.file,
                              folder / row.file, fs::copy_options::overwrite_existing);
                break;
            case Install::kNotALibrary:
                // The temporary stream closes at the end of the statement, so the file is complete
                // before the loader opens it.
                std::ofstream(folder / row.file) << "this is not a library\n";
                break;
            case Install::kMissing:
                break;
        }
    }

    // The player sits at |table|, |seat| of room |roomId| playing |gameId|.
    void SeatPlayer(int gameId, int roomId, int table, int seat) {
        // The numbers differ from one another, so that two swapped fields would show in the
        // expected lines.
        me_.userId = 4242;
        me_.tableIndex = table;
        me_.seatIndex = seat;
        me_.posX = 310;
        me_.posY = 205;
        global_.roomState.roomId = roomId;
        global_.roomState.gameId = gameId;
        // Only the address is stored, so later changes to me_, such as its balanceKind, are seen
        // by the loader.
        global_.roomState.me = &me_;
    }

    fs::path dir_;
    StructGlobal global_;
    StructUser me_;
    CUpdateManager failures_;
    platform::ui::RecordingMessageBoxes boxes_;
    HWND mainHwnd_ = nullptr;
    HWND roomHwnd_ = nullptr;
    CWnd main_;
    CWnd* previousMain_ = nullptr;
    std::vector<std::string> sent_;
    std::unique_ptr<CGameModuleLoader> loader_;
};

// Follows one game from load to unload: the window opens, takes a line, queues one, is shown again
// from the same module, and is then destroyed.
TEST_F(GameModuleLoaderTest, TakingASeatOpensTheGameWindowAndLeavingUnloadsItsModule) {
    InstallModule(115, Install::kStandIn);
    SeatPlayer(115, 10007, 2, 1);

    loader_->OnCreateGame(115, SW_SHOW);
    CWnd* wnd = loader_->GameWindow(115);
    ASSERT_NE(wnd, nullptr);
    const HWND hwnd = wnd->GetSafeHwnd();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // The loader does not write hGameWnd, so this value shows that the module set it while
    // creating the window.
    EXPECT_EQ(global_.hGameWnd.load(), hwnd);
    const HMODULE module = loader_->GameModule(115);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(failures_.LoadErrorCount(), 0u);

    // A game line reaches the window; the window sends the game's own line.
    global_.tableLists.SetGameWndLine("BizuPkGameStart|1|4242|0|2|1");
    PostMessage(hwnd, WM_GAME_PACKET, 0, 0);
    Pump();
    // The command makes the window queue its line in global_.outbound, past the loader's send
    // callback. The expected fields are user 4242, game 115, room 10007, table 2 and seat 1.
    SendMessage(hwnd, WM_COMMAND, 1003, 0);
    ASSERT_EQ(global_.outbound.GetCount(), 1u);
    EXPECT_EQ(global_.outbound.Lines()[0], "BizuPkPlayReady|0|4242|115|10007|2|1");

    platform::ui::FlushPaint();
    std::string error;
    EXPECT_TRUE(platform::ui::SaveWindowPng(hwnd, PicturePath("stand_in_game_window.png"), &error)) << error;

    // Twice for the same game while hGameWnd reads 0: shown again, not loaded again.
    global_.hGameWnd = nullptr;
    // Hidden first, so that the visibility check below proves that the second create showed it.
    wnd->ShowWindow(SW_HIDE);
    loader_->OnCreateGame(115, SW_SHOW);
    EXPECT_EQ(loader_->GameWindow(115), wnd);
    EXPECT_EQ(loader_->GameModule(115), module);
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // Set back so that the null read after the delete proves that the module cleared it.
    global_.hGameWnd = hwnd;
    loader_->OnDeleteGame(115, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(loader_->GameWindow(115), nullptr);
    EXPECT_EQ(loader_->GameModule(115), nullptr);
    EXPECT_EQ(global_.hGameWnd.load(), nullptr);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(roomHwnd_, WM_CLOSE_ROOM), 0);
}

// Covers both early returns of OnCreateGame. Game 303 is tried twice because the first attempt
// stops at hGameWnd; only the second, with the handle cleared, gets as far as the table lookup.
// Neither return counts as a load failure.
TEST_F(GameModuleLoaderTest, AnOpenGameWindowOfAnotherGameBlocksTheCreate) {
    InstallModule(115, Install::kStandIn);
    HWND other = platform::ui::testing::MakeTop(0, 0, 10, 10);
    global_.hGameWnd = other;
    loader_->OnCreateGame(115, SW_SHOW);
    EXPECT_EQ(loader_->GameWindow(115), nullptr);
    EXPECT_EQ(loader_->GameModule(115), nullptr);
    loader_->OnCreateGame(303, SW_SHOW);  // not a hall game
    global_.hGameWnd = nullptr;
    loader_->OnCreateGame(303, SW_SHOW);
    EXPECT_EQ(failures_.LoadErrorCount(), 0u);
    DestroyWindow(other);
}

// The room is asked to close only when a game was really ended, so the flag has no effect for an
// unknown id or an empty slot.
TEST_F(GameModuleLoaderTest, DeletingWithTheFlagAlsoAsksTheRoomToClose) {
    InstallModule(201, Install::kStandIn);
    loader_->OnCreateGame(201, SW_SHOW);
    ASSERT_NE(loader_->GameWindow(201), nullptr);
    loader_->OnDeleteGame(999, 1);  // unknown game: nothing
    loader_->OnDeleteGame(202, 1);  // no window: nothing
    Pump();
    EXPECT_EQ(Recorder::Get().Count(roomHwnd_, WM_CLOSE_ROOM), 0);
    EXPECT_NE(loader_->GameWindow(201), nullptr);

    loader_->OnDeleteGame(201, 1);
    // WM_CLOSE_ROOM is posted, so it has to be pumped before it can be counted.
    Pump();
    EXPECT_EQ(loader_->GameModule(201), nullptr);
    EXPECT_EQ(Recorder::Get().Count(roomHwnd_, WM_CLOSE_ROOM), 1);
    EXPECT_TRUE(IsWindow(roomHwnd_));

    // Without a room dialog the game still ends and nothing is posted.
    const HWND room = roomHwnd_;
    roomHwnd_ = nullptr;
    loader_->OnCreateGame(201, SW_SHOW);
    ASSERT_NE(loader_->GameWindow(201), nullptr);
    loader_->OnDeleteGame(201, 1);
    Pump();
    EXPECT_EQ(loader_->GameModule(201), nullptr);
    // Still 1, from the first delete; the second one found no room window.
    EXPECT_EQ(Recorder::Get().Count(room, WM_CLOSE_ROOM), 1);
    // Put back so that TearDown destroys the window.
    roomHwnd_ = room;
}

TEST_F(GameModuleLoaderTest, AWindowTheModuleDestroyedIsMadeAgain) {
    InstallModule(301, Install::kStandIn);
    loader_->OnCreateGame(301, SW_SHOW);
    const HWND first = loader_->GameWindow(301)->GetSafeHwnd();
    // The module destroyed its window but the object stays its own.
    DestroyWindow(first);
    // Cleared by hand, because a handle left here would stop the create at its first check.
    global_.hGameWnd = nullptr;
    loader_->OnCreateGame(301, SW_SHOW);
    ASSERT_NE(loader_->GameWindow(301), nullptr);
    EXPECT_TRUE(IsWindow(loader_->GameWindow(301)->GetSafeHwnd()));
    // Compares window handles and not CWnd pointers, since a new object may get the address of the
    // old one.
    EXPECT_NE(loader_->GameWindow(301)->GetSafeHwnd(), first);
}

// Checks the line's fields and the three conditions that keep it back: no open game window, no
// word for the game, and no player in the room.
TEST_F(GameModuleLoaderTest, GameReadyCarriesTheSeatOfThePlayer) {
    InstallModule(115, Install::kStandIn);
    SeatPlayer(115, 10007, 3, 2);
    loader_->OnSendGameReady(115);  // no game window yet
    EXPECT_TRUE(sent_.empty());

    loader_->OnCreateGame(115, SW_SHOW);
    loader_->OnSendGameReady(115);
    ASSERT_EQ(sent_.size(), 1u);
    // After the word and 0 come user 4242, game 115, room 10007, table 3 and seat 2, then the
    // fixed 1 and 0.
    EXPECT_EQ(sent_[0], "BizuPkGameReady|0|4242|115|10007|3|2|1|0");

    // The window of game 115 is still open, so it is the empty ready word that stops this call.
    loader_->OnSendGameReady(104);  // a game without the word
    global_.roomState.me = nullptr;
    loader_->OnSendGameReady(115);  // not in the room
    EXPECT_EQ(sent_.size(), 1u);
}

// Takes the marked game from the table instead of naming it, so the test holds when the mark moves
// to another row.
TEST_F(GameModuleLoaderTest, TheMarkedGameStandsUpAPlayerOfBalanceKindFiveAfterCreate) {
    int marked = 0;
    for (const GameModuleRow& row : kGameModuleRows)
        if (row.standUpAfterCreate) marked = row.gameId;
    ASSERT_NE(marked, 0);
    InstallModule(marked, Install::kStandIn);
    SeatPlayer(marked, 10020, 0, 1);
    me_.balanceKind = 5;
    loader_->OnCreateGame(marked, SW_SHOW);
    ASSERT_NE(loader_->GameWindow(marked), nullptr);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0], "StandUp|0|4242|10020|49|0|310|205|2");

    // The game is ended first, so that the next create loads the module again; showing an existing
    // window would not reach the StandUp step at all.
    loader_->OnDeleteGame(marked, 0);
    me_.balanceKind = 1;
    loader_->OnCreateGame(marked, SW_SHOW);
    // With balance kind 1 the second create sends nothing, so the count stays at 1.
    EXPECT_EQ(sent_.size(), 1u);
}

// One way to fail, the error code the record must carry, and whether the user sees a message box
// and the main window gets WM_CLOSE.
struct FailureCase {
    Install install;
    DWORD lastError;
    bool shown;
};

class GameModuleFailureTest : public GameModuleLoaderTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// Each failure must leave the slot empty and put exactly one record in the report, with the system
// error and the row's own code. Only the case marked as shown goes on to the box and the close.
TEST_P(GameModuleFailureTest, AModuleThatDoesNotLoadGoesToTheLoadFailureReport) {
    const FailureCase c = GetParam();
    const GameModuleRow& row = Row(110);
    InstallModule(110, c.install);
    loader_->OnCreateGame(110, SW_SHOW);
    EXPECT_EQ(loader_->GameWindow(110), nullptr);
    EXPECT_EQ(loader_->GameModule(110), nullptr);
    EXPECT_EQ(global_.hGameWnd.load(), nullptr);
    ASSERT_EQ(failures_.LoadErrorCount(), 1u);
    EXPECT_EQ(failures_.GetFirstLoadError()->lastError, c.lastError);
    EXPECT_EQ(failures_.GetFirstLoadError()->code, row.loadErrorCode);
    // Pumped before counting, so that a posted WM_CLOSE has arrived.
    Pump();
    if (c.shown) {
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "加载CardTables.dll失败，程序退出！");
        EXPECT_EQ(Recorder::Get().Count(mainHwnd_, WM_CLOSE), 1);
    } else {
        EXPECT_EQ(boxes_.Count(), 0u);
        EXPECT_EQ(Recorder::Get().Count(mainHwnd_, WM_CLOSE), 0);
    }
    // The delete after a failed create is harmless.
    loader_->OnDeleteGame(110, 1);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(roomHwnd_, WM_CLOSE_ROOM), 0);
}

// 126 and 193 are the last error left by the load itself. 127 is ERROR_PROC_NOT_FOUND, which the
// loader passes on its own after a load that worked but lacked an export.
INSTANTIATE_TEST_SUITE_P(Failures, GameModuleFailureTest,
                         ::testing::Values(FailureCase{Install::kMissing, 126, true},
                                           FailureCase{Install::kNotALibrary, 193, false},
                                           FailureCase{Install::kWithoutDelete, 127, false}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // Gives names such as "Error126". Test names must be unique within
                             // the suite, so each case needs a different error code.
                             return "Error" + std::to_string(info.param.lastError);
                         });

}  // namespace
