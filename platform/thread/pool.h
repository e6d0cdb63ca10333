// The system thread pool: one asio::io_context for the whole process, run by a
// fixed set of pool threads that start on first use. Work items, timer ticks
// and socket completions all run on these threads.
#pragma once

#include <functional>

#include "platform/base/types.h"

namespace asio {
class io_context;
}

namespace platform {

// The process's io_context; the pool threads are started by the first call.
asio::io_context& IoContext();

// Chooses the number of pool threads. Only effective before the pool has
// started; returns false afterwards.
bool SetThreadPoolSize(int threads);
// The number of pool threads (the configured number while not started).
int ThreadPoolSize();
// True on a pool thread.
bool IsPoolThread();

// Queues |fn| to run once on a pool thread. Returns false (last error set)
// when the work cannot be queued.
bool QueueWork(std::function<void()> fn);

// Runs |fn| on this thread once the pool handler now running here has
// returned, before the thread waits for other work: a completion that follows
// from another one (the next read of a stream, the end of a write that went
// out at once) then costs no wake-up of a second thread. Off a pool handler,
// or past a bounded run of such follow-ups, |fn| is posted like any handler.
// A handler must therefore never wait for a follow-up it queued itself (as it
// never could wait for a deferred asio handler).
void RunNext(std::function<void()> fn);

// Marks a pool handler: what RunNext queued inside it runs when the outermost
// scope ends. Handlers of this layer open one; nothing else needs to.
class NextScope {
public:
    NextScope();
    ~NextScope();
    NextScope(const NextScope&) = delete;
    NextScope& operator=(const NextScope&) = delete;
};

// The number of work items queued through QueueWork that have not returned yet
// (timer ticks included).
long PendingWork();

// For tests: waits until every work item queued through QueueWork so far has
// returned, for at most |realTimeoutMs| of real time (the fake clock does not
// move by itself). A pool thread does not count its own running item.
bool WaitForQueuedWork(int realTimeoutMs = 10000);

}  // namespace platform

inline constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
inline constexpr ULONG WT_EXECUTEINTIMERTHREAD = 0x00000020;
inline constexpr ULONG WT_EXECUTEINIOTHREAD = 0x00000001;
inline constexpr ULONG WT_EXECUTEONLYONCE = 0x00000008;
inline constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010;
inline constexpr ULONG WT_EXECUTEINPERSISTENTTHREAD = 0x00000080;

// Runs fn(context) on a pool thread. The flags choose nothing here: every item
// runs on the common pool. Returns FALSE with the last error set when queueing
// fails.
BOOL QueueUserWorkItem(DWORD (*fn)(void* context), void* context, ULONG flags);
