/*
 * Keeps every waitable object behind one mutex and one condition variable. A wait resolves its
 * handles to objects, tests them under the mutex, sleeps on the condition and tests again after
 * each wake. Setters change an object under the same mutex and then notify, so no change can slip
 * between a waiter's test and its sleep.
 */
#include "platform/thread/handle.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/thread/clock_wait.h"
#include "platform/thread/last_error.h"

namespace platform {
namespace {

struct KernelState {
    std::mutex mutex;
    std::condition_variable cv;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> handles;
    uintptr_t nextHandle = 0x1000;
    // Weak pointers keep a name from holding its event alive. An expired entry stays until the
    // same name is created again and overwrites it.
    std::map<std::string, std::weak_ptr<KernelObject>> namedEvents;
};

// Never destroyed: threads may still wait or close handles while the process
// runs its exit handlers.
KernelState& State() {
    static KernelState* state = new KernelState;
    return *state;
}

class EventObject : public KernelObject {
public:
    EventObject(bool manual, bool initial) : manual_(manual), signaled_(initial) {}
    bool IsSignaled() const override { return signaled_; }
    // An auto-reset event releases one wait per Set, because the satisfied wait clears it before
    // giving up the mutex.
    void OnAcquired() override {
        if (!manual_) signaled_ = false;
    }
    void Set() { signaled_ = true; }
    void Reset() { signaled_ = false; }

private:
    bool manual_;
    bool signaled_;
};

// Taking the mutex first means a clock change cannot fall between a waiter's look at the time and
// its sleep.
void WakeKernelFromClock() {
    std::lock_guard<std::mutex> g(State().mutex);
    State().cv.notify_all();
}

// The caller holds the mutex. The returned pointer keeps the object alive even if its handle is
// closed afterwards.
std::shared_ptr<KernelObject> LookupLocked(HANDLE handle) {
    auto& s = State();
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == s.handles.end() ? nullptr : it->second;
}

HANDLE RegisterLocked(std::shared_ptr<KernelObject> object) {
    auto& s = State();
    uintptr_t value = s.nextHandle;
    s.nextHandle += 4;
    s.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Null both for an unknown handle and for an object that is not an event, so callers report the
// two alike.
std::shared_ptr<EventObject> EventOf(HANDLE handle) {
    return std::dynamic_pointer_cast<EventObject>(LookupLocked(handle));
}

}  // namespace

std::mutex& KernelMutex() {
    return State().mutex;
}

void NotifyKernelWaiters() {
    State().cv.notify_all();
}

void WaitKernel(std::unique_lock<std::mutex>& lock, uint64_t deadlineMs) {
    WaitOnClock(State().cv, lock, deadlineMs, WakeKernelFromClock);
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    std::lock_guard<std::mutex> g(State().mutex);
    return RegisterLocked(std::move(object));
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    std::lock_guard<std::mutex> g(State().mutex);
    return LookupLocked(handle);
}

}  // namespace platform

using platform::KernelObject;

// The table entry goes at once, but the object dies only with its last reference. Releasing it
// after the lock lets a destructor take the kernel mutex without a deadlock.
BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
    {
        std::lock_guard<std::mutex> g(platform::KernelMutex());
        auto& handles = platform::State().handles;
        auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles.end()) {
            SetLastError(platform::kErrorInvalidHandle);
            return FALSE;
        }
        doomed = std::move(it->second);
        handles.erase(it);
    }
    return TRUE;
}

// Handles are looked up once, and one unknown handle fails the whole call. From then on the wait
// holds the objects themselves, so closing a handle does not disturb it.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(platform::kErrorInvalidParameter);
        return WAIT_FAILED;
    }
    uint64_t deadline = platform::DeadlineAfter(milliseconds);
    std::unique_lock<std::mutex> lock(platform::KernelMutex());
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = platform::LookupLocked(handles[i]);
        if (!object) {
            SetLastError(platform::kErrorInvalidHandle);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    for (;;) {
        if (waitAll) {
            bool all = true;
            // Nothing is acquired until all objects are signalled together, so a wait that times
            // out has consumed no auto-reset event.
            for (auto& o : objects) all = all && o->IsSignaled();
            if (all) {
                for (auto& o : objects) o->OnAcquired();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins, and only that object is acquired.
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignaled()) {
                    objects[i]->OnAcquired();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        // Time is checked after the objects, so a signalled object wins even at the deadline. A
        // time-out of 0 looks exactly once; 50 ms begun at clock 1000 gives up at 1050.
        if (milliseconds == 0 ||
            (deadline != platform::kNoDeadline && platform::GetClock().NowMs() >= deadline)) {
            return WAIT_TIMEOUT;
        }
        platform::WaitKernel(lock, deadline);
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// For a live name the caller gets a new handle to the same event, and manualReset and initialState
// are ignored. The mutex is held from search to insertion, so two creators cannot both make the
// event.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    std::lock_guard<std::mutex> g(platform::KernelMutex());
    auto& s = platform::State();
    if (name != nullptr && *name != '\0') {
        auto it = s.namedEvents.find(name);
        if (it != s.namedEvents.end()) {
            if (auto existing = it->second.lock()) {
                SetLastError(platform::kErrorAlreadyExists);
                return platform::RegisterLocked(std::move(existing));
            }
        }
    }
    auto event = std::make_shared<platform::EventObject>(manualReset != FALSE, initialState != FALSE);
    if (name != nullptr && *name != '\0') s.namedEvents[name] = event;
    // Clearing the code lets a caller tell a new event from an existing one, since both return a
    // valid handle.
    SetLastError(0);
    return platform::RegisterLocked(std::move(event));
}

BOOL SetEvent(HANDLE handle) {
    std::lock_guard<std::mutex> g(platform::KernelMutex());
    auto event = platform::EventOf(handle);
    if (!event) {
        SetLastError(platform::kErrorInvalidHandle);
        return FALSE;
    }
    event->Set();
    // All waiters wake, but the first to get the mutex takes an auto-reset event and the others go
    // back to sleep.
    platform::NotifyKernelWaiters();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    std::lock_guard<std::mutex> g(platform::KernelMutex());
    auto event = platform::EventOf(handle);
    if (!event) {
        SetLastError(platform::kErrorInvalidHandle);
        return FALSE;
    }
    // No notification is needed: a reset cannot satisfy a wait.
    event->Reset();
    return TRUE;
}
