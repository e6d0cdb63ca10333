#include "updater/engine/runtime/pools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/thread/timer_queue.h"

namespace updater {
namespace {

constexpr uint64_t kTrimPeriodMs = 2000;

struct SeriesRow {
    uint32_t size;
    uint32_t maxBound;
};
constexpr SeriesRow kSeries[PoolSeries::kClasses] = {
    {16, 65535},  {32, 65535},  {64, 65535},  {128, 65535}, {256, 65535}, {512, 20000}, {1024, 10000},
    {2048, 5000}, {4096, 2000}, {8192, 1000}, {16384, 500}, {32768, 256}, {65536, 256},
};

constexpr uint32_t kMagazineMax = 32;
constexpr uint32_t kMagazineSlots = 16;  // a thread's magazines, indexed by pool id

std::atomic<uint64_t> g_nextPoolId{1};

// The pools alive, by id. A magazine of a pool that is not here any more is
// emptied to the heap. Taken before a pool's list mutex, never after it.
std::mutex& LiveMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_map<uint64_t, SizePool*>& LivePools() {
    static auto* pools = new std::unordered_map<uint64_t, SizePool*>;
    return *pools;
}

std::atomic<uint32_t> g_nextShard{0};
thread_local const uint32_t t_shard = g_nextShard.fetch_add(1, std::memory_order_relaxed);

// Set once the thread's magazines have been returned, for pool calls made by
// later thread-exit code of the same thread.
thread_local bool t_magazinesGone = false;

}  // namespace

struct SizePool::Magazine {
    uint64_t poolId = 0;  // 0: unused
    uint32_t count = 0;
    void* blocks[kMagazineMax];
};

// The calling thread's magazines. Returned to their pools when the thread ends.
struct PoolMagazines {
    SizePool::Magazine slots[kMagazineSlots];

    ~PoolMagazines() {
        t_magazinesGone = true;
        for (auto& m : slots) Retire(m);
    }

