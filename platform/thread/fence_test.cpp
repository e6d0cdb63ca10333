/*
 * Runs two threads through many rounds of storing one flag and loading the other, and counts the
 * rounds in which both loads saw 0. The main thread plays the rare side and the spawned one the
 * frequent side, with sequentially consistent operations where the fences are unavailable.
 */
#include "platform/thread/fence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

// The store-buffer litmus test: each side stores its flag and then reads the
// other's. Ordered by the fences, the two can never both read 0.
TEST(AsymmetricFence, StoreThenLoadIsNeverReorderedOnBothSides) {
    const bool asymmetric = AsymmetricFences();
    constexpr int kRounds = 20000;
    std::atomic<int> x{0}, y{0}, round{0}, arrived{0};
    std::atomic<int> seenX{0}, seenY{0};
    int bothZero = 0;
    std::thread frequent([&] {
        for (int r = 1; r <= kRounds; ++r) {
            // Spinning keeps the two sides close together in time, which gives a reordering the
            // best chance to show.
            while (round.load(std::memory_order_acquire) != r) {
            }
            if (asymmetric) {
                x.store(1, std::memory_order_relaxed);
                LightFence();
                seenY.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
            } else {
                x.store(1, std::memory_order_seq_cst);
                seenY.store(y.load(std::memory_order_seq_cst), std::memory_order_relaxed);
            }
            arrived.fetch_add(1, std::memory_order_acq_rel);
        }
    });
    for (int r = 1; r <= kRounds; ++r) {
        // The other thread is still spinning on the old round number, so it cannot touch the flags
        // during the reset. The release store of round then publishes the zeros.
        x.store(0, std::memory_order_relaxed);
        y.store(0, std::memory_order_relaxed);
        arrived.store(0, std::memory_order_relaxed);
        round.store(r, std::memory_order_release);
        if (asymmetric) {
            y.store(1, std::memory_order_relaxed);
            HeavyFence();
            seenX.store(x.load(std::memory_order_relaxed), std::memory_order_relaxed);
        } else {
            y.store(1, std::memory_order_seq_cst);
            seenX.store(x.load(std::memory_order_seq_cst), std::memory_order_relaxed);
        }
        // Acquiring the other side's increment makes its seenY visible before it is judged.
        while (arrived.load(std::memory_order_acquire) != 1) {
        }
        if (seenX.load(std::memory_order_relaxed) == 0 && seenY.load(std::memory_order_relaxed) == 0)
            ++bothZero;
    }
    frequent.join();
    EXPECT_EQ(bothZero, 0);
}

}  // namespace
}  // namespace platform
