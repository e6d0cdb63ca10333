/*
 * Gives each thread a queue of posted messages, sends, timers and a quit flag, and keeps one
 * process-wide table of windows that maps a handle to its owner thread and procedure. Posts and
 * sends go into the owner's record followed by Notify(); the owner fetches with TryFetch, sleeps
 * in WaitForChange and calls procedures from DispatchMessage. A cross-thread send is run by the
 * owner when it next looks at its queue, while the sender sleeps on its own record and serves
 * sends aimed at itself. Thread mutexes are taken one at a time and released around procedures,
 * hooks and observers.
 */
#include "platform/thread/message.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <shared_mutex>
#include <unordered_map>

#include "platform/base/clock.h"
#include "platform/thread/clock_wait.h"
#include "platform/thread/last_error.h"
#include "platform/thread/thread.h"
#include "platform/thread/thread_record.h"

namespace platform {
namespace {

using detail::SendRecord;
using detail::ThreadRecord;
using detail::TimerEntry;

// The handle and owner are set before the record enters the table and stay fixed, so they are read
// without a lock. The procedure is atomic because other threads may swap it while the owner calls
// it.
struct WindowRecord {
    HWND hwnd = nullptr;
    DWORD ownerId = 0;
    std::shared_ptr<ThreadRecord> owner;
    std::atomic<WNDPROC> proc{nullptr};
    bool alive = true;  // guarded by owner->mutex

