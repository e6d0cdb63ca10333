// Waiting on a condition variable until a deadline of the clock in force.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/base/clock.h"

namespace platform {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;

// Waits on |cv| (|lock| held) until notified or until the clock reaches
// |deadlineMs|. While waiting, |wake| is registered as a time listener so that
// a FakeClock's Advance wakes the waiter at once; |wake| must lock the mutex of
// |lock| before notifying |cv| and must stay safe to call after the return.
inline void WaitOnClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                        const std::function<void()>& wake) {
    if (deadlineMs == kNoDeadline) {
        cv.wait(lock);
        return;
    }
    Clock& clock = GetClock();
    int id = clock.AddTimeListener(wake);
    clock.WaitUntil(cv, lock, deadlineMs);
    clock.RemoveTimeListener(id);
}

// The deadline |ms| from now, or kNoDeadline for INFINITE.
inline uint64_t DeadlineAfter(DWORD ms) {
    if (ms == INFINITE) return kNoDeadline;
    return GetClock().NowMs() + ms;
}

}  // namespace platform
