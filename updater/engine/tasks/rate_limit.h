// Token buckets that cap the engine's traffic. A RateLimit belongs to whoever
// sets the limit and is shared by pointer; every connection that moves data
// takes tokens before it sends or asks for bytes, through a short-lived
// RateBudget that returns what it took but did not use. A rate of 0 or less
// means no limit: every operation then grants what is asked and leaves the
// bucket alone.
//
// Tokens are 64-bit, so upload and give-back debt cannot wrap, and refills
// count whole seconds on the 64-bit tick, so a 32-bit wrap changes nothing.
//
// Threads: any thread. rate, capacity and tokens are atomics; takes and give
// backs are compare-and-swap loops on the token word, and only the refill
// (once a second) takes the spin lock. A RateBudget belongs to one thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "updater/engine/runtime/lock.h"

namespace updater {

inline constexpr int32_t kRateBlockSize = 16384;

class RateLimit {
public:
    RateLimit() = default;
    RateLimit(int32_t rate, int32_t capacity) { Set(rate, capacity); }
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    // Changes rate and burst; tokens above the new capacity are cut.
    void Set(int32_t rate, int32_t capacity);
    bool IsActive() const { return rate_.load(std::memory_order_relaxed) > 0; }
    int32_t Rate() const { return rate_.load(std::memory_order_relaxed); }
    int32_t Capacity() const { return capacity_.load(std::memory_order_relaxed); }
    int64_t Tokens() const { return tokens_.load(std::memory_order_relaxed); }

    // Adds rate x whole seconds since the last refill, up to the capacity.
    void Refill();
    // Grants up to n tokens (0 for n <= 0 or an empty bucket); unlimited: n.
    [[nodiscard]] int64_t Take(int64_t n);
    // Returns n tokens (a negative n books debt), never above the capacity.
    void GiveBack(int64_t n);

private:
    static uint64_t NowSecondMs();

    SpinLock refillLock_;
    std::atomic<int32_t> rate_{0};
    std::atomic<int32_t> capacity_{0};
    std::atomic<int64_t> tokens_{0};
    // Whole-second tick of the last refill; 0 before the first.
    std::atomic<uint64_t> lastRefill_{0};
};

// What one operation took from a limit. A null or inactive limit is no limit.
class RateBudget {
public:
    explicit RateBudget(RateLimit* limit) : limit_(limit) {}
    ~RateBudget() = default;
    RateBudget(const RateBudget&) = delete;
    RateBudget& operator=(const RateBudget&) = delete;

    // Makes sure n tokens are held when the limit can give them; returns what
    // may be used now: min(held, n), not below 0.
    int64_t Grant(int64_t n);
    // Grants and uses up to n tokens; returns what was used.
    int64_t Spend(int64_t n);
    // Books bytes that went out without a grant (control messages); held may
    // go below 0, and the debt is settled by later grants or by Commit.
    void Charge(int64_t n);
    // Gives back what is held (or books the debt); what was spent stays spent.
    void Commit();
    // Gives back everything this budget took.
    void Rollback();

    int64_t Held() const { return held_; }
    int64_t Taken() const { return taken_; }

private:
    bool Limited() const { return limit_ && limit_->IsActive(); }

    RateLimit* limit_;
    int64_t held_ = 0;
    int64_t taken_ = 0;
};

}  // namespace updater
