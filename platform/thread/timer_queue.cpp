#include "platform/thread/timer_queue.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/crash/alt_stack.h"
#include "platform/thread/pool.h"

namespace platform {
namespace {

struct Timer {
    std::function<void()> tick;
    uint64_t due = 0;
    uint64_t period = 0;
    bool armed = false;    // a tick will come due
    bool queued = false;   // a tick waits on the pool
    bool running = false;  // a tick runs now
    bool deleted = false;
    bool deleterWaits = false;  // a deleting thread takes over the tick function
    uint64_t busyUntil = 0;     // clock time at which the last tick returned
    std::thread::id runner;
};

// Never destroyed: the timer thread runs until the process ends.
class TimerQueue {
public:
    TimerQueue() : thread_([this] { Run(); }) { thread_.detach(); }

    // The queue reads the clock only under its lock, and takes it anew on each
    // read: once the lock has been taken after a switch, the old clock is free.
    void LetGoOfOldClock() { std::lock_guard<std::mutex> g(mutex_); }

    TimerId Create(uint64_t dueMs, uint64_t periodMs, std::function<void()> tick) {
        auto t = std::make_shared<Timer>();
        t->tick = std::move(tick);
        std::lock_guard<std::mutex> g(mutex_);
        t->due = GetClock().NowMs() + dueMs;
        t->period = periodMs;
        t->armed = true;
        TimerId id = nextId_++;
        timers_.emplace(id, std::move(t));
        wake_.notify_all();
        return id;
    }

    bool Change(TimerId id, uint64_t dueMs, uint64_t periodMs) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return false;
        it->second->due = GetClock().NowMs() + dueMs;
        it->second->period = periodMs;
        it->second->armed = true;
        wake_.notify_all();
        return true;
    }

    bool Delete(TimerId id, bool wait) {
        std::function<void()> doomed;
        std::shared_ptr<Timer> t;
        {
            std::unique_lock<std::mutex> lk(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end()) return false;
            t = std::move(it->second);
            timers_.erase(it);
            t->deleted = true;
            t->armed = false;
            t->queued = false;  // the queued tick finds the timer deleted and does nothing
            if (t->running) {
                if (t->runner == std::this_thread::get_id() || !wait) return true;
                t->deleterWaits = true;
                idle_.wait(lk, [&] { return !t->running; });
            }
            doomed = std::move(t->tick);
            idle_.notify_all();
        }
        return true;  // |doomed| goes out of scope without the lock
    }

    bool InTick(TimerId id) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = timers_.find(id);
        return it != timers_.end() && it->second->running && it->second->runner == std::this_thread::get_id();
    }

