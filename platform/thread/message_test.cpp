/*
 * Drives the message layer through its public calls and checks return values, last-error codes and
 * queue contents. Single-thread cases post to and read from the queue of the thread running the
 * tests, so a message left behind by one test would show up in the next; that is why they drain or
 * read back what they post. Cross-thread cases start a helper that publishes its window handle or
 * a stage through an atomic, wait for it, then act and join the helper before closing its handle.
 * Hooks and the fake clock are process-wide state that a test puts in place and takes away again.
 */
#include "platform/thread/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/thread/last_error.h"
#include "platform/thread/test_support.h"
#include "platform/thread/thread.h"

namespace {

using platform::testing::Ended;
using platform::testing::Start;
using platform::testing::WaitFor;

// Lies below WM_USER (0x373 against 0x400), so a number range around it leaves the WM_USER
// messages out.
constexpr UINT WM_SOCKET_NOTIFY = 0x373;
// The cast through intptr_t widens -1 to pointer size first, giving a handle with every bit set.
// It is const rather than constexpr because reinterpret_cast is not allowed in a constant
// expression.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Takes messages until PeekMessage finds no more that pass the filter, and returns their numbers
// in the order taken. Non-matching messages stay queued, so call it with narrow filters before the
// open one. A pending WM_QUIT would be listed too, whatever the filter.
std::vector<UINT> Drain(HWND filter = nullptr, UINT lo = 0, UINT hi = 0) {
    std::vector<UINT> got;
    MSG msg;
    while (PeekMessage(&msg, filter, lo, hi, PM_REMOVE)) got.push_back(msg.message);
    return got;
}

// The sum shows that both arguments arrived: WM_USER + 1 with wParam 2 gives 0x403. It is non-zero
// for the messages sent here, so a 0 from SendMessage means the procedure did not run.
LRESULT EchoProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    return static_cast<LRESULT>(message + wParam);
}

// Answers with the id of the thread that ran it.
LRESULT ThreadIdProc(HWND, UINT, WPARAM, LPARAM) {
    return static_cast<LRESULT>(GetCurrentThreadId());
}

// A thread that owns a window and pumps messages until WM_QUIT.
struct PumpThread {
    // Written by the pump thread and read by the test thread, hence atomic; null until the window
    // exists.
    std::atomic<HWND> hwnd{nullptr};
    platform::testing::Started thread;

    // Returns only once the window handle is published, because a send made earlier would go to
    // handle 0 and yield 0. The thread itself has to create the window, since the creator becomes
    // the owner.
    explicit PumpThread(WNDPROC proc) {
        thread = Start([this, proc] {
            hwnd = platform::CreateWindowTarget(proc);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
            // After WM_QUIT, wParam holds the quit code, which becomes the thread's exit code.
            return static_cast<DWORD>(msg.wParam);
        });
        EXPECT_TRUE(WaitFor([&] { return hwnd.load() != nullptr; }));
    }
    // The thread's lambda captured this, so the destructor must see the thread end before the
    // members go away. The window is not destroyed explicitly; it is removed with its owning
    // thread.
    ~PumpThread() {
        PostThreadMessage(thread.id, WM_QUIT, 0, 0);
        EXPECT_TRUE(Ended(thread.handle));
        CloseHandle(thread.handle);
    }
};

TEST(MessageQueue, FilterTakesMatchesAndKeepsTheRestInOrder) {
    DWORD self = GetCurrentThreadId();
    // Matching and non-matching numbers alternate, so taking the two in range has to pull entries
    // out from between the others.
    for (UINT m : {WM_USER, WM_SOCKET_NOTIFY, WM_USER + 1u, WM_SOCKET_NOTIFY + 1u, WM_USER + 2u}) {
        ASSERT_TRUE(PostThreadMessage(self, m, 0, 0));
    }
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY + 1), 1);
    EXPECT_EQ(msg.message, WM_SOCKET_NOTIFY);
    EXPECT_EQ(msg.hwnd, nullptr);
    // GetMessage took 0x373 alone, so 0x374 is the one match left; the upper bound is inclusive.
    EXPECT_EQ(Drain(nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY + 1),
              std::vector<UINT>{WM_SOCKET_NOTIFY + 1});
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2}));
}

