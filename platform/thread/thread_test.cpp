/*
 * Checks the three ways to start a thread, suspension, early posts and the self-deleting thread
 * object, then event waits, named events and timeouts. The thread tests compare ids and exit codes
 * seen from outside with what the routine recorded. The event tests mostly poll with a timeout of
 * 0, so each result shows the event's state at that moment.
 */
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

// Threads and processes share one STILL_ACTIVE: both headers build in one file.
#include "platform/base/process.h"
#include "platform/thread/last_error.h"
#include "platform/thread/message.h"
#include "platform/thread/test_support.h"

namespace {

using platform::testing::Ended;
using platform::testing::Start;
using platform::testing::WaitFor;

// Each routine stores its own id here, to be compared with the id its start function returned. The
// routines add 0, 1 and 2 to their input, so 40 comes back as 40, 41 or 42 depending on which one
// ran.
std::atomic<DWORD> g_ranOn{0};
DWORD WINAPI_Like(LPVOID p) {
    g_ranOn = GetCurrentThreadId();
    return *static_cast<DWORD*>(p);
}
unsigned CrtRoutine(void* p) {
    g_ranOn = GetCurrentThreadId();
    return *static_cast<unsigned*>(p) + 1;
}
UINT AfxRoutine(LPVOID p) {
    g_ranOn = GetCurrentThreadId();
    return *static_cast<UINT*>(p) + 2;
}

TEST(Threads, StartFunctionsRunTheirRoutineAndKeepItsResult) {
    DWORD value = 40;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, WINAPI_Like, &value, 0, &id);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(Ended(h));
    EXPECT_EQ(g_ranOn, id);
    EXPECT_EQ(GetThreadId(h), id);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 40u);
    EXPECT_TRUE(CloseHandle(h));
    // A handle closes once; the second attempt must fail and set the last error.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidHandle);

    unsigned crtValue = 40;
    unsigned crtId = 0;
    uintptr_t crt = _beginthreadex(nullptr, 256 * 1024, CrtRoutine, &crtValue, 0, &crtId);
    ASSERT_NE(crt, 0u);
    ASSERT_TRUE(Ended(reinterpret_cast<HANDLE>(crt)));
    EXPECT_EQ(g_ranOn, crtId);
    ASSERT_TRUE(GetExitCodeThread(reinterpret_cast<HANDLE>(crt), &code));
    EXPECT_EQ(code, 41u);
    CloseHandle(reinterpret_cast<HANDLE>(crt));

    UINT afxValue = 40;
    CWinThread* t = AfxBeginThread(AfxRoutine, &afxValue, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    // Set while the thread is still suspended, so the routine cannot finish first. The test keeps
    // the object to read its handle and exit code, and must delete it itself.
    t->m_bAutoDelete = FALSE;
    ASSERT_TRUE(GetExitCodeThread(t->m_hThread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(t->ResumeThread(), 1u);
    ASSERT_TRUE(Ended(*t));
    EXPECT_EQ(g_ranOn, t->m_nThreadID);
    ASSERT_TRUE(GetExitCodeThread(*t, &code));
    EXPECT_EQ(code, 42u);
    delete t;
}

// The post is made while the suspend count is 1, so it can only be kept if the queue exists before
// the body runs.
TEST(Threads, SuspendedThreadRunsAfterResumeAndKeepsEarlyPosts) {
    std::atomic<bool> ran{false};
    MSG first{};
    auto t = Start(
        [&] {
            ran = true;
            GetMessage(&first, nullptr, 0, 0);
            return DWORD{0};
        },
        true);
    ASSERT_TRUE(PostThreadMessage(t.id, WM_USER, 3, 0));
    DWORD code = 0;
    GetExitCodeThread(t.handle, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    // A suspended thread is not signalled, just as one that is running is not.
    EXPECT_EQ(WaitForSingleObject(t.handle, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ResumeThread(t.handle), 1u);
    ASSERT_TRUE(Ended(t.handle));
    EXPECT_EQ(first.message, WM_USER);
    EXPECT_EQ(first.wParam, 3u);
    // The count went from 1 to 0 at the first resume, so a later call reports 0 even though the
    // thread has ended.
    EXPECT_EQ(ResumeThread(t.handle), 0u);
    CloseHandle(t.handle);
}

TEST(Threads, AutoDeletingThreadObjectGoesAway) {
    // Static, so the lambda needs no capture and can convert to the plain function pointer that
    // AfxBeginThread takes.
    static std::atomic<int> done;
    done = 0;
    CWinThread* t = AfxBeginThread([](LPVOID) -> UINT { return ++done, 0u; }, nullptr);
    ASSERT_NE(t, nullptr);
    // The object deletes itself; ASan reports a leak or a double free if not.
    EXPECT_TRUE(WaitFor([] { return done == 1; }));
}

TEST(Events, ManualAndAutoReset) {
    HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoReset = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // The second wait succeeds too, because a wait does not reset a manual-reset event.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    // The event was created set, and the wait before this one used that up.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);

    HANDLE both[2] = {manual, autoReset};
    SetEvent(autoReset);
    // The manual event at index 0 is reset, so the result names index 1. This wait also resets the
    // auto-reset event, hence the SetEvent that follows.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(autoReset);
    // A wait for all that fails must take nothing: the auto-reset event stays set, and the next
    // wait succeeds once only the manual event is set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    // Waiting for all took the auto-reset event.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    // The manual event is still set and gives index 0.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    CloseHandle(manual);
    CloseHandle(autoReset);
}

TEST(Events, BadHandlesAndNames) {
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(e));
    // A count of zero is an error, not a wait that succeeds at once.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);

    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "hall-ready");
    // The last error tells a new event from an existing one, so it is read before any other call
    // can change it.
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE b = CreateEvent(nullptr, TRUE, FALSE, "hall-ready");
    EXPECT_EQ(GetLastError(), platform::kErrorAlreadyExists);
    // Two distinct handles reach one event: setting it through a ends a wait through b.
    EXPECT_NE(a, b);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
}

// The first wait must last 5000 ms by the fake clock, whatever real time passes.
TEST(Events, TimeoutsRunOnTheInjectedClock) {
    platform::ScopedFakeClock clock;
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    uint64_t start = clock->NowMs();
    {
        platform::testing::Ticker ticker(*clock, 250);
        EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_TIMEOUT);
    }
    // At least, not exactly: the clock may have moved past the due time before the wait noticed.
    EXPECT_GE(clock->NowMs() - start, 5000u);

    // A set from another thread ends an endless wait.
    auto waiter = std::async(std::launch::async, [e] { return WaitForSingleObject(e, INFINITE); });
    // The order of set and wait does not matter, since an auto-reset event stays set until a wait
    // takes it.
    SetEvent(e);
    // The future's limit counts real time and does not depend on the fake clock.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    CloseHandle(e);
}

}  // namespace
