#include "updater/engine/runtime/pools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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
    : elementSize_(elementSize), maxBound_(maxBound) {
    std::strncpy(name_, name, sizeof name_ - 1);
    name_[sizeof name_ - 1] = '\0';
}

SizePool* SizePool::Create(uint32_t elementSize, const char* name, uint32_t maxBound) {
    if (elementSize < 4) elementSize = 4;
    if (!name) name = "unnamed";
    maxBound = std::clamp<uint32_t>(maxBound, 4, 65535);
    auto* pool = new (std::nothrow) SizePool(elementSize, name, static_cast<uint16_t>(maxBound));
    if (pool) PoolRegistry::Get().Register(pool);
    return pool;
}

SizePool::~SizePool() {
    // Unlinked first, so that a trimming tick never meets a pool being torn down.
    PoolRegistry::Get().Unregister(this);
    Flush();
}

void* SizePool::Alloc() {
    requests_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(listMutex_);
        if (void* block = head_) {
            std::memcpy(&head_, block, sizeof head_);
            --freeCount_;
            return block;
        }
    }
    misses_.fetch_add(1, std::memory_order_relaxed);
    // Room for the free list's link even in 4-byte blocks.
    return std::malloc(std::max<size_t>(elementSize_, sizeof(void*)));
}

void SizePool::Free(void* block) {
    if (!block) return;
    releases_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(listMutex_);
        if (freeCount_ < bound_.load(std::memory_order_relaxed)) {
            std::memcpy(block, &head_, sizeof head_);
            head_ = block;
            ++freeCount_;
            return;
        }
    }
    heapReleases_.fetch_add(1, std::memory_order_relaxed);
    std::free(block);
}

void SizePool::Flush() {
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
    uint64_t requests = requests_.load(std::memory_order_relaxed);
    uint64_t misses = misses_.load(std::memory_order_relaxed);
    uint64_t dRequests = requests - prevRequests_;
    uint64_t dMisses = misses - prevMisses_;
    prevRequests_ = requests;
    prevMisses_ = misses;
    prevReleases_ = releases_.load(std::memory_order_relaxed);
    prevHeapReleases_ = heapReleases_.load(std::memory_order_relaxed);
    PoolTrimState state{CurrentBound(), maxBound_, idleTicks_};
    bool flush = PoolTrimStep(state, dRequests, std::min(dMisses, dRequests));
    bound_.store(state.bound, std::memory_order_relaxed);
    idleTicks_ = state.idleTicks;
    if (flush) Flush();
}

uint32_t SizePool::FreeCount() const {
    std::lock_guard<std::mutex> g(listMutex_);
    return freeCount_;
}

SizePool::Stats SizePool::GetStats() const {
    return {requests_.load(std::memory_order_relaxed), misses_.load(std::memory_order_relaxed),
            releases_.load(std::memory_order_relaxed), heapReleases_.load(std::memory_order_relaxed)};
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
