// Counts bytes and reports the rate of the last three whole seconds. The
// engine keeps one per direction and mode; tasks and workers keep their own.
//
// Seconds are whole seconds of the 64-bit tick, so the meter neither freezes
// nor jumps when the 32-bit tick wraps, and every count is 64-bit (loopback
// moves more than 2 GiB a second).
//
// Threads: any thread. Adding is two atomic additions; the spin lock is taken
// only to roll the buckets when a second boundary has passed, and to read or
// reset.
#pragma once

#include <atomic>
#include <cstdint>

#include "updater/engine/runtime/lock.h"

namespace updater {

class RateMeter {
public:
    RateMeter() { Reset(); }
    RateMeter(const RateMeter&) = delete;
    RateMeter& operator=(const RateMeter&) = delete;

    void Add(int64_t n);
    // Bytes per second: the mean of the last three whole seconds (the running
    // second does not count).
    int64_t Rate();
    int64_t Total() const { return total_.load(std::memory_order_relaxed); }
    void Reset();

private:
    void RollIfDue(uint64_t now);
    void RollLocked(uint64_t now);  // under lock_

    SpinLock lock_;
    std::atomic<uint64_t> lastRoll_{0};  // ms tick of the last roll
    std::atomic<int64_t> total_{0};
    std::atomic<int64_t> accumulator_{0};  // bytes since the last roll
    int32_t index_ = 0;                    // guarded by lock_
    int64_t buckets_[3] = {};              // guarded by lock_
};

}  // namespace updater
