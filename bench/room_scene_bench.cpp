// The room scene on the headless screen with the stand-in modules: building
// the scene (CRoomView::Init with the Chess family's map module), and one
// frame of a 1018-wide view with 200 walking figures and 50 tables of four
// seated users, with the time the state lock is held per frame. Clear and
// Present are reported apart. SceneFrameEveryLayer puts everything in view
// at once: 200 walking figures with names, three icons, a title and (for
// the argument's number of them) a two-line chat, 50 tables of four seated
// users, the NPC, a notice, five invitations and the chat portrait.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "client/core/global.h"
#include "client/core/handler_support.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/surface.h"
#include "platform/ui/screen.h"
#include "platform/ui/winuser.h"

namespace {

// Builds a chess room on the headless screen and times building the scene, drawing frames under
// the state lock, rendering with 1,000 users and opening overlays. Each case first makes a Room,
// which fills the process-wide map settings and loads the modules, and stops with an error if the
// map module is absent. Settings are changed before CRoomView::Init and users are added after it.
// The view works on the Room's global state, so it has to be destroyed before the Room.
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
        // Taken before the override below, so "/../bin" is applied to the real program folder.
        const std::string bin = platform::ProgramDir() + "/../bin";
        // FigureReel and ChatDeck are loaded from the program folder.
        platform::OverrideProgramDir(bin);
        // The same 101 goes into roomState.gameId below, so the bitmaps and the room state belong
        // to one game.
        const RoomMapRow* row = FindRoomMapRow(101);
        RoomMapSettings.mapBitmapId = row->mapBitmapId;
        RoomMapSettings.minimapBitmapId = row->minimapBitmapId;
        RoomMapSettings.tableCount = 40;
        RoomMapSettings.seatsPerTable = 4;
        RoomMapSettings.gridFile = CString(bin + "/Room/Chess/Walk.dat");
        RoomMapSettings.seatFile = CString(bin + "/Room/Chess/Seat.dat");
        // A failed load leaves mapModule null, which each case tests before it builds a view.
        RoomMapSettings.mapModule = LoadLibrary((bin + "/Room/Chess/RoomMap.dll").c_str());
        RoomMapSettings.pixPainter = LoadLibrary((bin + "/PixPainter.dll").c_str());
        global.roomState.gameId = 101;
        global.roomState.CreateTables(50);
    }
    ~Room() {
        // Empties the room state while the modules and the window still exist. The view is already
        // gone by now, since each case declares it after the Room or inside its loop.
        global.roomState.Clear();
        FreeLibrary(RoomMapSettings.mapModule);
        FreeLibrary(RoomMapSettings.pixPainter);
        DestroyWindow(window);
        platform::OverrideProgramDir("");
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
        // A new view for each pass, so Init always starts from nothing. The view is destroyed at
        // the end of the pass, inside the timed region, so the figure includes taking the scene
        // down.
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
    if (!view.Init(&report)) {
        state.SkipWithError("the scene did not build");
        return;
    }
    // A fixed seed gives the same sequence of positions and targets on every run, which keeps runs
    // comparable.
    std::mt19937 random(3);
    auto& users = room.global.roomState.users;
    for (int i = 0; i < 400; ++i) {
        auto* u = new StructUser;
        u->userId = i + 1;
        // Current and next position start equal, so a figure stands still until it is given a
        // walk. X falls in 100 to 2699 and y in 100 to 1999.
        u->posX = u->nextX = 100 + static_cast<int>(random() % 2600);
        u->posY = u->nextY = 100 + static_cast<int>(random() % 1900);
        users.Add(u);
        if (i >= 200) {  // 50 tables of four seated users
            u->state = 5;
            // Fills tables in order, four users each: i = 207 gives 7 / 4 = table 1 and 7 % 4 =
            // seat 3, and i = 399 gives table 49, the last of the 50 made by Room.
            room.global.roomState.PlaceUser((i - 200) / 4, (i - 200) % 4, u);
        }
    }
    room.global.roomState.me = static_cast<StructUser*>(users.GetAt(0));
    // Gives a new target to each of the first 200 users who stands still or has no path, and
    // leaves those under way alone. Called before each frame, it keeps the number of walkers
    // steady, so late frames cost about as much as early ones.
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
        // Read before the lock is taken. The inner braces release the lock before the end time is
        // read, so a sample covers locking, Render and unlocking.
        const auto t0 = std::chrono::steady_clock::now();
        {
            CSectionLock lock(room.global.csState);
            view.Render();
        }
        held.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // Clear and Present are run once more here with the benchmark's timer stopped and are
        // measured by their own clock readings, so this extra work does not enter the frame time.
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
    // With no samples, the indexing and the divisions below would have nothing to work on.
    if (!held.empty()) {
        state.counters["lock_median_ms"] = held[held.size() / 2];
        // For 200 samples this is index 198, the second largest. The index stays below the size
        // for any non-empty list. The median above takes index 100, the upper of the two middle
        // values.
        state.counters["lock_p99_ms"] = held[held.size() * 99 / 100];
        state.counters["clear_ms"] = clear / static_cast<double>(held.size());
        state.counters["present_ms"] = present / static_cast<double>(held.size());
    }
}
BENCHMARK(SceneFrame)->Unit(benchmark::kMillisecond);

