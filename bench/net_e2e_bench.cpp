// End to end on loopback: the scripted server sends game lines, the client's
// network thread unframes them and its message processor runs the game
// handlers, which post to a game window and to the movie's queue that a main
// dialog stand-in drains. Reports lines per second, the client's resident
// memory before, at its peak during and after the run, and the most lines the
// inbound queue held at any sample.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "client/core/msg_processor.h"
#include "client/core/net_thread.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"
#include "shared/protocol/game_catalogue.h"
#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

constexpr int kMe = 100;
constexpr int kSeated = 200;
constexpr int kOther = 400;

long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Word(int row, std::string_view verb) {
    const GameCatalogueRow& entry = GetGameCatalogueRow(row);
    for (int i = 0; i < entry.wordCount; ++i)
        if (entry.words[i].verb == verb) return std::string(entry.words[i].word);
    return {};
}

// The real processor, counting the game lines it has handled.
class CountingProcessor : public CMsgProcessor {
public:
    using CMsgProcessor::CMsgProcessor;
    void OnGameCommand(int row, const CString& line) override {
        CMsgProcessor::OnGameCommand(row, line);
        handled.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<size_t> handled{0};
};

StructGlobal* g_global = nullptr;

// The game module reads the game-window record under the state lock.
LRESULT GameWindowProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_GAME_PACKET || g_global == nullptr) return 0;
    EnterCriticalSection(&g_global->csState);
    const auto* record = static_cast<const PacketRecord*>(g_global->tableLists.gameWnd.GetAt(0));
    benchmark::DoNotOptimize(record ? record->line.GetLength() : 0);
    LeaveCriticalSection(&g_global->csState);
    return 0;
}

// The main dialog hands the movie's lines on and forgets them.
LRESULT MainWindowProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_FLASH_LINE || g_global == nullptr) return 0;
    EnterCriticalSection(&g_global->csFlash);
    g_global->flashLines.RemoveAll();
    LeaveCriticalSection(&g_global->csFlash);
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

size_t InboundCount(StructGlobal& g) {
    EnterCriticalSection(&g.csInbound);
    size_t n = g.inbound.GetCount();
    LeaveCriticalSection(&g.csInbound);
    return n;
}

void BM_ServerLinesThroughTheProcessor(benchmark::State& state) {
    const size_t lines = static_cast<size_t>(state.range(0));
    testkit::ScriptedServer server;
    if (!server.Start()) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto global = std::make_unique<StructGlobal>();
    StructGlobal& g = *global;
    g_global = &g;
    g.account.userId = kMe;
    g.clientState = kClientGame;
    auto* entry = new ServerEntry;
    entry->id = 104;
    entry->address = ("127.0.0.1/" + std::to_string(server.Port())).c_str();
    g.gameKinds.serverEntries.Add(entry);
    g.roomState.roomId = 10412;
    g.roomState.CreateTables(2);
    g.roomState.me = AddUser(g.roomState, kMe, 0, 0);
    AddUser(g.roomState, kSeated, 0, 1);
    AddUser(g.roomState, kOther, 1, 0);

    std::atomic<HWND> mainWnd{nullptr}, gameWnd{nullptr};
    DWORD uiId = 0;
    HANDLE ui = platform::StartThread(
        [&]() -> DWORD {
            HWND main = platform::CreateWindowTarget(MainWindowProc);
            HWND game = platform::CreateWindowTarget(GameWindowProc);
            gameWnd = game;
            mainWnd = main;
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
            platform::DestroyWindowTarget(game);
            platform::DestroyWindowTarget(main);
            return 0;
        },
        0, false, &uiId);
    testkit::NetHarness::WaitFor([&] { return mainWnd.load() != nullptr; });
    g.hGameWnd = gameWnd.load();
    alignas(8) static char movie[8];
    g.lobbyFlash = reinterpret_cast<CFlashMovie*>(movie);

    auto processor = std::make_unique<CountingProcessor>(g);
    processor->SetMainWindow(mainWnd.load());
    g.procThreadId = processor->StartThread();
    auto net = std::make_unique<CNetThread>(g);
    net->SetMainWindow(mainWnd.load());
    net->Start();
    processor->SendToServer("Heartbeat|0|100");
    if (!server.WaitForReceived(1)) {
        state.SkipWithError("no connection");
    } else {
        // One batch of frames, sent again and again: a relayed move of the
        // neighbour, a board move at the other table, a ready line and a
        // match ranking.
        const std::string relayed = Word(2, "Play"), move = Word(1, "Play");
        const std::string ready = Word(5, "GameReady"), ranking = Word(3, "WeekMatchMingCi");
        const size_t kBatch = 10000;
        std::string batch;
        for (size_t i = 0; i < kBatch; i += 4) {
            const std::string n = std::to_string(i);
            for (const std::string& line :
                 {relayed + "|1|" + std::to_string(kSeated) + "|" + n,
                  move + "|1|" + std::to_string(kOther) + "|3|4",
                  ready + "|1|" + std::to_string(kSeated) + "|a|b|6|" + n, ranking + "|0|0|" + n})
                batch += EncodeFrame(("{" + line + "}").c_str()).str();
        }
        // Warm up: the first batch fills the caches every later one reuses.
        server.SendRaw(batch);
        testkit::NetHarness::WaitFor([&] { return processor->handled.load() >= kBatch; }, 60000);

        const long before = ResidentKiB();
        long peak = before;
        size_t inboundPeak = 0;
        size_t total = 0;
        for (auto _ : state) {
            const size_t start = processor->handled.load();
            for (size_t sent = 0; sent < lines; sent += kBatch) {
                server.SendRaw(batch);
                peak = std::max(peak, ResidentKiB());
                inboundPeak = std::max(inboundPeak, InboundCount(g));
            }
            testkit::NetHarness::WaitFor([&] { return processor->handled.load() >= start + lines; }, 300000);
            total += processor->handled.load() - start;
        }
        state.counters["lines_per_s"] =
            benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
        state.counters["rss_before_kib"] = static_cast<double>(before);
        state.counters["rss_peak_kib"] = static_cast<double>(peak);
        state.counters["rss_after_kib"] = static_cast<double>(ResidentKiB());
        state.counters["inbound_peak"] = static_cast<double>(inboundPeak);
    }
    net->Stop();
    processor->StopThread();
    PostThreadMessage(uiId, WM_QUIT, 0, 0);
    WaitForSingleObject(ui, INFINITE);
    CloseHandle(ui);
    g_global = nullptr;
    server.Stop();
}
BENCHMARK(BM_ServerLinesThroughTheProcessor)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
