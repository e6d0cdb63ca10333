/*
 * Checks the block pools from the bare sizing and trimming arithmetic up to the timer that drives
 * it. The policy tests feed hand-made states to PoolTrimStep; the pool tests allocate, free and
 * read the counters, where GetStats and FreeCount also push the caller's magazine to the shared
 * list and so change what later calls find. Tests that step Trim by hand hold the registry lock to
 * keep timer ticks out, and drop it before releasing the pool. Threads that end hand over their
 * blocks and counts, so exact totals are read after the join.
 */
#include "updater/engine/runtime/pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/thread/timer_queue.h"

namespace updater {
namespace {

// The class index counts doublings from 16 bytes, so 65,536 = 16 * 2^12 is class 12. The sizes sit
// on both sides of a class edge: 8192 keeps its own size, while 8193 goes up to 16,384. Above the
// largest class there is no index and the size stays unrounded.
TEST(PoolSizes, ClassesAndBlockSizes) {
    struct {
        uint32_t size;
        int cls;
    } classes[] = {{0, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {8192, 9}, {65536, 12}, {65537, -1}};
    for (auto& c : classes) EXPECT_EQ(PoolSeries::ClassOf(c.size), c.cls) << c.size;
    struct {
        uint32_t size, block;
    } blocks[] = {{1, 16}, {16, 16}, {8192, 8192}, {8193, 16384}, {65536, 65536}, {70000, 70000}};
    for (auto& b : blocks) EXPECT_EQ(PoolSizeClass(b.size), b.block) << b.size;
}

// Each row is one tick. 5 misses in 1000 requests (0.5 %) already grow the bound, while 4 shrink
// it. In the third row the formula gives 65435 * 5 / 2000 + 5 = 168, which the limit of 30 per
// tick cuts down.
TEST(PoolTrim, Step) {
    struct {
        uint16_t bound, maxBound;
        uint64_t requests, misses;
        uint16_t expected;
    } cases[] = {
        {4, 65535, 1000, 20, 34},    // 4 + min(65531 * 20 / 2000 + 5, 30)
        {115, 120, 1000, 500, 120},  // 115 + 6, capped by the maximum bound
        {100, 65535, 1000, 5, 100 + 30},
        {10, 20, 1000, 5, 15},     // (20 - 10) * 5 / 2000 + 5
        {50, 65535, 1000, 4, 49},  // below 0.5 % the bound falls by one
        {4, 65535, 1000, 0, 4},    // never below 4
        {50, 65535, 74, 74, 40},   // fewer than 75 requests: minus 10
        {9, 65535, 10, 0, 4},
    };
    for (auto& c : cases) {
        // The idle count starts at 3 so that a reset to 0 can be told from a count left as it was.
        PoolTrimState s{c.bound, c.maxBound, 3};
        EXPECT_FALSE(PoolTrimStep(s, c.requests, c.misses));
        EXPECT_EQ(s.bound, c.expected) << c.bound << " " << c.requests << "/" << c.misses;
        EXPECT_EQ(s.idleTicks, c.requests >= 75 ? 3 : 0) << "busy ticks leave the idle count alone";
    }
}

TEST(PoolTrim, TwentyIdleTicksFlush) {
    // With no requests the bound loses 10 a tick, 40, 30, 20, 10, and then stays at the floor of 4
    // long before the flush is due.
    PoolTrimState s{40, 1000, 0};
    for (int i = 1; i < 20; ++i) EXPECT_FALSE(PoolTrimStep(s, 0, 0)) << i;
    EXPECT_EQ(s.idleTicks, 19);
    EXPECT_FALSE(PoolTrimStep(s, 1, 0)) << "one request restarts the count";
    EXPECT_EQ(s.idleTicks, 0);
    for (int i = 1; i < 20; ++i) EXPECT_FALSE(PoolTrimStep(s, 0, 0));
    // The twentieth idle tick in a row asks for the flush and also zeroes the count, so a pool
    // that stays idle is next flushed after another twenty ticks.
    EXPECT_TRUE(PoolTrimStep(s, 0, 0));
    EXPECT_EQ(s.idleTicks, 0);
    EXPECT_EQ(s.bound, 4);
}

TEST(SizePool, BoundAndStatistics) {
    // All three arguments are out of range on purpose: size 2 and bound 1 are raised to 4, and the
    // null name is replaced.
    SizePool* pool = SizePool::Create(2, nullptr, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->ElementSize(), 4u);
    EXPECT_EQ(pool->MaxBound(), 4);
    EXPECT_EQ(pool->CurrentBound(), 4);
    EXPECT_STREQ(pool->Name(), "unnamed");
    void* blocks[5];
    for (auto& b : blocks) {
        b = pool->Alloc();
        ASSERT_NE(b, nullptr);
    }
    for (auto& b : blocks) pool->Free(b);
    // The five freed blocks fit in the magazine, so nothing has met the bound yet. GetStats
    // returns them to the shared list, which takes four and sends the fifth to the heap; the
    // counts below depend on that.
    SizePool::Stats st = pool->GetStats();
    EXPECT_EQ(st.requests, 5u);
    EXPECT_EQ(st.misses, 5u);
    EXPECT_EQ(st.releases, 5u);
    EXPECT_EQ(st.heapReleases, 1u) << "the fifth block goes to the heap";
    EXPECT_EQ(pool->FreeCount(), 4u);
    // Recycled blocks come back from the list, last in first out.
    void* again = pool->Alloc();
    // The magazine was handed back oldest first, so blocks[3] was the last one the list accepted
    // and lies at its head; blocks[4] is already gone.
    EXPECT_EQ(again, blocks[3]);
    EXPECT_EQ(pool->GetStats().misses, 5u);
    pool->Free(again);
    pool->Flush();
    EXPECT_EQ(pool->FreeCount(), 0u);
    pool->Release();
}

TEST(SizePool, TrimRaisesTheBoundUnderMisses) {
    SizePool* pool = SizePool::Create(64, "test", 1000);
    std::vector<void*> held;
    for (int i = 0; i < 100; ++i) held.push_back(pool->Alloc());  // 100 requests, 100 misses
    // A timer tick between the manual steps would use up the counted requests or add an idle tick,
    // so ticks are kept out from here on.
    auto hold = PoolRegistry::Get().Hold();
    pool->Trim();
    EXPECT_EQ(pool->CurrentBound(), 4 + 30);
    for (void* b : held) pool->Free(b);
    // Of the 100 blocks freed, the list takes 34 and the other 66 go to the heap, whether they
    // arrive by a spill or by this call.
    EXPECT_EQ(pool->FreeCount(), 34u);
    // The earlier Trim has already consumed the 100 requests, and frees do not count as requests,
    // so all twenty of these ticks are idle.
    for (int i = 0; i < 20; ++i) pool->Trim();
    EXPECT_EQ(pool->FreeCount(), 0u) << "twenty idle ticks give the blocks back";
    EXPECT_EQ(pool->CurrentBound(), 4);
    // Must come before Release: destroying the pool unregisters it, which needs the same
    // non-recursive lock.
    hold.unlock();
    pool->Release();
}

TEST(SizePool, ConcurrentUseKeepsEveryBlock) {
    SizePool* pool = SizePool::Create(32, "threads", 64);
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t*> mine;
            for (int i = 0; i < 5000; ++i) {
                auto* b = static_cast<uint32_t*>(pool->Alloc());
                *b = static_cast<uint32_t>(t * 100000 + i);
                mine.push_back(b);
                // Holding the latest eight blocks leaves time for a block wrongly handed out twice
                // to be overwritten before its tag is checked. As i stays below 100,000, dividing
                // the tag by 100,000 gives back the thread number.
                if (mine.size() > 8) {
                    uint32_t* old = mine.front();
                    mine.erase(mine.begin());
                    if (*old / 100000 != static_cast<uint32_t>(t)) bad = true;
                    pool->Free(old);
                }
            }
            for (auto* b : mine) pool->Free(b);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(bad.load()) << "a block was handed to two owners";
    // The joined threads have moved their counts into the pool, so the sums are exact: 8 * 5000 =
    // 40,000.
    SizePool::Stats st = pool->GetStats();
    EXPECT_EQ(st.requests, 40000u);
    EXPECT_EQ(st.releases, 40000u);
    pool->Release();
}

// Blocks freed on another thread land in that thread's magazine and reach the
// shared list when the thread ends, where the allocating thread finds them.
TEST(SizePool, BlocksFreedOnAnotherThreadComeBackAtItsExit) {
    SizePool* pool = SizePool::Create(64, "cross", 1000);
    std::vector<void*> held;
    for (int i = 0; i < 100; ++i) held.push_back(pool->Alloc());
    {
        auto hold = PoolRegistry::Get().Hold();
        pool->Trim();  // 100 misses: the bound becomes 34
    }
    ASSERT_EQ(pool->CurrentBound(), 34);
    std::vector<void*> mine(held.begin(), held.begin() + 20);
    std::thread([&] {
        for (void* b : mine) pool->Free(b);
    }).join();
    EXPECT_EQ(pool->FreeCount(), 20u) << "the ended thread's magazine is back on the shared list";
    SizePool::Stats st = pool->GetStats();
    EXPECT_EQ(st.releases, 20u);
    EXPECT_EQ(st.heapReleases, 0u);
    std::vector<void*> again;
    for (int i = 0; i < 20; ++i) again.push_back(pool->Alloc());
    // Misses still stand at the 100 of the first allocations, so the heap served none of the
    // second twenty.
    EXPECT_EQ(pool->GetStats().misses, 100u) << "all twenty came from the pool";
    // The list returns blocks in another order than they were freed, so the two sets are compared
    // sorted.
    std::sort(again.begin(), again.end());
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ(again, mine);
    // Freed by a thread that keeps more than the bound: the rest goes to the heap.
    held.erase(held.begin(), held.begin() + 20);
    // Joins the 80 blocks never freed with the 20 taken again. The shared list is empty at this
    // point, so of these 100 it can keep 34.
    held.insert(held.end(), again.begin(), again.end());
    std::thread([&] {
        for (void* b : held) pool->Free(b);
    }).join();
    EXPECT_EQ(pool->FreeCount(), 34u);
    st = pool->GetStats();
    EXPECT_EQ(st.releases, 120u);
    EXPECT_EQ(st.heapReleases, 100u - 34u);
    pool->Release();
}

// A pool destroyed while another thread still caches its blocks: the thread
// later meets a new pool in the same magazine slot and then ends. Under the
// address and leak sanitizers, a dangling magazine or a lost block fails here.
TEST(SizePool, DestroyedPoolLeavesNoDanglingMagazines) {
    SizePool* pool = SizePool::Create(48, "doomed", 100);
    std::mutex m;
    std::condition_variable cv;
    int stage = 0;
    SizePool* next = nullptr;
    std::vector<SizePool*> others;
    std::thread worker([&] {
        void* a = pool->Alloc();
        void* b = pool->Alloc();
        // Both blocks now sit in the worker's magazine, which still belongs to this pool when the
        // main thread destroys it.
        pool->Free(a);
        pool->Free(b);
        std::unique_lock<std::mutex> lk(m);
        stage = 1;
        cv.notify_all();
        cv.wait(lk, [&] { return stage == 2; });
        for (SizePool* p : others) p->Free(p->Alloc());  // one of them takes the dead pool's slot
        for (int i = 0; i < 50; ++i) next->Free(next->Alloc());
    });
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return stage == 1; });
    }
    // Drops the last reference while the worker is blocked but alive, so its magazine outlives the
    // pool.
    pool->Release();
    // Pools created one after another fall on every magazine slot.
    for (uint32_t i = 0; i < kPoolMagazineSlots; ++i) others.push_back(SizePool::Create(48, "next", 100));
    {
        // The worker reads the new pools only after it has seen stage 2 under this mutex, which
        // makes the writes to the vector and to the pointer visible to it.
        std::lock_guard<std::mutex> lk(m);
        next = others.back();
        stage = 2;
    }
    cv.notify_all();
    worker.join();
    SizePool::Stats st = next->GetStats();
    // One request from the round over all pools plus 50 from the loop. Only the first missed, as
    // the same block then went back and forth through the magazine.
    EXPECT_EQ(st.requests, 51u);
    EXPECT_EQ(st.misses, 1u);
    EXPECT_EQ(next->FreeCount(), 1u);
    for (SizePool* p : others) p->Release();
}

