/*
 * Keeps a token bucket in atomics and lends its tokens to short-lived budgets. Take tops the
 * bucket up before it grants, so no timer is needed; the budget methods then move tokens between
 * held_ and the bucket through Take and GiveBack. Debt is a negative token count, which later
 * refills must cover before anything is granted.
 */
#include "updater/engine/tasks/rate_limit.h"

#include <algorithm>

#include "platform/base/clock.h"

namespace updater {

namespace {

// Debt never grows past this, so sums of tokens stay far from overflow.
constexpr int64_t kMaxDebt = int64_t{1} << 52;

}  // namespace

uint64_t RateLimit::NowSecondMs() {
    uint64_t now = GetTickCount64();
    return now - now % 1000;
}

void RateLimit::Set(int32_t rate, int32_t capacity) {
    SpinLockGuard g(refillLock_);
    rate_.store(rate, std::memory_order_relaxed);
    capacity_.store(std::max(capacity, 0), std::memory_order_relaxed);
    int64_t t = tokens_.load(std::memory_order_relaxed);
    // A failed exchange reloads t, so the loop also ends when a concurrent Take has already
    // brought it down to the capacity.
    while (t > capacity && !tokens_.compare_exchange_weak(t, capacity, std::memory_order_relaxed)) {
    }
}

void RateLimit::Refill() {
    uint64_t now = NowSecondMs();
    // Pairs with the release store below: a thread that sees the new second also sees the tokens
    // added for it.
    if (now <= lastRefill_.load(std::memory_order_acquire)) return;
    SpinLockGuard g(refillLock_);
    uint64_t last = lastRefill_.load(std::memory_order_relaxed);
    if (now <= last) return;  // another thread refilled this second
    // lastRefill_ starts at 0, so the first refill counts the whole tick, which normally fills the
    // bucket.
    uint64_t seconds = (now - last) / 1000;
    int64_t cap = capacity_.load(std::memory_order_relaxed);
    // Seconds beyond a full bucket add nothing; the cut keeps the product small.
    int64_t add = static_cast<int64_t>(rate_.load(std::memory_order_relaxed)) *
                  static_cast<int64_t>(std::min<uint64_t>(seconds, uint64_t{1} << 31));
    int64_t t = tokens_.load(std::memory_order_relaxed);
    int64_t next;
    do {
        next = std::min(cap, t + std::min(add, cap + kMaxDebt));
    } while (!tokens_.compare_exchange_weak(t, next, std::memory_order_relaxed));
    lastRefill_.store(now, std::memory_order_release);
}

int64_t RateLimit::Take(int64_t n) {
    if (n <= 0) return 0;
    if (!IsActive()) return n;
    Refill();
    int64_t t = tokens_.load(std::memory_order_relaxed);
    int64_t grant;
    do {
        if (t <= 0) return 0;
        grant = std::min(n, t);
    } while (!tokens_.compare_exchange_weak(t, t - grant, std::memory_order_relaxed));
    return grant;
}

void RateLimit::GiveBack(int64_t n) {
    if (!IsActive() || n == 0) return;
    int64_t cap = capacity_.load(std::memory_order_relaxed);
    n = std::clamp(n, -kMaxDebt, kMaxDebt);
    int64_t t = tokens_.load(std::memory_order_relaxed);
    int64_t next;
    do {
        next = std::clamp(t + n, -kMaxDebt, cap);
    } while (!tokens_.compare_exchange_weak(t, next, std::memory_order_relaxed));
}

int64_t RateBudget::Grant(int64_t n) {
    if (!Limited()) return n;
    if (n > held_) {
        // A negative held_ raises the request: after Charge(10), Grant(14) takes 24 and leaves 14
        // held.
        int64_t got = limit_->Take(n - held_);
        held_ += got;
        taken_ += got;
    }
    return std::max<int64_t>(0, std::min(held_, n));
}

int64_t RateBudget::Spend(int64_t n) {
    if (!Limited()) return n;
    int64_t a = Grant(n);
    held_ -= a;
    return a;
}

void RateBudget::Charge(int64_t n) {
    if (Limited() && n > 0) held_ -= n;
}

void RateBudget::Commit() {
    if (Limited()) limit_->GiveBack(held_);
    held_ = taken_ = 0;
}

void RateBudget::Rollback() {
    // Returns taken_, not held_, so tokens already spent go back too.
    if (taken_ > 0 && Limited()) limit_->GiveBack(taken_);
    held_ = taken_ = 0;
}

}  // namespace updater
