// Timer-queue timers embedded in updater objects, and work items handed to the
// system thread pool. Each running timer and each queued work item holds a
// reference on its object, dropped once the last callback has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/thread/pool.h"
#include "platform/thread/timer_queue.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"

namespace updater {

class QueueTimer {
public:
    using Callback = void (*)(void* context);
    enum Form {
        kPlain,    // every tick calls the callback
        kGuarded,  // a tick that finds the previous callback running is skipped
    };

    // |owner|, when given, is kept alive from Start until Stop (a one-shot timer
    // too: Stop releases it), so an owner stops its timers before its last Release.
    QueueTimer(void* context, Callback callback, RefObject* owner = nullptr, Form form = kPlain)
        : context_(context), callback_(callback), owner_(owner), form_(form) {}
    ~QueueTimer() { Stop(); }
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    // Stops a running timer first, then ticks after |dueMs| and every |periodMs|
    // (0: once). Failure is the folded system error.
    HRESULT Start(DWORD dueMs, DWORD periodMs, ULONG flags = WT_EXECUTEDEFAULT);
    // Deletes the timer and waits for a running callback, except when called
    // from this timer's own callback (then it returns at once).
    void Stop();
    bool IsRunning() const;
    // The busy word of the guarded form: 1 while its callback runs.
    bool IsBusy() const { return busy_->load() != 0; }

private:
    void* context_;
    Callback callback_;
    RefObject* owner_;
    Form form_;
    std::shared_ptr<std::atomic<int32_t>> busy_ = std::make_shared<std::atomic<int32_t>>(0);
    mutable std::mutex mutex_;  // guards id_, never held while waiting for a tick
    platform::TimerId id_ = 0;
};

// Runs object->fn() on a pool thread, holding a reference on the object until
// it has returned. A failure to queue drops the reference at once and returns
// the folded system error.
template <class T>
HRESULT QueueWorkItem(T* object, void (T::*fn)()) {
    object->AddRef();
    if (platform::QueueWork([object, fn] {
            (object->*fn)();
            object->Release();
        }))
        return S_OK;
    HRESULT hr = HResultFromLastError();
    object->Release();
    return Failed(hr) ? hr : E_OUTOFMEMORY;
}

template <class T, class A>
HRESULT QueueWorkItem(T* object, void (T::*fn)(A), A argument) {
    object->AddRef();
    if (platform::QueueWork([object, fn, argument] {
            (object->*fn)(argument);
            object->Release();
        }))
        return S_OK;
    HRESULT hr = HResultFromLastError();
    object->Release();
    return Failed(hr) ? hr : E_OUTOFMEMORY;
}

}  // namespace updater
