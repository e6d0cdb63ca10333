// Block pools that keep the heap out of the socket and message traffic. A
// SizePool recycles blocks of one size through a free list whose bound adapts
// every 2 s to how often the list ran dry; PoolSeries is the global set of 13
// pools for 16 to 65,536 bytes. Every pool is registered with the
// PoolRegistry, whose timer trims them.
//
// Design. Every thread keeps a magazine of free blocks per pool, so that an
// allocation or a release normally touches only the calling thread's memory:
// no lock, no atomic read-modify-write, no cache line another thread writes.
// A magazine holds up to 64 blocks, and at most 64 KiB (2 blocks at least),
// whatever the bound, so that a burst of blocks is served from the first
// round on. Behind the magazines lies the shared free list, guarded by a small
// mutex per pool (a lock-free list would read the next pointer of a block
// another thread may already have freed); magazines refill from it and spill
// to it by half a magazine at a time, so the mutex is taken once per 32 calls
// at most. The bound holds the shared list only: a pool keeps at most the
// bound plus one magazine per thread that uses it.
//
// The statistics live in the magazines too, each written only by its thread
// (a plain increment) and summed by the trimming step.
//
// Reaching idle threads. The policy's flush (20 idle ticks) and Flush() empty
// every thread's magazine, not only the caller's: a thread that went quiet
// keeps no blocks past the flush period. The flushing thread and a magazine's
// owner meet in a handshake: the owner marks its magazine active around each
// call and checks a revoke flag; the flusher sets the revoke flag and takes
// the blocks of every magazine not marked active. The owner's side costs a
// compiler barrier because the flusher's side passes the process-wide barrier
// (platform/thread/fence.h); without it both sides use sequentially
// consistent operations. An owner that finds its magazine revoked waits for
// the flush to end (it is short and rare).
//
// Not taken: one lock-free list per pool (the mutex it replaced was the
// bottleneck, and its read of a freed block's link cannot be made safe
// without keeping blocks from the heap), and magazines sized by the bound
// (bursts were 100 times slower than the heap until the bound had grown).
//
// Threads: any thread may call Alloc and Free. A thread's magazines go back to
// their pools when the thread ends; magazines are keyed by a pool id that is
// never reused, so a destroyed pool's blocks still cached by some thread go to
// the heap instead of to a dangling pool. Lock order: the live-pool lock, then
// a pool's magazine-list lock, then its free-list lock; the registry lock
// comes before all of them.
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

// A thread keeps magazines for this many pools at once; pools are spread over
// them by id, and a pool meeting another's magazine in its slot takes it over.
inline constexpr uint32_t kPoolMagazineSlots = 32;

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
    struct Magazine;

    // Element sizes below 4 become 4, bounds below 4 become 4, a null name is
    // "unnamed". The pool is registered for trimming. Null when out of memory.
    static SizePool* Create(uint32_t elementSize, const char* name, uint32_t maxBound);

    // A block of ElementSize() bytes with undefined contents, or null.
    void* Alloc();
    // |block| may come from Alloc on any thread.
    void Free(void* block);
    // One trimming step; the registry's timer calls it under the registry lock.
    void Trim();
    // Gives every free block back to the heap: the shared list's and those of
    // every thread's magazine (a magazine in use at that moment keeps its own).
    void Flush();

    uint32_t ElementSize() const { return elementSize_; }
    uint16_t CurrentBound() const { return bound_.load(std::memory_order_relaxed); }
    uint16_t MaxBound() const { return maxBound_; }
    int32_t IdleTicks() const { return idleTicks_; }
    // The blocks on the shared list, after the calling thread's magazine has
    // been returned to it.
    uint32_t FreeCount();
    // Every free block the pool keeps: the shared list and all magazines.
    uint32_t IdleBlocks() const;
    // The blocks one thread's magazine may hold for this pool.
    uint32_t MagazineCapacity() const { return magazineCapacity_; }
    const char* Name() const { return name_; }
    // Returns the calling thread's magazine first, like FreeCount.
    Stats GetStats();

protected:
    ~SizePool() override;

private:
    friend struct PoolMagazines;

    SizePool(uint32_t elementSize, const char* name, uint16_t maxBound);
    // The calling thread's magazine for this pool, or null once the thread's
    // magazines are gone (while it ends).
    Magazine* LocalMagazine();
    // Takes the slot over for this pool (the slow path of LocalMagazine).
    Magazine* Bind(Magazine& slot);
    void Attach(Magazine* m);
    // Unlinks a magazine of an ending thread or of a slot taken over by another
    // pool: its blocks go to the shared list, its counts to the pool's.
    void Detach(Magazine* m);
    // Marks |m| active; waits out a flush that has revoked it.
    void Enter(Magazine* m);
    void WaitOutFlush(Magazine* m);
    // The refill and spill paths, with |m| active.
    void* Refill(Magazine* m);
    void Spill(Magazine* m, void* block);
    // Pushes |count| blocks on the shared list while it is below the bound;
    // the others go to the heap, counted as heap releases in |m| (or in the
    // pool's own counts for null).
    void TakeBack(void* const* blocks, uint32_t count, Magazine* m);
    // Empties the calling thread's magazine into the shared list.
    void ReturnLocal();
    // Takes the blocks of every magazine not in use; with |toHeap| false they
    // go to the shared list, else to the heap.
    void CollectMagazines(bool toHeap);
    Stats Sum() const;
    void* MallocBlock() const;

    const uint64_t id_;  // never reused, keys the threads' magazines
    const uint32_t elementSize_;
    const uint16_t maxBound_;
    const uint32_t magazineCapacity_;
    std::atomic<uint16_t> bound_{4};
    int32_t idleTicks_ = 0;  // trimming state, touched only under the registry lock

    mutable std::mutex magazinesMutex_;  // guards the list below and flushes
    Magazine* magazines_ = nullptr;      // every thread's magazine for this pool
    // Counts of magazines gone (threads ended) and of calls made without one.
    std::atomic<uint64_t> requests_{0}, misses_{0}, releases_{0}, heapReleases_{0};

    mutable std::mutex listMutex_;
    void* head_ = nullptr;  // a free block's first word points to the next one
    uint32_t freeCount_ = 0;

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