// The view's top-left corner (map pixels) in SceneFrameEveryLayer.
constexpr int kViewLeft = 1000, kViewTop = 700, kViewW = 1018, kViewH = 560;

// A temporary folder with a seat file of 50 tables of four seats laid out
// in the view (10 x 5), and an icon strip of four cells.
struct EveryLayerFiles {
    EveryLayerFiles() {
        char pattern[] = "/tmp/gh-scene-bench-XXXXXX";
        // mkdtemp writes the final name into the array itself, so the pattern cannot be a string
        // literal. On failure the folder stays empty, which the benchmark tests and which makes
        // the destructor skip its removals.
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        std::string seats;
        // Appends an int as four bytes, lowest first: 1020 becomes FC 03 00 00. The cast to
        // unsigned keeps the shift well defined for negative values.
        auto put = [&seats](int v) {
            for (int k = 0; k < 4; ++k)
                seats.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
        };
        for (int t = 0; t < 50; ++t) {
            // Ten tables to a row: table 13 is column 3 of row 1, so left = 1000 + 20 + 300 = 1320
            // and top = 700 + 20 + 105 = 825.
            const int left = kViewLeft + 20 + (t % 10) * 100, top = kViewTop + 20 + (t / 10) * 105;
            for (int s = 0; s < 4; ++s) {
                // Seats lie two by two and overlap, being 52 wide and 72 high but only 46 and 30
                // apart. Seat 3 of table 49 ends at x = 1920 + 46 + 52 = 2018, exactly the view's
                // right edge, so a wider spacing would push seats out of view.
                const int l = left + (s % 2) * 46, tp = top + (s / 2) * 30;
                put(l), put(tp), put(l + 52), put(tp + 72);
            }
        }
        seatFile = folder + "/Seat.dat";
        platform::WriteWholeFile(seatFile, seats);
        auto strip = platform::Surface::Create(18 * 4, 18, platform::PixelFormat::Xrgb8888());
        for (int x = 0; x < 18 * 4; ++x)
            for (int y = 0; y < 18; ++y) {
                // True for the two outermost pixels on each side of an 18-pixel cell, so columns
                // 0, 1, 16 and 17. The inside colour grows by one per cell, which makes the four
                // cells differ.
                const bool edge = x % 18 < 2 || x % 18 > 15 || y < 2 || y > 15;
                strip->SetRgb(x, y, edge ? 0xFF00FFu : 0x2060A0u + static_cast<uint32_t>(x / 18));
            }
        icons = folder + "/vip.bmp";
        platform::WriteWholeFile(icons, platform::EncodeBmp(*strip));
    }
    ~EveryLayerFiles() {
        if (!folder.empty()) {
            // The files go first because rmdir removes only an empty folder.
            remove(seatFile.c_str());
            remove(icons.c_str());
            rmdir(folder.c_str());
        }
    }
    std::string folder, seatFile, icons;
};

StructUser* Figure(int id, int x, int y, bool chat) {
    auto* u = new StructUser;
    u->userId = id;
    u->posX = u->nextX = x;
    u->posY = u->nextY = y;
    // Spreads the figures over poses 0 to 39, so one frame draws many different pictures: id 85
    // gets pose 5.
    u->pose = id % 40;
    u->nickName.Format("玩家%d", id);
    u->title = "Champion";
    u->titleColour = "255200000";
    u->iconCount = 3;
    u->icons[0] = 1, u->icons[1] = 2, u->icons[2] = 3;
    if (chat) u->chatText = "大家好，今天一起来下棋吧，谁先来？";  // two lines
    return u;
}

