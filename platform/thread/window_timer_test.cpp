/*
 * Checks timers set with SetTimer by the WM_TIMER messages they give in a thread's queue. Each
 * test advances a fake clock and then peeks, gets or dispatches messages, so a timer's due time
 * can be tested to the millisecond. The cases cover coalescing, order against posted messages,
 * filters, replacing a timer and timer procedures. The last one sets a timer from another thread,
 * and there the owner's own loop has to do the pumping.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/clock.h"
#include "platform/thread/message.h"
#include "platform/thread/test_support.h"
#include "platform/thread/thread.h"

namespace {

using platform::testing::Ended;
using platform::testing::Start;
using platform::testing::WaitFor;

LRESULT NullProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// Empties the calling thread's queue without dispatching and counts the matching timer messages.
// Other messages are removed as well, so a second call without a clock step finds nothing.
int CountTimers(HWND hwnd, UINT_PTR id) {
    int n = 0;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == id) ++n;
    }
    return n;
}

TEST(Timers, FireOnTheFakeClockOncePerDueAndCoalesce) {
    platform::ScopedFakeClock clock;
    HWND w = platform::CreateWindowTarget(NullProc);
    ASSERT_EQ(SetTimer(w, 10, 120000, nullptr), 10u);
    clock->Advance(119999);
    EXPECT_EQ(CountTimers(w, 10), 0);
    clock->Advance(1);
    EXPECT_EQ(CountTimers(w, 10), 1);
    EXPECT_EQ(CountTimers(w, 10), 0);
    // However long nobody looked, one WM_TIMER is pending at most.
    clock->Advance(5 * 120000);
    EXPECT_EQ(CountTimers(w, 10), 1);
    // After five missed periods gave one message, the next one comes a full period later: nothing
    // at 119999 ms, one at 120000.
    clock->Advance(119999);
    EXPECT_EQ(CountTimers(w, 10), 0);
    clock->Advance(1);
    EXPECT_EQ(CountTimers(w, 10), 1);

    EXPECT_TRUE(KillTimer(w, 10));
    clock->Advance(240000);
    EXPECT_EQ(CountTimers(w, 10), 0);
    EXPECT_FALSE(KillTimer(w, 10));
    platform::DestroyWindowTarget(w);
}

TEST(Timers, PostedMessagesComeFirstAndPeekCanLeaveTheTimer) {
    platform::ScopedFakeClock clock;
    HWND w = platform::CreateWindowTarget(NullProc);
    SetTimer(w, 1, 100, nullptr);
    clock->Advance(100);
    // The timer is already due when this is posted, yet the posted message comes out first.
    PostMessage(w, WM_USER, 0, 0);
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    // A filter that leaves WM_TIMER out does not see it.
    clock->Advance(100);
    // The timer is due again, but the filter admits WM_USER only. The failed peek does not use the
    // timer up, as the next line finds it.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    platform::DestroyWindowTarget(w);
}

TEST(Timers, SettingAnExistingTimerAgainReplacesIt) {
    platform::ScopedFakeClock clock;
    HWND w = platform::CreateWindowTarget(NullProc);
    SetTimer(w, 5, 1000, nullptr);
    clock->Advance(500);
    // Set again at 500 ms, the timer drops its old due time of 1000 and is now due at 5500. The
    // 4999 ms step ends at 5499, well past the old time, and must show nothing.
    SetTimer(w, 5, 5000, nullptr);
    clock->Advance(4999);
    EXPECT_EQ(CountTimers(w, 5), 0);
    clock->Advance(1);
    EXPECT_EQ(CountTimers(w, 5), 1);
    platform::DestroyWindowTarget(w);
}

std::atomic<int> g_procCalls{0};
// A timer procedure gets no pointer of the caller's, so what it saw is passed on through globals.
UINT_PTR g_procId = 0;
void CountingProc(HWND, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, WM_TIMER);
    g_procId = id;
    ++g_procCalls;
}
// Serves only as a wrong address in lParam; being called at all fails the test.
void OtherProc(HWND, UINT, UINT_PTR, DWORD) {
    ADD_FAILURE() << "a procedure of no timer was called";
}

TEST(Timers, ThreadTimersAndTimerProcedures) {
    platform::ScopedFakeClock clock;
    g_procCalls = 0;
    UINT_PTR a = SetTimer(nullptr, 0, 50, CountingProc);
    UINT_PTR b = SetTimer(nullptr, 0, 50, CountingProc);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Passing the id of a live thread timer replaces that timer and returns the same id. Its
    // interval is now 70 ms.
    EXPECT_EQ(SetTimer(nullptr, a, 70, CountingProc), a);
    EXPECT_TRUE(KillTimer(nullptr, b));

    // At 69 ms the old 50 ms interval has passed, so an empty queue shows that the first timer was
    // replaced and the second one killed.
    clock->Advance(69);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    clock->Advance(1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, a);
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(CountingProc));
    DispatchMessage(&msg);
    EXPECT_EQ(g_procCalls, 1);
    EXPECT_EQ(g_procId, a);

    // A WM_TIMER whose lParam names no timer's procedure calls nothing.
    MSG forged = msg;
    forged.lParam = reinterpret_cast<LPARAM>(OtherProc);
    DispatchMessage(&forged);
    PostThreadMessage(GetCurrentThreadId(), WM_TIMER, a, reinterpret_cast<LPARAM>(OtherProc));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    // Nor does the message of a timer killed in the meantime.
    clock->Advance(70);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // The message has already left the queue, so only a check at dispatch time can keep the
    // procedure from being called. The count stays at 1.
    EXPECT_TRUE(KillTimer(nullptr, a));
    DispatchMessage(&msg);
    EXPECT_EQ(g_procCalls, 1);
}

// The main-dialog pattern: a window pumped on its own thread, its heartbeat
// timer armed and killed from another thread.
std::atomic<int> g_ticks{0};
std::atomic<DWORD> g_tickThread{0};
constexpr UINT kAskTimerPending = WM_USER + 50;
LRESULT DialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_TIMER && wParam == 10) {
        // Stored before the counter goes up, so a test that sees the new count also sees the right
        // thread.
        g_tickThread = GetCurrentThreadId();
        ++g_ticks;
    }
    // PeekMessage looks at the calling thread's queue only. Sending this message makes the owner
    // look into its own, and PM_NOREMOVE leaves a pending timer in place.
    if (message == kAskTimerPending) {
        MSG msg;
        return PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE);
    }
    return 0;
}

TEST(Timers, TimerSetFromAnotherThreadFiresOnTheOwner) {
    platform::ScopedFakeClock clock;
    g_ticks = 0;
    std::atomic<HWND> hwnd{nullptr};
    auto owner = Start([&] {
        hwnd = platform::CreateWindowTarget(DialogProc);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
        return DWORD{0};
    });
    ASSERT_TRUE(WaitFor([&] { return hwnd.load() != nullptr; }));

    EXPECT_FALSE(KillTimer(hwnd, 10));
    ASSERT_EQ(SetTimer(hwnd, 10, 120000, nullptr), 10u);
    clock->Advance(120000);
    // The owner dispatches in its own time, so the test polls. Waiting for tick 1 before the next
    // step also keeps both ticks from merging into one message.
    ASSERT_TRUE(WaitFor([&] { return g_ticks == 1; }));
    EXPECT_EQ(g_tickThread, owner.id);
    clock->Advance(120000);
    ASSERT_TRUE(WaitFor([&] { return g_ticks == 2; }));

    // Killed from here: the owner finds no WM_TIMER however much time passes.
    EXPECT_TRUE(KillTimer(hwnd, 10));
    clock->Advance(480000);
    EXPECT_EQ(SendMessage(hwnd, kAskTimerPending, 0, 0), FALSE);
    EXPECT_EQ(g_ticks, 2);

    // WM_QUIT makes GetMessage return 0 and ends the owner's loop. The window goes with its
    // thread, so a timer can no longer be set on it.
    PostThreadMessage(owner.id, WM_QUIT, 0, 0);
    ASSERT_TRUE(Ended(owner.handle));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(SetTimer(hwnd, 10, 1000, nullptr), 0u);
    CloseHandle(owner.handle);
}

}  // namespace
