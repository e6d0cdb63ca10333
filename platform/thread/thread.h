// Threads. Every thread started here has its message queue from the moment it
// is created, so a PostThreadMessage right after the start call is kept for
// it; any other thread (the main thread, pool threads) gets its id and queue
// on its first call into this layer. A thread's queue stops accepting posts
// when the thread's start routine returns, and its windows go away with it.
#pragma once

#include <functional>

#include "platform/base/process.h"  // STILL_ACTIVE, shared with processes
#include "platform/base/types.h"
#include "platform/thread/handle.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using AFX_THREADPROC = UINT (*)(LPVOID parameter);
using LPDWORD = DWORD*;

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// The handle becomes signalled when the thread ends; close it with
// CloseHandle. A stack size of 0 takes the default.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The C run-time form: returns the handle as a number, 0 on failure.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId);

DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
// STILL_ACTIVE while the thread runs, then its start routine's result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Lets a thread created with CREATE_SUSPENDED run. Returns the previous
// suspend count, or (DWORD)-1 for a handle that is no thread.
DWORD ResumeThread(HANDLE thread);
// Priorities are accepted and not applied (the scheduler of an unprivileged
// process cannot raise them).
BOOL SetThreadPriority(HANDLE thread, int priority);

// The MFC thread object, as far as the worker form of AfxBeginThread needs it.
class CWinThread {
public:
    CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    virtual ~CWinThread();

    DWORD ResumeThread();
    BOOL SetThreadPriority(int priority);
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    operator HANDLE() const { return m_hThread; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // When TRUE the object deletes itself (closing m_hThread) as the thread ends.
    BOOL m_bAutoDelete = TRUE;
};

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0,
                           LPSECURITY_ATTRIBUTES attributes = nullptr);

namespace platform {

// Starts a thread that runs |body| and ends with its result. Returns the
// thread's handle (null on failure, last error set) and its id.
HANDLE StartThread(std::function<DWORD()> body, size_t stackSize, bool suspended, DWORD* threadId);

}  // namespace platform
