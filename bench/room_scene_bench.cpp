// The room scene on the headless screen with the stand-in modules: building
// the scene (CRoomView::Init with the Chess family's map module), and one
// frame of a 1018-wide view with 200 walking figures and 50 tables of four
// seated users, with the time the state lock is held per frame. Clear and
// Present are reported apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "client/core/global.h"
#include "client/core/handler_support.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/ui/screen.h"
#include "platform/ui/winuser.h"

namespace {

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

struct Room {
    Room() {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        WNDCLASS wc;
        wc.lpfnWndProc = &Plain;
        wc.lpszClassName = "RoomBench";
        RegisterClass(&wc);
        window = CreateWindowEx(0, "RoomBench", "room", WS_POPUP | WS_VISIBLE, 0, 0, 1018, 560 + 147, nullptr,
                                nullptr, nullptr, nullptr);
        TheSceneDevice().window = window;
        const std::string bin = platform::ProgramDir() + "/../bin";
        const RoomMapRow* row = FindRoomMapRow(101);
        RoomMapSettings.mapBitmapId = row->mapBitmapId;
        RoomMapSettings.minimapBitmapId = row->minimapBitmapId;
        RoomMapSettings.tableCount = 40;
        RoomMapSettings.seatsPerTable = 4;
        RoomMapSettings.gridFile = CString(bin + "/Room/Chess/Walk.dat");
        RoomMapSettings.seatFile = CString(bin + "/Room/Chess/Seat.dat");
        RoomMapSettings.mapModule = LoadLibrary((bin + "/Room/Chess/RoomMap.dll").c_str());
        RoomMapSettings.pixPainter = LoadLibrary((bin + "/PixPainter.dll").c_str());
        global.roomState.gameId = 101;
        global.roomState.CreateTables(50);
    }
    ~Room() {
        global.roomState.Clear();
        FreeLibrary(RoomMapSettings.mapModule);
        FreeLibrary(RoomMapSettings.pixPainter);
        DestroyWindow(window);
    }
    StructGlobal global;
    HWND window = nullptr;
};

void SceneBuild(benchmark::State& state) {
    Room room;
    if (!RoomMapSettings.mapModule) {
        state.SkipWithError("no stand-in map module (build the resource packs)");
        return;
    }
    for (auto _ : state) {
        CBuildReport report;
        auto view = std::make_unique<CRoomView>(room.global);
        benchmark::DoNotOptimize(view->Init(&report));
    }
    state.SetLabel("CRoomView::Init, Chess family");
}
BENCHMARK(SceneBuild)->Unit(benchmark::kMillisecond);

void SceneFrame(benchmark::State& state) {
    Room room;
    if (!RoomMapSettings.mapModule) {
        state.SkipWithError("no stand-in map module (build the resource packs)");
        return;
    }
    CBuildReport report;
    CRoomView view(room.global);
    view.Init(&report);
    std::mt19937 random(3);
    auto& users = room.global.roomState.users;
    for (int i = 0; i < 400; ++i) {
        auto* u = new StructUser;
        u->userId = i + 1;
        u->posX = u->nextX = 100 + static_cast<int>(random() % 2600);
        u->posY = u->nextY = 100 + static_cast<int>(random() % 1900);
        users.Add(u);
        if (i >= 200) {  // 50 tables of four seated users
            u->state = 5;
            room.global.roomState.PlaceUser((i - 200) / 4, (i - 200) % 4, u);
        }
    }
    room.global.roomState.me = static_cast<StructUser*>(users.GetAt(0));
    auto rewalk = [&] {
        for (int i = 0; i < 200; ++i) {
            auto* u = static_cast<StructUser*>(users.GetAt(i));
            if (u->state == 0 || !u->walkPath) {
                view.WalkUserTo(u, 100 + static_cast<int>(random() % 2600),
                                100 + static_cast<int>(random() % 1900));
                u->state = 1;
            }
        }
    };
    std::vector<double> held;
    double clear = 0, present = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rewalk();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        {
            CSectionLock lock(room.global.csState);
            view.Render();
        }
        held.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        const auto c0 = std::chrono::steady_clock::now();
        view.device.Clear(0);
        const auto c1 = std::chrono::steady_clock::now();
        view.device.Present();
        const auto c2 = std::chrono::steady_clock::now();
        clear += std::chrono::duration<double, std::milli>(c1 - c0).count();
        present += std::chrono::duration<double, std::milli>(c2 - c1).count();
        state.ResumeTiming();
    }
    std::sort(held.begin(), held.end());
    if (!held.empty()) {
        state.counters["lock_median_ms"] = held[held.size() / 2];
        state.counters["lock_p99_ms"] = held[held.size() * 99 / 100];
        state.counters["clear_ms"] = clear / static_cast<double>(held.size());
        state.counters["present_ms"] = present / static_cast<double>(held.size());
    }
}
BENCHMARK(SceneFrame)->Unit(benchmark::kMillisecond);

// Resident memory of the process with a built scene and 1,000 users in the
// room (goal: under 128 MiB for the whole client).
double ResidentMiB() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %lf kB", &kib) == 1) break;
    fclose(f);
    return kib / 1024.0;
}

void RoomOfThousandUsers(benchmark::State& state) {
    Room room;
    if (!RoomMapSettings.mapModule) {
        state.SkipWithError("no stand-in map module (build the resource packs)");
        return;
    }
    const double before = ResidentMiB();
    CBuildReport report;
    CRoomView view(room.global);
    view.Init(&report);
    for (int i = 0; i < 1000; ++i) {
        auto* u = new StructUser;
        u->userId = i + 1;
        u->nickName.Format("玩家%d", i);
        u->posX = u->nextX = 100 + i * 2;
        u->posY = u->nextY = 100 + i;
        room.global.roomState.users.Add(u);
    }
    for (auto _ : state) view.Render();
    state.counters["rss_mib"] = ResidentMiB();
    state.counters["scene_mib"] = ResidentMiB() - before;
}
BENCHMARK(RoomOfThousandUsers)->Unit(benchmark::kMillisecond)->Iterations(20);

// Opening and closing an overlay: the avatar picker loads 26 pictures (the
// goal is 50 ms to open), the seat finder 4.
void OverlayOpen(benchmark::State& state) {
    Room room;
    if (!RoomMapSettings.mapModule) {
        state.SkipWithError("no stand-in map module (build the resource packs)");
        return;
    }
    platform::OverrideProgramDir(platform::ProgramDir() + "/../bin");
    CBuildReport report;
    CRoomView view(room.global);
    view.Init(&report);
    const bool picker = state.range(0) == 0;
    for (auto _ : state) {
        if (picker)
            view.ShowPosePicker(1, &report);
        else
            view.ShowSeatSeeker(1, &report);
        view.ShowPosePicker(0, &report);
    }
    platform::OverrideProgramDir("");
    if (!report.LoadErrors().empty()) state.SkipWithError("a picture module is missing");
    state.SetLabel(picker ? "avatar picker" : "seat finder");
}
BENCHMARK(OverlayOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
