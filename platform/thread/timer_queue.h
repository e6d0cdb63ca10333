// Timer-queue timers on the system thread pool. A timer thread waits on the
// clock in force (so a FakeClock drives every due time) and queues each tick to
// the pool. Unlike the system it replaces, a timer's ticks never overlap: a
// tick that comes due while the previous one is queued or running is skipped.
//
// Deleting a timer drops a queued tick; it waits for a running tick only when
// asked and never when called from that timer's own tick (which would
// deadlock). Tests that install a FakeClock delete their timers before the
// clock goes away; timers of others (the pool trimmer) may keep running, and
// SetClock returns only once the timer thread has let go of the old clock.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/base/types.h"

namespace platform {

using TimerId = uint64_t;  // 0 is never a timer

// Creates a timer whose first tick is due |dueMs| from now and which then ticks
// every |periodMs| (0: only once). Returns 0 with the last error set on failure.
TimerId CreatePoolTimer(uint64_t dueMs, uint64_t periodMs, std::function<void()> tick);
// Re-arms a timer: next tick |dueMs| from now, then every |periodMs|. A tick
// already queued or running is not affected. False for an unknown timer.
bool ChangePoolTimer(TimerId id, uint64_t dueMs, uint64_t periodMs);
// Deletes a timer. Its tick function is destroyed once no tick uses it: before
// the return unless a tick runs and the call does not wait (or comes from that
// tick), then when that tick returns. False (last error ERROR_INVALID_PARAMETER) for an unknown timer.
bool DeletePoolTimer(TimerId id, bool waitForRunningTick);
// True while the calling thread runs a tick of |id|.
bool InTimerTick(TimerId id);

// For tests: waits, for at most |realTimeoutMs| of real time, until no timer
// is due at the present clock time and no tick is queued or running (other than
// one on the calling thread). Typical use: advance the fake clock, then wait.
bool WaitForTimersIdle(int realTimeoutMs = 10000);

}  // namespace platform

// Windows-named forms. Only the default timer queue (null) exists. Failures
// return FALSE with the last error set. WT_EXECUTEONLYONCE makes a one-shot timer; the
// other flags choose nothing, every tick runs on the common pool.
using WAITORTIMERCALLBACK = void (*)(void* parameter, BYTE timerOrWaitFired);

BOOL CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback, void* parameter,
                           DWORD dueMs, DWORD periodMs, ULONG flags);
BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueMs, ULONG periodMs);
// A null completion event returns at once; any other value (the system's
// INVALID_HANDLE_VALUE) waits for a running callback, except from the timer's
// own callback, where the timer is deleted without waiting.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent);
