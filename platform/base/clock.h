// The clock every waiting time of the suite comes from. Production code uses
// the system clock; tests install a FakeClock and drive time by hand, so a
// 120 s heartbeat or a 600 s stall runs in microseconds.
//
// Components that wait for a deadline (message queues with timers, timer
// queues) wait through WaitUntil(), which sleeps on the steady clock for the
// system clock and until the fake time reaches the deadline for a FakeClock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/types.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual uint64_t NowMs() = 0;
    // Wall-clock seconds since 1970 (what time() gives).
    virtual int64_t UnixSeconds() = 0;
    // Wall-clock milliseconds since 1970, for stamps that show milliseconds;
    // its seconds agree with UnixSeconds.
    virtual int64_t UnixMs() { return UnixSeconds() * 1000; }
    // Blocks the calling thread for |ms| of this clock's time.
    virtual void SleepMs(uint64_t ms) = 0;
    // Waits on |cv| (whose mutex |lock| holds) until notified or until the
    // clock reaches |deadlineMs|. Returns false when the deadline has passed.
    // Spurious wake-ups are possible, as with any condition variable.
    virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           uint64_t deadlineMs) = 0;

    // Callbacks run after the time moved by more than the natural flow (a
    // FakeClock's Advance). Waiters register one that notifies their
    // condition variable. Returns an id for RemoveTimeListener.
    int AddTimeListener(std::function<void()> fn);
    void RemoveTimeListener(int id);

protected:
    void NotifyTimeListeners();

private:
    std::mutex listenersMutex_;
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 1;
};

// The clock in force. Never null; the system clock unless a test set another.
Clock& GetClock();
// Installs |clock| (nullptr restores the system clock). The caller keeps it
// alive while installed. Waiters registered with the previous clock keep it.
// Once it returns, no thread that polls the clock on its own (the timer
// thread) still reads the previous clock, and a thread that was just inside
// a call on it has had 20 ms of real time to leave, so its owner may
// destroy it.
void SetClock(Clock* clock);
// The poller's side of that promise: |hook| runs on the thread calling
// SetClock, after the switch, and returns once the poller is done with the
// previous clock. One hook; it must not call SetClock.
void SetClockSwitchHook(void (*hook)());

// A clock whose time moves only when the test says so.
class FakeClock : public Clock {
public:
    explicit FakeClock(uint64_t startMs = 1000000, int64_t startUnix = 1700000000);
    uint64_t NowMs() override;
    int64_t UnixSeconds() override;
    int64_t UnixMs() override;
    // Blocks until Advance() has moved the time past now + ms; with auto
    // advance on, moves the time itself and returns at once.
    void SleepMs(uint64_t ms) override;
    bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   uint64_t deadlineMs) override;

    void Advance(uint64_t ms);
    void SetAutoAdvance(bool on) { autoAdvance_ = on; }
    // Number of threads blocked in SleepMs right now (lets a test wait until
    // a worker has reached its sleep before advancing).
    int Sleepers();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t nowMs_;
    int64_t startUnix_;
    uint64_t startMs_;
    bool autoAdvance_ = false;
    int sleepers_ = 0;
};

// RAII installation of a fake clock for a test.
class ScopedFakeClock {
public:
    ScopedFakeClock() { SetClock(&clock_); }
    ~ScopedFakeClock() { SetClock(nullptr); }
    FakeClock& operator*() { return clock_; }
    FakeClock* operator->() { return &clock_; }

private:
    FakeClock clock_;
};

}  // namespace platform

// Windows-named views of the clock in force.
DWORD GetTickCount();  // 32-bit view; wraps after 49.7 days like the original
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);
