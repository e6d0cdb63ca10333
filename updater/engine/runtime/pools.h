// Block pools that keep the heap out of the socket and message traffic. A
// SizePool recycles blocks of one size through a free list whose bound adapts
// every 2 s to how often the list ran dry; PoolSeries is the global set of 13
// pools for 16 to 65,536 bytes. Every pool is registered with the
// PoolRegistry, whose timer trims them.
//
// The free list is guarded by a small mutex per pool (a lock-free list would
// read the next pointer of a block another thread may already have freed).
// The statistics are relaxed atomics.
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
    void Free(void* block);
    // One trimming step; the registry's timer calls it under the registry lock.
    void Trim();
    // Gives every free block back to the heap.
    void Flush();

    uint32_t ElementSize() const { return elementSize_; }
    uint16_t CurrentBound() const { return bound_.load(std::memory_order_relaxed); }
    uint16_t MaxBound() const { return maxBound_; }
    int32_t IdleTicks() const { return idleTicks_; }
    uint32_t FreeCount() const;
    const char* Name() const { return name_; }
    Stats GetStats() const;

protected:
    ~SizePool() override;

private:
    SizePool(uint32_t elementSize, const char* name, uint16_t maxBound);

    const uint32_t elementSize_;
    const uint16_t maxBound_;
    std::atomic<uint16_t> bound_{4};
    int32_t idleTicks_ = 0;  // trimming state, touched only under the registry lock

    mutable std::mutex listMutex_;
    void* head_ = nullptr;  // a free block's first word points to the next one
    uint32_t freeCount_ = 0;

    std::atomic<uint64_t> requests_{0}, misses_{0}, releases_{0}, heapReleases_{0};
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
