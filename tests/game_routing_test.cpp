// Game lines from the game server over loopback: the network thread unframes
// them, the processor thread runs the handler bound to each line's row and
// word, and a game module's window on a thread of its own reads the
// game-window record under the state lock while further lines arrive. The
// client's own network links pick the server of the room the player is in.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/msg_processor.h"
#include "client/core/net_thread.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"
#include "shared/protocol/game_catalogue.h"
#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

using testkit::NetHarness;
using testkit::ScriptedServer;

constexpr int kMe = 100;
constexpr int kSeated = 200;  // beside the player at table 0
constexpr int kOther = 400;   // at table 1
constexpr int kServerId = 104;
constexpr int kRoomId = 10412;
constexpr int kRounds = 400;
constexpr int kRoundsPerBurst = 20;

std::string Word(int row, std::string_view verb) {
    const GameCatalogueRow& entry = GetGameCatalogueRow(row);
    for (int i = 0; i < entry.wordCount; ++i)
        if (entry.words[i].verb == verb) return std::string(entry.words[i].word);
    return {};
}

// What the game module and the main dialog saw, on their thread.
struct WindowView {
    StructGlobal* global = nullptr;
    std::mutex mutex;
    std::vector<std::string> records;  // the game-window record at each WM_GAME_PACKET
    std::vector<std::string> moves;    // "wParam lParam" of each WM_GAME_MOVE
    std::atomic<int> flashWakeUps{0};
};

WindowView* g_view = nullptr;

LRESULT GameWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowView* view = g_view;
    if (view == nullptr) return 0;
    if (message == WM_GAME_PACKET) {
        // As a game module reads it: under the state lock, while the
        // processor may be replacing it.
        std::string line;
        EnterCriticalSection(&view->global->csState);
        if (const auto* record =
                static_cast<const PacketRecord*>(view->global->tableLists.gameWnd.GetAt(0))) {
            line = record->line.str();
            if (record->word.str() != line.substr(0, line.find('|'))) line = "torn: " + line;
        }
        LeaveCriticalSection(&view->global->csState);
        std::lock_guard<std::mutex> lock(view->mutex);
        view->records.push_back(line);
    } else if (message == WM_GAME_MOVE) {
        std::lock_guard<std::mutex> lock(view->mutex);
        view->moves.push_back(std::to_string(wParam) + " " + std::to_string(lParam));
    }
    return 0;
}

LRESULT MainWindowProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_FLASH_LINE && g_view != nullptr) ++g_view->flashWakeUps;
    return 0;
}

StructUser* AddUser(CRoomState& room, int id, int table, int seat) {
    auto* u = new StructUser;
    u->userId = id;
    u->state = kUserSeated;
    room.users.Add(u);
    room.PlaceUser(table, seat, u);
    return u;
}

class GameRoutingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        g_.account.userId = kMe;
        g_.account.loginName = "player";
        g_.account.password = "pw";
        g_.clientState = kClientGame;
        auto* nobody = new ServerEntry;
        nobody->id = 100;
        nobody->address = "127.0.0.1/1";
        g_.gameKinds.serverEntries.Add(nobody);
        auto* entry = new ServerEntry;
        entry->id = kServerId;
        entry->address = ("127.0.0.1/" + std::to_string(server_.Port())).c_str();
        g_.gameKinds.serverEntries.Add(entry);
        g_.roomState.roomId = kRoomId;
        g_.roomState.CreateTables(2);
        g_.roomState.me = AddUser(g_.roomState, kMe, 0, 0);
        AddUser(g_.roomState, kSeated, 0, 1);
        AddUser(g_.roomState, kOther, 1, 0);

        view_.global = &g_;
        g_view = &view_;
        std::atomic<bool> ready{false};
        ui_ = platform::StartThread(
            [this, &ready]() -> DWORD {
                mainWnd_ = platform::CreateWindowTarget(MainWindowProc);
                gameWnd_ = platform::CreateWindowTarget(GameWindowProc);
                ready = true;
                MSG m;
                while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
                platform::DestroyWindowTarget(gameWnd_);
                platform::DestroyWindowTarget(mainWnd_);
                return 0;
            },
            0, false, &uiId_);
        ASSERT_NE(ui_, nullptr);
        ASSERT_TRUE(NetHarness::WaitFor([&] { return ready.load(); }));
        g_.hGameWnd = gameWnd_;
        g_.lobbyFlash = reinterpret_cast<CFlashMovie*>(movie_);

        net_.SetLinks(&links_);
        net_.SetMainWindow(mainWnd_);
        processor_.SetMainWindow(mainWnd_);
        g_.procThreadId = processor_.StartThread();
        ASSERT_NE(g_.procThreadId.load(), 0u);
        net_.Start();
    }

    void TearDown() override {
        net_.Stop();
        processor_.StopThread();
        if (ui_ != nullptr) {
            PostThreadMessage(uiId_, WM_QUIT, 0, 0);
            WaitForSingleObject(ui_, INFINITE);
            CloseHandle(ui_);
        }
        g_view = nullptr;
        server_.Stop();
    }

    std::vector<std::string> FlashLines() {
        std::vector<std::string> out;
        EnterCriticalSection(&g_.csFlash);
        for (const CString& line : g_.flashLines.Lines()) out.push_back(line.str());
        LeaveCriticalSection(&g_.csFlash);
        return out;
    }

    ScriptedServer server_;
    StructGlobal g_;
    WindowView view_;
    CMsgProcessor processor_{g_};
    // The login dialog's choice: the list's first server.
    testkit::TestLinks links_;
    CNetThread net_{g_};
    HANDLE ui_ = nullptr;
    DWORD uiId_ = 0;
    HWND mainWnd_ = nullptr;
    HWND gameWnd_ = nullptr;
    alignas(8) char movie_[8] = {};
};