TEST(MessageQueue, WindowFilterSeparatesWindowAndThreadMessages) {
    HWND a = platform::CreateWindowTarget(EchoProc);
    HWND b = platform::CreateWindowTarget(EchoProc);
    PostMessage(a, WM_USER + 1, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    PostMessage(b, WM_USER + 3, 0, 0);
    PostMessage(a, WM_USER + 4, 0, 0);
    // The filtered drains come first, since an unfiltered one would empty the queue and leave them
    // nothing to separate.
    EXPECT_EQ(Drain(b), std::vector<UINT>{WM_USER + 3});
    EXPECT_EQ(Drain(kThreadOnly), std::vector<UINT>{WM_USER + 2});
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_USER + 4}));
    platform::DestroyWindowTarget(a);
    platform::DestroyWindowTarget(b);
}

TEST(MessageQueue, PeekLooksOrTakes) {
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostThreadMessage(GetCurrentThreadId(), WM_USER, 1, 2);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // The second look must find the same message again, as PM_NOREMOVE leaves it in place.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 2);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, QuitComesAfterPostedMessagesWithItsCode) {
    DWORD self = GetCurrentThreadId();
    PostThreadMessage(self, WM_USER, 0, 0);
    PostQuitMessage(7);
    // Posted after the quit request and still delivered before it: the request is a flag looked at
    // once the posted messages are used up, not an entry in the queue.
    PostThreadMessage(self, WM_USER + 1, 0, 0);
    MSG msg;
    // WM_QUIT passes any filter, but only after the posted messages.
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_USER + 1);
    // The peek leaves the quit flag set, so the GetMessage below still gets WM_QUIT with code 7.
    // Taking it there clears the flag, and the last peek finds nothing.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(GetMessage(&msg, nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY), 0);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, BadArgumentsGiveMinusOne) {
    MSG msg;
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
    // A handle that was once valid makes this a test of the lookup. Since -1 counts as true,
    // message loops must compare the result with > 0.
    HWND gone = platform::CreateWindowTarget(EchoProc);
    platform::DestroyWindowTarget(gone);
    EXPECT_EQ(GetMessage(&msg, gone, 0, 0), -1);
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidWindowHandle);
}

TEST(MessageQueue, FullQueueRefusesPostsAndKeepsWhatItHas) {
    DWORD self = GetCurrentThreadId();
    // wParam numbers the posts from 0 to 9999, so the oldest entry can be recognised afterwards.
    for (size_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_TRUE(PostThreadMessage(self, WM_USER, i, 0));
    EXPECT_FALSE(PostThreadMessage(self, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), platform::kErrorNotEnoughQuota);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // Still the first post: the refused one did not push out the oldest entry.
    EXPECT_EQ(msg.wParam, 0u);
    // One removal frees one slot, which this post fills, bringing the count back to 10000.
    EXPECT_TRUE(PostThreadMessage(self, WM_USER, 0, 0));
    EXPECT_EQ(platform::PostedMessageCount(self), kMaxPostedMessages);
    // Without this the next test would start with a full queue.
    Drain();
}

TEST(Threads, PostsMadeBeforeTheFirstGetMessageAreKept) {
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Needs no lock: only the helper writes it, and the test reads it after the thread has ended.
    std::vector<WPARAM> got;
    auto t = Start([&] {
        // Holds the helper back from its first message call until the posts below are in its
        // queue.
        WaitForSingleObject(go, INFINITE);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) got.push_back(msg.wParam);
        return static_cast<DWORD>(msg.wParam);
    });
    for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(PostThreadMessage(t.id, WM_USER, i, 0));
    // Posted like an ordinary message, WM_QUIT still ends the loop; its wParam 42 travels through
    // the lambda's return value to the thread's exit code.
    ASSERT_TRUE(PostThreadMessage(t.id, WM_QUIT, 42, 0));
    SetEvent(go);
    ASSERT_TRUE(Ended(t.handle));
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2, 3}));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t.handle, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(t.handle);
    CloseHandle(go);
}

