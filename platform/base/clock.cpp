#include "platform/base/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace platform {

int Clock::AddTimeListener(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(listenersMutex_);
    int id = nextListener_++;
    listeners_.emplace(id, std::move(fn));
    return id;
}

void Clock::RemoveTimeListener(int id) {
    std::lock_guard<std::mutex> g(listenersMutex_);
    listeners_.erase(id);
}

void Clock::NotifyTimeListeners() {
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard<std::mutex> g(listenersMutex_);
        for (auto& [id, fn] : listeners_) copy.push_back(fn);
    }
    for (auto& fn : copy) fn();
}

namespace {

class SystemClock : public Clock {
public:
    uint64_t NowMs() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    int64_t UnixSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
    int64_t UnixMs() override {
        using namespace std::chrono;
        return static_cast<int64_t>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }
    void SleepMs(uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   uint64_t deadlineMs) override {
        uint64_t now = NowMs();
        if (now >= deadlineMs) return false;
        cv.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
        return NowMs() < deadlineMs;
    }
};

// Never destroyed: pool and timer threads may still read the clock while
// static objects are torn down at exit.
SystemClock& System() {
    static SystemClock* clock = new SystemClock;
    return *clock;
}

std::atomic<Clock*> g_clock{nullptr};
std::atomic<void (*)()> g_switchHook{nullptr};

}  // namespace

Clock& GetClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : System();
}

void SetClock(Clock* clock) {
    Clock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
    if (void (*hook)() = g_switchHook.load(std::memory_order_acquire)) hook();
    // Any thread may stamp a message with the time: one that read the clock
    // just before the switch may still be inside a call on the previous one.
    // Give it a moment (real time) before the owner destroys that clock.
    if (previous && previous != clock) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void SetClockSwitchHook(void (*hook)()) {
    g_switchHook.store(hook, std::memory_order_release);
}

FakeClock::FakeClock(uint64_t startMs, int64_t startUnix)
    : nowMs_(startMs), startUnix_(startUnix), startMs_(startMs) {}

uint64_t FakeClock::NowMs() {
    std::lock_guard<std::mutex> g(mutex_);
    return nowMs_;
}

int64_t FakeClock::UnixSeconds() {
    std::lock_guard<std::mutex> g(mutex_);
    return startUnix_ + static_cast<int64_t>((nowMs_ - startMs_) / 1000);
}

int64_t FakeClock::UnixMs() {
    std::lock_guard<std::mutex> g(mutex_);
    return startUnix_ * 1000 + static_cast<int64_t>(nowMs_ - startMs_);
}

void FakeClock::SleepMs(uint64_t ms) {
    if (autoAdvance_) {
        Advance(ms);
        return;
    }
    std::unique_lock<std::mutex> lk(mutex_);
    uint64_t deadline = nowMs_ + ms;
    ++sleepers_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return nowMs_ >= deadline; });
    --sleepers_;
}

bool FakeClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          uint64_t deadlineMs) {
    if (NowMs() >= deadlineMs) return false;
    // Advance() runs the time listeners, which notify |cv|; a bounded real
    // wait guards against a waiter that registered no listener.
    cv.wait_for(lock, std::chrono::milliseconds(50));
    return NowMs() < deadlineMs;
}

void FakeClock::Advance(uint64_t ms) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        nowMs_ += ms;
    }
    cv_.notify_all();
    NotifyTimeListeners();
}

int FakeClock::Sleepers() {
    std::lock_guard<std::mutex> g(mutex_);
    return sleepers_;
}

}  // namespace platform

DWORD GetTickCount() {
    return static_cast<DWORD>(platform::GetClock().NowMs());
}
ULONGLONG GetTickCount64() {
    return platform::GetClock().NowMs();
}
void Sleep(DWORD ms) {
    platform::GetClock().SleepMs(ms);
}