TEST_F(GameRoutingEndToEnd, ServerGameLinesReachTheirRowsAndHandlers) {
    // The first line out connects, to the server of the player's room (the
    // login dialog's choice names a server where nobody listens).
    processor_.SendToServer("Heartbeat|0|100");
    ASSERT_TRUE(server_.WaitForReceived(1));
    EXPECT_EQ(ScriptedServer::LineOf(server_.Received()[0]), "Heartbeat|0|100");

    // Row 2's Play goes to the game window, then to the movie; row 1's Play
    // moves the board whoever played, and reaches the movie only from the
    // player's table; row 5's GameReady writes the ready state and tells the
    // movie; row 3's match ranking goes to the movie; a word no row knows
    // does nothing.
    const std::string dig = Word(2, "Play");
    const std::string move = Word(1, "Play");
    const std::string ready = Word(5, "GameReady");
    const std::string ranking = Word(3, "WeekMatchMingCi");
    ASSERT_FALSE(dig.empty() || move.empty() || ready.empty() || ranking.empty());
    std::vector<std::string> relayed, moves, forMovie;
    std::string burst;
    for (int i = 0; i < kRounds; ++i) {
        const std::string n = std::to_string(i);
        const std::string lines[] = {
            dig + "|1|" + std::to_string(kSeated) + "|" + n,
            move + "|1|" + std::to_string(kOther) + "|" + std::to_string(i % 10) + "|" +
                std::to_string(i / 10),
            ready + "|1|" + std::to_string(kSeated) + "|a|b|6|" + n,
            ranking + "|0|0|" + n,
            dig.substr(0, 2) + "Nothing|1|" + std::to_string(kSeated),
        };
        relayed.push_back(lines[0]);
        moves.push_back("1 " + std::to_string((i % 10) * 100 + i / 10));
        forMovie.push_back("{" + lines[0] + "}");
        forMovie.push_back("{" + lines[2] + "}");
        forMovie.push_back("{" + lines[3] + "}");
        for (const std::string& line : lines) burst += EncodeFrame(("{" + line + "}").c_str()).str();
        // Bursts, so that the module reads while lines keep arriving.
        if ((i + 1) % kRoundsPerBurst == 0) {
            ASSERT_TRUE(server_.SendRaw(burst));
            burst.clear();
        }
    }

    ASSERT_TRUE(NetHarness::WaitFor([&] {
        std::lock_guard<std::mutex> lock(view_.mutex);
        return view_.records.size() == relayed.size() && view_.moves.size() == moves.size();
    }));
    ASSERT_TRUE(NetHarness::WaitFor([&] { return FlashLines().size() >= forMovie.size(); }));
    net_.Stop();
    processor_.StopThread();

    std::lock_guard<std::mutex> lock(view_.mutex);
    // One game-window message per relayed line, and each time the module
    // found one whole relayed line, never an older one than before.
    size_t last = 0;
    for (const std::string& record : view_.records) {
        size_t at = last;
        while (at < relayed.size() && relayed[at] != record) ++at;
        ASSERT_LT(at, relayed.size()) << "out of order or not relayed: " << record;
        last = at;
    }
    EXPECT_EQ(view_.records.back(), relayed.back());
    EXPECT_EQ(view_.moves, moves);
    EXPECT_EQ(FlashLines(), forMovie);
    EXPECT_GT(view_.flashWakeUps.load(), 0);
    EXPECT_EQ(g_.roomState.FindUser(kSeated)->state, kUserReady);
    EXPECT_EQ(g_.roomState.FindUser(kOther)->state, kUserSeated);
}

}  // namespace
