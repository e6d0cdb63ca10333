/*
 * Runs routines on detached pthreads behind Windows-style handles and thread ids. CreateThread,
 * _beginthreadex and AfxBeginThread all go through StartThread, which registers a queue record and
 * a handle before the pthread exists. Trampoline then binds the record to the new thread, waits
 * out the suspend count, runs the body, closes the record and last publishes the exit code. The id
 * map has its own lock, while suspend count, exit code and finished flag change under KernelMutex
 * once the thread is started.
 */
#include "platform/thread/thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <shared_mutex>
#include <unordered_map>

#include "platform/crash/alt_stack.h"
#include "platform/thread/clock_wait.h"
#include "platform/thread/last_error.h"
#include "platform/thread/message.h"
#include "platform/thread/thread_record.h"

namespace platform {
namespace detail {
namespace {

// The mutex guards only the map; nextId is atomic and is advanced outside the lock. An entry stays
// until EndThreadRecord erases it.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>> threads;
    // Thread ids grow by four like the system's and are not reused.
    std::atomic<DWORD> nextId{0x10000};
};

Registry& Threads() {
    static Registry* registry = new Registry;  // outlives every thread
    return *registry;
}

// Ends the record of a thread this layer did not start when the thread exits.
struct Holder {
    std::shared_ptr<ThreadRecord> record;
    // For a started thread Trampoline has already ended the record, so this second call returns at
    // the alive check.
    ~Holder() {
        if (record) EndThreadRecord(record);
    }
};
thread_local Holder t_holder;

}  // namespace

std::shared_ptr<ThreadRecord> NewThreadRecord() {
    auto record = std::make_shared<ThreadRecord>();
    auto& r = Threads();
    // The first record gets 0x10000, the next 0x10004.
    record->id = r.nextId.fetch_add(4);
    std::unique_lock<std::shared_mutex> g(r.mutex);
    r.threads.emplace(record->id, record);
    return record;
}

// A thread without a record gets one here, and t_holder keeps it until the thread exits, so later
// calls return the same id.
std::shared_ptr<ThreadRecord> Current() {
    if (!t_holder.record) t_holder.record = NewThreadRecord();
    return t_holder.record;
}

void AdoptRecord(std::shared_ptr<ThreadRecord> record) {
    t_holder.record = std::move(record);
}

// The returned pointer keeps the record in memory even if its thread ends meanwhile. Check alive
// under the record's mutex before queueing anything, because a record is marked dead before it
// leaves the map.
std::shared_ptr<ThreadRecord> FindThread(DWORD id) {
    auto& r = Threads();
    std::shared_lock<std::shared_mutex> g(r.mutex);
    auto it = r.threads.find(id);
    return it == r.threads.end() ? nullptr : it->second;
}

void EndThreadRecord(const std::shared_ptr<ThreadRecord>& record) {
    std::deque<std::shared_ptr<SendRecord>> sends;
    {
        std::lock_guard<std::mutex> g(record->mutex);
        // Makes a repeated call harmless: the first caller clears the flag under the lock and does
        // the rest alone.
        if (!record->alive) return;
        record->alive = false;
        record->posted.clear();
        record->timers.clear();
        // Pending sends are moved out so that they are completed after this mutex is released;
        // their results are guarded by the senders' mutexes.
        sends.swap(record->sends);
        record->Notify();
    }
    for (auto& s : sends) CompleteSend(s, 0, false);
    {
        auto& r = Threads();
        std::unique_lock<std::shared_mutex> g(r.mutex);
        r.threads.erase(record->id);
    }
    DestroyWindowsOfThread(record->id);
}

}  // namespace detail

namespace {

// What a thread handle refers to. It is shared by the handle and the running thread, so it
// outlives whichever goes first. threadId is fixed before the thread starts and is read without a
// lock.
class ThreadObject : public KernelObject {
public:
    bool IsSignaled() const override { return finished; }

    DWORD threadId = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
};

// Carries everything the new thread needs through the single void* argument of pthread_create.
struct StartBlock {
    std::function<DWORD()> body;
    std::shared_ptr<detail::ThreadRecord> record;
    std::shared_ptr<ThreadObject> object;
};

void* Trampoline(void* argument) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
    platform::crash::InstallThreadAltStack();  // a stack overflow here is reported too
    // Must come before the body runs; otherwise Current() would make a second record with another
    // id than the one the creator received.
    detail::AdoptRecord(block->record);
    {
        // The count is tested again after each wake-up, since a kernel notification may concern
        // some other object.
        std::unique_lock<std::mutex> lock(KernelMutex());
        while (block->object->suspendCount > 0) WaitKernel(lock, kNoDeadline);
    }
    DWORD code = block->body();
    block->body = nullptr;  // the routine's captures go before the thread counts as ended
    // The queue and windows go before the finished flag is set, so whoever sees the handle
    // signalled finds the id already unregistered.
    detail::EndThreadRecord(block->record);
    {
        std::lock_guard<std::mutex> g(KernelMutex());
        // Code and flag change under one lock, so a reader holding it cannot see a finished thread
        // with STILL_ACTIVE left over from the start.
        block->object->exitCode = code;
        block->object->finished = true;
        NotifyKernelWaiters();
    }
    return nullptr;
}