// A thread that cached blocks and then went quiet (it lives on, blocked).
class QuietThread {
public:
    // Returns only once the blocks are in the thread's magazine, so a test can count them at once.
    // The thread must stay alive, since ending would hand its magazine to the shared list.
    QuietThread(SizePool* pool, int blocks) {
        thread_ = std::thread([this, pool, blocks] {
            std::vector<void*> held;
            for (int i = 0; i < blocks; ++i) held.push_back(pool->Alloc());
            for (void* b : held) pool->Free(b);
            std::unique_lock<std::mutex> lk(m_);
            cached_ = true;
            cv_.notify_all();
            cv_.wait(lk, [&] { return done_; });
        });
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return cached_; });
    }
    ~QuietThread() {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // check of it and its wait.
            std::lock_guard<std::mutex> g(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool cached_ = false, done_ = false;
    std::thread thread_;
};

TEST(SizePool, MagazinesServeABurstFromTheFirstRound) {
    SizePool* pool = SizePool::Create(256, "burst", 65535);
    ASSERT_GE(pool->MagazineCapacity(), 16u);
    void* held[16];
    for (int round = 0; round < 3; ++round) {
        for (auto& b : held) b = pool->Alloc();
        for (void* b : held) pool->Free(b);
    }
    // Read after the last round only: GetStats empties the magazine into a list bounded at 4, so a
    // call between rounds would send 12 of the 16 blocks to the heap and cause new misses.
    EXPECT_EQ(pool->GetStats().misses, 16u) << "only the first round went to the heap";
    EXPECT_EQ(pool->CurrentBound(), 4) << "without the bound having grown";
    pool->Release();
    // The capacity is 65,536 / size, held between 2 and 64: 2048 gives 32, 4 would give 16,384 and
    // is cut to 64, and 65,536 would give 1 and is raised to 2.
    struct {
        uint32_t size, capacity;
    } capacities[] = {{4, 64}, {1024, 64}, {2048, 32}, {16384, 4}, {65536, 2}};
    for (auto& c : capacities) {
        SizePool* p = SizePool::Create(c.size, "cap", 100);
        EXPECT_EQ(p->MagazineCapacity(), c.capacity) << c.size;
        p->Release();
    }
}

// The idle flush reaches the blocks of a thread that cached them and went quiet,
// not only those of the thread that runs the trimming step.
TEST(SizePool, IdleFlushEmptiesEveryThreadsMagazine) {
    SizePool* pool = SizePool::Create(64, "quiet", 1000);
    {
        QuietThread quiet(pool, 40);
        // IdleBlocks sees other threads' magazines without moving anything, whereas FreeCount
        // covers just the shared list and the caller's own magazine.
        EXPECT_EQ(pool->IdleBlocks(), 40u);
        auto hold = PoolRegistry::Get().Hold();
        pool->Trim();  // still sees the requests
        // Nineteen idle ticks, one short of the flush. The step before them saw 40 requests, which
        // is not a busy tick but still keeps the idle count at 0.
        for (int i = 1; i < kPoolIdleFlushTicks; ++i) pool->Trim();
        EXPECT_EQ(pool->IdleBlocks(), 40u) << "kept until the flush period has passed";
        pool->Trim();
        EXPECT_EQ(pool->IdleBlocks(), 0u) << "the quiet thread's magazine is back on the heap";
    }
    EXPECT_EQ(pool->GetStats().releases, 40u);
    pool->Release();
}

// Flushes race with threads that allocate and release all the time: a block is
// never handed to two owners, and under the address sanitizer none is freed
// while in use or lost.
TEST(SizePool, FlushesWhileThreadsAllocateLoseNothing) {
    SizePool* pool = SizePool::Create(32, "race", 64);
    std::atomic<bool> bad{false}, stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            void* held[8];
            // The stop flag is tested between rounds only, so a thread frees all eight blocks
            // before it leaves and requests equal releases at the end.
            for (int i = 0; !stop.load(); ++i) {
                for (auto& b : held) {
                    b = pool->Alloc();
                    *static_cast<uint32_t*>(b) = static_cast<uint32_t>(t);
                }
                for (void* b : held) {
                    if (*static_cast<uint32_t*>(b) != static_cast<uint32_t>(t)) bad = true;
                    pool->Free(b);
                }
            }
        });
    }
    for (int i = 0; i < 300; ++i) pool->Flush();
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_FALSE(bad.load()) << "a block was handed to two owners";
    SizePool::Stats st = pool->GetStats();
    EXPECT_EQ(st.requests, st.releases);
    pool->Release();
}

