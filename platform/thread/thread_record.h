// Internal to platform/thread: the per-thread record that carries a thread's
// id and message queue. Not for use outside this folder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread/message.h"

namespace platform::detail {

struct ThreadRecord;

// A SendMessage waiting for the receiving thread.
struct SendRecord {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<ThreadRecord> sender;
    // Guarded by the sender's mutex.
    LRESULT result = 0;
    bool done = false;
    bool handled = false;  // false when the window or its thread went away first
};

struct TimerEntry {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

struct ThreadRecord {
    DWORD id = 0;

    std::mutex mutex;
    std::condition_variable cv;
    // Everything below is guarded by |mutex|.
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SendRecord>> sends;
    std::vector<TimerEntry> timers;
    bool quitPending = false;
    int quitCode = 0;
    bool alive = true;     // accepts posts, sends and timers
    uint64_t changes = 0;  // grows with every change a waiting thread must see
    UINT_PTR nextThreadTimer = 1;

    // Used only by the thread itself.
    uint64_t seenChanges = 0;  // |changes| at the last look into the queue
    int sendDepth = 0;         // > 0 while a procedure handles another thread's send
    DWORD lastMessageTime = 0;

    void Notify() {
        ++changes;
        cv.notify_all();
    }
};

// The calling thread's record; made and registered on first use.
std::shared_ptr<ThreadRecord> Current();
// The live thread of |id|, or null.
std::shared_ptr<ThreadRecord> FindThread(DWORD id);
// Makes a record with a fresh id and registers it (before the thread runs).
std::shared_ptr<ThreadRecord> NewThreadRecord();
// Binds |record| to the calling thread (the first thing a started thread does).
void AdoptRecord(std::shared_ptr<ThreadRecord> record);
// The thread ends: its queue closes, waiting senders get 0, its windows and
// timers go away and its id is unregistered. Runs once per record.
void EndThreadRecord(const std::shared_ptr<ThreadRecord>& record);

// Provided by message.cpp: removes every window target that |threadId| owns.
void DestroyWindowsOfThread(DWORD threadId);
// Completes a send with its result and wakes the sender.
void CompleteSend(const std::shared_ptr<SendRecord>& send, LRESULT result, bool handled);

}  // namespace platform::detail
