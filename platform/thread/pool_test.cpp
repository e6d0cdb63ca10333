/*
 * Runs the shared pool with real threads and checks where work items and their follow-ups execute.
 * The lambdas capture test locals by reference, so a test has to wait for its work before it
 * returns. WaitForQueuedWork covers QueueWork items only; follow-ups from RunNext are not in that
 * count, so their tests poll a counter or flag of their own.
 */
#include "platform/thread/pool.h"

#include "platform/base/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(ThreadPool, WorkItemsRunOnPoolThreads) {
    std::mutex m;
    std::set<std::thread::id> seen;
    std::atomic<int> onPool{0};
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(QueueWork([&] {
            if (IsPoolThread()) ++onPool;
            std::lock_guard<std::mutex> g(m);
            seen.insert(std::this_thread::get_id());
        }));
    }
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(onPool.load(), 64);
    EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
    EXPECT_FALSE(IsPoolThread());
    EXPECT_GE(ThreadPoolSize(), 4);
    EXPECT_FALSE(SetThreadPoolSize(2)) << "the size is fixed once the pool runs";
}

DWORD CountCall(void* context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return 0;
}

TEST(ThreadPool, QueueUserWorkItemPassesTheContext) {
    std::atomic<int> calls{0};
    ASSERT_TRUE(QueueUserWorkItem(CountCall, &calls, WT_EXECUTEDEFAULT));
    ASSERT_TRUE(QueueUserWorkItem(CountCall, &calls, WT_EXECUTELONGFUNCTION));
    // Cleared first, so the code read below comes from the refused call.
    SetLastError(0);
    EXPECT_FALSE(QueueUserWorkItem(nullptr, &calls, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(calls.load(), 2);
}

TEST(ThreadPool, WaitFromAWorkItemDoesNotCountItself) {
    std::atomic<bool> inner{false}, waited{false};
    ASSERT_TRUE(QueueWork([&] {
        QueueWork([&] { inner = true; });
        // The outer item makes the pending count 1 and the inner one 2. This wait allows for the
        // one item running on its own thread, so it ends when the inner item brings the count to
        // 1.
        waited = WaitForQueuedWork(5000);
    }));
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_TRUE(waited.load());
    EXPECT_TRUE(inner.load());
}

// A chain of follow-ups longer than the bound, each queued by the one before:
// every link runs once, after the handler that queued it has returned, and
// the links that fit the bound stay on the thread that started the chain.
struct FollowUpChain {
    std::mutex m;
    std::vector<std::thread::id> threads;
    std::atomic<int> insideCaller{0};
    std::atomic<int> done{0};
    static constexpr int kLinks = 200;

    void Link(int n) {
        // True only while a link runs on this thread, so a link that finds it set was called from
        // inside another.
        thread_local bool running = false;
        if (running) ++insideCaller;  // ran inside the call that queued it
        running = true;
        {
            std::lock_guard<std::mutex> g(m);
            threads.push_back(std::this_thread::get_id());
        }
        if (n + 1 < kLinks) RunNext([this, n] { Link(n + 1); });
        running = false;
        // Counted last: once done reaches kLinks, no link touches the chain any more.
        ++done;
    }
};

// With a bound of 64, links 1 to 64 follow link 0 on its thread and link 65 is posted as a new
// handler; comparing the first 32 entries stays well inside that.
TEST(ThreadPool, FollowUpsRunAfterTheirHandlerAndKeepItsThreadUpToTheBound) {
    FollowUpChain chain;
    ASSERT_TRUE(QueueWork([&] { chain.Link(0); }));
    for (int i = 0; i < 1000 && chain.done.load() < FollowUpChain::kLinks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(chain.done.load(), FollowUpChain::kLinks);
    EXPECT_EQ(chain.insideCaller.load(), 0);
    std::lock_guard<std::mutex> g(chain.m);
    // The item itself and the first follow-ups share one thread.
    for (int i = 1; i < 32; ++i) EXPECT_EQ(chain.threads[i], chain.threads[0]) << i;
}

TEST(ThreadPool, AFollowUpOffThePoolIsPosted) {
    std::atomic<bool> onPool{false};
    RunNext([&] { onPool = IsPoolThread(); });
    for (int i = 0; i < 1000 && !onPool.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(onPool.load());
}

}  // namespace
}  // namespace platform
