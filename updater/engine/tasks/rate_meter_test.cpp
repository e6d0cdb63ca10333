/*
 * Drives a RateMeter with a fake clock, so time passes only when a test advances it and the
 * expected rates are exact. The fixture installs the clock before a test body builds its meter,
 * which takes its ticks from it. The cases follow the mean over three buckets, a long gap, counts
 * beyond 32 bits, and adds from several threads at once.
 */
#include "updater/engine/tasks/rate_meter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/base/clock.h"

namespace updater {
namespace {

constexpr uint64_t kNearWrap = (uint64_t{1} << 32) - 5000;

struct RateMeterTest : ::testing::Test {
    void SetUp() override { platform::SetClock(&clock); }
    void TearDown() override { platform::SetClock(nullptr); }
    platform::FakeClock clock{kNearWrap};
};

TEST_F(RateMeterTest, TheRateIsTheMeanOfTheLastThreeWholeSecondsAcrossTheWrap) {
    RateMeter m;
    struct Step {
        int64_t add;
        uint64_t advanceAfter;
        int64_t rate;  // read after the advance
    };
    // Starts 5 s before 2^32; the last step reaches it.
    const Step steps[] = {
        {3000, 1000, 1000},  // 3000 / 3
        {6000, 1000, 3000},  // (3000 + 6000) / 3
        {0, 1000, 3000},     // 3000 + 6000 + 0
        {9000, 1000, 5000},  // 6000 + 0 + 9000; the oldest second left
        {300, 500, 5000},    // within a second nothing rolls
        {0, 500, 3100},      // 0 + 9000 + 300
    };
    int i = 0;
    for (const Step& s : steps) {
        m.Add(s.add);
        clock.Advance(s.advanceAfter);
        EXPECT_EQ(m.Rate(), s.rate) << "step " << i++;
    }
    EXPECT_EQ(GetTickCount64(), uint64_t{1} << 32);
    EXPECT_EQ(m.Total(), 18300);
}

TEST_F(RateMeterTest, AGapOfMoreThanThreeSecondsDropsTheRunningSecond) {
    RateMeter m;
    m.Add(9000);
    // The four seconds push the 9000 bytes out of the three counted ones, and the next 3000 start
    // from empty buckets: 3000 / 3 = 1000.
    clock.Advance(4000);
    EXPECT_EQ(m.Rate(), 0);
    m.Add(3000);
    clock.Advance(1000);
    EXPECT_EQ(m.Rate(), 1000);
}

TEST_F(RateMeterTest, CountsPastFourGigabytesASecond) {
    RateMeter m;
    for (int i = 0; i < 6; ++i) m.Add(int64_t{1} << 31);
    clock.Advance(1000);
    // Six adds of 2^31 make 12 GiB, so the mean is 2^32 bytes a second, one more than 32 bits
    // hold.
    EXPECT_EQ(m.Rate(), (int64_t{6} << 31) / 3);
    m.Reset();
    EXPECT_EQ(m.Total(), 0);
    EXPECT_EQ(m.Rate(), 0);
}

TEST_F(RateMeterTest, AddsFromManyThreadsAllCount) {
    RateMeter m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 15; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) m.Add(3);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(m.Total(), 15 * 10000 * 3);
    clock.Advance(1000);
    EXPECT_EQ(m.Rate(), 15 * 10000);
}

}  // namespace
}  // namespace updater
