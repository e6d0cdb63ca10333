// Locks and synchronisation objects: the re-entrant CRITICAL_SECTION with its
// functions, and the MFC wrappers CCriticalSection, CEvent and CSingleLock.
#pragma once

#include <pthread.h>

#include "platform/base/types.h"
#include "platform/thread/handle.h"

// A re-entrant lock: the owning thread may enter it again and must leave it
// as often as it entered. It must be initialised before use and deleted once
// no thread holds or waits for it.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    DWORD SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count is kept but does not change how the lock waits.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// Enters without waiting; FALSE when another thread holds the lock.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a lock the calling thread does not hold is refused (no effect).
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Holds a critical section for a scope. The section is re-entrant, so a
// scope may take it again inside another that holds it.
class CSectionLock {
public:
    explicit CSectionLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~CSectionLock() { LeaveCriticalSection(&section_); }
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

class CSyncObject {
public:
    CSyncObject() = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;
    virtual ~CSyncObject() = default;
    virtual BOOL Lock(DWORD timeoutMs = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() { InitializeCriticalSection(&m_sect); }
    ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }
    // The critical section has no time-out: any value waits until entered.
    BOOL Lock(DWORD timeoutMs = INFINITE) override;
    BOOL Unlock() override;
    operator CRITICAL_SECTION*() { return &m_sect; }

    CRITICAL_SECTION m_sect;
};

// An event: auto-reset unless |manualReset|.
class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES attributes = nullptr);
    ~CEvent() override;
    BOOL SetEvent();
    BOOL ResetEvent();
    BOOL Lock(DWORD timeoutMs = INFINITE) override;
    BOOL Unlock() override { return TRUE; }
    operator HANDLE() const { return m_hObject; }

    HANDLE m_hObject = nullptr;
};

// Holds a CSyncObject for a scope.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock();
    BOOL Lock(DWORD timeoutMs = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return locked_; }

private:
    CSyncObject* object_;
    BOOL locked_ = FALSE;
};