TEST(Threads, PostToAThreadThatEndedOrNeverWasFails) {
    auto t = Start([] { return DWORD{0}; });
    ASSERT_TRUE(Ended(t.handle));
    // The handle is still open here, so it is the end of the thread, not the closing of its
    // handle, that makes the post fail.
    EXPECT_FALSE(PostThreadMessage(t.id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidThreadId);
    EXPECT_FALSE(PostThreadMessage(0, WM_USER, 0, 0));
    CloseHandle(t.handle);

    // A thread this layer did not start gets its queue on first use and
    // loses it when it exits.
    DWORD foreign = 0;
    // Asking for the id is the first use; join() makes sure the thread has exited before the post
    // is tried.
    std::thread([&] { foreign = GetCurrentThreadId(); }).join();
    EXPECT_NE(foreign, 0u);
    EXPECT_FALSE(PostThreadMessage(foreign, WM_USER, 0, 0));
}

TEST(Windows, PostAndDispatchReachTheProcedure) {
    // Static, so the lambda can use it without a capture; only a captureless lambda converts to a
    // WNDPROC. The clear() below keeps a repeated run from seeing old entries.
    static std::vector<std::pair<UINT, WPARAM>> seen;
    seen.clear();
    HWND w = platform::CreateWindowTarget(
        [](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
            seen.emplace_back(m, wp);
            return 5;
        },
        77);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 77);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(w, &pid), GetCurrentThreadId());
    EXPECT_NE(pid, 0u);
    ASSERT_TRUE(PostMessage(w, WM_USER, 9, 0));
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(DispatchMessage(&msg), 5);
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER, 9}}));
    platform::DestroyWindowTarget(w);
}

TEST(Windows, PostsToZeroOrADestroyedWindowFailQuietly) {
    HWND w = platform::CreateWindowTarget(EchoProc);
    ASSERT_TRUE(PostMessage(w, WM_USER, 1, 0));
    ASSERT_TRUE(SetTimer(w, 3, 100, nullptr));
    ASSERT_TRUE(platform::DestroyWindowTarget(w));
    // What was queued for it is gone, and nothing new gets in.
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(PostMessage(w, WM_USER, 2, 0));
    EXPECT_FALSE(PostMessage(nullptr, WM_USER, 3, 0));
    // EchoProc would have returned 0x400, so 0 shows that it was not called.
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(platform::DestroyWindowTarget(w));
    EXPECT_EQ(GetWindowThreadProcessId(w, nullptr), 0u);
    // Built by hand, since destroying the window dropped its queued messages and the queue can no
    // longer supply one.
    MSG stale{};
    stale.hwnd = w;
    stale.message = WM_USER;
    EXPECT_EQ(DispatchMessage(&stale), 0);
    // The stale value never names a later window.
    for (int i = 0; i < 100; ++i) {
        HWND fresh = platform::CreateWindowTarget(EchoProc);
        EXPECT_NE(fresh, w);
        platform::DestroyWindowTarget(fresh);
    }
    EXPECT_TRUE(Drain().empty());
}

TEST(Windows, ThreadIdAndWindowHandleOfTheSameNumberAreSeparateTargets) {
    // Window handles and thread ids come from separate counters with the same
    // start and step, so a window whose value equals a live thread's id can be
    // made by creating windows until the values meet.
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::vector<platform::testing::Started> threads;
    std::vector<HWND> windows;
    HWND same = nullptr;
    DWORD sameThread = 0;
    // The bound ends the search if the two counters fail to meet; the assertion after the loop
    // then reports it.
    for (int i = 0; i < 5000 && !same; ++i) {
        HWND w = platform::CreateWindowTarget(EchoProc);
        windows.push_back(w);
        // Starts threads until the newest id reaches the window's value. If the ids are already
        // ahead, no thread starts and the outer loop's new windows catch up instead.
        while (threads.empty() || threads.back().id < reinterpret_cast<uintptr_t>(w)) {
            threads.push_back(Start([stop] {
                // Keeps the thread alive, because an id is a valid post target only while its
                // thread runs.
                WaitForSingleObject(stop, INFINITE);
                return DWORD{0};
            }));
        }
        // Looks through the whole list, as the matching id may belong to a thread started in an
        // earlier round.
        for (auto& t : threads) {
            if (t.id == reinterpret_cast<uintptr_t>(w)) {
                same = w;
                sameThread = t.id;
            }
        }
    }
    ASSERT_NE(same, nullptr);
    ASSERT_TRUE(PostMessage(same, WM_USER, 1, 0));
    ASSERT_TRUE(PostThreadMessage(sameThread, WM_USER, 2, 0));
    MSG msg;
    // This thread owns the window, so the window message arrives here. The thread message stays in
    // the other queue, where nobody reads it, and is counted below.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, same);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(platform::PostedMessageCount(sameThread), 1u);
    // A manual-reset event stays signaled, so one call releases every waiting thread.
    SetEvent(stop);
    for (auto& t : threads) {
        EXPECT_TRUE(Ended(t.handle));
        CloseHandle(t.handle);
    }
    for (HWND w : windows) platform::DestroyWindowTarget(w);
    CloseHandle(stop);
}

