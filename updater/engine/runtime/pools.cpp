#include "updater/engine/runtime/pools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/thread/fence.h"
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

constexpr uint32_t kMagazineMax = 64;
constexpr uint32_t kMagazineBytes = 64 * 1024;

std::atomic<uint64_t> g_nextPoolId{1};

// Decided once: whether a magazine's owner may use the cheap side of the
// handshake. Read before this is set (static start-up), the full form is used.
const bool g_lightFences = platform::AsymmetricFences();

// The pools alive, by id. A magazine of a pool that is not here any more was
// emptied by the pool's destructor. Taken before a pool's own locks.
std::mutex& LiveMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_map<uint64_t, SizePool*>& LivePools() {
    static auto* pools = new std::unordered_map<uint64_t, SizePool*>;
    return *pools;
}

// A counter written by one thread only: a plain increment that others may read.
inline void Bump(std::atomic<uint64_t>& counter, uint64_t n = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

}  // namespace

struct SizePool::Magazine {
    uint64_t poolId = 0;  // owner thread only; 0: unused
    // The handshake with a flushing thread (see pools.h).
    std::atomic<uint32_t> active{0};
    std::atomic<uint32_t> revoked{0};
    // Changed by the owner while active, or by a flusher that found it inactive.
    std::atomic<uint32_t> count{0};
    // Written by the owner only, summed by the trimming step.
    std::atomic<uint64_t> requests{0}, misses{0}, releases{0}, heapReleases{0};
    void* blocks[kMagazineMax] = {};
    // Links in the pool's list, guarded by its magazine-list lock.
    Magazine* prev = nullptr;
    Magazine* next = nullptr;
};

// The calling thread's magazines. Trivially destructible, so that reaching
// them costs no start-up check; the reaper below returns them when the thread
// ends.
struct PoolMagazines {
    SizePool::Magazine slots[kPoolMagazineSlots];
    bool gone = false;  // set once they have been returned, for later thread-exit code

    // Unlinks the magazine from its pool, which takes its blocks and counts,
    // unless the pool is gone (its destructor emptied and unlinked it).
    static void Retire(SizePool::Magazine& m) {
        if (m.poolId == 0) return;
        {
            std::lock_guard<std::mutex> g(LiveMutex());
            auto it = LivePools().find(m.poolId);
            if (it != LivePools().end()) it->second->Detach(&m);
        }
        m.poolId = 0;
    }
};

