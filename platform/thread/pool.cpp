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
