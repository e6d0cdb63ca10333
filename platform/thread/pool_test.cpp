#include "platform/thread/pool.h"

#include "platform/base/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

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
        waited = WaitForQueuedWork(5000);
    }));
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_TRUE(waited.load());
    EXPECT_TRUE(inner.load());
}

}  // namespace
}  // namespace platform
