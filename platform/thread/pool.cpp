#include "platform/thread/pool.h"

#include "platform/base/error.h"
#include "platform/crash/alt_stack.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

thread_local bool t_poolThread = false;
thread_local int t_runningItems = 0;
// RunNext's queue of this thread, and the depth of NextScopes open on it.
thread_local std::vector<std::function<void()>> t_next;
thread_local int t_nextDepth = 0;
// Follow-ups one handler may run on its thread before the rest are posted,
// so that one busy stream never keeps a thread from the others for long.
constexpr int kMaxFollowUps = 64;

int DefaultThreads() {
    unsigned hw = std::thread::hardware_concurrency();
    int n = static_cast<int>(hw == 0 ? 4 : hw * 2);
    return std::clamp(n, 4, 32);
}

// Never destroyed: pool threads may still be running when static objects of
// the program go away at exit.
struct Pool {
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> guard{ioc.get_executor()};
    std::vector<std::thread> threads;

    std::mutex mutex;
    std::condition_variable idle;
    long pending = 0;  // QueueWork items queued and not yet returned
};

std::atomic<int> g_configured{0};
std::atomic<bool> g_started{false};

Pool& GetPool() {
    static Pool* pool = [] {
        auto* p = new Pool;
        int n = g_configured.load();
        if (n <= 0) n = DefaultThreads();
        g_started = true;
        for (int i = 0; i < n; ++i) {
            p->threads.emplace_back([p] {
                t_poolThread = true;
                platform::crash::InstallThreadAltStack();
                p->ioc.run();
            });
        }
        return p;
    }();
    return *pool;
}

void FinishItem(Pool& pool) {
    std::lock_guard<std::mutex> g(pool.mutex);
    --pool.pending;
    pool.idle.notify_all();
}

}  // namespace

asio::io_context& IoContext() {
    return GetPool().ioc;
}

bool SetThreadPoolSize(int threads) {
    if (threads <= 0 || g_started.load()) return false;
    g_configured = threads;
    return !g_started.load();
}

int ThreadPoolSize() {
    if (g_started.load()) return static_cast<int>(GetPool().threads.size());
    int n = g_configured.load();
    return n > 0 ? n : DefaultThreads();
}

bool IsPoolThread() {
    return t_poolThread;
}

bool QueueWork(std::function<void()> fn) {
    if (!fn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Pool& pool = GetPool();
    {
        std::lock_guard<std::mutex> g(pool.mutex);
        ++pool.pending;
    }
    try {
        asio::post(pool.ioc, [&pool, fn = std::move(fn)] {
            // The item counts as done before its follow-ups run, as when
            // they were handlers of their own.
            NextScope scope;
            ++t_runningItems;
            fn();
            --t_runningItems;
            FinishItem(pool);
        });
    } catch (...) {
        FinishItem(pool);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

namespace {

// A follow-up that goes to the pool is a handler of its own: its follow-ups
// stay on its thread again.
void PostFollowUp(std::function<void()> fn) {
    asio::post(GetPool().ioc, [fn = std::move(fn)] {
        NextScope scope;
        fn();
    });
}

}  // namespace

void RunNext(std::function<void()> fn) {
    if (t_nextDepth > 0 && t_poolThread) {
        t_next.push_back(std::move(fn));
        return;
    }
    PostFollowUp(std::move(fn));
}

NextScope::NextScope() {
    ++t_nextDepth;
}

NextScope::~NextScope() {
    if (t_nextDepth > 1 || t_next.empty()) {
        --t_nextDepth;
        return;
    }
    // The outermost scope: run the follow-ups in order; those they queue in
    // turn come after them, up to the bound.
    std::vector<std::function<void()>> batch;
    int ran = 0;
    while (!t_next.empty() && ran < kMaxFollowUps) {
        batch.swap(t_next);
        size_t i = 0;
        for (; i < batch.size() && ran < kMaxFollowUps; ++i, ++ran) batch[i]();
        // Past the bound: what is left goes to the pool, in order.
        for (; i < batch.size(); ++i) PostFollowUp(std::move(batch[i]));
        batch.clear();
    }
    --t_nextDepth;
    for (std::function<void()>& fn : t_next) PostFollowUp(std::move(fn));
    t_next.clear();
}

long PendingWork() {
    Pool& pool = GetPool();
    std::lock_guard<std::mutex> g(pool.mutex);
    return pool.pending;
}

bool WaitForQueuedWork(int realTimeoutMs) {
    Pool& pool = GetPool();
    long own = t_runningItems;
    std::unique_lock<std::mutex> lk(pool.mutex);
    return pool.idle.wait_for(lk, std::chrono::milliseconds(realTimeoutMs),
                              [&] { return pool.pending <= own; });
}

}  // namespace platform

BOOL QueueUserWorkItem(DWORD (*fn)(void* context), void* context, ULONG /*flags*/) {
    if (!fn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return platform::QueueWork([fn, context] { fn(context); }) ? TRUE : FALSE;
}
