// Takes of 16 KiB from one shared limit by 15 threads (goal: 10 M/s unlimited,
// 1 M/s limited), and meter adds under the same contention (goal: 1 M/s with
// no lock sleeps). Items per second are the figures to read.
#include <benchmark/benchmark.h>

#include "updater/engine/tasks/rate_limit.h"
#include "updater/engine/tasks/rate_meter.h"

namespace {

updater::RateLimit g_unlimited(0, 0);
// A bucket that never runs dry within a run, so every take is a real grant.
updater::RateLimit g_limited(2000000000, 2000000000);
updater::RateMeter g_meter;

void BM_TakeUnlimited(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_unlimited.Take(updater::kRateBlockSize));
    state.SetItemsProcessed(state.iterations());
}

void BM_TakeLimited(benchmark::State& state) {
    for (auto _ : state) {
        int64_t got = g_limited.Take(updater::kRateBlockSize);
        benchmark::DoNotOptimize(got);
        g_limited.GiveBack(got);  // keeps the bucket full
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MeterAdd(benchmark::State& state) {
    for (auto _ : state) g_meter.Add(updater::kRateBlockSize);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_TakeUnlimited)->Threads(15)->UseRealTime();
BENCHMARK(BM_TakeLimited)->Threads(15)->UseRealTime();
BENCHMARK(BM_MeterAdd)->Threads(15)->UseRealTime();