TEST(PoolRegistry, TimerTrimsEveryTwoSeconds) {
    // A timer started for an earlier pool would not follow the fake clock, so the test needs the
    // timer to be created by its own pool.
    if (PoolRegistry::Get().Count() != 0) GTEST_SKIP() << "the timer already runs on another clock";
    platform::ScopedFakeClock clock;
    SizePool* pool = SizePool::Create(16, "timed", 1000);
    EXPECT_TRUE(PoolRegistry::Get().HasTimer());
    // One block goes round, so there is 1 miss in 100 requests. That is a busy tick with 1 %
    // misses, enough to raise the bound.
    for (int i = 0; i < 100; ++i) pool->Free(pool->Alloc());
    clock->Advance(1999);
    ASSERT_TRUE(platform::WaitForTimersIdle());
    EXPECT_EQ(pool->CurrentBound(), 4);
    clock->Advance(1);
    ASSERT_TRUE(platform::WaitForTimersIdle());
    EXPECT_GT(pool->CurrentBound(), 4);
    pool->Release();
    EXPECT_FALSE(PoolRegistry::Get().HasTimer()) << "the last pool takes the timer with it";
}

TEST(PoolRegistry, IdlePoolReturnsEveryThreadsBlocksWithinTheFlushPeriod) {
    if (PoolRegistry::Get().Count() != 0) GTEST_SKIP() << "the timer already runs on another clock";
    platform::ScopedFakeClock clock;
    SizePool* pool = SizePool::Create(128, "timed", 1000);
    {
        // Both threads stay blocked until the end of this scope, so their 30 and 20 blocks can
        // only leave the magazines through the flush.
        QuietThread a(pool, 30), b(pool, 20);
        EXPECT_EQ(pool->IdleBlocks(), 50u);
        // The first tick still sees the requests; twenty idle ones follow.
        for (int tick = 0; tick < kPoolIdleFlushTicks; ++tick) {
            // The clock moves one period at a time, and each tick is waited for before the next.
            clock->Advance(2000);
            ASSERT_TRUE(platform::WaitForTimersIdle());
        }
        EXPECT_EQ(pool->IdleBlocks(), 50u);
        clock->Advance(2000);
        ASSERT_TRUE(platform::WaitForTimersIdle());
        EXPECT_EQ(pool->IdleBlocks(), 0u) << "21 ticks (42 s) after the last request";
    }
    pool->Release();
}