void SceneFrameEveryLayer(benchmark::State& state) {
    Room room;
    EveryLayerFiles files;
    if (!RoomMapSettings.mapModule || files.folder.empty()) {
        state.SkipWithError("no stand-in map module or no temporary folder");
        return;
    }
    // The benchmark's argument, 20 or 200: how many of the 200 walkers carry a chat text.
    const int chats = static_cast<int>(state.range(0));
    RoomMapSettings.chairBitmapId = FindRoomMapRow(101)->chairBitmapId;
    RoomMapSettings.npcBitmapId = FindRoomMapRow(101)->npcBitmapId;
    RoomMapSettings.seatFile = CString(files.seatFile);
    // Replaces Room's 40 to agree with the seat file, which holds 50 x 4 = 200 rectangles.
    RoomMapSettings.tableCount = 50;
    RoomMapSettings.npcX = kViewLeft + 700;
    RoomMapSettings.npcY = kViewTop + 120;
    StructGlobal& global = room.global;
    global.account.options[4] = 1;
    CBuildReport report;
    CRoomView view(global);
    // The icon strip is tried only once Init has succeeded, and either failure ends the case.
    if (!view.Init(&report) || !view.avatarLayer.LoadIconStrip(files.icons.c_str())) {
        state.SkipWithError("the scene did not build");
        return;
    }
    // The table layer is handed the avatar layer's strip instead of loading one, so this has to
    // follow LoadIconStrip.
    view.tableLayer.SetIconStrip(view.avatarLayer.IconStrip(), view.avatarLayer.IconCells());
    std::mt19937 random(5);
    auto& users = global.roomState.users;
    // Picks a random map point at least margin pixels inside the view. A margin of 70 gives x from
    // 1070 to 1947 and y from 770 to 1189. It must stay below 280, half the view's height, or the
    // modulus would reach zero.
    auto inView = [&](int margin) {
        return POINT{kViewLeft + margin + static_cast<int>(random() % (kViewW - 2 * margin)),
                     kViewTop + margin + static_cast<int>(random() % (kViewH - 2 * margin))};
    };
    for (int i = 0; i < 200; ++i) {
        const POINT p = inView(70);
        users.Add(Figure(i + 1, p.x, p.y, i < chats));
    }
    for (int i = 0; i < 200; ++i) {  // 50 tables of four seated users
        // Ids from 1000 up keep the seated users apart from the walkers, who have 1 to 200.
        StructUser* u = Figure(1000 + i, 0, 0, false);
        u->state = 5;
        users.Add(u);
        global.roomState.PlaceUser(i / 4, i % 4, u);
    }
    StructUser* me = static_cast<StructUser*>(users.GetAt(0));
    // The own figure stands at map point (1509, 980). Less the view's corner (1000, 700) that is
    // (509, 280), where the cursor is put below.
    me->posX = me->nextX = kViewLeft + kViewW / 2;
    me->posY = me->nextY = kViewTop + kViewH / 2;
    global.roomState.me = me;
    global.roomState.privatePose = 7;
    global.roomState.privateSpeaker = "Alice";
    view.ShowChatLayer(1, &report);
    SetCursorPos(kViewW / 2, kViewH / 2);  // over the own figure: the brightened copy
    // Keeps every layer busy: walks inside the view, chats, the notice, the
    // invitations and the private line refreshed before they expire.
    auto refresh = [&] {
        const int now = static_cast<int>(platform::GetClock().UnixSeconds());
        // Starts at 1 to leave the own figure standing, so it stays in the middle and under the
        // cursor.
        for (int i = 1; i < 200; ++i) {
            auto* u = static_cast<StructUser*>(users.GetAt(i));
            if (u->state == 0 || !u->walkPath) {
                const POINT p = inView(70);
                view.WalkUserTo(u, p.x, p.y);
                u->state = 1;
            }
            if (i < chats) {
                // Renewed before every frame so that the chats do not run out; a text that has
                // been cleared is put back below.
                u->chatTime = now;
                if (u->chatText.IsEmpty()) u->chatText = "大家好，今天一起来下棋吧，谁先来？";
            }
        }
        // Adds a notice only when the first slot is free, so notices do not pile up frame after
        // frame. The invitations below follow the same rule slot by slot.
        if (!view.noticeLayer.slots[0].active) view.AddNoticeText("欢迎来到象棋房间，祝您游戏愉快！");
        for (int i = 0; i < CInviteLayer::kSlots; ++i)
            if (!view.inviteLayer.slots[i].active) view.AddInvitation("小明", 1200, 900);
        global.roomState.privateText = "你好，一起玩吧？我在第五桌等你";
        global.roomState.privateTime = now;
    };
    std::vector<double> held;
    for (auto _ : state) {
        state.PauseTiming();
        refresh();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        {
            CSectionLock lock(global.csState);
            view.Render();
        }
        held.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(held.begin(), held.end());
    if (!held.empty()) {
        state.counters["frame_median_ms"] = held[held.size() / 2];
        state.counters["frame_p99_ms"] = held[held.size() * 99 / 100];
    }
    state.SetLabel("200 figures, 50 x 4 seated, NPC, notice, 5 invitations, portrait; all in view");
}
BENCHMARK(SceneFrameEveryLayer)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// Resident memory of the process with a built scene and 1,000 users in the
// room (goal: under 128 MiB for the whole client).
double ResidentMiB() {
    // Where /proc is not available this fails and the result is 0, so the memory counters then
    // read zero.
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %lf kB", &kib) == 1) break;
    fclose(f);
    // The file gives kB, so 51,200 becomes 50 MiB.
    return kib / 1024.0;
}

void RoomOfThousandUsers(benchmark::State& state) {
    Room room;
    if (!RoomMapSettings.mapModule) {
        state.SkipWithError("no stand-in map module (build the resource packs)");
        return;
    }
    // Read after Room has started the screen and loaded its modules, so scene_mib leaves those out
    // and covers the view, the users and what rendering adds.
    const double before = ResidentMiB();
    CBuildReport report;
    CRoomView view(room.global);
    if (!view.Init(&report)) {
        state.SkipWithError("the scene did not build");
        return;
    }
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
    // Checked after the loop, so a missing picture fails the case instead of passing for a fast
    // opening.
    if (!report.LoadErrors().empty()) state.SkipWithError("a picture module is missing");
    state.SetLabel(picker ? "avatar picker" : "seat finder");
}
BENCHMARK(OverlayOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
