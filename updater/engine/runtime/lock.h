// The updater's locks: a re-entrant critical section per object, ScopedLock to
// leave it on every path, and SpinLock for short sections entered from
// completion callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace updater {

// Re-entrant, with try-enter. A timer callback tries its object's lock and
// skips the tick when it is taken.
class CriticalSection {
public:
    void Enter() { m_.lock(); }
    bool TryEnter() { return m_.try_lock(); }
    void Leave() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

inline constexpr struct AdoptLockTag {
} kAdoptLock{};

// Leaves an entered critical section when it goes out of scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : cs_(&cs) { cs_->Enter(); }
    // For a section the caller has already entered (after a TryEnter).
    ScopedLock(CriticalSection& cs, AdoptLockTag) : cs_(&cs) {}
    ~ScopedLock() {
        if (cs_) cs_->Leave();
    }
    // Leaves early; the destructor then does nothing.
    void Unlock() {
        if (cs_) cs_->Leave();
        cs_ = nullptr;
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* cs_;
};

// One word, 0 free and 1 held; not re-entrant. A waiter backs off and sleeps
// briefly between attempts. The back-off is real time on purpose: it is no
// time-out, and a fake clock would freeze it.
class SpinLock {
public:
    void Lock();
    bool TryLock() {
        int32_t expected = 0;
        return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void Unlock() { word_.exchange(0, std::memory_order_release); }
    bool IsHeld() const { return word_.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<int32_t> word_{0};
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& l) : l_(l) { l_.Lock(); }
    ~SpinLockGuard() { l_.Unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& l_;
};

}  // namespace updater