namespace {

thread_local PoolMagazines t_magazines;

struct MagazineReaper {
    // Touching the reaper registers its destructor for the calling thread.
    void Arm() { armed = true; }
    ~MagazineReaper() {
        t_magazines.gone = true;
        for (auto& m : t_magazines.slots) PoolMagazines::Retire(m);
    }
    bool armed = false;
};
thread_local MagazineReaper t_reaper;

inline void Leave(SizePool::Magazine* m) {
    m->active.store(0, std::memory_order_release);
}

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
      maxBound_(maxBound),
      magazineCapacity_(std::clamp<uint32_t>(kMagazineBytes / elementSize, 2, kMagazineMax)) {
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
    // Unlinked first, so that a trimming tick never meets a pool being torn down.
    PoolRegistry::Get().Unregister(this);
    {
        // From here on, a thread that meets one of this pool's magazines in its
        // slot finds it empty and unlinked.
        std::lock_guard<std::mutex> g(LiveMutex());
        LivePools().erase(id_);
        std::lock_guard<std::mutex> m(magazinesMutex_);
        CollectMagazines(true);
    }
    Flush();
}

inline SizePool::Magazine* SizePool::LocalMagazine() {
    PoolMagazines& table = t_magazines;
    Magazine& m = table.slots[id_ % kPoolMagazineSlots];
    if (__builtin_expect(m.poolId == id_, 1)) return &m;
    return Bind(m);
}

SizePool::Magazine* SizePool::Bind(Magazine& m) {
    if (t_magazines.gone) return nullptr;
    t_reaper.Arm();
    PoolMagazines::Retire(m);
    m.poolId = id_;
    Attach(&m);
    return &m;
}

void SizePool::Attach(Magazine* m) {
    std::lock_guard<std::mutex> g(magazinesMutex_);
    // A magazine of a destroyed pool comes with that pool's counts.
    m->count.store(0, std::memory_order_relaxed);
    m->requests.store(0, std::memory_order_relaxed);
    m->misses.store(0, std::memory_order_relaxed);
    m->releases.store(0, std::memory_order_relaxed);
    m->heapReleases.store(0, std::memory_order_relaxed);
    m->prev = nullptr;
    m->next = magazines_;
    if (magazines_) magazines_->prev = m;
    magazines_ = m;
}

void SizePool::Detach(Magazine* m) {
    std::lock_guard<std::mutex> g(magazinesMutex_);
    uint32_t n = m->count.load(std::memory_order_relaxed);
    if (n) TakeBack(m->blocks, n, m);
    m->count.store(0, std::memory_order_relaxed);
    requests_.fetch_add(m->requests.exchange(0), std::memory_order_relaxed);
    misses_.fetch_add(m->misses.exchange(0), std::memory_order_relaxed);
    releases_.fetch_add(m->releases.exchange(0), std::memory_order_relaxed);
    heapReleases_.fetch_add(m->heapReleases.exchange(0), std::memory_order_relaxed);
    if (m->prev) m->prev->next = m->next;
    if (m->next) m->next->prev = m->prev;
    if (magazines_ == m) magazines_ = m->next;
    m->prev = m->next = nullptr;
}

inline void SizePool::Enter(Magazine* m) {
    if (g_lightFences) {
        m->active.store(1, std::memory_order_relaxed);
        platform::LightFence();
        if (__builtin_expect(!m->revoked.load(std::memory_order_acquire), 1)) return;
    } else {
        m->active.store(1, std::memory_order_seq_cst);
        if (!m->revoked.load(std::memory_order_seq_cst)) return;
    }
    WaitOutFlush(m);
}

void SizePool::WaitOutFlush(Magazine* m) {
    for (;;) {
        m->active.store(0, std::memory_order_release);
        {
            // A flush holds the magazine-list lock while it works.
            std::lock_guard<std::mutex> g(magazinesMutex_);
        }
        m->active.store(1, std::memory_order_seq_cst);
        if (!m->revoked.load(std::memory_order_seq_cst)) return;
    }
}

void SizePool::CollectMagazines(bool unlink) {
    for (Magazine* m = magazines_; m; m = m->next) m->revoked.store(1, std::memory_order_seq_cst);
    if (platform::AsymmetricFences()) platform::HeavyFence();
    for (Magazine* m = magazines_; m;) {
        Magazine* next = m->next;
        // A magazine in use right now keeps its blocks: its thread is not idle.
        if (!m->active.load(std::memory_order_seq_cst)) {
            uint32_t n = m->count.load(std::memory_order_relaxed);
            for (uint32_t i = 0; i < n; ++i) std::free(m->blocks[i]);
            m->count.store(0, std::memory_order_relaxed);
        }
        m->revoked.store(0, std::memory_order_release);
        if (unlink) m->prev = m->next = nullptr;
        m = next;
    }
    if (unlink) magazines_ = nullptr;
}

void* SizePool::MallocBlock() const {
    // Room for the free list's link even in 4-byte blocks.
    return std::malloc(std::max<size_t>(elementSize_, sizeof(void*)));
}

void SizePool::TakeBack(void* const* blocks, uint32_t count, Magazine* m) {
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
    if (m)
        Bump(m->heapReleases, count - kept);
    else
        heapReleases_.fetch_add(count - kept, std::memory_order_relaxed);
    for (uint32_t i = kept; i < count; ++i) std::free(blocks[i]);
}

void* SizePool::Refill(Magazine* m) {
    // Half a magazine, in the list's order: the caller takes the first block
    // popped and the magazine hands out the others next.
    uint32_t want = std::max<uint32_t>(magazineCapacity_ / 2, 1);
    void* got[kMagazineMax];
    uint32_t k = 0;
    {
        std::lock_guard<std::mutex> g(listMutex_);
        for (; k < want && head_; ++k) {
            got[k] = head_;
            std::memcpy(&head_, got[k], sizeof head_);
            --freeCount_;
        }
    }
    if (k == 0) return nullptr;
    for (uint32_t i = 1; i < k; ++i) m->blocks[k - 1 - i] = got[i];
    m->count.store(k - 1, std::memory_order_relaxed);
    return got[0];
}

void SizePool::Spill(Magazine* m, void* block) {
    // The newest blocks above half a magazine go, then this one is kept.
    uint32_t n = m->count.load(std::memory_order_relaxed);
    uint32_t keep = std::min(magazineCapacity_ / 2, n);
    TakeBack(m->blocks + keep, n - keep, m);
    m->blocks[keep] = block;
    m->count.store(keep + 1, std::memory_order_relaxed);
}

void SizePool::ReturnLocal() {
    if (t_magazines.gone) return;
    Magazine& m = t_magazines.slots[id_ % kPoolMagazineSlots];
    if (m.poolId != id_) return;
    Enter(&m);
    uint32_t n = m.count.load(std::memory_order_relaxed);
    if (n) TakeBack(m.blocks, n, &m);
    m.count.store(0, std::memory_order_relaxed);
    Leave(&m);
}

void* SizePool::Alloc() {
    Magazine* m = LocalMagazine();
    if (!m) {
        requests_.fetch_add(1, std::memory_order_relaxed);
        void* block = nullptr;
        {
            std::lock_guard<std::mutex> g(listMutex_);
            if (head_) {
                block = head_;
                std::memcpy(&head_, block, sizeof head_);
                --freeCount_;
            }
        }
        if (block) return block;
        misses_.fetch_add(1, std::memory_order_relaxed);
        return MallocBlock();
    }
    Enter(m);
    Bump(m->requests);
    uint32_t n = m->count.load(std::memory_order_relaxed);
    void* block;
    if (n != 0) {
        block = m->blocks[n - 1];
        m->count.store(n - 1, std::memory_order_relaxed);
    } else {
        block = Refill(m);
    }
    Leave(m);
    if (block) return block;
    Bump(m->misses);
    return MallocBlock();
}

void SizePool::Free(void* block) {
    if (!block) return;
    Magazine* m = LocalMagazine();
    if (!m) {
        releases_.fetch_add(1, std::memory_order_relaxed);
        TakeBack(&block, 1, nullptr);
        return;
    }
    Enter(m);
    Bump(m->releases);
    uint32_t n = m->count.load(std::memory_order_relaxed);
    if (n < magazineCapacity_) {
        m->blocks[n] = block;
        m->count.store(n + 1, std::memory_order_relaxed);
    } else {
        Spill(m, block);
    }
    Leave(m);
}

void SizePool::Flush() {
    {
        std::lock_guard<std::mutex> g(magazinesMutex_);
        CollectMagazines(false);
    }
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

SizePool::Stats SizePool::Sum() const {
    std::lock_guard<std::mutex> g(magazinesMutex_);
    Stats s{requests_.load(std::memory_order_relaxed), misses_.load(std::memory_order_relaxed),
            releases_.load(std::memory_order_relaxed), heapReleases_.load(std::memory_order_relaxed)};
    for (Magazine* m = magazines_; m; m = m->next) {
        s.requests += m->requests.load(std::memory_order_relaxed);
        s.misses += m->misses.load(std::memory_order_relaxed);
        s.releases += m->releases.load(std::memory_order_relaxed);
        s.heapReleases += m->heapReleases.load(std::memory_order_relaxed);
    }
    return s;
}

void SizePool::Trim() {
    Stats s = Sum();
    uint64_t dRequests = s.requests - prevRequests_;
    uint64_t dMisses = s.misses - prevMisses_;
    prevRequests_ = s.requests;
    prevMisses_ = s.misses;
    prevReleases_ = s.releases;
    prevHeapReleases_ = s.heapReleases;
    PoolTrimState state{CurrentBound(), maxBound_, idleTicks_};
    bool flush = PoolTrimStep(state, dRequests, std::min(dMisses, dRequests));
    bound_.store(state.bound, std::memory_order_relaxed);
    idleTicks_ = state.idleTicks;
    if (flush) Flush();
}

uint32_t SizePool::FreeCount() {
    ReturnLocal();
    std::lock_guard<std::mutex> g(listMutex_);
    return freeCount_;
}

uint32_t SizePool::IdleBlocks() const {
    uint32_t n = 0;
    {
        std::lock_guard<std::mutex> g(magazinesMutex_);
        for (Magazine* m = magazines_; m; m = m->next) n += m->count.load(std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> g(listMutex_);
    return n + freeCount_;
}

SizePool::Stats SizePool::GetStats() {
    ReturnLocal();
    return Sum();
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