    std::mutex longsMutex;  // guards the fields below
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    LONG_PTR instance = 0;
    LONG_PTR parent = 0;
    // Values at non-negative indexes, created on first write.
    std::map<int, LONG_PTR> extra;
    void* object = nullptr;
};

// Lookups share the mutex; creating and destroying a window take it exclusively.
struct WindowRegistry {
    std::shared_mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowRecord>> windows;
    // Handle values grow by four and are never given out twice.
    uintptr_t next = 0x10000;
};

WindowRegistry& Windows() {
    static WindowRegistry* registry = new WindowRegistry;  // outlives every thread
    return *registry;
}

// Each hook has one slot, and null means none. They are called with no lock of this code held, so
// they may call back into the functions here.
std::atomic<WindowLongObserver> g_longObserver{nullptr};
std::atomic<SyntheticMessageSource> g_syntheticSource{nullptr};
std::atomic<WindowDestroyObserver> g_destroyObserver{nullptr};

// As a filter, this value selects only messages that have no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// The record stays usable after the window leaves the table. Whoever queues something for it must
// therefore check alive again under the owner's mutex.
std::shared_ptr<WindowRecord> LookupWindow(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    auto& r = Windows();
    std::shared_lock<std::shared_mutex> g(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == r.windows.end() ? nullptr : it->second;
}

// WM_QUIT passes whatever the filter is. Limits of 0 and 0 mean no range; otherwise both ends are
// included, so a range of 0x100 to 0x108 lets 0x108 through and holds WM_TIMER (0x113) back.
bool Passes(HWND target, UINT message, HWND filter, UINT filterMin, UINT filterMax) {
    if (message == WM_QUIT) return true;
    if (filter == kThreadMessagesOnly) {
        if (target != nullptr) return false;
    } else if (filter != nullptr && target != filter) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

bool ValidFilter(HWND filter) {
    return filter == nullptr || filter == kThreadMessagesOnly || LookupWindow(filter);
}

// An interval of 0 becomes USER_TIMER_MINIMUM, so a timer cannot fall due again at the very moment
// it fired.
UINT ClampPeriod(UINT ms) {
    return std::clamp(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
}

// The clock may still call the waker after the wait has ended, so it holds the record weakly and
// does nothing once the thread's record is gone. Locking before the notification keeps the wake
// from falling between the waiter's check and its sleep.
std::function<void()> WakerFor(const std::shared_ptr<ThreadRecord>& record) {
    std::weak_ptr<ThreadRecord> weak = record;
    return [weak] {
        if (auto r = weak.lock()) {
            std::lock_guard<std::mutex> g(r->mutex);
            r->cv.notify_all();
        }
    };
}

// Runs every send waiting for this thread. |lock| holds self->mutex and is
// released around each window procedure.
void HandleSends(const std::shared_ptr<ThreadRecord>& self, std::unique_lock<std::mutex>& lock) {
    while (!self->sends.empty()) {
        std::shared_ptr<SendRecord> send = std::move(self->sends.front());
        self->sends.pop_front();
        // The procedure may post, send or set timers on this same thread, all of which lock this
        // mutex. New sends that arrive meanwhile are picked up by the loop.
        lock.unlock();
        LRESULT result = 0;
        bool handled = false;
        auto window = LookupWindow(send->hwnd);
        // The window may have been destroyed since the send was taken from the queue. The send is
        // then completed as unhandled, because its sender would otherwise wait on.
        if (window && window->owner == self) {
            WNDPROC proc = window->proc.load();
            // InSendMessage reads this depth; a counter is used since a procedure can be entered
            // again through a nested send.
            ++self->sendDepth;
            if (proc) result = proc(send->hwnd, send->message, send->wParam, send->lParam);
            --self->sendDepth;
            handled = true;
        }
        detail::CompleteSend(send, result, handled);
        lock.lock();
    }
}

// One look into the calling thread's queue. On a miss, *wakeAt is the time
// the next timer that passes the filter falls due.
bool TryFetch(const std::shared_ptr<ThreadRecord>& self, MSG* out, HWND filter, UINT filterMin,
              UINT filterMax, UINT flags, uint64_t* wakeAt) {
    const bool remove = (flags & PM_REMOVE) != 0;
    std::unique_lock<std::mutex> lock(self->mutex);
    // Sends run before anything is fetched, whatever the filter, and even when the caller only
    // peeks.
    HandleSends(self, lock);
    // Recorded after the sends, under the lock that covers the search of the posted messages.
    // Anything that arrives later makes the counters differ, so WaitForChange returns at once
    // instead of sleeping over it.
    self->seenChanges = self->changes;
    for (auto it = self->posted.begin(); it != self->posted.end(); ++it) {
        if (Passes(it->hwnd, it->message, filter, filterMin, filterMax)) {
            *out = *it;
            if (remove) self->posted.erase(it);
            return true;
        }
    }
    // Quit is reported only when no posted message passes the filter, so messages posted before it
    // are not lost behind it.
    if (self->quitPending) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(self->quitCode);
        out->time = GetTickCount();
        if (remove) self->quitPending = false;
        return true;
    }
    if (SyntheticMessageSource source = g_syntheticSource.load()) {
        // The source runs unlocked because it may use the queue itself. A change made in that gap
        // still differs from seenChanges and ends the next wait.
        lock.unlock();
        if (source(filter, filterMin, filterMax, flags, out)) return true;
        lock.lock();
    }
    const uint64_t now = GetClock().NowMs();
    TimerEntry* due = nullptr;
    uint64_t next = kNoDeadline;
    // The timer overdue longest goes first. At time 1000 with timers due at 970, 990 and 1040, the
    // one from 970 is returned; with only the last, the caller learns to wake at 1040.
    for (auto& t : self->timers) {
        if (!Passes(t.hwnd, WM_TIMER, filter, filterMin, filterMax)) continue;
        if (t.due <= now) {
            if (!due || t.due < due->due) due = &t;
        } else {
            next = std::min(next, t.due);
        }
    }
    if (due) {
        *out = MSG{};
        out->hwnd = due->hwnd;
        out->message = WM_TIMER;
        out->wParam = due->id;
        out->lParam = reinterpret_cast<LPARAM>(due->proc);
        out->time = static_cast<DWORD>(now);
        // The next due time counts from now, so missed periods merge into one message. With a
        // period of 50, a timer due at 1000 and fetched at 1180 is next due at 1230. A mere peek
        // leaves it due.
        if (remove) due->due = now + due->period;
        return true;
    }
    *wakeAt = next;
    return false;
}

// Blocks until the queue changed since the last TryFetch or |deadline| passed.
void WaitForChange(const std::shared_ptr<ThreadRecord>& self, uint64_t deadline) {
    std::unique_lock<std::mutex> lock(self->mutex);
    if (self->changes != self->seenChanges) return;
    // Without a deadline no clock listener is registered, so an empty function will do.
    auto wake = deadline == kNoDeadline ? std::function<void()>() : WakerFor(self);
    // The condition also wakes for reasons other than a queue change, so only the counter or the
    // deadline ends the wait.
    while (self->changes == self->seenChanges) {
        if (deadline != kNoDeadline && GetClock().NowMs() >= deadline) return;
        WaitOnClock(self->cv, lock, deadline, wake);
    }
}

// A null window marks a thread message and decides which error code a dead target gives.
BOOL PostTo(const std::shared_ptr<ThreadRecord>& target, const WindowRecord* window, HWND hwnd, UINT message,
            WPARAM wParam, LPARAM lParam) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    std::lock_guard<std::mutex> g(target->mutex);
    // DestroyWindowTarget clears alive and purges the queue under this same mutex. Checking here
    // means no message can enter for a window after its purge.
    if (!target->alive || (window && !window->alive)) {
        SetLastError(window ? kErrorInvalidWindowHandle : kErrorInvalidThreadId);
        return FALSE;
    }
    // A full queue refuses the new message and keeps the old ones.
    if (target->posted.size() >= kMaxPostedMessages) {
        SetLastError(kErrorNotEnoughQuota);
        return FALSE;
    }
    target->posted.push_back(msg);
    target->Notify();
    return TRUE;
}

// Sends across threads or calls directly. Returns true when the message was
// handled; *result gets the procedure's result (0 otherwise).
bool SendImpl(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
    *result = 0;
    auto window = LookupWindow(hwnd);
    if (!window) {
        SetLastError(kErrorInvalidWindowHandle);
        return false;
    }
    auto self = detail::Current();
    // On the owner's own thread the procedure is called directly. The time-out plays no part, and
    // sendDepth stays as it was, so InSendMessage does not count such a call.
    if (window->owner == self) {
        WNDPROC proc = window->proc.load();
        if (proc) *result = proc(hwnd, message, wParam, lParam);
        return true;
    }
    const uint64_t deadline = DeadlineAfter(timeoutMs);
    auto send = std::make_shared<SendRecord>();
    send->hwnd = hwnd;
    send->message = message;
    send->wParam = wParam;
    send->lParam = lParam;
    send->sender = self;
    auto& target = window->owner;
    {
        // The target's mutex is released before the sender's own is taken. Holding both would
        // deadlock two threads that send to each other.
        std::lock_guard<std::mutex> g(target->mutex);
        if (!target->alive || !window->alive) {
            SetLastError(kErrorInvalidWindowHandle);
            return false;
        }
        target->sends.push_back(send);
        target->Notify();
    }
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        auto wake = deadline == kNoDeadline ? std::function<void()>() : WakerFor(self);
        while (!send->done) {
            // Serving incoming sends here keeps mutual sends from hanging: if thread A sends to B
            // and B's procedure sends back to A, A answers from inside this wait.
            if (!self->sends.empty()) {
                HandleSends(self, lock);
                continue;
            }
            if (deadline != kNoDeadline && GetClock().NowMs() >= deadline) break;
            WaitOnClock(self->cv, lock, deadline, wake);
        }
        // A send can be done but unhandled when its window was destroyed before the procedure ran.
        if (send->done) {
            *result = send->result;
            if (!send->handled) SetLastError(kErrorInvalidWindowHandle);
            return send->handled;
        }
    }
    // Timed out: withdraw the send unless the owner already took it.
    {
        std::lock_guard<std::mutex> g(target->mutex);
        // If the record is still queued, removing it guarantees that the procedure will not run
        // for it. If it is gone, the owner is running it or has finished; the shared record lets a
        // late result land harmlessly.
        auto it = std::find(target->sends.begin(), target->sends.end(), send);
        if (it != target->sends.end()) target->sends.erase(it);
    }
    std::lock_guard<std::mutex> g(self->mutex);
    // The owner may have finished between the deadline and this lock, and then its result counts
    // as success.
    if (send->done && send->handled) {
        *result = send->result;
        return true;
    }
    SetLastError(kErrorTimeout);
    return false;
}

// The caller holds longsMutex and keeps it while using the slot. A non-negative index creates its
// entry with 0; an unlisted negative index gives null.
LONG_PTR* LongSlot(WindowRecord& w, int index) {
    switch (index) {
        case GWLP_USERDATA:
            return &w.userData;
        case GWLP_ID:
            return &w.id;
        case GWL_STYLE:
            return &w.style;
        case GWL_EXSTYLE:
            return &w.exStyle;
        case GWLP_HINSTANCE:
            return &w.instance;
        case GWLP_HWNDPARENT:
            return &w.parent;
        default:
            break;
    }
    if (index >= 0) return &w.extra[index];
    return nullptr;
}

}  // namespace

namespace detail {

// Takes the sender's mutex, so the caller must not hold it. The result and done are written
// together under it, and the sender never sees one without the other.
void CompleteSend(const std::shared_ptr<SendRecord>& send, LRESULT result, bool handled) {
    auto& sender = send->sender;
    std::lock_guard<std::mutex> g(sender->mutex);
    send->result = result;
    send->handled = handled;
    send->done = true;
    sender->Notify();
}

void DestroyWindowsOfThread(DWORD threadId) {
    // Handles are gathered first because DestroyWindowTarget takes the registry mutex exclusively,
    // which would deadlock under the shared lock held here.
    std::vector<HWND> owned;
    {
        auto& r = Windows();
        std::shared_lock<std::shared_mutex> g(r.mutex);
        for (auto& [value, w] : r.windows) {
            if (w->ownerId == threadId) owned.push_back(w->hwnd);
        }
    }
    for (HWND hwnd : owned) DestroyWindowTarget(hwnd);
}

}  // namespace detail

// The calling thread becomes the owner, and its queue receives everything for the window. The
// handle is assigned under the registry lock, so no two windows can share one.
HWND CreateWindowTarget(WNDPROC proc, LONG_PTR userData) {
    auto owner = detail::Current();
    auto w = std::make_shared<WindowRecord>();
    w->owner = owner;
    w->ownerId = owner->id;
    w->proc.store(proc);
    w->userData = userData;
    auto& r = Windows();
    std::unique_lock<std::shared_mutex> g(r.mutex);
    w->hwnd = reinterpret_cast<HWND>(r.next);
    r.next += 4;
    r.windows.emplace(reinterpret_cast<uintptr_t>(w->hwnd), w);
    return w->hwnd;
}

// Taking the record out of the table comes first: new lookups fail, and of two concurrent calls
// only one goes on. The queue is cleaned afterwards under the owner's mutex. The caller need not
// be the owner.
BOOL DestroyWindowTarget(HWND hwnd) {
    std::shared_ptr<WindowRecord> w;
    {
        auto& r = Windows();
        std::unique_lock<std::shared_mutex> g(r.mutex);
        auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
        if (it != r.windows.end()) {
            w = std::move(it->second);
            r.windows.erase(it);
        }
    }
    if (!w) {
        SetLastError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    std::deque<std::shared_ptr<SendRecord>> dropped;
    {
        auto& owner = *w->owner;
        std::lock_guard<std::mutex> g(owner.mutex);
        w->alive = false;
        std::erase_if(owner.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
        std::erase_if(owner.timers, [hwnd](const TimerEntry& t) { return t.hwnd == hwnd; });
        // Unstarted sends are set aside and completed only after the owner's mutex is released,
        // because CompleteSend locks the sender's mutex. A send whose procedure is already running
        // is no longer in this list and completes normally.
        for (auto it = owner.sends.begin(); it != owner.sends.end();) {
            if ((*it)->hwnd == hwnd) {
                dropped.push_back(std::move(*it));
                it = owner.sends.erase(it);
            } else {
                ++it;
            }
        }
        // A GetMessage that filters on this window wakes up, finds its filter invalid and returns
        // -1.
        owner.Notify();
    }
    for (auto& s : dropped) detail::CompleteSend(s, 0, false);
    if (auto observer = g_destroyObserver.load()) observer(hwnd);
    return TRUE;
}

// Only the pointer is stored; nothing here frees the object. An unknown handle is ignored.
void SetWindowObject(HWND hwnd, void* object) {
    if (auto w = LookupWindow(hwnd)) {
        std::lock_guard<std::mutex> g(w->longsMutex);
        w->object = object;
    }
}

void* GetWindowObject(HWND hwnd) {
    auto w = LookupWindow(hwnd);
    if (!w) return nullptr;
    std::lock_guard<std::mutex> g(w->longsMutex);
    return w->object;
}

void SetWindowLongObserver(WindowLongObserver observer) {
    g_longObserver.store(observer);
}

void SetWindowDestroyObserver(WindowDestroyObserver observer) {
    g_destroyObserver.store(observer);
}

void SetSyntheticMessageSource(SyntheticMessageSource source) {
    g_syntheticSource.store(source);
}

// Makes a thread blocked in GetMessage look again without posting anything, so the synthetic
// source is asked anew.
BOOL WakeThread(DWORD threadId) {
    auto t = detail::FindThread(threadId);
    if (!t) {
        SetLastError(kErrorInvalidThreadId);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(t->mutex);
    t->Notify();
    return TRUE;
}

// Counts the posted list only: a pending quit, due timers and sends are not in it.
size_t PostedMessageCount(DWORD threadId) {
    auto t = detail::FindThread(threadId);
    if (!t) return 0;
    std::lock_guard<std::mutex> g(t->mutex);
    return t->posted.size();
}

size_t PendingSendCount(DWORD threadId) {
    auto t = detail::FindThread(threadId);
    if (!t) return 0;
    std::lock_guard<std::mutex> g(t->mutex);
    return t->sends.size();
}

}  // namespace platform

using platform::detail::Current;

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto target = platform::detail::FindThread(threadId);
    if (!target) {
        SetLastError(platform::kErrorInvalidThreadId);
        return FALSE;
    }
    // The message has no window, so a fetch filtered on a particular window does not return it.
    return platform::PostTo(target, nullptr, nullptr, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = platform::LookupWindow(hwnd);
    if (!w) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return FALSE;
    }
    // The window may die after the lookup; PostTo checks it again under the owner's mutex.
    return platform::PostTo(w->owner, w.get(), hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    auto self = Current();
    std::lock_guard<std::mutex> g(self->mutex);
    // Quit is a flag and not a queued message. Two calls before a fetch give one WM_QUIT carrying
    // the later exit code.
    self->quitPending = true;
    self->quitCode = exitCode;
    self->Notify();
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for an error, so a loop that only tests for
// non-zero also runs on errors.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(platform::kErrorInvalidParameter);
        return -1;
    }
    auto self = Current();
    for (;;) {
        // Checked on every round because the filter window may be destroyed while this thread
        // sleeps.
        if (!platform::ValidFilter(hwnd)) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return -1;
        }
        uint64_t wakeAt = platform::kNoDeadline;
        if (platform::TryFetch(self, msg, hwnd, filterMin, filterMax, PM_REMOVE, &wakeAt)) {
            self->lastMessageTime = msg->time;
            return msg->message == WM_QUIT ? 0 : 1;
        }
        platform::WaitForChange(self, wakeAt);
    }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) {
        SetLastError(platform::kErrorInvalidParameter);
        return FALSE;
    }
    if (!platform::ValidFilter(hwnd)) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return FALSE;
    }
    auto self = Current();
    uint64_t wakeAt = platform::kNoDeadline;
    // Unlike GetMessage, a quit counts here as a message found and gives TRUE. Without PM_REMOVE
    // the message stays where it is, and the last message time is not touched.
    if (!platform::TryFetch(self, msg, hwnd, filterMin, filterMax, removeFlags, &wakeAt)) return FALSE;
    if (removeFlags & PM_REMOVE) self->lastMessageTime = msg->time;
    return TRUE;
}

