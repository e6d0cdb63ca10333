// Pool allocate/free pairs per second against malloc/free, across 8 threads
// sharing one pool, for a single block and for a burst of 16 held at once.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "updater/engine/runtime/pools.h"

namespace {

// Compares the cost of taking and returning a 256-byte block from a SizePool with that of malloc
// and free. Threads of the pool cases contend for one process-wide pool, while the malloc cases
// run the same loops on the C library's heap. Each iteration returns what it took, so a thread
// holds at most one block, or 16 in the burst cases.
constexpr uint32_t kBlock = 256;

updater::SizePool* SharedPool() {
    // A function-local static is built once even if several threads arrive together, so they share
    // one pool.
    static updater::SizePool* pool = updater::SizePool::Create(kBlock, "bench", 65535);
    return pool;
}

void BM_PoolPair(benchmark::State& state) {
    updater::SizePool* pool = SharedPool();
    for (auto _ : state) {
        void* p = pool->Alloc();
        benchmark::DoNotOptimize(p);
        pool->Free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MallocPair(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(kBlock);
        // Makes the pointer count as used, or the compiler could drop the malloc and free pair
        // altogether.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PoolBurst16(benchmark::State& state) {
    updater::SizePool* pool = SharedPool();
    void* held[16];
    for (auto _ : state) {
        for (auto& p : held) p = pool->Alloc();
        benchmark::DoNotOptimize(held);
        for (auto* p : held) pool->Free(p);
    }
    // Counts blocks, not bursts: 1,000 iterations report 16,000 items.
    state.SetItemsProcessed(state.iterations() * 16);
}

void BM_MallocBurst16(benchmark::State& state) {
    void* held[16];
    for (auto _ : state) {
        for (auto& p : held) p = std::malloc(kBlock);
        benchmark::DoNotOptimize(held);
        for (auto* p : held) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}

BENCHMARK(BM_PoolPair)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocPair)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PoolBurst16)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocBurst16)->Threads(8)->UseRealTime();

}  // namespace
