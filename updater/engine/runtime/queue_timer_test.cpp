/*
 * Exercises reference counting, pool work items, queue timers and the two lock types. Lifetimes
 * are observed through Probe, which owns a timer that in turn references the Probe, and which
 * reports its destruction to a counter on the test's stack. Timer tests move a fake clock by hand
 * and then wait for the timers to go idle before checking, so their results don't depend on real
 * delays.
 */
#include "updater/engine/runtime/queue_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "updater/engine/runtime/lock.h"

namespace updater {
namespace {

// Counts its destructions in a counter that outlives it.
class Probe : public RefObject {
public:
    // Passing this as owner as well as context makes a running timer add one to the Probe's count.
    // The initializer of timer_ only stores the pointers; no reference is taken before Start.
    explicit Probe(std::atomic<int>* destroyed) : destroyed_(destroyed), timer_(this, &Probe::OnTick, this) {}
    ~Probe() override { destroyed_->fetch_add(1); }

    void Work() { ++work; }
    void WorkWith(int n) { work += n; }
    static void OnTick(void* context) {
        auto* self = static_cast<Probe*>(context);
        ++self->ticks;
        // Stopping here deletes the timer from inside its own tick, the case in which Stop must
        // not wait for the running callback.
        if (self->stopInTick) self->timer_.Stop();
    }