    // Gives the magazine's blocks back to its pool if the pool still exists,
    // to the heap otherwise, and leaves the magazine unused.
    static void Retire(SizePool::Magazine& m) {
        if (m.poolId != 0 && m.count != 0) {
            std::lock_guard<std::mutex> g(LiveMutex());
            auto it = LivePools().find(m.poolId);
            if (it != LivePools().end()) {
                it->second->TakeBack(m.blocks, m.count);
            } else {
                for (uint32_t i = 0; i < m.count; ++i) std::free(m.blocks[i]);
            }
        }
        m.poolId = 0;
        m.count = 0;
    }
};

namespace {
thread_local PoolMagazines t_magazines;
}  // namespace

bool PoolTrimStep(PoolTrimState& s, uint64_t requests, uint64_t misses) {
    if (requests >= kPoolBusyRequests) {
        int64_t ratio = static_cast<int64_t>(misses) * 1000 / static_cast<int64_t>(requests);
        if (ratio >= 5) {
            int64_t step = (static_cast<int64_t>(s.maxBound) - s.bound) * ratio / 2000 + 5;
            step = std::min<int64_t>(step, 30);
            s.bound = static_cast<uint16_t>(std::min<int64_t>(s.bound + step, s.maxBound));
        } else {
            s.bound = static_cast<uint16_t>(std::max(s.bound - 1, 4));
        }
        return false;
    }
    s.bound = static_cast<uint16_t>(std::max(s.bound - 10, 4));
    if (requests != 0) {
        s.idleTicks = 0;
        return false;
    }
    if (++s.idleTicks >= kPoolIdleFlushTicks) {
        s.idleTicks = 0;
        return true;
    }
    return false;
}

uint32_t PoolSizeClass(uint32_t size) {
    if (size > PoolSeries::kLargest) return size;
    uint32_t c = 16;
    while (c < size) c <<= 1;
    return c;
}

SizePool::SizePool(uint32_t elementSize, const char* name, uint16_t maxBound)
    : id_(g_nextPoolId.fetch_add(1, std::memory_order_relaxed)),
      elementSize_(elementSize),
      maxBound_(maxBound) {
    std::strncpy(name_, name, sizeof name_ - 1);
    name_[sizeof name_ - 1] = '\0';
}

SizePool* SizePool::Create(uint32_t elementSize, const char* name, uint32_t maxBound) {
    if (elementSize < 4) elementSize = 4;
    if (!name) name = "unnamed";
    maxBound = std::clamp<uint32_t>(maxBound, 4, 65535);
    auto* pool = new (std::nothrow) SizePool(elementSize, name, static_cast<uint16_t>(maxBound));
    if (!pool) return nullptr;
    try {
        std::lock_guard<std::mutex> g(LiveMutex());
        LivePools().emplace(pool->id_, pool);
    } catch (const std::bad_alloc&) {
        delete pool;  // not yet live nor registered
        return nullptr;
    }
    PoolRegistry::Get().Register(pool);
    return pool;
}

SizePool::~SizePool() {
    {
        // From here on, magazines of other threads go to the heap.
        std::lock_guard<std::mutex> g(LiveMutex());
        LivePools().erase(id_);
    }
    // Unlinked next, so that a trimming tick never meets a pool being torn down.
    PoolRegistry::Get().Unregister(this);
    Flush();
}

SizePool::Shard& SizePool::MyShard() {
    return shards_[t_shard % kShards];
}

uint64_t SizePool::Sum(std::atomic<uint64_t> Shard::*counter) const {
    uint64_t n = 0;
    for (const Shard& s : shards_) n += (s.*counter).load(std::memory_order_relaxed);
    return n;
}

uint32_t SizePool::MagazineCapacity() const {
    return std::clamp<uint32_t>(bound_.load(std::memory_order_relaxed) / 4u, 1u, kMagazineMax);
}

SizePool::Magazine* SizePool::LocalMagazine() {
    if (t_magazinesGone) return nullptr;
    Magazine& m = t_magazines.slots[id_ % kMagazineSlots];
    if (m.poolId != id_) {
        PoolMagazines::Retire(m);
        m.poolId = id_;
    }
    return &m;
}

void* SizePool::MallocBlock() const {
    // Room for the free list's link even in 4-byte blocks.
    return std::malloc(std::max<size_t>(elementSize_, sizeof(void*)));
}

void SizePool::TakeBack(void* const* blocks, uint32_t count) {
    uint32_t kept = 0;
    {
        std::lock_guard<std::mutex> g(listMutex_);
        uint16_t bound = bound_.load(std::memory_order_relaxed);
        for (; kept < count && freeCount_ < bound; ++kept) {
            std::memcpy(blocks[kept], &head_, sizeof head_);
            head_ = blocks[kept];
            ++freeCount_;
        }
    }
    if (kept == count) return;
    MyShard().heapReleases.fetch_add(count - kept, std::memory_order_relaxed);
    for (uint32_t i = kept; i < count; ++i) std::free(blocks[i]);
}

void SizePool::ReturnLocal(bool toHeap) {
    if (t_magazinesGone) return;
    Magazine& m = t_magazines.slots[id_ % kMagazineSlots];
    if (m.poolId != id_ || m.count == 0) return;
    if (toHeap) {
        for (uint32_t i = 0; i < m.count; ++i) std::free(m.blocks[i]);
    } else {
        TakeBack(m.blocks, m.count);
    }
    m.count = 0;
}

void* SizePool::Alloc() {
    MyShard().requests.fetch_add(1, std::memory_order_relaxed);
    Magazine* m = LocalMagazine();
    if (m && m->count != 0) return m->blocks[--m->count];
    // Refill half a magazine; the caller takes the last block popped.
    uint32_t want = m ? std::max<uint32_t>(MagazineCapacity() / 2, 1) : 1;
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> g(listMutex_);
        for (uint32_t i = 0; i < want && head_; ++i) {
            if (block) m->blocks[m->count++] = block;
            block = head_;
            std::memcpy(&head_, block, sizeof head_);
            --freeCount_;
        }
    }
    if (block) return block;
    MyShard().misses.fetch_add(1, std::memory_order_relaxed);
    return MallocBlock();
}

void SizePool::Free(void* block) {
    if (!block) return;
    MyShard().releases.fetch_add(1, std::memory_order_relaxed);
    Magazine* m = LocalMagazine();
    if (!m) {
        TakeBack(&block, 1);
        return;
    }
    uint32_t capacity = MagazineCapacity();
    if (m->count >= capacity) {
        // Spill the newest blocks above half a magazine, then keep this one.
        uint32_t keep = std::min(capacity / 2, m->count);
        TakeBack(m->blocks + keep, m->count - keep);
        m->count = keep;
    }
    m->blocks[m->count++] = block;
}

