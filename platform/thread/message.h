// Message queues, window handles as message targets, and timers.
//
// Each thread's queue holds posted messages in order, the sends that other
// threads wait on, a quit flag and the thread's timers. A window handle here
// is a registered target owned by the thread that made it: it has a window
// procedure, a user pointer and the window longs; the UI toolkit builds its
// windows on these targets. Windows and threads are separate targets: a number
// can be a thread id and a window handle at once.
//
// Where this differs from the system it replaces:
// - PostMessage to handle 0 fails (FALSE) instead of posting to the thread.
// - Messages still queued for a window when it is destroyed are dropped.
// - DispatchMessage calls a TIMERPROC only for a live timer of the calling
//   thread with that procedure; any other WM_TIMER lParam is not called.
// - SetTimer and KillTimer accept a window of another thread: the request is
//   applied to the owner's queue, whose thread receives the WM_TIMER.
#pragma once

#include "platform/base/types.h"

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;
using PDWORD_PTR = DWORD_PTR*;

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// Largest number of posted messages a queue holds; a post beyond it fails.
inline constexpr size_t kMaxPostedMessages = 10000;

// The posting functions never block. They fail (FALSE, last error set) for a
// target that does not exist, a thread that has ended or a full queue.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Filter: hwnd 0 takes every message of the thread, (HWND)-1 only thread
// messages, any other handle only that window's; min and max both 0 take
// every message number, else min..max inclusive. WM_QUIT passes every filter.
// GetMessage blocks; it returns 0 for WM_QUIT (code in wParam), -1 for an
// invalid window filter, else TRUE. Both handle sends from other threads
// while they look into the queue. Messages that do not pass the filter stay
// queued in their order.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks until something new arrives in the calling thread's queue.
BOOL WaitMessage();

inline constexpr DWORD QS_ALLINPUT = 0x04FF;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
// Waits until something new arrives in the calling thread's queue (a post, a
// send, a due timer) or |timeoutMs| of the injectable clock pass: returns
// WAIT_OBJECT_0 + count (0x0) for the queue and WAIT_TIMEOUT (0x102) for the
// time-out. Where this differs: only |count| 0 (no handles) is supported;
// other counts fail with WAIT_FAILED and ERROR_INVALID_PARAMETER.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                DWORD wakeMask);
LRESULT DispatchMessage(const MSG* msg);
// No translation at this layer; the UI toolkit adds its own.
BOOL TranslateMessage(const MSG* msg);
LONG GetMessageTime();

// On the owning thread a direct call of the window procedure; from another
// thread the call waits until the owner has handled it, handling sends to
// itself meanwhile (so two threads sending to each other do not deadlock).
// Returns 0 when the window does not exist, is destroyed or its thread ends
// before the message is handled.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessage with a time-out (on the injectable clock). Returns non-zero
// when the message was handled and stores the procedure's result.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           PDWORD_PTR result);
// TRUE while the calling thread handles a message sent by another thread.
BOOL InSendMessage();

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);
// The owning thread's id (0 for no window); *processId gets this process.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// GWLP_WNDPROC, GWLP_USERDATA, GWLP_ID, GWL_STYLE, GWL_EXSTYLE,
// GWLP_HINSTANCE, GWLP_HWNDPARENT, and any index >= 0 as extra window words.
// Set returns the previous value.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);

// Window timers (hwnd not 0) are keyed by (hwnd, id) and return id (1 for id
// 0); thread timers (hwnd 0) return a new id unless |id| names a timer of the
// calling thread. Setting an existing timer again replaces it. WM_TIMER is
// generated on the owner thread when no posted message passes the filter, at
// most one per timer, wParam = id, lParam = the TIMERPROC. Periods are clamped
// to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM. Time is the injectable clock's.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

namespace platform {

// Registers a new window target owned by the calling thread.
HWND CreateWindowTarget(WNDPROC proc, LONG_PTR userData = 0);
// Removes a target: the handle stops being a window, its queued messages and
// timers are dropped and threads waiting in SendMessage to it get 0. Handle
// values are not given out again. FALSE for an unknown handle.
BOOL DestroyWindowTarget(HWND hwnd);
// A pointer for the UI toolkit's own window object (separate from
// GWLP_USERDATA, which belongs to the window's user).
void SetWindowObject(HWND hwnd, void* object);
void* GetWindowObject(HWND hwnd);
// Called after a target was removed, whoever removed it (DestroyWindowTarget
// or the end of the owning thread), so the UI toolkit can drop its object.
using WindowDestroyObserver = void (*)(HWND hwnd);
void SetWindowDestroyObserver(WindowDestroyObserver observer);
// Called whenever a window long changes (for the UI toolkit; null to remove).
using WindowLongObserver = void (*)(HWND hwnd, int index, LONG_PTR oldValue, LONG_PTR newValue);
void SetWindowLongObserver(WindowLongObserver observer);

// Messages made on demand (paint, input) by the UI toolkit. The source runs on
// the thread that looks into its queue, after posted messages and the quit
// flag and before timers, without any lock of this layer; it returns true
// and fills |msg| when it has a message passing the filter, removing it when
// |removeFlags| has PM_REMOVE. WakeThread makes a waiting thread ask again.
using SyntheticMessageSource = bool (*)(HWND filter, UINT filterMin, UINT filterMax, UINT removeFlags,
                                        MSG* msg);
void SetSyntheticMessageSource(SyntheticMessageSource source);
BOOL WakeThread(DWORD threadId);

// Numbers of messages posted to |threadId| and not yet taken, and of sends
// waiting for it (for tests that must know another thread has got that far).
size_t PostedMessageCount(DWORD threadId);
size_t PendingSendCount(DWORD threadId);

}  // namespace platform
