/*
 * Checks the critical section and its wrappers, mostly by probing from a second thread. The lock
 * is re-entrant, so a try from the owning thread would succeed and prove nothing about exclusion.
 * The event checks need no second thread, because they use zero time-outs or an event that is
 * already set.
 */
#include "platform/thread/sync.h"

#include <gtest/gtest.h>

#include <future>

namespace {

BOOL TryFromAnotherThread(CRITICAL_SECTION* cs) {
    return std::async(std::launch::async,
                      [cs] {
                          BOOL got = TryEnterCriticalSection(cs);
                          // Gives the lock straight back, so a probe leaves the section as it
                          // found it.
                          if (got) LeaveCriticalSection(cs);
                          return got;
                      })
        .get();
}

TEST(CriticalSection, ReentrantWithTryEnterFromAnotherThread) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner may enter again
    EXPECT_FALSE(TryFromAnotherThread(&cs));
    // The two entries above made the count 2; this leave makes it 1, so other threads stay locked
    // out until the last leave below.
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(TryFromAnotherThread(&cs));  // still held once
    // A thread that does not hold the lock cannot release it.
    std::async(std::launch::async, [&] { LeaveCriticalSection(&cs); }).get();
    EXPECT_FALSE(TryFromAnotherThread(&cs));
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(TryFromAnotherThread(&cs));
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, EnterWaitsForTheOwner) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    int shared = 0;
    auto other = std::async(std::launch::async, [&] {
        EnterCriticalSection(&cs);
        int seen = shared;
        LeaveCriticalSection(&cs);
        return seen;
    });
    // Written while the lock is held, so the other thread reads 1 whether it starts before or
    // after this line; a lock that let it in early could show it 0.
    shared = 1;
    LeaveCriticalSection(&cs);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), 1);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, ASectionLockHoldsItsScopeAndNests) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    {
        CSectionLock outer(cs);
        EXPECT_FALSE(TryFromAnotherThread(&cs));
        {
            CSectionLock inner(cs);
            EXPECT_FALSE(TryFromAnotherThread(&cs));
        }
        // The inner scope has undone only its own entry, and the outer one still holds the
        // section.
        EXPECT_FALSE(TryFromAnotherThread(&cs));
    }
    EXPECT_TRUE(TryFromAnotherThread(&cs));
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, MfcWrappers) {
    CCriticalSection section;
    {
        CSingleLock lock(&section, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_FALSE(TryFromAnotherThread(section));
        lock.Unlock();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(TryFromAnotherThread(section));
        // Taken again so that the destructor has a lock to release, which the check after the
        // scope confirms.
        lock.Lock();
    }
    EXPECT_TRUE(TryFromAnotherThread(section));

    CEvent event(FALSE, TRUE);
    EXPECT_FALSE(event.Lock(0));
    event.SetEvent();
    EXPECT_TRUE(event.Lock(0));
    // A manual-reset event stays set after a successful wait; an auto-reset one would fail this
    // second try.
    EXPECT_TRUE(event.Lock(0));
    CSingleLock onEvent(&event, TRUE);
    EXPECT_TRUE(onEvent.IsLocked());
}

}  // namespace