void SizePool::Flush() {
    ReturnLocal(true);
    void* list;
    {
        std::lock_guard<std::mutex> g(listMutex_);
        list = head_;
        head_ = nullptr;
        freeCount_ = 0;
    }
    while (list) {
        void* next;
        std::memcpy(&next, list, sizeof next);
        std::free(list);
        list = next;
    }
}

void SizePool::Trim() {
    ReturnLocal(false);
    uint64_t requests = Sum(&Shard::requests);
    uint64_t misses = Sum(&Shard::misses);
    uint64_t dRequests = requests - prevRequests_;
    uint64_t dMisses = misses - prevMisses_;
    prevRequests_ = requests;
    prevMisses_ = misses;
    prevReleases_ = Sum(&Shard::releases);
    prevHeapReleases_ = Sum(&Shard::heapReleases);
    PoolTrimState state{CurrentBound(), maxBound_, idleTicks_};
    bool flush = PoolTrimStep(state, dRequests, std::min(dMisses, dRequests));
    bound_.store(state.bound, std::memory_order_relaxed);
    idleTicks_ = state.idleTicks;
    if (flush) Flush();
}

uint32_t SizePool::FreeCount() {
    ReturnLocal(false);
    std::lock_guard<std::mutex> g(listMutex_);
    return freeCount_;
}

SizePool::Stats SizePool::GetStats() {
    ReturnLocal(false);
    return {Sum(&Shard::requests), Sum(&Shard::misses), Sum(&Shard::releases), Sum(&Shard::heapReleases)};
}

PoolSeries* PoolSeries::Get() {
    // Lives until the program ends, like the pools it starts.
    static PoolSeries* series = new PoolSeries;
    return series;
}

void PoolSeries::Start() {
    std::lock_guard<std::mutex> g(startMutex_);
    if (++starts_ != 1) return;
    for (int i = 0; i < kClasses; ++i) {
        if (!pools_[i].load())
            pools_[i].store(SizePool::Create(kSeries[i].size, "series", kSeries[i].maxBound));
    }
}

int PoolSeries::ClassOf(uint32_t size) {
    if (size > kLargest) return -1;
    int c = 0;
    while ((16u << c) < size) ++c;
    return c;
}

SizePool* PoolSeries::PoolFor(uint32_t size) const {
    int c = ClassOf(size);
    return c < 0 ? nullptr : pools_[c].load(std::memory_order_acquire);
}

void* PoolSeries::Alloc(uint32_t size, SizePool** pool) {
    SizePool* p = PoolFor(size);
    if (pool) *pool = p;
    return p ? p->Alloc() : std::malloc(size ? size : 1);
}

void PoolSeries::Release(SizePool* pool, void* block) {
    if (pool)
        pool->Free(block);
    else
        std::free(block);
}

PoolRegistry& PoolRegistry::Get() {
    // Never destroyed: pools of the series live until the program ends.
    static PoolRegistry* registry = new PoolRegistry;
    return *registry;
}

void PoolRegistry::Register(SizePool* pool) {
    std::lock_guard<std::mutex> g(mutex_);
    if (pools_.empty() && !timer_) {
        // A failure leaves the pools untrimmed, which only costs memory.
        timer_ = platform::CreatePoolTimer(kTrimPeriodMs, kTrimPeriodMs, [this] { TrimTick(); });
    }
    pools_.push_back(pool);
}

void PoolRegistry::Unregister(SizePool* pool) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = std::find(pools_.begin(), pools_.end(), pool);
    if (it != pools_.end()) pools_.erase(it);
    if (pools_.empty() && timer_) {
        // The tick only tries the lock, so waiting for it here cannot deadlock.
        platform::DeletePoolTimer(timer_, true);
        timer_ = 0;
    }
}

void PoolRegistry::TrimTick() {
    std::unique_lock<std::mutex> lk(mutex_, std::try_to_lock);
    if (!lk.owns_lock()) return;
    for (SizePool* pool : pools_) pool->Trim();
}

bool PoolRegistry::HasTimer() const {
    std::lock_guard<std::mutex> g(mutex_);
    return timer_ != 0;
}

int PoolRegistry::Count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<int>(pools_.size());
}

}  // namespace updater