BOOL WaitMessage() {
    auto self = Current();
    uint64_t next = platform::kNoDeadline;
    {
        std::lock_guard<std::mutex> g(self->mutex);
        // A message that an earlier fetch already looked past does not end the wait; only changes
        // since that look or waiting sends do.
        if (self->changes != self->seenChanges || !self->sends.empty()) return TRUE;
        for (auto& t : self->timers) next = std::min(next, t.due);
    }
    platform::WaitForChange(self, next);
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD timeoutMs, DWORD) {
    constexpr DWORD kQueueSignalled = 0x00000000, kTimeout = 0x00000102, kFailed = 0xFFFFFFFF;
    // Only the queue can be waited on: a call that passes handles fails, and the wake mask is
    // ignored.
    if (count != 0) {
        SetLastError(platform::kErrorInvalidParameter);
        return kFailed;
    }
    auto self = Current();
    const uint64_t deadline = platform::DeadlineAfter(timeoutMs);
    uint64_t timerDue = platform::kNoDeadline;
    // Also refreshes timerDue under the lock, since timers may have been set or killed during the
    // last wait.
    auto arrived = [&] {
        std::lock_guard<std::mutex> g(self->mutex);
        if (self->changes != self->seenChanges || !self->sends.empty() || self->quitPending) return true;
        timerDue = platform::kNoDeadline;
        for (auto& t : self->timers) timerDue = std::min(timerDue, t.due);
        return false;
    };
    if (arrived()) return kQueueSignalled;
    for (;;) {
        const uint64_t now = platform::GetClock().NowMs();
        // A due timer counts as input and is tested before the deadline. With a timer due at 1500
        // and a deadline at 2000, the wait ends at 1500 and reports the queue as signalled.
        if (timerDue <= now) return kQueueSignalled;
        if (deadline != platform::kNoDeadline && now >= deadline) return kTimeout;
        platform::WaitForChange(self, std::min(deadline, timerDue));
        if (arrived()) return kQueueSignalled;
    }
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    auto self = Current();
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a live timer of this thread with this very procedure is called.
        std::shared_ptr<platform::detail::ThreadRecord> owner = self;
        if (msg->hwnd) {
            auto w = platform::LookupWindow(msg->hwnd);
            if (!w || w->owner != self) return 0;
        }
        // The pointer in lParam is only compared, and the one called comes from the timer list. A
        // message fetched before its timer was killed therefore calls nothing.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> g(owner->mutex);
            for (auto& t : owner->timers) {
                if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
                    proc = t.proc;
                    break;
                }
            }
        }
        // Called after the lock is released, so the procedure may set or kill timers, including
        // its own.
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    auto w = platform::LookupWindow(msg->hwnd);
    // Only the owner thread may run the procedure. Thread messages have no window and end here
    // with 0.
    if (!w || w->owner != self) return 0;
    WNDPROC proc = w->proc.load();
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LONG GetMessageTime() {
    return static_cast<LONG>(Current()->lastMessageTime);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Waits without a limit. The caller cannot tell a failed send from a procedure that returned
    // 0, except through the last error.
    platform::SendImpl(hwnd, message, wParam, lParam, INFINITE, &result);
    return result;
}

