// A thread-safe list of event texts that tests wait on with a bounded wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class EventLog {
public:
    void Add(std::string event) {
        std::lock_guard<std::mutex> g(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(mutex_);
        return events_;
    }
    int Count(const std::string& event) {
        std::lock_guard<std::mutex> g(mutex_);
        int n = 0;
        for (const std::string& e : events_) n += e == event;
        return n;
    }
    // Waits until |event| has been added at least |times| times.
    bool WaitFor(const std::string& event, int times = 1, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> g(mutex_);
        return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
            int n = 0;
            for (const std::string& e : events_) n += e == event;
            return n >= times;
        });
    }
    // Waits until at least |count| events of any kind have come.
    bool WaitForCount(size_t count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> g(mutex_);
        return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return events_.size() >= count; });
    }
    // Waits until |done| holds (it must not call back into this log); it is checked under the log's lock
    // whenever an event comes and every few milliseconds (for state no event announces).
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> g(mutex_);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            cv_.wait_for(g, std::chrono::milliseconds(2));
        }
        return true;
    }
    void Notify() {
        std::lock_guard<std::mutex> g(mutex_);
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

inline std::string Hex(int32_t code) {
    char b[16];
    std::snprintf(b, sizeof(b), "%08X", static_cast<uint32_t>(code));
    return b;
}

}  // namespace testing_support