// The series pools stay registered when this test ends, so the timer tests above would skip
// themselves if they ran after it in the same process.
TEST(PoolSeries, StartsOnceAndServesBySize) {
    PoolSeries* series = PoolSeries::Get();
    series->Start();
    series->Start();
    for (uint32_t size : {1u, 16u, 17u, 1000u, 65536u}) {
        SizePool* pool = nullptr;
        void* b = series->Alloc(size, &pool);
        ASSERT_NE(pool, nullptr) << size;
        EXPECT_EQ(pool, series->PoolFor(size));
        EXPECT_EQ(pool->ElementSize(), PoolSizeClass(size));
        EXPECT_STREQ(pool->Name(), "series");
        PoolSeries::Release(pool, b);
    }
    // 9000 falls in the 16,384-byte class.
    EXPECT_EQ(series->PoolFor(9000)->MaxBound(), 500);
    // Starts as a non-null value that is never dereferenced, to prove that Alloc itself writes
    // null when no pool serves the size. Release then takes that null as the sign of a heap block.
    SizePool* none = reinterpret_cast<SizePool*>(1);
    void* big = series->Alloc(70000, &none);
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(big, nullptr);
    PoolSeries::Release(none, big);
    // At least, not exactly, 13, since other pools may be registered in the same process.
    EXPECT_GE(PoolRegistry::Get().Count(), PoolSeries::kClasses);
    EXPECT_TRUE(PoolRegistry::Get().HasTimer());
}

}  // namespace
}  // namespace updater
