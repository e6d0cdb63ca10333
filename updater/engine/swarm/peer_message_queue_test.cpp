/*
 * Checks the queue through its public methods: how requests move from unsent to sent to withdrawn,
 * how control messages fill a short buffer, and what pool the nodes come from. Expected sizes
 * follow from the wire lengths of 4, 5, 9 and 17 bytes.
 */
#include "updater/engine/swarm/peer_message_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/engine/swarm/peer_wire.h"

namespace updater {
namespace {

// Also shows that written requests remain queued: Count() is still 3 when the withdrawal starts,
// and this is what lets sent ones be cancelled.
TEST(PeerMessageQueue, RequestsAreWrittenOnceAndWithdrawnWithCancelsForSentOnes) {
    PeerMessageQueue requests, control;
    EXPECT_TRUE(requests.PushRequest(1, 0, 16384, true));
    EXPECT_TRUE(requests.PushRequest(1, 16384, 16384, true));
    EXPECT_FALSE(requests.PushRequest(1, 0, 16384, true));  // an equal one is queued
    EXPECT_TRUE(requests.PushRequest(1, 0, 16384, false));
    EXPECT_EQ(requests.Count(), 3);
    uint8_t buffer[64];
    int written = 0;
    // Room for two: the third stays unsent.
    EXPECT_EQ(requests.WriteRequests(buffer, 40, &written), 34u);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(requests.WriteRequests(buffer, 40, &written), 17u);
    EXPECT_EQ(written, 1);
    // Everything is marked sent by now, so nothing is written despite the free space.
    EXPECT_EQ(requests.WriteRequests(buffer, 40, &written), 0u);
    EXPECT_TRUE(requests.PushRequest(2, 0, 100, false));
    EXPECT_EQ(requests.LastPiece(), 2);

    PeerMessageQueue::Block released[8];
    int n = 0;
    // Every request of piece 1: three were sent, so three Cancels.
    EXPECT_EQ(requests.Withdraw(1, -1, 0, &control, released, 8, &n), 3);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(requests.Count(), 1);
    EXPECT_EQ(control.Count(), 3);
    // The unsent request of piece 2 goes without a Cancel.
    EXPECT_EQ(requests.Withdraw(2, 0, 100, &control, released, 8, &n), 0);
    EXPECT_EQ(n, 1);
    // The array is filled from the start again on each call, so entry 0 is now the block of piece
    // 2.
    EXPECT_EQ(released[0].length, 100);
    EXPECT_EQ(requests.LastPiece(), -1);
}

TEST(PeerMessageQueue, ControlWritesStopAtTheFirstNodeThatDoesNotFit) {
    PeerMessageQueue control;
    control.PushControl(PEER_MSG_UNCHOKE);
    control.PushHave(7);
    control.PushCancel(1, 2, 3);
    control.PushControl(kQueueKeepAlive);
    uint8_t buffer[64];
    size_t n = control.WriteControl(buffer, 20);  // 5 + 9 fit, the 17 of the Cancel do not
    ASSERT_EQ(n, 14u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), std::string("\0\0\0\1\1", 5));
    // The Unchoke fills bytes 0 to 4 and the length of the Have bytes 5 to 8, which puts its id at
    // 9.
    EXPECT_EQ(buffer[9], PEER_MSG_HAVE);
    EXPECT_EQ(control.Count(), 2);
    n = control.WriteControl(buffer, 64);
    // The Cancel's 17 bytes and the keep-alive's 4, which is a zero length with no id.
    EXPECT_EQ(n, 21u);
    EXPECT_EQ(buffer[4], PEER_MSG_CANCEL);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 17, 4), std::string(4, '\0'));
    EXPECT_EQ(control.Count(), 0);
}

TEST(PeerMessageQueue, NodesComeFromAPoolSizedForThem) {
    RefPtr<SizePool> pool = SendQueuePool();
    ASSERT_TRUE(pool);
    EXPECT_GE(pool->ElementSize(), sizeof(PeerQueueNode));
    EXPECT_STREQ(pool->Name(), "BT-SendQueue");
}

}  // namespace
}  // namespace updater
