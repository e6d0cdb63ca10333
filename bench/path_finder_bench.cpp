// Path finder worst cases on the full 175 x 262 grid: an enclosed walker
// with the target in the open grid, a serpentine maze corner to corner, an
// open grid corner to corner, and clicks at random on a stand-in room grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "client/room/path_finder.h"
#include "platform/base/file.h"
#include "platform/base/path.h"

namespace {

void EnclosedWalker(benchmark::State& state) {
    std::string bytes(kPathGridFileBytes, '\0');
    for (int y = 19; y <= 21; ++y)
        for (int x = 19; x <= 21; ++x)
            if (x != 20 || y != 20) bytes[static_cast<size_t>(y * 175 + x)] = 1;
    CPathFinder finder;
    finder.LoadGridBytes(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(finder.FindPath(20 * 16, 40 * 8, 2700, 2000));
}
BENCHMARK(EnclosedWalker);

// Walls on every other file row, open at alternating ends.
void SerpentineMaze(benchmark::State& state) {
    std::string bytes(kPathGridFileBytes, '\0');
    for (int r = 1; r < 131; r += 2)
        for (int x = 0; x < 175; ++x) {
            const bool gap = (r / 2) % 2 == 0 ? x == 174 : x == 0;
            if (!gap) bytes[static_cast<size_t>(r * 175 + x)] = 1;
        }
    CPathFinder finder;
    finder.LoadGridBytes(bytes);
    bool found = false;
    for (auto _ : state) benchmark::DoNotOptimize(found = finder.FindPath(0, 0, 2799, 2095));
    state.counters["found"] = found;
}
BENCHMARK(SerpentineMaze)->Unit(benchmark::kMillisecond);

void OpenGrid(benchmark::State& state) {
    CPathFinder finder;
    finder.LoadGridBytes(std::string(kPathGridFileBytes, '\0'));
    for (auto _ : state) benchmark::DoNotOptimize(finder.FindPath(0, 0, 2799, 2095));
}
BENCHMARK(OpenGrid)->Unit(benchmark::kMillisecond);

// 1,000 clicks from random walkable points to random points of the room.
void RandomRoomClicks(benchmark::State& state) {
    CPathFinder finder;
    if (!finder.LoadGrid(platform::ProgramDir() + "/../bin/Room/Chess/Walk.dat")) {
        state.SkipWithError("no stand-in room grid (build the resource packs)");
        return;
    }
    std::mt19937 random(7);
    std::vector<double> each;
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < 1000; ++i) {
            const int x1 = static_cast<int>(random() % 2800), y1 = static_cast<int>(random() % 2096);
            const int x2 = static_cast<int>(random() % 2800), y2 = static_cast<int>(random() % 2096);
            const auto t0 = std::chrono::steady_clock::now();
            found += finder.FindPath(x1, y1, x2, y2);
            each.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(found);
    }
    std::sort(each.begin(), each.end());
    state.counters["click_median_ms"] = each[each.size() / 2];
    state.counters["click_max_ms"] = each.back();
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(RandomRoomClicks)->Unit(benchmark::kMillisecond);

}  // namespace
