/*
 * Drives a FakeClock by hand to check that sleeps, deadline waits and wall-clock seconds follow
 * its time.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(FakeClock, SleepReturnsOnlyWhenTimeIsAdvancedPastIt) {
    ScopedFakeClock clock;
    const DWORD start = GetTickCount();
    std::atomic<bool> woke{false};
    std::thread t([&] {
        Sleep(120000);
        woke = true;
    });
    while (clock->Sleepers() == 0) std::this_thread::yield();
    // 1 ms short of the 120000 asked for, so the sleeper stays blocked; the next step reaches its
    // deadline exactly.
    clock->Advance(119999);
    EXPECT_FALSE(woke.load());
    clock->Advance(1);
    t.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(GetTickCount() - start, 120000u);
}

TEST(FakeClock, WaitUntilWakesOnAdvanceThroughListener) {
    ScopedFakeClock clock;
    std::mutex m;
    std::condition_variable cv;
    int id = clock->AddTimeListener([&] {
        std::lock_guard<std::mutex> g(m);
        cv.notify_all();
    });
    const uint64_t deadline = clock->NowMs() + 600000;
    std::thread t([&] { clock->Advance(600000); });
    std::unique_lock<std::mutex> lk(m);
    while (GetClock().WaitUntil(cv, lk, deadline)) {
    }
    // Released before the join, because Advance on the other thread may still be waiting for m in
    // the listener.
    lk.unlock();
    t.join();
    clock->RemoveTimeListener(id);
    EXPECT_GE(clock->NowMs(), deadline);
}

TEST(FakeClock, UnixSecondsFollowsAdvance) {
    FakeClock c(0, 100);
    c.Advance(2500);
    // 100 + 2500 / 1000 gives 102, as whole-number division drops the last 500 ms.
    EXPECT_EQ(c.UnixSeconds(), 102);
    c.SetAutoAdvance(true);
    c.SleepMs(1000);
    EXPECT_EQ(c.NowMs(), 3500u);
}

}  // namespace
}  // namespace platform
