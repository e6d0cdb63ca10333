/*
 * Runs Choker against a real PeerTables filled with fake peers whose flags and byte counters are
 * set directly. Time is passed in by hand and the random source is fixed, so passes and optimistic
 * picks are repeatable. The tests compare the choker's own figures with the choke flags left on
 * the fakes.
 */
#include "updater/engine/swarm/choker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fake_swarm_peer.h"

namespace updater {
namespace {

using testing_support::FakeSwarmPeer;
using testing_support::FixedRandom;

struct ChokerFixture : ::testing::Test {
    ChokerFixture() {
        // One piece of eight is set, so the bitfield is not full and peers are ranked by what they
        // gave, not by what they took.
        own.Reset(8);
        own.Set(0);
    }
    // Empties the table while the fakes still exist; |peers| is declared last and so is destroyed
    // before |tables|.
    ~ChokerFixture() override { tables.Clear(); }

    FakeSwarmPeer* Add(int n, uint32_t received, bool interested = true) {
        // The prefix has 19 characters and n % 10 adds one, which makes a 20-byte peer id. Ids
        // stay distinct while the n values used together differ in their last digit.
        peers.push_back(std::make_unique<FakeSwarmPeer>(0x0A000001, static_cast<uint16_t>(n),
                                                        "-TT0001-00000000000" + std::to_string(n % 10), 0));
        FakeSwarmPeer* p = peers.back().get();
        p->flags = AM_CHOKING | (interested ? PEER_INTERESTED : 0);
        p->received = received;
        p->state = CONN_CONNECTED;
        EXPECT_TRUE(tables.Peers().Insert(p));
        p->Release();
        return p;
    }
    // Counts from the fakes' flags, independently of UnchokedCount().
    int Unchoked() const {
        int n = 0;
        for (auto& p : peers) n += (p->flags & AM_CHOKING) ? 0 : 1;
        return n;
    }

    PeerTables tables{nullptr, FixedRandom(0)};
    // Declared after |tables| so that it is destroyed first; its destructor still calls into them.
    Choker choker{&tables, FixedRandom(0)};
    PieceBitfield own;
    std::vector<std::unique_ptr<FakeSwarmPeer>> peers;
};

TEST_F(ChokerFixture, ThreeBestGiversAndOneOptimisticPeerAreUnchoked) {
    FakeSwarmPeer* idle = Add(1, 0, false);
    std::vector<FakeSwarmPeer*> givers;
    // Five givers of 2000 to 6000: one becomes optimistic and the other four compete for three
    // slots, so exactly one giver stays choked.
    for (int i = 2; i <= 6; ++i) givers.push_back(Add(i, static_cast<uint32_t>(i) * 1000));
    choker.Rechoke(1000, own);
    EXPECT_EQ(choker.UnchokedCount(), 4);
    EXPECT_EQ(Unchoked(), 4);
    EXPECT_TRUE(idle->flags & AM_CHOKING) << "not interested";
    SwarmPeer* optimistic = choker.Optimistic();
    ASSERT_NE(optimistic, nullptr);
    EXPECT_NE(optimistic, idle);
    // The regular slots hold the three largest givers other than the optimistic peer.
    std::vector<FakeSwarmPeer*> rest;
    for (FakeSwarmPeer* g : givers)
        if (g != optimistic) rest.push_back(g);
    // Givers were added in rising order, so the first of the rest gave the least.
    EXPECT_TRUE(rest[0]->flags & AM_CHOKING) << "the smallest giver";
    for (size_t i = 1; i < rest.size(); ++i) EXPECT_FALSE(rest[i]->flags & AM_CHOKING) << i;
    for (auto& p : peers) EXPECT_EQ(p->received, 0u) << "counters cleared by the pass";
}

TEST_F(ChokerFixture, PassesRunEveryTenSecondsWithFourUnchokedAndEverySecondBelow) {
    // Five equal peers give one optimistic, three regular and one choked, which is enough for the
    // 10 s interval to apply.
    for (int i = 1; i <= 5; ++i) Add(i, 100);
    choker.Rechoke(1000, own);
    ASSERT_EQ(choker.UnchokedCount(), 4);
    choker.Rechoke(2000, own);
    EXPECT_EQ(choker.LastPassMs(), 1000u);
    // 10999 - 1000 is 9999, one short of the interval; 11000 reaches it exactly.
    choker.Rechoke(10999, own);
    EXPECT_EQ(choker.LastPassMs(), 1000u);
    choker.Rechoke(11000, own);
    EXPECT_EQ(choker.LastPassMs(), 11000u);

    // The table goes before the fakes it points to, and Reset lets the clock start again at 1000.
    tables.Clear();
    peers.clear();
    choker.Reset();
    Add(1, 100);
    Add(2, 100);
    // Two peers fill the optimistic slot and one regular slot. That is below four, so the call at
    // 2000 runs a pass.
    choker.Rechoke(1000, own);
    EXPECT_EQ(choker.UnchokedCount(), 2);
    choker.Rechoke(2000, own);
    EXPECT_EQ(choker.LastPassMs(), 2000u);
}

TEST_F(ChokerFixture, TheOptimisticPeerRotatesAfterThirtySeconds) {
    // Six peers leave two choked after the first pass, so the rotation has someone to move to.
    for (int i = 1; i <= 6; ++i) Add(i, 0);
    choker.Rechoke(1000, own);
    SwarmPeer* first = choker.Optimistic();
    ASSERT_NE(first, nullptr);
    choker.Rechoke(11000, own);
    EXPECT_EQ(choker.Optimistic(), first);
    // 31000 - 1000 is exactly 30000, which no longer counts as within the optimistic interval.
    choker.Rechoke(31000, own);
    EXPECT_NE(choker.Optimistic(), first);
    // A peer that leaves the table stops being the optimistic peer.
    auto* gone = static_cast<FakeSwarmPeer*>(choker.Optimistic());
    gone->state |= CONN_CLOSED;
    PieceBitfield none;
    none.Reset(8);
    // No Rechoke follows: the upkeep itself clears the pointer through the address the choker
    // registered.
    tables.UpkeepPeers(32000, none);
    EXPECT_EQ(choker.Optimistic(), nullptr);
}

TEST_F(ChokerFixture, APeerLackingNothingIsChoked) {
    FakeSwarmPeer* full = Add(1, 5000);
    full->lacksPiece = false;
    // Starts unchoked, so the flag checked below can only come from the pass choking it, despite
    // its 5000 bytes given.
    full->flags &= ~AM_CHOKING;
    choker.Rechoke(1000, own);
    EXPECT_TRUE(full->flags & AM_CHOKING);
    EXPECT_EQ(choker.UnchokedCount(), 0);
}

}  // namespace
}  // namespace updater
