// Block pools that keep the heap out of the socket and message traffic. A
// SizePool recycles blocks of one size through a free list whose bound adapts
// every 2 s to how often the list ran dry; PoolSeries is the global set of 13
// pools for 16 to 65,536 bytes. Every pool is registered with the
// PoolRegistry, whose timer trims them.
//
// The shared free list is guarded by a small mutex per pool (a lock-free list
// would read the next pointer of a block another thread may already have
// freed). In front of it every thread keeps a small magazine of blocks per
// pool, refilled from and spilled to the shared list in batches, so that most
// allocations touch neither the mutex nor another thread's cache lines. A
// magazine holds at most a quarter of the current bound (1 to 32 blocks); the
// shared list alone is held to the bound, so a pool keeps at most the bound
// plus one magazine per thread that uses it. A thread's magazines go back to
// their pools when the thread ends; magazines are keyed by a pool id that is
// never reused, so a destroyed pool's blocks still cached by some thread go
// to the heap instead of to a dangling pool.
// The statistics are relaxed atomics, spread over cache-line shards picked by
// thread, so they stay exact without every thread writing one line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "updater/engine/runtime/ref_object.h"

namespace updater {

// One trimming decision, kept apart so that the policy can be checked alone.
struct PoolTrimState {
    uint16_t bound;     // free blocks the list may hold, never below 4
    uint16_t maxBound;  // at least 4
    int32_t idleTicks;  // consecutive ticks without a request
};
inline constexpr uint64_t kPoolBusyRequests = 75;  // requests per tick that count as busy
inline constexpr int kPoolIdleFlushTicks = 20;
// Applies one tick with |requests| and |misses| since the previous tick.
// Returns true when the pool must give all its free blocks back to the heap.
bool PoolTrimStep(PoolTrimState& state, uint64_t requests, uint64_t misses);

// The block size PoolSeries::Alloc hands out for |size|: the size itself
// above 65,536, otherwise the smallest power of two >= size and >= 16.
uint32_t PoolSizeClass(uint32_t size);

class SizePool : public RefObject {
public:
    struct Stats {
        uint64_t requests;
        uint64_t misses;  // requests served by the heap
        uint64_t releases;
        uint64_t heapReleases;  // releases given to the heap because the list was full
    };

    // Element sizes below 4 become 4, bounds below 4 become 4, a null name is
    // "unnamed". The pool is registered for trimming. Null when out of memory.
    static SizePool* Create(uint32_t elementSize, const char* name, uint32_t maxBound);

    // A block of ElementSize() bytes with undefined contents, or null.
    void* Alloc();
    // |block| may come from Alloc on any thread.
    void Free(void* block);
    // One trimming step; the registry's timer calls it under the registry lock.
    // The calling thread's magazine is returned to the shared list first.
    void Trim();
    // Gives every free block of the shared list and of the calling thread's
    // magazine back to the heap. Other threads' magazines are left to them.
    void Flush();

    uint32_t ElementSize() const { return elementSize_; }
    uint16_t CurrentBound() const { return bound_.load(std::memory_order_relaxed); }
    uint16_t MaxBound() const { return maxBound_; }
    int32_t IdleTicks() const { return idleTicks_; }
    // The blocks on the shared list, after the calling thread's magazine has
    // been returned to it.
    uint32_t FreeCount();
    const char* Name() const { return name_; }
    // Returns the calling thread's magazine first, like FreeCount.
    Stats GetStats();

protected:
    ~SizePool() override;

private:
    friend struct PoolMagazines;
    struct Magazine;
    struct alignas(64) Shard {
        std::atomic<uint64_t> requests{0}, misses{0}, releases{0}, heapReleases{0};
    };
    static constexpr int kShards = 16;

    SizePool(uint32_t elementSize, const char* name, uint16_t maxBound);
    Shard& MyShard();
    uint64_t Sum(std::atomic<uint64_t> Shard::*counter) const;
    uint32_t MagazineCapacity() const;
    // The calling thread's magazine for this pool, or null once the thread's
    // magazines are gone (while it ends).
    Magazine* LocalMagazine();
    // Pushes |count| blocks on the shared list while it is below the bound;
    // the others go to the heap as heap releases.
    void TakeBack(void* const* blocks, uint32_t count);
    // Empties the calling thread's magazine into the shared list, or straight
    // to the heap when |toHeap|.
    void ReturnLocal(bool toHeap);
    void* MallocBlock() const;

    const uint64_t id_;  // never reused, keys the threads' magazines
    const uint32_t elementSize_;
    const uint16_t maxBound_;
    std::atomic<uint16_t> bound_{4};
    int32_t idleTicks_ = 0;  // trimming state, touched only under the registry lock

    mutable std::mutex listMutex_;
    void* head_ = nullptr;  // a free block's first word points to the next one
    uint32_t freeCount_ = 0;

    Shard shards_[kShards];
    uint64_t prevRequests_ = 0, prevMisses_ = 0, prevReleases_ = 0, prevHeapReleases_ = 0;
    char name_[32];
};

class PoolSeries : public RefObject {
public:
    static constexpr int kClasses = 13;
    static constexpr uint32_t kLargest = 65536;

    // The global series (made on first use, no pools until Start).
    static PoolSeries* Get();
    // The first call creates the 13 pools; later calls only count.
    void Start();
    // The pool for |size|, or null above 65,536 bytes or before Start.
    SizePool* PoolFor(uint32_t size) const;
    // A block of at least |size| bytes from its pool, or from the heap when no
    // pool serves the size. |pool| receives the pool (or null); give the block
    // back with Release(pool, block).
    void* Alloc(uint32_t size, SizePool** pool);
    static void Release(SizePool* pool, void* block);
    // The class index PoolFor uses, -1 above 65,536.
    static int ClassOf(uint32_t size);

private:
    std::mutex startMutex_;
    int32_t starts_ = 0;
    std::atomic<SizePool*> pools_[kClasses] = {};
};

// The list of registered pools and the 2 s trimming timer that exists while
// any pool is registered.
class PoolRegistry {
public:
    static PoolRegistry& Get();
    void Register(SizePool* pool);
    void Unregister(SizePool* pool);
    // One trimming tick: skipped when the registry lock is taken.
    void TrimTick();
    bool HasTimer() const;
    int Count() const;
    // Holds the registry lock: trimming ticks are skipped meanwhile, so that a
    // test can step pools with SizePool::Trim alone. Register and Unregister
    // must not be called while it is held.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(mutex_); }

private:
    PoolRegistry() = default;

    mutable std::mutex mutex_;
    std::vector<SizePool*> pools_;  // in registration order
    uint64_t timer_ = 0;
};

}  // namespace updater
