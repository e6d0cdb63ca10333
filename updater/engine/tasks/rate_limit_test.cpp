/*
 * Checks the bucket and its budgets by exact token counts, under a clock that moves only when a
 * test advances it. Tests with a positive rate first drain the bucket and then advance the clock,
 * so the tokens at hand are rate times seconds, cut at the capacity. The last test adds real
 * threads and checks that no token is made or lost.
 */
#include "updater/engine/tasks/rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/clock.h"

namespace updater {
namespace {

// Starts just before the 32-bit tick wraps, so every test also crosses it.
constexpr uint64_t kNearWrap = (uint64_t{1} << 32) - 5000;

struct RateLimitTest : ::testing::Test {
    void SetUp() override { platform::SetClock(&clock); }
    void TearDown() override { platform::SetClock(nullptr); }
    // Empties the bucket (the first take fills it up to the capacity).
    void Drain(RateLimit& l) { (void)l.Take(int64_t{1} << 40); }
    platform::FakeClock clock{kNearWrap};
};

TEST_F(RateLimitTest, AFullBucketHoldsItsCapacityAcrossTheWrap) {
    RateLimit l(10000, 20000);
    Drain(l);
    clock.Advance(5000);  // now past 2^32 ms
    EXPECT_GE(GetTickCount64(), uint64_t{1} << 32);
    // Five seconds at 10000 would add 50000; the capacity cuts that to 20000.
    EXPECT_EQ(l.Take(100000), 20000);
    clock.Advance(1000);
    EXPECT_EQ(l.Take(100000), 10000);
}

TEST_F(RateLimitTest, TakesWithinOneSecondSeeNoRefill) {
    RateLimit l(10000, 20000);
    Drain(l);
    clock.Advance(1000);
    EXPECT_EQ(l.Take(6000), 6000);
    // The tick stands 296 ms into its second, so this moves it 703 ms, to the last millisecond
    // before a refill is due.
    clock.Advance(999 - GetTickCount64() % 1000);  // still the same second
    EXPECT_EQ(l.Take(6000), 4000);
    EXPECT_EQ(l.Take(6000), 0);
}

TEST_F(RateLimitTest, AShortGrantGoesBackWhenTheRequestIsNotMade) {
    RateLimit l(5000, 40000);
    Drain(l);
    clock.Advance(1000);
    RateBudget b(&l);
    EXPECT_EQ(b.Grant(kRateBlockSize), 5000);
    EXPECT_EQ(l.Tokens(), 0);
    b.Rollback();
    EXPECT_EQ(l.Tokens(), 5000);
    EXPECT_EQ(b.Taken(), 0);
}

TEST_F(RateLimitTest, RateZeroGrantsEverythingAndLeavesTheTokens) {
    RateLimit l(0, 20000);
    for (int64_t n : {int64_t{1}, int64_t{16384}, int64_t{1} << 40}) EXPECT_EQ(l.Take(n), n);
    l.GiveBack(5000);
    EXPECT_EQ(l.Tokens(), 0);
    RateBudget b(&l);
    EXPECT_EQ(b.Spend(1 << 30), 1 << 30);
    b.Commit();
    EXPECT_EQ(l.Tokens(), 0);
    RateBudget none(nullptr);
    EXPECT_EQ(none.Grant(77), 77);
}

TEST_F(RateLimitTest, DebtIsSixtyFourBitAndIsPaidBeforeNewGrants) {
    RateLimit l(1000, 2000);
    Drain(l);
    // More debt than an int32 holds.
    for (int i = 0; i < 3; ++i) l.GiveBack(-(int64_t{1} << 31));
    EXPECT_EQ(l.Tokens(), -3 * (int64_t{1} << 31));
    clock.Advance(10000);
    // Ten seconds repay 10000 of 6442450944, so the bucket stays below zero and grants nothing.
    EXPECT_EQ(l.Take(100), 0);
    EXPECT_LT(l.Tokens(), 0);
}

TEST_F(RateLimitTest, ABudgetChargesControlBytesAndCommitsItsRest) {
    RateLimit l(100000, 100000);
    Drain(l);
    clock.Advance(1000);
    RateBudget b(&l);
    b.Charge(10);  // a request sent without a grant
    EXPECT_EQ(b.Grant(14), 14);
    EXPECT_EQ(b.Taken(), 24);
    EXPECT_EQ(b.Spend(1000), 1000);  // the 14 granted count towards it
    EXPECT_EQ(b.Grant(500), 500);
    EXPECT_EQ(b.Taken(), 1510);
    b.Commit();  // the 500 granted but not spent go back
    // Of the 1510 taken, 500 return; the 10 charged and the 1000 spent stay gone.
    EXPECT_EQ(l.Tokens(), 100000 - 1010);
    EXPECT_EQ(b.Held(), 0);
}

TEST_F(RateLimitTest, ManyThreadsNeverTakeMoreThanTheBucketGave) {
    RateLimit l(1000000, 1000000);
    Drain(l);
    clock.Advance(1000);
    std::atomic<int64_t> got{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 15; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                int64_t g = l.Take(kRateBlockSize);
                got += g;
                if (i % 7 == 0 && g > 0) {
                    l.GiveBack(1);
                    got -= 1;
                }
            }
        });
    for (auto& t : threads) t.join();
    // The clock stands still, so nothing is refilled while the threads ask for about 491 million
    // tokens. Each gives back only after a successful take, which keeps the bucket within its
    // capacity; above it, returned tokens would be cut and the sum would fall short.
    EXPECT_EQ(got.load() + l.Tokens(), 1000000);
}

}  // namespace
}  // namespace updater