// The dynamic cast gives null for a handle to another kind of object, which callers report as an
// invalid handle.
std::shared_ptr<ThreadObject> ThreadOf(HANDLE handle) {
    return std::dynamic_pointer_cast<ThreadObject>(LookupHandle(handle));
}

}  // namespace

HANDLE StartThread(std::function<DWORD()> body, size_t stackSize, bool suspended, DWORD* threadId) {
    if (!body) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto block = std::make_unique<StartBlock>();
    block->body = std::move(body);
    block->record = detail::NewThreadRecord();
    block->object = std::make_shared<ThreadObject>();
    block->object->threadId = block->record->id;
    block->object->suspendCount = suspended ? 1 : 0;
    // Copies for use after pthread_create: the new thread owns the block from then on and may
    // already have freed it.
    auto record = block->record;
    auto object = block->object;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) {
        // A request of 1 byte is raised to PTHREAD_STACK_MIN; 0 skips this and keeps the pthread
        // default.
        size_t size = std::max(stackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
        pthread_attr_setstacksize(&attr, size);
    }
    HANDLE handle = RegisterHandle(object);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, Trampoline, block.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Undoes both registrations made for a thread that never ran; the block itself is freed by
        // its unique_ptr. The error is set last so that the cleanup cannot replace it.
        CloseHandle(handle);
        detail::EndThreadRecord(record);
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    block.release();  // owned by the thread now
    if (threadId) *threadId = record->id;
    return handle;
}

}  // namespace platform

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (start == nullptr) {
        SetLastError(platform::kErrorInvalidParameter);
        return nullptr;
    }
    return platform::StartThread([start, parameter] { return start(parameter); }, stackSize,
                                 (creationFlags & CREATE_SUSPENDED) != 0, threadId);
}

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId) {
    if (start == nullptr) {
        SetLastError(platform::kErrorInvalidParameter);
        return 0;
    }
    // A local DWORD takes the id, and the caller's variable is written only on success.
    DWORD id = 0;
    HANDLE h = platform::StartThread([start, argument] { return static_cast<DWORD>(start(argument)); },
                                     stackSize, (initFlag & CREATE_SUSPENDED) != 0, &id);
    if (h && threadId) *threadId = id;
    return reinterpret_cast<uintptr_t>(h);
}

DWORD GetCurrentThreadId() {
    return platform::detail::Current()->id;
}

DWORD GetThreadId(HANDLE thread) {
    auto object = platform::ThreadOf(thread);
    if (!object) {
        SetLastError(platform::kErrorInvalidHandle);
        return 0;
    }
    return object->threadId;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = platform::ThreadOf(thread);
    if (!object || exitCode == nullptr) {
        // With both arguments bad, the invalid handle is the error reported.
        SetLastError(object ? platform::kErrorInvalidParameter : platform::kErrorInvalidHandle);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(platform::KernelMutex());
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD ResumeThread(HANDLE thread) {
    auto object = platform::ThreadOf(thread);
    if (!object) {
        SetLastError(platform::kErrorInvalidHandle);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> g(platform::KernelMutex());
    DWORD previous = object->suspendCount;
    // Only the step from 1 to 0 wakes the thread, and the call returns 1. At 0 nothing changes and
    // 0 is returned, so the count cannot wrap.
    if (previous > 0 && --object->suspendCount == 0) platform::NotifyKernelWaiters();
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int) {
    if (!platform::ThreadOf(thread)) {
        SetLastError(platform::kErrorInvalidHandle);
        return FALSE;
    }
    return TRUE;
}

CWinThread::~CWinThread() {
    // Closing the handle does not stop the thread; its StartBlock still holds the thread object.
    if (m_hThread) CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread() {
    return ::ResumeThread(m_hThread);
}

BOOL CWinThread::SetThreadPriority(int priority) {
    return ::SetThreadPriority(m_hThread, priority);
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

// The worker always starts with suspend count 1, whatever createFlags says. That leaves time to
// store the id and handle in the object; with CREATE_SUSPENDED the caller must do the resume.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority, UINT stackSize,
                           DWORD createFlags, LPSECURITY_ATTRIBUTES) {
    if (proc == nullptr) {
        SetLastError(platform::kErrorInvalidParameter);
        return nullptr;
    }
    auto* thread = new CWinThread;
    // Started suspended so that the object is complete before the thread
    // can reach its auto-delete.
    HANDLE h = platform::StartThread(
        [thread, proc, parameter] {
            DWORD code = proc(parameter);
            // The flag is read only after the routine returns, so the routine or the creator can
            // still change it until then. The result is already saved in code.
            if (thread->m_bAutoDelete) delete thread;
            return code;
        },
        stackSize, true, &thread->m_nThreadID);
    if (!h) {
        // m_hThread is still null here, so the destructor closes nothing.
        delete thread;
        return nullptr;
    }
    thread->m_hThread = h;
    thread->SetThreadPriority(priority);
    if ((createFlags & CREATE_SUSPENDED) == 0) thread->ResumeThread();
    return thread;
}
