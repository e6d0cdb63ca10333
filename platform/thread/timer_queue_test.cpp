/*
 * Checks pool timers: when their ticks fall due, what becomes of overlapping, queued and running
 * ticks, and how the timer thread lets go of a replaced clock. The fixture tests install a fake
 * clock and advance it by hand, and where ticks run on other threads they wait for the queue to
 * settle before they judge a counter. Where a tick or a pool thread must be caught midway, a gate
 * holds it until the test opens it. The last two tests do without the fixture, one with a clock
 * that holds its readers and one on real time.
 */
#include "platform/thread/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/thread/pool.h"

namespace platform {
namespace {

// A gate a tick can be held at until the test opens it.
class Gate {
public:
    // Counts the caller in before it blocks, so WaitForWaiters can tell that it has arrived.
    // Nothing closes the gate again: after Open, a later Pass goes straight through.
    void Pass() {
        std::unique_lock<std::mutex> lk(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lk, [&] { return open_; });
    }
    // Gives up after ten seconds and returns false, so a tick that never arrives fails the test
    // instead of hanging it.
    bool WaitForWaiters(int n) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return waiting_ >= n; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int waiting_ = 0;
    bool open_ = false;
};

class TimerQueueTest : public ::testing::Test {
protected:
    ScopedFakeClock clock_;
};

TEST_F(TimerQueueTest, TicksFollowTheFakeClock) {
    std::atomic<int> ticks{0};
    TimerId id = CreatePoolTimer(1000, 500, [&] { ++ticks; });
    ASSERT_NE(id, 0u);
    // Ticks run on another thread, so the test waits for idle before it reads the counter;
    // otherwise a 0 could just mean that the tick had not run yet.
    ASSERT_TRUE(WaitForTimersIdle());
    clock_->Advance(999);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 0);
    clock_->Advance(1);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 1);
    for (int i = 0; i < 3; ++i) {
        clock_->Advance(500);
        ASSERT_TRUE(WaitForTimersIdle());
    }
    EXPECT_EQ(ticks.load(), 4);
    // A jump over several periods gives one tick, not a burst of missed ones.
    clock_->Advance(5000);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 5);
    // Re-arming moves the next due time.
    ASSERT_TRUE(ChangePoolTimer(id, 2000, 0));
    // The timer was re-armed at 7500 ms after its creation (1000 + 3 * 500 + 5000), so it is now
    // due at 9500. This step reaches 9499, and the next millisecond brings tick 6.
    clock_->Advance(1999);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 5);
    clock_->Advance(1);
    ASSERT_TRUE(WaitForTimersIdle());
    clock_->Advance(10000);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 6) << "period 0 ticks once";
    EXPECT_TRUE(DeletePoolTimer(id, true));
    // The first delete removed the id, so deleting or changing it again reports failure.
    EXPECT_FALSE(DeletePoolTimer(id, true));
    EXPECT_FALSE(ChangePoolTimer(id, 0, 0));
}

TEST_F(TimerQueueTest, ATickDueWhileThePreviousRunsIsSkipped) {
    Gate gate;
    std::atomic<int> ticks{0}, inside{0}, maxInside{0};
    // Due time 0 makes the first tick run without any clock step. Only that tick stops at the
    // gate, and maxInside keeps the highest number of ticks seen running together.
    TimerId id = CreatePoolTimer(0, 100, [&] {
        int now = ++inside;
        if (now > maxInside) maxInside = now;
        if (++ticks == 1) gate.Pass();
        --inside;
    });
    ASSERT_TRUE(gate.WaitForWaiters(1));
    // Ten periods pass while tick 1 is held. They are dropped, not made up for later: the count is
    // still 1 after the gate opens, and the next full period gives tick 2.
    for (int i = 0; i < 10; ++i) clock_->Advance(100);
    gate.Open();
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 1);
    clock_->Advance(100);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 2);
    EXPECT_EQ(maxInside.load(), 1);
    // The tick refers to locals of this test, so the timer has to be gone before they are.
    DeletePoolTimer(id, true);
}