    QueueTimer& Timer() { return timer_; }
    std::atomic<int> work{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> stopInTick{false};

private:
    std::atomic<int>* destroyed_;
    QueueTimer timer_;
};

// The count goes 1, 2, 1 by hand, then 3 with a and b. Moving b into c leaves it at 3, and the end
// of the scope returns it to the creator's 1.
TEST(RefObject, LastReleaseDestroysOnce) {
    std::atomic<int> destroyed{0};
    auto* p = new Probe(&destroyed);
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    {
        RefPtr<Probe> a(p);
        RefPtr<Probe> b = a;
        EXPECT_EQ(p->RefCount(), 3);
        RefPtr<Probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(p->RefCount(), 3);
    }
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(destroyed.load(), 1);
    { RefPtr<Probe> adopted = RefPtr<Probe>::Adopt(new Probe(&destroyed)); }
    EXPECT_EQ(destroyed.load(), 2);
}

// Each queued item adds a reference, so the early Release can't destroy the Probe before both have
// run. The last of the three releases does, whichever thread makes it.
TEST(WorkItems, HoldAReferenceUntilTheyRan) {
    std::atomic<int> destroyed{0};
    auto* p = new Probe(&destroyed);
    ASSERT_EQ(QueueWorkItem(p, &Probe::Work), S_OK);
    ASSERT_EQ(QueueWorkItem(p, &Probe::WorkWith, 10), S_OK);
    p->Release();  // the items keep it alive
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_EQ(destroyed.load(), 1);
}

class QueueTimerTest : public ::testing::Test {
protected:
    // Built anew for each test of the fixture, so no test inherits another's time.
    platform::ScopedFakeClock clock_;
};

// The count is 2 while the timer runs: the creator's reference and the one in the tick closure. It
// is still 2 after the second Start, because the first timer's reference is dropped before the new
// one counts.
TEST_F(QueueTimerTest, RunningTimerKeepsItsOwner) {
    std::atomic<int> destroyed{0};
    auto* p = new Probe(&destroyed);
    ASSERT_EQ(p->Timer().Start(1000, 1000), S_OK);
    EXPECT_TRUE(p->Timer().IsRunning());
    EXPECT_EQ(p->RefCount(), 2);
    // Waiting after each step lets one tick finish before the next falls due, so three steps of
    // 1000 give exactly 3 ticks.
    for (int i = 0; i < 3; ++i) {
        clock_->Advance(1000);
        ASSERT_TRUE(platform::WaitForTimersIdle());
    }
    EXPECT_EQ(p->ticks.load(), 3);
    // Starting again replaces the timer.
    ASSERT_EQ(p->Timer().Start(5000, 0), S_OK);
    EXPECT_EQ(p->RefCount(), 2);
    // The old 1000 period would tick here; the new timer is due only at 5000, so the count stays
    // at 3.
    clock_->Advance(1000);
    ASSERT_TRUE(platform::WaitForTimersIdle());
    EXPECT_EQ(p->ticks.load(), 3);
    p->Timer().Stop();
    EXPECT_FALSE(p->Timer().IsRunning());
    EXPECT_EQ(p->RefCount(), 1);
    p->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

// After the test's own Release the closure's reference is the last one. The tick stops its timer,
// returns, and the closure's end then destroys the Probe, so p must not be used after the clock
// advances.
TEST_F(QueueTimerTest, StopFromItsOwnCallback) {
    std::atomic<int> destroyed{0};
    auto* p = new Probe(&destroyed);
    p->stopInTick = true;
    ASSERT_EQ(p->Timer().Start(10, 10), S_OK);
    p->Release();  // only the timer holds it now
    clock_->Advance(10);
    ASSERT_TRUE(platform::WaitForTimersIdle());
    ASSERT_TRUE(platform::WaitForQueuedWork());
    EXPECT_EQ(destroyed.load(), 1) << "released once its last tick returned";
}

TEST_F(QueueTimerTest, GuardedFormMarksItsCallbackBusy) {
    struct Ctx {
        QueueTimer* timer;
        std::atomic<bool> busySeen{false};
        std::atomic<int> ticks{0};
    } ctx;
    QueueTimer timer(
        &ctx,
        [](void* c) {
            auto* x = static_cast<Ctx*>(c);
            x->busySeen = x->timer->IsBusy();
            ++x->ticks;
        },
        nullptr, QueueTimer::kGuarded);
    // The context needs the timer's address and the timer needs the context's, so this link is set
    // afterwards, but before Start, as the callback reads it.
    ctx.timer = &timer;
    // A due time of 0 ticks without advancing the clock; the period of 100 never elapses, which
    // leaves exactly one tick.
    ASSERT_EQ(timer.Start(0, 100), S_OK);
    ASSERT_TRUE(platform::WaitForTimersIdle());
    EXPECT_EQ(ctx.ticks.load(), 1);
    EXPECT_TRUE(ctx.busySeen.load());
    EXPECT_FALSE(timer.IsBusy());
    timer.Stop();
}

TEST(Locks, CriticalSectionIsReentrantAndTries) {
    CriticalSection cs;
    {
        ScopedLock outer(cs);
        ScopedLock inner(cs);
        // The attempt runs on another thread because the owning thread would simply enter again.
        auto other = std::async(std::launch::async, [&] { return cs.TryEnter(); });
        EXPECT_FALSE(other.get()) << "held by another thread";
    }
    ASSERT_TRUE(cs.TryEnter());
    // Takes over the entry made by TryEnter instead of entering a second time, so the one Unlock
    // below frees the section for the other thread.
    ScopedLock adopted(cs, kAdoptLock);
    adopted.Unlock();
    auto other = std::async(std::launch::async, [&] {
        bool got = cs.TryEnter();
        // Leaves on the thread that entered, as ownership belongs to the thread.
        if (got) cs.Leave();
        return got;
    });
    EXPECT_TRUE(other.get());
}

TEST(Locks, SpinLockExcludes) {
    SpinLock lock;
    // Deliberately a plain long: if two threads were ever inside the lock together, increments
    // could be lost and the sum would fall short of 160000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                SpinLockGuard g(lock);
                ++counter;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 8 * 20000);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(lock.TryLock());
    // Unlike the critical section, this lock refuses a second attempt even from the thread that
    // holds it.
    EXPECT_FALSE(lock.TryLock());
    lock.Unlock();
}

}  // namespace
}  // namespace updater