LRESULT OuterProc(HWND, UINT m, WPARAM wp, LPARAM lp);
// The procedure OuterProc passes messages on to. It must be set before the first message reaches
// OuterProc; here the owner thread does both steps with no message in between.
WNDPROC g_previous = nullptr;
// Answers WM_USER itself and doubles the previous procedure's result for the rest, so a result
// tells which path was taken.
LRESULT OuterProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) return 1000;
    return CallWindowProc(g_previous, h, m, wp, lp) * 2;
}

TEST(Windows, ReplacedProcedureChainsToThePreviousOne) {
    HWND w = platform::CreateWindowTarget(EchoProc);
    g_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OuterProc)));
    EXPECT_EQ(g_previous, EchoProc);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(OuterProc));
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 1000);
    // EchoProc gives 0x401 + 2 = 1027 and OuterProc doubles it to 2054.
    EXPECT_EQ(SendMessage(w, WM_USER + 1, 2, 0), static_cast<LRESULT>((WM_USER + 3) * 2));
    EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 5), 0);
    EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 6), 5);
    // 0 is also a legitimate value of a window long, so the last error is what marks the index as
    // bad.
    EXPECT_EQ(GetWindowLongPtr(w, -1000), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidIndex);
    int object = 0;
    platform::SetWindowObject(w, &object);
    EXPECT_EQ(platform::GetWindowObject(w), &object);
    platform::DestroyWindowTarget(w);
    EXPECT_EQ(platform::GetWindowObject(w), nullptr);
}

TEST(SendMessage, AcrossThreadsRunsOnTheOwnerAndReturnsItsResult) {
    PumpThread owner(ThreadIdProc);
    // The pump thread runs the procedure from inside its GetMessage call; a sent message is not
    // returned to the loop for dispatch.
    EXPECT_EQ(static_cast<DWORD>(SendMessage(owner.hwnd, WM_USER, 0, 0)), owner.thread.id);
    // On the owner thread itself the call is direct.
    HWND mine = platform::CreateWindowTarget(ThreadIdProc);
    EXPECT_EQ(static_cast<DWORD>(SendMessage(mine, WM_USER, 0, 0)), GetCurrentThreadId());
    platform::DestroyWindowTarget(mine);
}

// Two threads, each with a window, send to each other at the same moment.
std::atomic<HWND> g_peer[2];
// For WM_USER and WM_USER + 2, wp is the index of the window to send to next, and 1 - wp passes
// the sender's own index on. With wp 1 at window 0: window 1 gets WM_USER + 2 with wp 0, sends
// WM_USER + 1 back to window 0 and gets its handle. Adding 10 and then 1 makes the final result
// the handle plus 11.
LRESULT PeerProc(HWND h, UINT m, WPARAM wp, LPARAM) {
    switch (m) {
        case WM_USER:
            return SendMessage(g_peer[wp], WM_USER + 2, 1 - wp, 0) + 1;
        case WM_USER + 2:
            return SendMessage(g_peer[wp], WM_USER + 1, 0, 0) + 10;
        default:
            return reinterpret_cast<LRESULT>(h);
    }
}