// The flags are ignored. The caller's result is written even on failure, and is then 0.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                           PDWORD_PTR result) {
    LRESULT value = 0;
    bool ok = platform::SendImpl(hwnd, message, wParam, lParam, timeoutMs, &value);
    if (result) *result = static_cast<DWORD_PTR>(value);
    return ok ? 1 : 0;
}

BOOL InSendMessage() {
    return Current()->sendDepth > 0 ? TRUE : FALSE;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

BOOL IsWindow(HWND hwnd) {
    return platform::LookupWindow(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto w = platform::LookupWindow(hwnd);
    if (!w) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return 0;
    }
    // Windows live only in this process, so the process id is that of the caller.
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->ownerId;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    auto w = platform::LookupWindow(hwnd);
    if (!w) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return 0;
    }
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc.load());
    std::lock_guard<std::mutex> g(w->longsMutex);
    // Searched with find because LongSlot would add an entry on a mere read. An index never
    // written reads as 0 and is no error.
    if (index >= 0) {
        auto it = w->extra.find(index);
        return it == w->extra.end() ? 0 : it->second;
    }
    LONG_PTR* slot = platform::LongSlot(*w, index);
    if (!slot) {
        SetLastError(platform::kErrorInvalidIndex);
        return 0;
    }
    return *slot;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    auto w = platform::LookupWindow(hwnd);
    if (!w) {
        SetLastError(platform::kErrorInvalidWindowHandle);
        return 0;
    }
    LONG_PTR old = 0;
    if (index == GWLP_WNDPROC) {
        // One atomic exchange gives each of two threads that replace the procedure at once the one
        // it really displaced, so no link of a chain is lost.
        old = reinterpret_cast<LONG_PTR>(w->proc.exchange(reinterpret_cast<WNDPROC>(value)));
    } else {
        std::lock_guard<std::mutex> g(w->longsMutex);
        LONG_PTR* slot = platform::LongSlot(*w, index);
        if (!slot) {
            SetLastError(platform::kErrorInvalidIndex);
            return 0;
        }
        old = *slot;
        *slot = value;
    }
    // The old value may itself be 0, so the cleared error code is what marks success.
    SetLastError(0);
    // Called after longsMutex is released, so the observer may read or change the window's values.
    if (auto observer = platform::g_longObserver.load()) observer(hwnd, index, old, value);
    return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    const UINT period = platform::ClampPeriod(elapseMs);
    // The first firing is one full period away: 200 ms set at 1000 falls due at 1200.
    const uint64_t due = platform::GetClock().NowMs() + period;
    if (hwnd) {
        auto w = platform::LookupWindow(hwnd);
        if (!w) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return 0;
        }
        auto& owner = *w->owner;
        std::lock_guard<std::mutex> g(owner.mutex);
        if (!owner.alive || !w->alive) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return 0;
        }
        auto it =
            std::find_if(owner.timers.begin(), owner.timers.end(),
                         [&](const platform::detail::TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
        // Setting an existing id again restarts that timer with the new period and procedure
        // instead of adding a second one.
        if (it == owner.timers.end()) it = owner.timers.insert(owner.timers.end(), {hwnd, id, 0, nullptr, 0});
        it->period = period;
        it->proc = proc;
        it->due = due;
        // A sleeping owner must work out its wake-up time again, since this timer may fall due
        // sooner.
        owner.Notify();
        // An id of 0 is stored as 0 but answered with 1, because a return of 0 means failure.
        return id ? id : 1;
    }
    auto self = Current();
    std::lock_guard<std::mutex> g(self->mutex);
    auto find = [&](UINT_PTR key) {
        return std::find_if(
            self->timers.begin(), self->timers.end(),
            [&](const platform::detail::TimerEntry& t) { return t.hwnd == nullptr && t.id == key; });
    };
    // Without a window the timer belongs to the calling thread, and the given id counts only if
    // such a timer is live. Otherwise a new id is chosen and returned.
    auto it = id ? find(id) : self->timers.end();
    if (it == self->timers.end()) {
        UINT_PTR fresh;
        // Skips 0, which would read as failure, and ids still in use once the counter has wrapped.
        do {
            fresh = self->nextThreadTimer++;
        } while (fresh == 0 || find(fresh) != self->timers.end());
        it = self->timers.insert(self->timers.end(), {nullptr, fresh, 0, nullptr, 0});
    }
    it->period = period;
    it->proc = proc;
    it->due = due;
    self->Notify();
    return it->id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<platform::detail::ThreadRecord> owner;
    if (hwnd) {
        auto w = platform::LookupWindow(hwnd);
        if (!w) {
            SetLastError(platform::kErrorInvalidWindowHandle);
            return FALSE;
        }
        owner = w->owner;
    } else {
        owner = Current();
    }
    std::lock_guard<std::mutex> g(owner->mutex);
    // Timer messages are made at fetch time, so removing the entry leaves none of them behind in
    // the queue. KillTimer for a window's timer may come from any thread.
    size_t removed = std::erase_if(
        owner->timers, [&](const platform::detail::TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
    if (removed == 0) {
        SetLastError(platform::kErrorInvalidParameter);
        return FALSE;
    }
    owner->Notify();
    return TRUE;
}
