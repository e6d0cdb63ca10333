/*
 * Measures throughput as the average of three one-second buckets: Add gathers bytes in an
 * accumulator, and the first call in a later second moves them into the ring that Rate sums, while
 * total_ keeps the running count.
 */
#include "updater/engine/tasks/rate_meter.h"

#include "platform/base/clock.h"

namespace updater {

void RateMeter::Add(int64_t n) {
    if (n <= 0) return;
    RollIfDue(GetTickCount64());
    accumulator_.fetch_add(n, std::memory_order_relaxed);
    total_.fetch_add(n, std::memory_order_relaxed);
}

int64_t RateMeter::Rate() {
    SpinLockGuard g(lock_);
    RollLocked(GetTickCount64());
    return (buckets_[0] + buckets_[1] + buckets_[2]) / 3;
}

void RateMeter::Reset() {
    SpinLockGuard g(lock_);
    lastRoll_.store(GetTickCount64(), std::memory_order_relaxed);
    total_.store(0, std::memory_order_relaxed);
    accumulator_.store(0, std::memory_order_relaxed);
    index_ = 0;
    buckets_[0] = buckets_[1] = buckets_[2] = 0;
}

void RateMeter::RollIfDue(uint64_t now) {
    // Skips the lock within the same second; RollLocked compares again under it, as another thread
    // may have rolled meanwhile.
    if (now / 1000 == lastRoll_.load(std::memory_order_relaxed) / 1000) return;
    SpinLockGuard g(lock_);
    RollLocked(now);
}

void RateMeter::RollLocked(uint64_t now) {
    uint64_t last = lastRoll_.load(std::memory_order_relaxed);
    if (now / 1000 <= last / 1000) return;
    uint64_t n = now / 1000 - last / 1000;
    if (n > 3) {
        buckets_[0] = buckets_[1] = buckets_[2] = 0;
        accumulator_.store(0, std::memory_order_relaxed);  // bytes before a gap are dropped
    } else {
        if (n == 3) {
            buckets_[0] = buckets_[1] = buckets_[2] = 0;
        } else {
            // Going from second 10 to second 12 gives n = 2: both buckets passed are cleared, and
            // the newer one receives the bytes.
            for (uint64_t i = 0; i < n; ++i) {
                index_ = (index_ + 1) % 3;
                buckets_[index_] = 0;
            }
        }
        buckets_[index_] = accumulator_.exchange(0, std::memory_order_relaxed);
    }
    lastRoll_.store(now, std::memory_order_relaxed);
}

}  // namespace updater