TEST(SendMessage, MutualSendsDoNotDeadlock) {
    // Manual reset, so that a single SetEvent starts both threads.
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<LRESULT> results[2] = {0, 0};
    std::atomic<int> ready{0};
    std::vector<platform::testing::Started> threads;
    for (int i = 0; i < 2; ++i) {
        threads.push_back(Start([&, i] {
            g_peer[i] = platform::CreateWindowTarget(PeerProc);
            ++ready;
            WaitForSingleObject(go, INFINITE);
            // Each sends to the other's window; the other's send is handled
            // while this thread waits for its own.
            results[i] = SendMessage(g_peer[1 - i], WM_USER + 1, 0, 0);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
            return DWORD{0};
        }));
    }
    // Both handles must be in g_peer before either thread sends, otherwise a send could go to
    // handle 0.
    ASSERT_TRUE(WaitFor([&] { return ready == 2; }));
    SetEvent(go);
    // 0 can stand for "not finished" because a successful send returns a window handle, which is
    // not null.
    ASSERT_TRUE(WaitFor([&] { return results[0] != 0 && results[1] != 0; }));
    // The receiving window answers with its own handle, so the results are crossed: thread 0 holds
    // the handle of window 1.
    EXPECT_EQ(results[0], reinterpret_cast<LRESULT>(g_peer[1].load()));
    EXPECT_EQ(results[1], reinterpret_cast<LRESULT>(g_peer[0].load()));
    // A chain that comes back to a thread waiting in its own send: main ->
    // window 0 -> window 1 -> window 0 again.
    EXPECT_EQ(SendMessage(g_peer[0], WM_USER, 1, 0), reinterpret_cast<LRESULT>(g_peer[0].load()) + 11);
    for (auto& t : threads) {
        PostThreadMessage(t.id, WM_QUIT, 0, 0);
        EXPECT_TRUE(Ended(t.handle));
        CloseHandle(t.handle);
    }
    CloseHandle(go);
}

TEST(SendMessage, ReturnsZeroWhenTheOwnerEndsOrDestroysTheWindow) {
    // First round: the thread ends with its window still registered. Second round: the window is
    // destroyed while the thread lives on.
    for (bool destroyInstead : {false, true}) {
        // Auto-reset, so one SetEvent releases one wait; the second round depends on stopping
        // twice.
        HANDLE release = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        std::atomic<HWND> hwnd{nullptr};
        // The owner never pumps: it waits on an event, which handles no sends.
        auto owner = Start([&] {
            hwnd = platform::CreateWindowTarget(EchoProc);
            WaitForSingleObject(release, INFINITE);
            if (destroyInstead) {
                platform::DestroyWindowTarget(hwnd);
                // Keeps the thread alive until the result is checked, so that the 0 comes from the
                // destruction and not from the thread's end.
                WaitForSingleObject(release, INFINITE);
            }
            return DWORD{0};
        });
        ASSERT_TRUE(WaitFor([&] { return hwnd.load() != nullptr; }));
        // The send blocks until the owner gives up the window, so it runs on another thread while
        // this one releases the owner.
        auto result = std::async(std::launch::async, [&] { return SendMessage(hwnd, WM_USER, 1, 0); });
        // Without this wait the owner could be gone before the send is queued, and the test would
        // only cover a send to a missing window.
        ASSERT_TRUE(WaitFor([&] { return platform::PendingSendCount(owner.id) == 1; }));
        SetEvent(release);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0);
        // Lets the owner out of its second wait in the destroy round; in the first round no wait
        // is left to use it.
        SetEvent(release);
        EXPECT_TRUE(Ended(owner.handle));
        EXPECT_FALSE(IsWindow(hwnd));
        CloseHandle(owner.handle);
        CloseHandle(release);
    }
}

TEST(SendMessage, TimeoutRunsOnTheInjectedClock) {
    platform::ScopedFakeClock clock;
    HANDLE release = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<HWND> hwnd{nullptr};
    auto owner = Start([&] {
        hwnd = platform::CreateWindowTarget(EchoProc);
        WaitForSingleObject(release, INFINITE);
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a withdrawn send is not handled late
        return DWORD{0};
    });
    ASSERT_TRUE(WaitFor([&] { return hwnd.load() != nullptr; }));
    // Starts at a value the call would not store, so that the 0 checked below proves the time-out
    // path writes the result.
    DWORD_PTR value = 99;
    LRESULT ok = 1;
    {
        // This thread is blocked inside the send, so something else has to move the fake clock or
        // the 5000 ms would not pass. The inner scope ends the ticker before the checks.
        platform::testing::Ticker ticker(*clock, 100);
        ok = SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 5000, &value);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(GetLastError(), platform::kErrorTimeout);
    EXPECT_EQ(value, 0u);
    // The timed-out send has been withdrawn, so the owner's peek after the release finds nothing
    // to handle.
    EXPECT_EQ(platform::PendingSendCount(owner.id), 0u);
    SetEvent(release);
    EXPECT_TRUE(Ended(owner.handle));
    CloseHandle(owner.handle);
    CloseHandle(release);
}

