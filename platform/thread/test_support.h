// Helpers for the tests of this folder: bounded real-time waits for another
// thread's progress, and a ticker that moves a fake clock while a thread waits.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"

namespace platform::testing {

// Polls |done| until it holds or |realMs| of real time have passed.
inline bool WaitFor(const std::function<bool()>& done, int realMs = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool Ended(HANDLE thread) {
    return WaitFor([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; });
}

struct Started {
    HANDLE handle = nullptr;
    DWORD id = 0;
};

inline Started Start(std::function<DWORD()> body, bool suspended = false) {
    Started s;
    s.handle = StartThread(std::move(body), 0, suspended, &s.id);
    return s;
}

// Advances |clock| by |stepMs| about every real millisecond until destroyed.
class Ticker {
public:
    Ticker(FakeClock& clock, uint64_t stepMs)
        : thread_([this, &clock, stepMs] {
              while (!stop_) {
                  clock.Advance(stepMs);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Ticker() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace platform::testing
