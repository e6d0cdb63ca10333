/*
 * Drives the block picker through its public calls and compares the piece indexes, offsets and
 * store results it gives back. The fixture builds small torrents of two-block pieces with a fixed
 * random source, so that picks are repeatable. A test builds the records, sets the mode, then
 * picks blocks and stores or releases them by owner id; the block filled by one pick carries the
 * offset for the next call. The last test goes round the fixture to scan 200 pieces from several
 * starting points.
 */
#include "updater/engine/swarm/piece_picker.h"

#include <gtest/gtest.h>

#include "testing/fake_swarm_peer.h"

namespace updater {
namespace {

using testing_support::FixedRandom;

// Two blocks a piece is the least that lets one block be out while another is still free.
constexpr int32_t kPiece = 2 * kBlockSize;

PeerWireGeometry Geometry(int32_t pieces, int64_t total = -1) {
    PeerWireGeometry g;
    g.pieceCount = pieces;
    g.pieceLength = kPiece;
    // A negative total means that all pieces are full. With 2 pieces and a total of kPiece +
    // kBlockSize + 100, piece 1 keeps 49252 - 32768 = 16484 bytes.
    g.totalSize = total >= 0 ? total : static_cast<int64_t>(kPiece) * pieces;
    return g;
}

void SetBits(PieceBitfield* b, int32_t count, std::initializer_list<int32_t> bits) {
    b->Reset(count);
    for (int32_t i : bits) b->Set(i);
}

struct PickerFixture : ::testing::Test {
    void Build(int32_t pieces, std::initializer_list<int32_t> own = {}, int64_t total = -1) {
        geometry = Geometry(pieces, total);
        SetBits(&ownBits, pieces, own);
        picker.BuildActivePieces(geometry, ownBits);
        // BuildActivePieces goes back to the first pick, so the mode must be set after it.
        picker.SetMode(kPickNormal);
    }
    PiecePicker picker{FixedRandom(0)};
    PeerWireGeometry geometry;
    PieceBitfield ownBits;
    BlockRequest block{};
};

TEST_F(PickerFixture, BuildsARecordForEveryMissingPiece) {
    Build(6, {1, 4});
    EXPECT_EQ(picker.ActiveCount(), 4);
    EXPECT_FALSE(picker.IsActive(1));
    EXPECT_TRUE(picker.IsActive(5));
    EXPECT_EQ(picker.Mode(), kPickNormal);
    picker.BuildActivePieces(geometry, ownBits);
    EXPECT_EQ(picker.Mode(), kPickFirst);
}

TEST_F(PickerFixture, FirstPickWithNoSharedPieceGivesNothingAndEndsTheFirstMode) {
    Build(4);
    picker.SetMode(kPickFirst);
    PieceBitfield peer;
    SetBits(&peer, 4, {});
    // The attempt alone ends the first mode, even though the peer shares nothing and no block is
    // handed out.
    EXPECT_EQ(picker.PickBlock(7, &peer, -1, &block), -1);
    EXPECT_EQ(picker.Mode(), kPickNormal);
    SetBits(&peer, 4, {2});
    EXPECT_EQ(picker.PickBlock(7, &peer, -1, &block), 2);
}

TEST_F(PickerFixture, TheRarestFreshPieceIsPickedAndStartedOnesAreLeftToTheirPeer) {
    Build(3);
    PieceBitfield peer;
    SetBits(&peer, 3, {0, 1});
    // Piece 2 is rarer still at 0, but the peer lacks it.
    for (int i = 0; i < 3; ++i) picker.AddAvailability(0);
    picker.AddAvailability(1);
    EXPECT_EQ(picker.Availability(0), 3);
    EXPECT_EQ(picker.PickBlock(1, &peer, -1, &block), 1) << "availability 1 beats 3";
    // Piece 1 is started by peer 1: peer 2 takes the fresh piece 0 although it is commoner.
    EXPECT_EQ(picker.PickBlock(2, &peer, -1, &block), 0);
    // With its hint, peer 1 stays on its piece.
    EXPECT_EQ(picker.PickBlock(1, &peer, 1, &block), 1);
    EXPECT_EQ(block.begin, kBlockSize);
    // Every block of the peer's pieces is out: nothing outside endgame.
    EXPECT_EQ(picker.PickBlock(1, &peer, 1, &block), 0);
    // Four picks have used up the two blocks of pieces 0 and 1; piece 2 is free but not the
    // peer's.
    EXPECT_EQ(picker.PickBlock(3, &peer, -1, &block), -1);
}

TEST_F(PickerFixture, AvailabilityOfAWholeBitfieldCountsOnlyActivePieces) {
    Build(4, {3});
    PieceBitfield peer;
    SetBits(&peer, 4, {0, 2, 3});
    picker.AddAvailabilityFor(peer);
    EXPECT_EQ(picker.Availability(0), 1);
    EXPECT_EQ(picker.Availability(1), 0);
    // An owned piece has no record and reads -1, which tells it from an active piece nobody has,
    // at 0.
    EXPECT_EQ(picker.Availability(3), -1);
}

TEST_F(PickerFixture, EndgameHandsAnOwnedBlockToASecondPeerAndTheFirstArrivalWins) {
    Build(1, {}, kBlockSize);  // one piece of one block
    PieceBitfield peer;
    SetBits(&peer, 1, {0});
    ASSERT_EQ(picker.PickBlock(1, &peer, -1, &block), 0);
    EXPECT_EQ(picker.PickBlock(2, &peer, -1, &block), -1) << "not in endgame";
    picker.SetMode(kPickEndgame);
    ASSERT_EQ(picker.PickBlock(2, &peer, -1, &block), 0);
    EXPECT_EQ(block.begin, 0);
    // Block 0 went to owner 2 last, yet owner 1 may still deliver it, and as the only block it
    // completes the piece.
    EXPECT_EQ(picker.StoreBlock(1, 0x101, 0, 0), BlockStore::kPieceDone) << "the first owner delivers";
    EXPECT_EQ(picker.StoreBlock(2, 0x202, 0, 0), BlockStore::kNotHandedOut) << "the late copy";
}

TEST_F(PickerFixture, OutsideEndgameOnlyTheOwnerMayDeliverABlock) {
    Build(2);
    PieceBitfield peer;
    SetBits(&peer, 2, {0});
    ASSERT_EQ(picker.PickBlock(1, &peer, -1, &block), 0);
    EXPECT_EQ(picker.StoreBlock(2, 0x202, 0, block.begin), BlockStore::kNotHandedOut);
    // kStored and not kPieceDone, since the piece's second block is still missing.
    EXPECT_EQ(picker.StoreBlock(1, 0x101, 0, block.begin), BlockStore::kStored);
    EXPECT_EQ(picker.StoreBlock(1, 0x101, 0, block.begin), BlockStore::kNotHandedOut) << "stored already";
    EXPECT_EQ(picker.StoreBlock(1, 0x101, 0, 5), BlockStore::kNotHandedOut) << "not a block offset";
    EXPECT_EQ(picker.StoreBlock(1, 0x101, 9, 0), BlockStore::kNotHandedOut) << "not an active piece";
}

TEST_F(PickerFixture, AReleasedBlockIsFreeAgainOnlyWhenTheCallerStillOwnsIt) {
    Build(1);
    PieceBitfield peer;
    SetBits(&peer, 1, {0});
    ASSERT_EQ(picker.PickBlock(1, &peer, -1, &block), 0);
    // Saved because the next pick writes over block.
    int32_t first = block.begin;
    EXPECT_FALSE(picker.ReleaseBlock(2, 0, first));
    EXPECT_EQ(picker.BlocksOut(0), 1);
    EXPECT_TRUE(picker.ReleaseBlock(1, 0, first));
    EXPECT_FALSE(picker.ReleaseBlock(1, 0, first));
    EXPECT_EQ(picker.BlocksOut(0), 0);
    ASSERT_EQ(picker.PickBlock(2, &peer, -1, &block), 0);
    EXPECT_EQ(block.begin, first) << "a given-back block goes to the front";
}

TEST_F(PickerFixture, TheLastPieceEndsWithAShortBlockAndASeedHasEveryPiece) {
    Build(2, {0}, kPiece + kBlockSize + 100);
    ASSERT_EQ(picker.PickBlock(1, nullptr, -1, &block), 1);
    EXPECT_EQ(block.length, kBlockSize);
    ASSERT_EQ(picker.PickBlock(1, nullptr, 1, &block), 1);
    EXPECT_EQ(block.begin, kBlockSize);
    EXPECT_EQ(block.length, 100);
    EXPECT_EQ(picker.StoreBlock(1, 1, 1, 0), BlockStore::kStored);
    EXPECT_EQ(picker.StoreBlock(1, 1, 1, kBlockSize), BlockStore::kPieceDone);
    picker.CompletePiece(1);
    EXPECT_EQ(picker.ActiveCount(), 0);
    EXPECT_EQ(picker.PickBlock(1, nullptr, -1, &block), -1);
}

TEST_F(PickerFixture, AFailedPieceNamesEveryDistinctContributorAndStartsAgain) {
    Build(1, {}, 3 * kBlockSize);
    // Build made two-block pieces, so the geometry is widened to three blocks and the records are
    // built again, which also resets the mode.
    geometry.pieceLength = 3 * kBlockSize;
    picker.BuildActivePieces(geometry, ownBits);
    picker.SetMode(kPickNormal);
    picker.AddAvailability(0);
    PieceBitfield peer;
    SetBits(&peer, 1, {0});
    uint64_t contributors[] = {0xA, 0xB, 0xA};
    for (uint64_t c : contributors) {
        ASSERT_EQ(picker.PickBlock(c, &peer, 0, &block), 0);
        // The contributor differs from the owner id, 0xA0 against 0xA, so the blame list shows
        // which of the two it holds.
        picker.StoreBlock(c, c * 16, 0, block.begin);
    }
    std::vector<uint64_t> blamed = picker.FailPiece(0);
    EXPECT_EQ(blamed, (std::vector<uint64_t>{0xA0, 0xB0}));
    EXPECT_EQ(picker.BlocksOut(0), 0);
    EXPECT_EQ(picker.Availability(0), 1);
    ASSERT_EQ(picker.PickBlock(0xC, &peer, 0, &block), 0);
    // kStored shows that the three earlier blocks are forgotten: one of three is in.
    EXPECT_EQ(picker.StoreBlock(0xC, 0xC, 0, block.begin), BlockStore::kStored);
}

}  // namespace
}  // namespace updater