// Global because the observer is a plain function pointer and cannot capture; atomic because it
// runs on the ending thread.
std::atomic<HWND> g_destroyed{nullptr};
std::atomic<int> g_synthetic{0};  // messages the fake toolkit still has to give
constexpr UINT kPaint = 0x000F;

// Follows the source contract for message numbers: lo and hi both 0 accept it, otherwise 0x000F
// must lie in the range, so a filter starting at WM_USER gets false. The window filter is ignored.
bool PaintSource(HWND, UINT lo, UINT hi, UINT flags, MSG* msg) {
    if (g_synthetic == 0 || ((lo || hi) && (kPaint < lo || kPaint > hi))) return false;
    // A look without PM_REMOVE leaves the count alone, so the same message is offered again.
    if (flags & PM_REMOVE) --g_synthetic;
    *msg = MSG{};
    msg->message = kPaint;
    return true;
}

TEST(Windows, ToolkitHooksSeeDestructionAndSupplyMessages) {
    platform::SetWindowDestroyObserver([](HWND h) { g_destroyed = h; });
    std::atomic<HWND> made{nullptr};
    auto t = Start([&] {
        made = platform::CreateWindowTarget(EchoProc);
        return DWORD{0};
    });
    // The comparison is made only after the thread has ended, since its end is what removes the
    // window and calls the observer.
    ASSERT_TRUE(Ended(t.handle));
    EXPECT_EQ(g_destroyed.load(), made.load());  // gone with its thread
    CloseHandle(t.handle);
    platform::SetWindowDestroyObserver(nullptr);

    platform::SetSyntheticMessageSource(PaintSource);
    std::atomic<UINT> got{0};
    auto pump = Start([&] {
        MSG msg;
        // Posted messages come before the toolkit's.
        GetMessage(&msg, nullptr, 0, 0);
        GetMessage(&msg, nullptr, 0, 0);
        got = msg.message;
        return DWORD{0};
    });
    PostThreadMessage(pump.id, WM_USER, 0, 0);
    // Set after the post, so WM_USER is already queued when the paint message becomes available,
    // and before the wake. In the reverse order the pump could ask, find nothing and go back to
    // waiting.
    g_synthetic = 1;
    // Changing the counter signals nobody; a pump already blocked in its second GetMessage asks
    // the source again only when woken.
    ASSERT_TRUE(platform::WakeThread(pump.id));
    ASSERT_TRUE(Ended(pump.handle));
    EXPECT_EQ(got, kPaint);
    EXPECT_EQ(g_synthetic, 0);
    CloseHandle(pump.handle);
    // Removed only after the pump has ended, since its GetMessage calls depend on the source.
    platform::SetSyntheticMessageSource(nullptr);
}

}  // namespace

namespace {

TEST(MsgWait, ReturnsAtOnceForAPostAndTimesOutOnTheInjectedClock) {
    platform::ScopedFakeClock clock;
    // 1 means the waiter is about to start its first wait, 2 that it has taken the post and is
    // about to start the second.
    std::atomic<int> stage{0};
    // 99 means "not returned yet"; it differs from both WAIT_OBJECT_0 (0) and WAIT_TIMEOUT
    // (0x102).
    std::atomic<DWORD> first{99}, second{99};
    auto waiter = Start([&] {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        stage = 1;
        first = MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        // Takes the post out, so that the second wait has only the clock to end it.
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        stage = 2;
        second = MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        return DWORD{0};
    });
    ASSERT_TRUE(WaitFor([&] { return stage == 1; }));
    // A post wakes the waiter without any time passing.
    ASSERT_TRUE(PostThreadMessage(waiter.id, WM_USER, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return stage == 2; }));
    EXPECT_EQ(first.load(), WAIT_OBJECT_0);
    // With nothing posted only the clock ends the wait: 99 ms is not enough.
    clock->Advance(99);
    // This 99 is the initial value of second, showing that the wait has not returned; it is not
    // the elapsed time.
    EXPECT_EQ(second.load(), 99u);
    clock->Advance(1);
    EXPECT_TRUE(Ended(waiter.handle));
    EXPECT_EQ(second.load(), WAIT_TIMEOUT);
    CloseHandle(waiter.handle);
}

TEST(MsgWait, HandlesAreRefused) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The handle is a real one, so the refusal is due to the count of 1. An unsignaled event with
    // time-out 0 would otherwise give WAIT_TIMEOUT, not WAIT_FAILED.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidParameter);
    CloseHandle(h);
}

}  // namespace
