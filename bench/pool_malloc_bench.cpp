// SizePool against the C library's malloc and free, side by side in one run:
// pairs (one block taken and given back) and bursts (16 blocks taken, then
// the 16 given back), on 1, 8 and 15 threads sharing one pool of 256-byte
// blocks. After the runs a table gives each case's time per block for both
// and malloc's time over the pool's (above 1: the pool is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "updater/engine/runtime/pools.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int kBurst = 16;

updater::SizePool* SharedPool() {
    // Starts at the smallest bound, as every pool does.
    static updater::SizePool* pool = updater::SizePool::Create(kBlock, "bench", 65535);
    return pool;
}

struct PoolHeap {
    static void* Alloc() { return SharedPool()->Alloc(); }
    static void Free(void* p) { SharedPool()->Free(p); }
};

struct MallocHeap {
    static void* Alloc() { return std::malloc(kBlock); }
    static void Free(void* p) { std::free(p); }
};

template <class Heap>
void BM_Pair(benchmark::State& state) {
    for (auto _ : state) {
        void* p = Heap::Alloc();
        benchmark::DoNotOptimize(p);
        Heap::Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Heap>
void BM_Burst(benchmark::State& state) {
    void* held[kBurst];
    for (auto _ : state) {
        for (auto& p : held) p = Heap::Alloc();
        benchmark::DoNotOptimize(held);
        for (auto* p : held) Heap::Free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

#define GH_POOL_CASE(fn, heap) \
    BENCHMARK_TEMPLATE(fn, heap)->Threads(1)->Threads(8)->Threads(15)->MeasureProcessCPUTime()->UseRealTime()
GH_POOL_CASE(BM_Pair, PoolHeap);
GH_POOL_CASE(BM_Pair, MallocHeap);
GH_POOL_CASE(BM_Burst, PoolHeap);
GH_POOL_CASE(BM_Burst, MallocHeap);

// Keeps the console output and remembers the CPU time per block of each run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            std::string name = r.benchmark_name();
            std::string kind = name.substr(0, name.find('<'));
            int per = kind == "BM_Burst" ? kBurst : 1;
            // Both times are per block over all threads: wall time of the
            // whole run (throughput) and CPU time of the process.
            Cell& cell = cells_[{kind, static_cast<int>(r.threads)}];
            Times& t = name.find("PoolHeap") != std::string::npos ? cell.pool : cell.malloc;
            t.real = r.GetAdjustedRealTime() / per;
            t.cpu = r.GetAdjustedCPUTime() / per;
        }
    }
    void Table() const {
        std::printf("\nns per block (wall time per block over all threads; CPU time per block)\n");
        std::printf("%-6s %7s %11s %11s %9s %11s %11s %9s\n", "case", "threads", "pool wall", "malloc wall",
                    "ratio", "pool cpu", "malloc cpu", "ratio");
        for (const auto& [key, cell] : cells_) {
            if (cell.pool.real <= 0 || cell.malloc.real <= 0) continue;
            std::printf("%-6s %7d %11.2f %11.2f %8.2fx %11.2f %11.2f %8.2fx\n", key.first.substr(3).c_str(),
                        key.second, cell.pool.real, cell.malloc.real, cell.malloc.real / cell.pool.real,
                        cell.pool.cpu, cell.malloc.cpu, cell.malloc.cpu / cell.pool.cpu);
        }
        std::printf("ratio = malloc time / pool time: above 1 the pool is faster\n");
    }

private:
    struct Times {
        double real = 0, cpu = 0;
    };
    struct Cell {
        Times pool, malloc;
    };
    std::map<std::pair<std::string, int>, Cell> cells_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Table();
    benchmark::Shutdown();
    return 0;
}