namespace updater {
namespace {

// Over more pieces than one run of the scan: the rarest fresh piece the peer
// has wins, the first after the random start on a tie.
TEST(PiecePickerScan, TheRarestPieceThePeerHasWinsFromAnyStart) {
    struct Case {
        uint32_t start;
        int32_t expected;
    } cases[] = {{0, 130}, {100, 130}, {131, 170}, {171, 130}, {199, 130}};
    // From 131 the scan meets 170 before it wraps round to 130; from 171 it wraps and meets 130
    // first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // A new picker for each case, because a pick starts its piece and a started piece no
        // longer counts as fresh.
        PiecePicker picker(testing_support::FixedRandom(c.start));
        PeerWireGeometry g{200, kBlockSize, 200LL * kBlockSize};
        PieceBitfield own, peer;
        own.Reset(200);
        peer.Reset(200);
        picker.BuildActivePieces(g, own);
        picker.SetMode(kPickNormal);
        for (int32_t i = 0; i < 200; ++i) {
            // Piece 10 is the rarest but the peer lacks it, so 130 and 170 tie at 2 against 5
            // elsewhere.
            int times = i == 10 ? 1 : (i == 130 || i == 170) ? 2 : 5;
            for (int k = 0; k < times; ++k) picker.AddAvailability(i);
            if (i != 10) peer.Set(i);
        }
        BlockRequest block{};
        EXPECT_EQ(picker.PickBlock(1, &peer, -1, &block), c.expected);
    }
}

}  // namespace
}  // namespace updater