TEST_F(TimerQueueTest, DeleteDropsAQueuedTick) {
    // Hold every pool thread so that the tick stays queued.
    Gate gate;
    int threads = ThreadPoolSize();
    for (int i = 0; i < threads; ++i) QueueWork([&] { gate.Pass(); });
    ASSERT_TRUE(gate.WaitForWaiters(threads));
    std::atomic<int> ticks{0};
    // The tick function holds a copy of this pointer. Once the local one is reset, that copy is
    // the only owner, and watch expires exactly when the function is destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    TimerId id = CreatePoolTimer(10, 0, [&ticks, alive] { ++ticks; });
    alive.reset();
    clock_->Advance(10);
    // The timer thread queues the tick; it cannot start while the pool is held.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // PendingWork counts the held jobs too: with 4 pool threads, 4 jobs at the gate and the queued
    // tick make 5. The deadline uses the steady clock because the fake one stands still.
    while (PendingWork() < threads + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(PendingWork(), threads + 1);
    // The gate is still closed, so this call returns only because a queued tick is dropped and not
    // waited for.
    EXPECT_TRUE(DeletePoolTimer(id, true));
    EXPECT_TRUE(watch.expired()) << "the tick function goes with the timer";
    gate.Open();
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(ticks.load(), 0);
}

TEST_F(TimerQueueTest, DeleteWaitsForARunningTick) {
    Gate gate;
    std::atomic<bool> finished{false};
    TimerId id = CreatePoolTimer(0, 1000, [&] {
        gate.Pass();
        finished = true;
    });
    ASSERT_TRUE(gate.WaitForWaiters(1));
    // Deletion blocks while the tick is held, and this thread must stay free to open the gate. The
    // task returns the flag as it stands right after the delete, so true proves that the tick had
    // ended by then.
    auto deleting = std::async(std::launch::async, [&] {
        DeletePoolTimer(id, true);
        return finished.load();
    });
    EXPECT_EQ(deleting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    gate.Open();
    EXPECT_TRUE(deleting.get());
}

TEST_F(TimerQueueTest, DeleteWithoutWaitReturnsAtOnce) {
    Gate gate;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    TimerId id = CreatePoolTimer(0, 1000, [&gate, alive] { gate.Pass(); });
    alive.reset();
    ASSERT_TRUE(gate.WaitForWaiters(1));
    // The tick is still at the gate, so its function must outlive the timer. It is released when
    // that piece of work ends, hence the wait before the second check.
    EXPECT_TRUE(DeletePoolTimer(id, false));
    EXPECT_FALSE(watch.expired()) << "the running tick still uses its function";
    gate.Open();
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimerQueueTest, DeleteFromTheOwnTickDoesNotDeadlock) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::atomic<TimerId> id{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> stillAliveInTick{false}, inTick{false};
    std::promise<void> started;
    auto startedFuture = started.get_future();
    // The tick waits for the promise, which is set after id is assigned and alive is reset. So it
    // never sees id 0, and its own copy is the last owner.
    id = CreatePoolTimer(5, 5, [&, alive] {
        startedFuture.wait();
        ++ticks;
        inTick = InTimerTick(id);
        // Asking to wait from inside the tick would mean waiting for itself. The line after it
        // checks that the function, with its captures, is not destroyed while it runs.
        DeletePoolTimer(id, true);
        stillAliveInTick = !watch.expired();
    });
    alive.reset();
    started.set_value();
    clock_->Advance(5);
    ASSERT_TRUE(WaitForTimersIdle());
    ASSERT_TRUE(WaitForQueuedWork());
    // Ten more periods of 5 ms pass, and the count must stay at 1.
    clock_->Advance(50);
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_TRUE(inTick.load());
    EXPECT_TRUE(stillAliveInTick.load());
    EXPECT_TRUE(watch.expired());
}

void CountTick(void* parameter, BYTE fired) {
    if (fired) static_cast<std::atomic<int>*>(parameter)->fetch_add(1);
}

TEST_F(TimerQueueTest, WindowsNamedForms) {
    std::atomic<int> ticks{0};
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CountTick, &ticks, 100, 100, WT_EXECUTEONLYONCE));
    ASSERT_NE(timer, nullptr);
    for (int i = 0; i < 3; ++i) {
        clock_->Advance(100);
        ASSERT_TRUE(WaitForTimersIdle());
    }
    EXPECT_EQ(ticks.load(), 1);
    // Due time 0 gives a tick without a clock step, and re-arming works although the one-time tick
    // is already spent.
    ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 0, 100));
    ASSERT_TRUE(WaitForTimersIdle());
    EXPECT_EQ(ticks.load(), 2);
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, reinterpret_cast<HANDLE>(-1)));
    // Cleared first, so that the error read below can only come from the failing delete.
    SetLastError(0);
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE other = nullptr;
    EXPECT_FALSE(CreateTimerQueueTimer(&other, reinterpret_cast<HANDLE>(1), CountTick, &ticks, 0, 0, 0));
}

// A fake clock whose reads can be held inside NowMs, so that the test knows
// the timer thread is reading it.
class HeldClock : public FakeClock {
public:
    // The wait gives up the lock, so the test can see inside_ above 0 while a reader is held. The
    // lock is dropped before the base class reads the time.
    uint64_t NowMs() override {
        std::unique_lock<std::mutex> lk(m_);
        ++inside_;
        cv_.notify_all();
        // Bounded: with the switch barrier the uninstalling thread waits for this.
        cv_.wait_for(lk, std::chrono::milliseconds(100), [&] { return open_; });
        --inside_;
        cv_.notify_all();
        lk.unlock();
        return FakeClock::NowMs();
    }
    bool WaitUntilRead() {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return inside_ > 0; });
    }
    int Inside() {
        std::lock_guard<std::mutex> g(m_);
        return inside_;
    }
    void OpenAndWaitOut() {
        std::unique_lock<std::mutex> lk(m_);
        open_ = true;
        cv_.notify_all();
        cv_.wait_for(lk, std::chrono::seconds(10), [&] { return inside_ == 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int inside_ = 0;
    bool open_ = false;
};

// Another owner's timer keeps the timer thread reading whatever clock is in
// force; a test that uninstalls its fake clock destroys it right after.
TEST(TimerQueueClockSwitch, SetClockReturnsOnceTheTimerThreadLetGoOfTheOldClock) {
    auto clock = std::make_unique<HeldClock>();
    SetClock(clock.get());
    TimerId other = CreatePoolTimer(3600 * 1000, 3600 * 1000, [] {});  // wakes the timer thread
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(clock->WaitUntilRead());
    // The timer thread is inside NowMs at this point. The switch must not return before that read
    // is over, which takes 100 ms at most, since the hold is bounded.
    SetClock(nullptr);
    EXPECT_EQ(clock->Inside(), 0) << "the timer thread still reads the uninstalled clock";
    // Should the check above fail, a reader may still be held; this lets it out before the clock
    // is destroyed.
    clock->OpenAndWaitOut();
    clock.reset();
    EXPECT_TRUE(DeletePoolTimer(other, true));
}

TEST(TimerQueueSystemClock, TicksOnRealTime) {
    std::promise<void> fired;
    // Period 0 matters here: a second tick would call set_value again, which throws.
    TimerId id = CreatePoolTimer(1, 0, [&] { fired.set_value(); });
    EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    DeletePoolTimer(id, true);
}

}  // namespace
}  // namespace platform
