/*
 * Builds the critical section on a recursive pthread mutex and the event class on a waitable
 * handle. CSingleLock reaches either one through CSyncObject and keeps its own held flag, so its
 * destructor releases only what it took.
 */
#include "platform/thread/sync.h"

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    section->SpinCount = spinCount;
    return rc == 0 ? TRUE : FALSE;
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    DWORD previous = section->SpinCount;
    section->SpinCount = spinCount;
    return previous;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->mutex);
}

// Also succeeds for the thread that already owns the lock; each TRUE needs its own leave.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

// A recursive mutex reports EPERM for a thread that does not hold it, so a
// stray leave cannot release another thread's lock.
void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}

BOOL CCriticalSection::Lock(DWORD) {
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

// CreateEvent takes the manual-reset flag before the initial state, the reverse of this
// constructor's order.
CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
    : m_hObject(CreateEvent(attributes, manualReset, initiallyOwn, name)) {}

CEvent::~CEvent() {
    if (m_hObject) CloseHandle(m_hObject);
}

BOOL CEvent::SetEvent() {
    return ::SetEvent(m_hObject);
}

BOOL CEvent::ResetEvent() {
    return ::ResetEvent(m_hObject);
}

// A time-out and a failed wait both give FALSE. Success uses up the signal of an auto-reset event.
BOOL CEvent::Lock(DWORD timeoutMs) {
    return WaitForSingleObject(m_hObject, timeoutMs) == WAIT_OBJECT_0;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : object_(object) {
    if (initialLock) Lock();
}

CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeoutMs) {
    // A second Lock does not enter again, so one Unlock always balances it; with no object the
    // result stays FALSE.
    if (!object_ || locked_) return locked_;
    locked_ = object_->Lock(timeoutMs);
    return locked_;
}

BOOL CSingleLock::Unlock() {
    // The flag clears only if the object reports success; with nothing held this returns TRUE.
    if (object_ && locked_) locked_ = !object_->Unlock();
    return !locked_;
}