    bool WaitIdle(int realTimeoutMs) {
        std::unique_lock<std::mutex> lk(mutex_);
        wake_.notify_all();
        auto self = std::this_thread::get_id();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
        for (;;) {
            uint64_t now = GetClock().NowMs();
            bool idle = true;
            for (auto& [id, t] : timers_) {
                if (t->queued || (t->running && t->runner != self) || (t->armed && t->due <= now)) {
                    idle = false;
                    break;
                }
            }
            if (idle) return true;
            if (idle_.wait_until(lk, std::min(deadline, std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(5))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                return false;
            wake_.notify_all();
        }
    }

private:
    void Run() {
        platform::crash::InstallThreadAltStack();
        std::unique_lock<std::mutex> lk(mutex_);
        for (;;) {
            // The clock is read only while a timer is armed: a test destroys its
            // fake clock after deleting its timers, and the thread then keeps off it.
            bool armed = false;
            for (auto& [id, t] : timers_) armed = armed || t->armed;
            if (!armed) {
                idle_.notify_all();
                wake_.wait(lk);
                continue;
            }
            Clock& clock = GetClock();
            bool fake = dynamic_cast<FakeClock*>(&clock) != nullptr;
            uint64_t now = clock.NowMs();
            bool any = false;
            uint64_t next = UINT64_MAX;
            for (auto& [id, t] : timers_) {
                if (!t->armed) continue;
                // Due times that fell while the previous tick was queued or
                // running are skipped, even when this scan comes after it ended.
                if (t->due <= now && t->due <= t->busyUntil && !t->queued && !t->running) {
                    if (t->period == 0) {
                        t->armed = false;
                        continue;
                    }
                    t->due += t->period * ((t->busyUntil - t->due) / t->period + 1);
                }
                if (t->due <= now) {
                    if (!t->queued && !t->running) Queue(id, t);
                    if (t->period == 0) {
                        t->armed = false;
                        continue;
                    }
                    t->due += t->period * ((now - t->due) / t->period + 1);
                }
                any = true;
                next = std::min(next, t->due);
            }
            idle_.notify_all();
            if (!any) {
                wake_.wait(lk);
            } else if (fake) {
                // A fake clock can be advanced, replaced or destroyed at any moment:
                // poll it instead of blocking on it. WaitForTimersIdle wakes us at once.
                wake_.wait_for(lk, std::chrono::milliseconds(5));
            } else {
                wake_.wait_for(lk, std::chrono::milliseconds(std::min<uint64_t>(next - now, 1000)));
            }
        }
    }

    void Queue(TimerId id, const std::shared_ptr<Timer>& t) {
        t->queued = true;
        bool ok = QueueWork([this, id, t] { RunTick(id, t); });
        if (!ok) t->queued = false;  // the tick is lost; the next one may fare better
    }

    void RunTick(TimerId /*id*/, std::shared_ptr<Timer> t) {
        std::function<void()> doomed;
        {
            std::unique_lock<std::mutex> lk(mutex_);
            if (t->deleted || !t->queued) return;
            t->queued = false;
            t->running = true;
            t->runner = std::this_thread::get_id();
            lk.unlock();
            t->tick();
            lk.lock();
            t->running = false;
            t->runner = {};
            // A timer deleted without waiting may outlive the clock of its test.
            if (!t->deleted) t->busyUntil = GetClock().NowMs();
            if (t->deleted && !t->deleterWaits) doomed = std::move(t->tick);
            idle_.notify_all();
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the timer thread
    std::condition_variable idle_;  // deleters and idle waiters
    std::unordered_map<TimerId, std::shared_ptr<Timer>> timers_;
    TimerId nextId_ = 1;
    std::thread thread_;
};

TimerQueue& Queue() {
    static TimerQueue* q = [] {
        auto* queue = new TimerQueue;
        // A test destroys its fake clock right after uninstalling it, while
        // timers of other owners (the pool trimmer) keep this thread reading.
        SetClockSwitchHook([] { Queue().LetGoOfOldClock(); });
        return queue;
    }();
    return *q;
}

}  // namespace

TimerId CreatePoolTimer(uint64_t dueMs, uint64_t periodMs, std::function<void()> tick) {
    if (!tick) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Queue().Create(dueMs, periodMs, std::move(tick));
}

bool ChangePoolTimer(TimerId id, uint64_t dueMs, uint64_t periodMs) {
    if (Queue().Change(id, dueMs, periodMs)) return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

bool DeletePoolTimer(TimerId id, bool waitForRunningTick) {
    if (Queue().Delete(id, waitForRunningTick)) return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

bool InTimerTick(TimerId id) {
    return Queue().InTick(id);
}

bool WaitForTimersIdle(int realTimeoutMs) {
    return Queue().WaitIdle(realTimeoutMs);
}

}  // namespace platform

namespace {
platform::TimerId IdOf(HANDLE h) {
    return static_cast<platform::TimerId>(reinterpret_cast<uintptr_t>(h));
}
}  // namespace

BOOL CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback, void* parameter,
                           DWORD dueMs, DWORD periodMs, ULONG flags) {
    if (!timer || queue || !callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & WT_EXECUTEONLYONCE) periodMs = 0;
    platform::TimerId id =
        platform::CreatePoolTimer(dueMs, periodMs, [callback, parameter] { callback(parameter, TRUE); });
    if (!id) return FALSE;
    *timer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
    return TRUE;
}

BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueMs, ULONG periodMs) {
    if (queue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return platform::ChangePoolTimer(IdOf(timer), dueMs, periodMs) ? TRUE : FALSE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent) {
    if (queue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return platform::DeletePoolTimer(IdOf(timer), completionEvent != nullptr) ? TRUE : FALSE;
}
