// Kernel-object handles: a process-wide table of waitable objects (threads,
// events, and whatever other layers register), the waits on them and
// CloseHandle. Handle values grow with every new handle and are not reused, so
// a stale handle never reaches a newer object. Time-outs are measured on the
// injectable clock, so a FakeClock drives them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/base/types.h"

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

struct SECURITY_ATTRIBUTES {
    DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
    LPVOID lpSecurityDescriptor = nullptr;
    BOOL bInheritHandle = FALSE;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Closes a handle. The object lives on while something else still uses it
// (a running thread, another waiter). FALSE for an unknown handle.
BOOL CloseHandle(HANDLE handle);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Events. A name shares one event among the callers of this process (the
// second creator gets the existing event and last error 183); events are not
// shared with other processes.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

namespace platform {

// A waitable object. Its state is read and changed only under KernelMutex();
// whoever changes it to signalled calls NotifyKernelWaiters() afterwards.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual bool IsSignaled() const = 0;
    // Called when a wait is satisfied by this object (an auto-reset event
    // resets itself here).
    virtual void OnAcquired() {}
};

std::mutex& KernelMutex();
// Wakes every thread waiting on kernel objects so that it looks again.
void NotifyKernelWaiters();
// Waits on the kernel condition until notified or until the clock in force
// reaches |deadlineMs| (UINT64_MAX: no deadline). |lock| holds KernelMutex().
void WaitKernel(std::unique_lock<std::mutex>& lock, uint64_t deadlineMs);

// Enters |object| into the handle table and returns its new handle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object of |handle|, or null.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

}  // namespace platform
