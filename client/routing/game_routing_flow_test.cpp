// Game lines on their whole road inside the client: braced lines arrive on the
// inbound queue as the network thread leaves them, the processor thread
// dispatches them, and a game module's window on a thread of its own reads
// the game-window record under the state lock while further lines arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/core/msg_processor.h"
#include "platform/thread/handle.h"
#include "platform/thread/test_support.h"
#include "platform/thread/thread.h"

namespace {

constexpr int kMe = 100;
constexpr int kSeated = 200;
constexpr int kLines = 600;

std::string Word(int row, std::string_view verb) {
    const GameCatalogueRow& entry = GetGameCatalogueRow(row);
    for (int i = 0; i < entry.wordCount; ++i)
        if (entry.words[i].verb == verb) return std::string(entry.words[i].word);
    return {};
}

// What the stand-in game module saw: each record read under the state lock.
struct ModuleView {
    StructGlobal* global = nullptr;
    std::mutex mutex;
    std::vector<std::string> records;
    std::vector<WPARAM> params;
    std::atomic<bool> sawLockFree{false};
};

ModuleView* g_view = nullptr;

LRESULT ModuleProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_GAME_PACKET || g_view == nullptr) return 0;
    StructGlobal& global = *g_view->global;
    EnterCriticalSection(&global.csState);
    std::string line;
    if (const auto* record = static_cast<const PacketRecord*>(global.tableLists.gameWnd.GetAt(0))) {
        line = record->line.str();
        // The word is the line's first field, whatever line it is.
        if (record->word.str() != line.substr(0, line.find('|'))) line = "torn: " + line;
    }
    LeaveCriticalSection(&global.csState);
    std::lock_guard<std::mutex> lock(g_view->mutex);
    g_view->records.push_back(line);
    g_view->params.push_back(wParam);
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

TEST(GameRoutingFlow, LinesReachTheirHandlersWhileTheGameWindowReadsItsRecord) {
    StructGlobal g;
    g.account.userId = kMe;
    g.clientState = kClientGame;
    g.roomState.CreateTables(2);
    AddUser(g.roomState, kMe, 0, 0);
    AddUser(g.roomState, kSeated, 0, 1);

    ModuleView view;
    view.global = &g;
    g_view = &view;

    // The module's thread owns its window and pumps its messages.
    std::atomic<HWND> moduleWnd{nullptr};
    DWORD moduleThreadId = 0;
    HANDLE module = platform::StartThread(
        [&]() -> DWORD {
            moduleWnd = platform::CreateWindowTarget(ModuleProc);
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
            platform::DestroyWindowTarget(moduleWnd.load());
            return 0;
        },
        0, false, &moduleThreadId);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(platform::testing::WaitFor([&] { return moduleWnd.load() != nullptr; }));
    g.hGameWnd = moduleWnd.load();

    CMsgProcessor processor(g);
    const DWORD processorId = processor.StartThread();
    ASSERT_NE(processorId, 0u);

    // Row 2's Play relays to the game window; row 5's GameReady and row 3's
    // match ranking go to the movie only; a foreign verb is dropped.
    const std::string play = Word(2, "Play");
    const std::string ready = Word(5, "GameReady");
    const std::string ranking = Word(3, "WeekMatchMingCi");
    std::vector<std::string> relayed;
    std::vector<std::string> forMovie;
    for (int i = 0; i < kLines; ++i) {
        std::vector<std::string> batch;
        const std::string relay = play + "|1|" + std::to_string(kSeated) + "|" + std::to_string(i);
        batch.push_back(relay);
        batch.push_back(ready + "|1|" + std::to_string(kSeated) + "|a|b|6|" + std::to_string(i));
        batch.push_back(ranking + "|0|0|" + std::to_string(i));
        batch.push_back(Word(5, "NoSuchVerb") + "|1|" + std::to_string(kSeated));
        relayed.push_back(relay);
        forMovie.push_back("{" + batch[0] + "}");
        forMovie.push_back("{" + batch[1] + "}");
        forMovie.push_back("{" + batch[2] + "}");
        EnterCriticalSection(&g.csInbound);
        for (const std::string& line : batch) g.inbound.PushBack(("{" + line + "}").c_str());
        LeaveCriticalSection(&g.csInbound);
        PostThreadMessage(processorId, WM_NET_LINES, 0, 1);
    }

    // Done when the module has read the last relayed line.
    ASSERT_TRUE(platform::testing::WaitFor([&] {
        std::lock_guard<std::mutex> lock(view.mutex);
        return !view.records.empty() && view.records.back() == relayed.back();
    }));
    processor.StopThread();
    PostThreadMessage(moduleThreadId, WM_QUIT, 0, 0);
    ASSERT_TRUE(platform::testing::Ended(module));
    CloseHandle(module);
    g_view = nullptr;

    // Every record the module read was one whole relayed line, in order.
    std::set<std::string> known(relayed.begin(), relayed.end());
    size_t last = 0;
    for (size_t i = 0; i < view.records.size(); ++i) {
        ASSERT_TRUE(known.count(view.records[i])) << view.records[i];
        EXPECT_EQ(view.params[i], 0u);
        size_t at = 0;
        while (relayed[at] != view.records[i]) ++at;
        EXPECT_GE(at, last);
        last = at;
    }
    EXPECT_EQ(view.records.size(), relayed.size());  // one message per relayed line

    // The movie's queue holds every forwarded line once, in arrival order.
    EnterCriticalSection(&g.csFlash);
    std::vector<std::string> queued;
    for (const CString& line : g.flashLines.Lines()) queued.push_back(line.str());
    LeaveCriticalSection(&g.csFlash);
    EXPECT_EQ(queued, forMovie);
    EXPECT_EQ(g.roomState.FindUser(kSeated)->state, 6);
}

}  // namespace
