/*
 * Creates and deletes pool timers whose tick closure carries the callback, its context, the shared
 * busy word and a reference on the owner. Start clears an earlier timer through Stop, builds the
 * closure and stores the new id. The mutex covers the id alone and is dropped before a deletion,
 * since a callback being waited for may itself call Stop or IsRunning and need it.
 */
#include "updater/engine/runtime/queue_timer.h"

#include "platform/base/error.h"

namespace updater {

HRESULT QueueTimer::Start(DWORD dueMs, DWORD periodMs, ULONG flags) {
    Stop();
    if (flags & WT_EXECUTEONLYONCE) periodMs = 0;
    RefPtr<RefObject> hold(owner_);
    auto tick = [context = context_, callback = callback_, guarded = form_ == kGuarded, busy = busy_,
                 hold = std::move(hold)] {
        if (!guarded) {
            callback(context);
            return;
        }
        int32_t expected = 0;
        // A skipped tick leaves the word alone, so only the tick that set it to 1 clears it.
        if (!busy->compare_exchange_strong(expected, 1)) return;
        callback(context);
        busy->exchange(0);
    };
    SetLastError(0);
    platform::TimerId id = platform::CreatePoolTimer(dueMs, periodMs, std::move(tick));
    if (!id) {
        HRESULT hr = HResultFromLastError();
        // A last error of 0 folds to S_OK, so E_FAIL is returned to keep the failure visible.
        return Failed(hr) ? hr : E_FAIL;
    }
    platform::TimerId raced;
    {
        std::lock_guard<std::mutex> g(mutex_);
        raced = id_;
        id_ = id;
    }
    // Nonzero when another Start stored its id after the Stop above: the later store wins and the
    // earlier timer is deleted.
    if (raced) platform::DeletePoolTimer(raced, true);
    return S_OK;
}

void QueueTimer::Stop() {
    platform::TimerId id;
    {
        std::lock_guard<std::mutex> g(mutex_);
        id = id_;
        id_ = 0;
    }
    if (id) platform::DeletePoolTimer(id, true);
}

bool QueueTimer::IsRunning() const {
    std::lock_guard<std::mutex> g(mutex_);
    return id_ != 0;
}

}  // namespace updater
