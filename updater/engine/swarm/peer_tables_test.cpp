/*
 * Drives the peer tables with fake connections and a clock that moves only when a test advances
 * it, so waits and age limits can be checked to the millisecond. The fixture supplies the starter
 * that outgoing dials go through and records each dialed address. Most connections enter as routed
 * peers, reach the peer table through PromotePending and are removed by UpkeepPeers, and the tests
 * then look at reference counts, retry entries and candidates to see where each one ended up. The
 * scoring and ranking tests set the fakes' fields directly instead of sending messages.
 */
#include "updater/engine/swarm/peer_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "testing/fake_swarm_peer.h"

namespace updater {
namespace {

using testing_support::FakeSwarmPeer;
using testing_support::FixedRandom;

constexpr uint32_t kIp = 0x0A000001;  // 10.0.0.1

std::string Row(uint32_t ip, uint16_t port) {
    std::string r(6, '\0');
    r[0] = static_cast<char>(ip >> 24);
    r[1] = static_cast<char>(ip >> 16);
    r[2] = static_cast<char>(ip >> 8);
    r[3] = static_cast<char>(ip);
    r[4] = static_cast<char>(port >> 8);
    r[5] = static_cast<char>(port);
    return r;
}

// The prefix has 8 characters and the number has 12 digits, which fills the 20 bytes of a peer id
// exactly. Adding n to 100000000000 keeps the width fixed, so no padding is needed and different
// small n give different ids.
std::string IdFor(int n) {
    return "-TT0001-" + std::to_string(100000000000 + n);
}

// Tables whose outgoing connections are fake peers kept by the fixture.
struct TablesFixture : ::testing::Test {
    TablesFixture() {
        platform::SetClock(&clock);
        uint8_t own[kPeerIdSize] = {};
        std::memcpy(own, "-OWN001-000000000000", kPeerIdSize);
        tables.SetOwnPeerId(own);
        // One piece of eight: the download is deliberately incomplete, so the rule that drops a
        // seed when both sides are complete stays out of the way unless a test resets this
        // bitfield.
        own_.Reset(8);
        own_.Set(0);
    }
    ~TablesFixture() override {
        // The tables let go of their peers while the fake clock is still installed. After that the
        // clock is uninstalled, because the clock member is about to be destroyed.
        tables.Clear();
        platform::SetClock(nullptr);
    }

    // The caller starts with one reference, while the memory belongs to the made list. A count of
    // 0 therefore does not free the fake, and tests may still read its fields after the tables
    // have dropped it.
    FakeSwarmPeer* NewPeer(uint32_t ip, uint16_t port, const std::string& id) {
        made.push_back(std::make_unique<FakeSwarmPeer>(ip, port, id, GetTickCount64()));
        return made.back().get();
    }
    // A peer promoted through the pending list.
    FakeSwarmPeer* Promoted(int n) {
        // Port and id both derive from n, so two calls with different n never share a pending slot
        // or a peer id. If promotion is refused, the returned pointer is still valid but the peer
        // is closed.
        FakeSwarmPeer* p = NewPeer(kIp, static_cast<uint16_t>(1000 + n), IdFor(n));
        p->Handshaked();
        EXPECT_EQ(tables.AddRoutedPeer(p), S_OK);
        p->Release();  // the tables hold their own reference
        tables.PromotePending(GetTickCount64());
        return p;
    }

    // Five seconds before the 32-bit millisecond counter wraps.
    platform::FakeClock clock{(1ull << 32) - 5000};
    // Declared ahead of the tables, so it is destroyed after them: the tables may still call into
    // the fakes while they are being torn down.
    std::vector<std::unique_ptr<FakeSwarmPeer>> made;
    std::vector<std::pair<uint32_t, uint16_t>> dialed;
    // Stands in for the network: it notes the address and hands over a new fake whose single
    // reference passes to the tables. The empty id and the absent handshake leave the connection
    // pending until a test acts on it.
    PeerTables tables{[this](uint32_t ip, uint16_t port, SwarmPeer** out) {
                          dialed.emplace_back(ip, port);
                          *out = NewPeer(ip, port, "");
                          return S_OK;
                      },
                      FixedRandom(0)};
    PieceBitfield own_;
};

TEST_F(TablesFixture, RetriesExpireOnTheWideTickAcrossTheThirtyTwoBitWrap) {
    uint64_t now = GetTickCount64();
    // The clock starts at 2^32 - 5000, so port 80 expires at 2^32 + 115000 and port 82 at 2^32 -
    // 4000. After the two advances below the tick is 2^32 + 5000. Cut to 32 bits that would read
    // 5000, and the expiry of port 82 would seem to lie about 49 days ahead.
    tables.SetRetry(kIp, 80, kRetryClosedMs, now);  // expires after the wrap
    tables.SetRetry(kIp, 82, 1000, now);            // expires before it
    clock.Advance(1000);
    EXPECT_FALSE(tables.IsAllowed(kIp, 80, GetTickCount64()));
    clock.Advance(9000);  // past 2^32
    EXPECT_FALSE(tables.IsAllowed(kIp, 80, GetTickCount64()));
    EXPECT_TRUE(tables.IsAllowed(kIp, 82, GetTickCount64())) << "no 49-day ban";
    tables.PurgeRetries(GetTickCount64());
    EXPECT_EQ(tables.RetryCount(), 1);
    // Together with the 10000 ms already passed this makes 119999 of the 120000 ms, so the ban
    // still holds. One more millisecond reaches the expiry time itself, which already counts as
    // expired.
    clock.Advance(kRetryClosedMs - 10000 - 1);
    EXPECT_FALSE(tables.IsAllowed(kIp, 80, GetTickCount64()));
    clock.Advance(1);
    tables.PurgeRetries(GetTickCount64());
    EXPECT_EQ(tables.RetryCount(), 0);
    EXPECT_TRUE(tables.IsAllowed(kIp, 80, GetTickCount64()));
    // An entry that expired is dropped by the check itself.
    tables.SetRetry(kIp, 81, 1000, GetTickCount64());
    clock.Advance(1000);
    EXPECT_TRUE(tables.IsAllowed(kIp, 81, GetTickCount64()));
    EXPECT_EQ(tables.RetryCount(), 0);
}

TEST_F(TablesFixture, CandidatesSkipUnusableAddressesRepeatsAndTheCap) {
    std::string rows = Row(kIp, 6881) + Row(kIp, 6881) + Row(0, 6881) + Row(0xFFFFFFFF, 6881) + Row(kIp, 0) +
                       Row(kIp, 0xFFFF) + Row(kIp, 6882);
    EXPECT_EQ(tables.AddCandidates(reinterpret_cast<const uint8_t*>(rows.data()), 7), 2);
    EXPECT_TRUE(tables.HasCandidate(kIp, 6881)) << "network byte order read as an address";
    std::string many;
    for (int i = 0; i < 1200; ++i) many += Row(0x0B000000 + static_cast<uint32_t>(i), 7000);
    // Two candidates are in the list already, so 998 of these 1200 distinct rows fit before the
    // cap of 1000.
    tables.AddCandidates(reinterpret_cast<const uint8_t*>(many.data()), 1200);
    EXPECT_EQ(tables.CandidateCount(), kMaxCandidates);
}

TEST_F(TablesFixture, TheEngineNeverDialsItsOwnAddressAndPort) {
    tables.SetLocalEndpoint(0x0A000005, 18905);
    std::string rows = Row(0x0A000005, 18905);
    // The engine's own endpoint is accepted as a candidate; the refusal comes at dialing time,
    // before the starter is called. Only the pair of address and port counts, so the same address
    // with port 18906 is dialed below.
    ASSERT_EQ(tables.AddCandidates(reinterpret_cast<const uint8_t*>(rows.data()), 1), 1);
    EXPECT_EQ(tables.ConnectRandomCandidate(GetTickCount64()), UPD_E_PEER_EXISTS);
    EXPECT_TRUE(dialed.empty());
    EXPECT_EQ(tables.ConnectPeer(0x0A000005, 18906, GetTickCount64()), S_OK);
    ASSERT_EQ(dialed.size(), 1u);
    EXPECT_EQ(dialed[0].first, 0x0A000005u);
}

TEST_F(TablesFixture, ConnectPeerRefusesBannedConnectedAndYoungPendingAddresses) {
    uint64_t now = GetTickCount64();
    tables.SetRetry(kIp, 5, kRetryClosedMs, now);
    EXPECT_EQ(tables.ConnectPeer(kIp, 5, now), UPD_E_PEER_BANNED);
    ASSERT_EQ(tables.ConnectPeer(kIp, 6, now), S_OK);
    EXPECT_EQ(tables.ConnectPeer(kIp, 6, now), UPD_E_PEER_EXISTS) << "pending and young";
    // An age equal to the limit already counts as old. The new dial closes the earlier connection
    // and takes over its slot, so the pending count stays at one.
    clock.Advance(kPendingLimitMs);
    EXPECT_EQ(tables.ConnectPeer(kIp, 6, GetTickCount64()), S_OK) << "an old pending one is replaced";
    EXPECT_TRUE(made[0]->Closed());
    EXPECT_EQ(tables.PendingCount(), 1);
    FakeSwarmPeer* p = Promoted(7);
    EXPECT_EQ(tables.ConnectPeer(p->RemoteIp(), p->RemotePort(), GetTickCount64()), UPD_E_PEER_EXISTS);
    // A closed peer no longer blocks its address even before an upkeep has run: ConnectPeer takes
    // it out of the table itself and dials again, which leaves the peer table empty.
    p->state |= CONN_CLOSED;
    EXPECT_EQ(tables.ConnectPeer(p->RemoteIp(), p->RemotePort(), GetTickCount64()), S_OK);
    EXPECT_EQ(tables.Peers().Count(), 0);
}

// Each case prepares a connection before it is routed, then checks in a single PromotePending call
// whether it reaches the peer table or is dropped, and how long its address is kept away.
TEST_F(TablesFixture, PendingConnectionsArePromotedOrDroppedWithTheirWait) {
    struct Case {
        const char* name;
        void (*prepare)(FakeSwarmPeer*);
        bool promoted;
        uint64_t wait;
    } cases[] = {
        {"closed", [](FakeSwarmPeer* p) { p->state |= CONN_CLOSED; }, false, kRetryClosedMs},
        {"own peer id",
         [](FakeSwarmPeer* p) {
             p->Handshaked();
             std::memcpy(const_cast<uint8_t*>(p->RemotePeerId()), "-OWN001-000000000000", 20);
         },
         false, kRetryOwnIdMs},
        {"promotion fails",
         [](FakeSwarmPeer* p) {
             p->Handshaked();
             p->promoteResult = E_FAIL;
         },
         false, kRetryClosedMs},
        {"both handshakes", [](FakeSwarmPeer* p) { p->Handshaked(); }, true, 0},
    };
    uint16_t port = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        FakeSwarmPeer* p = NewPeer(kIp, port, IdFor(port));
        c.prepare(p);
        ASSERT_EQ(tables.AddRoutedPeer(p), S_OK);
        p->Release();
        uint64_t now = GetTickCount64();
        tables.PromotePending(now);
        EXPECT_EQ(tables.PendingCount(), 0);
        EXPECT_EQ(tables.Peers().FindById(p->RemotePeerId()) == p, c.promoted);
        // The fixture's reference is gone by now, so 1 means that only the peer table holds the
        // peer, and 0 means that the pending list released it when it was dropped.
        EXPECT_EQ(p->refs.load(), c.promoted ? 1 : 0);
        if (!c.promoted) {
            // The time is passed in, so both sides of the expiry can be probed without moving the
            // clock. The earlier time must come first, since a check that finds an expired entry
            // removes it.
            EXPECT_FALSE(tables.IsAllowed(kIp, port, now + c.wait - 1));
            EXPECT_TRUE(tables.IsAllowed(kIp, port, now + c.wait));
        }
    }
    // A silent connection waits 40 s, then is dropped for 2 min.
    FakeSwarmPeer* silent = NewPeer(kIp, 3000, "");
    ASSERT_EQ(tables.AddRoutedPeer(silent), S_OK);
    silent->Release();
    // At 39999 ms the connection without handshakes is still kept, and at 40000 ms it is dropped.
    clock.Advance(kPendingLimitMs - 1);
    tables.PromotePending(GetTickCount64());
    EXPECT_EQ(tables.PendingCount(), 1);
    clock.Advance(1);
    tables.PromotePending(GetTickCount64());
    EXPECT_EQ(tables.PendingCount(), 0);
    EXPECT_TRUE(silent->Closed());
}

TEST_F(TablesFixture, ALaterRoutedConnectionTakesTheSlotOfItsAddress) {
    FakeSwarmPeer* first = NewPeer(kIp, 4000, IdFor(1));
    FakeSwarmPeer* second = NewPeer(kIp, 4000, IdFor(2));
    ASSERT_EQ(tables.AddRoutedPeer(first), S_OK);
    ASSERT_EQ(tables.AddRoutedPeer(second), S_OK);
    EXPECT_EQ(tables.PendingCount(), 1);
    EXPECT_TRUE(first->Closed());
    EXPECT_EQ(first->refs.load(), 1) << "the caller's own reference only";
    EXPECT_FALSE(second->Closed());
}

TEST_F(TablesFixture, TheRoutedPendingListHasACap) {
    // Every port is different, so no connection takes over another's slot and all hundred places
    // fill up. The refused one below must come back with its count unchanged, because the caller
    // still has to close it.
    for (int i = 0; i < kMaxPendingPeers; ++i) {
        FakeSwarmPeer* p = NewPeer(kIp, static_cast<uint16_t>(5000 + i), "");
        ASSERT_EQ(tables.AddRoutedPeer(p), S_OK);
        p->Release();
    }
    FakeSwarmPeer* extra = NewPeer(kIp, 6000, "");
    EXPECT_EQ(tables.AddRoutedPeer(extra), UPD_E_PEER_TOO_MANY);
    EXPECT_EQ(extra->refs.load(), 1);
}

TEST_F(TablesFixture, ADuplicatePeerIdIsRefusedWhileTheFirstStaysConnected) {
    FakeSwarmPeer* first = Promoted(1);
    FakeSwarmPeer* twin = NewPeer(0x0A000009, 4100, IdFor(1));
    twin->Handshaked();
    ASSERT_EQ(tables.AddRoutedPeer(twin), S_OK);
    twin->Release();
    tables.PromotePending(GetTickCount64());
    EXPECT_TRUE(twin->Closed());
    EXPECT_EQ(tables.Peers().FindById(first->RemotePeerId()), first);
    EXPECT_FALSE(first->Closed());
    // The time part of the wait is over here, yet the address stays blocked because the entry also
    // remembers the peer id, and a peer with that id is still connected. The block ends once the
    // upkeep has removed the closed first peer from the table.
    clock.Advance(kRetryDuplicateMs + 1);
    EXPECT_FALSE(tables.IsAllowed(0x0A000009, 4100, GetTickCount64())) << "the first is still connected";
    first->state |= CONN_CLOSED;
    tables.UpkeepPeers(GetTickCount64(), own_);
    EXPECT_TRUE(tables.IsAllowed(0x0A000009, 4100, GetTickCount64()));
}

TEST_F(TablesFixture, ScoreFifteenReturnsToTheCandidatesAndSixteenIsKeptAwayHalfAnHour) {
    FakeSwarmPeer* mild = Promoted(1);
    FakeSwarmPeer* banned = Promoted(2);
    // The two scores sit on either side of the ban limit: 15 puts the address back among the
    // candidates, 16 keeps it away for 1800000 ms.
    mild->score = 15;
    mild->state |= CONN_CLOSED;
    banned->score = 16;
    banned->state |= CONN_CLOSED;
    uint64_t now = GetTickCount64();
    tables.UpkeepPeers(now, own_);
    EXPECT_EQ(tables.Peers().Count(), 0);
    EXPECT_TRUE(tables.HasCandidate(mild->RemoteIp(), mild->RemotePort()));
    EXPECT_FALSE(tables.HasCandidate(banned->RemoteIp(), banned->RemotePort()));
    EXPECT_FALSE(tables.IsAllowed(banned->RemoteIp(), banned->RemotePort(), now + kRetryBannedMs - 1));
    EXPECT_TRUE(tables.IsAllowed(banned->RemoteIp(), banned->RemotePort(), now + kRetryBannedMs));
    EXPECT_EQ(mild->refs.load(), 0);
    EXPECT_EQ(mild->ticks, 1);
}

TEST_F(TablesFixture, ASeedMeetingASeedIsDroppedOnceFiveSecondsOld) {
    // A single piece that is present makes the download complete, so both sides are seeds. The
    // peer has age 0 at the first upkeep and survives it; at 5000 ms it is dropped and kept away
    // for an hour.
    own_.Reset(1);
    own_.Set(0);
    FakeSwarmPeer* p = Promoted(1);
    p->seed = true;
    tables.UpkeepPeers(GetTickCount64(), own_);
    EXPECT_FALSE(p->Closed());
    clock.Advance(kSeedDropAgeMs);
    uint64_t now = GetTickCount64();
    tables.UpkeepPeers(now, own_);
    EXPECT_TRUE(p->Closed());
    EXPECT_FALSE(tables.IsAllowed(p->RemoteIp(), p->RemotePort(), now + kRetrySeedMeetsSeedMs - 1));
}

TEST_F(TablesFixture, ThePeerCapRefusesPromotionAndDropsOnePeerATick) {
    std::vector<FakeSwarmPeer*> peers;
    for (int i = 0; i < kMaxPeers; ++i) peers.push_back(Promoted(i));
    ASSERT_EQ(tables.Peers().Count(), kMaxPeers);
    FakeSwarmPeer* late = Promoted(500);
    EXPECT_TRUE(late->Closed()) << "promotion at the cap is refused";
    EXPECT_EQ(tables.Peers().Count(), kMaxPeers);
    // Peers that got in over the cap (the table was filled another way) go one a tick.
    for (int i = 0; i < 2; ++i) {
        FakeSwarmPeer* p = NewPeer(0x0C000000 + static_cast<uint32_t>(i), 1, IdFor(900 + i));
        // Inserting directly goes around the cap check of the promotion and brings the table to
        // 102 peers. The three upkeeps then leave 101, 100 and 100, as the cap removes one peer a
        // call and stops at kMaxPeers.
        tables.Peers().Insert(p);
        p->Release();
    }
    tables.UpkeepPeers(GetTickCount64(), own_);
    EXPECT_EQ(tables.Peers().Count(), kMaxPeers + 1);
    tables.UpkeepPeers(GetTickCount64(), own_);
    EXPECT_EQ(tables.Peers().Count(), kMaxPeers);
    tables.UpkeepPeers(GetTickCount64(), own_);
    EXPECT_EQ(tables.Peers().Count(), kMaxPeers);
}

TEST_F(TablesFixture, WorseOfPicksThePeerToDrop) {
    FakeSwarmPeer* a = NewPeer(kIp, 1, IdFor(1));
    FakeSwarmPeer* b = NewPeer(kIp, 2, IdFor(2));
    // Both fakes were made at the same tick and so have the same age. The one with the larger byte
    // total therefore also has the higher average rate, and the table can give plain totals.
    clock.Advance(10000);
    uint64_t now = GetTickCount64();
    struct Case {
        const char* name;
        uint32_t flagsA, flagsB;
        int64_t downA, downB;
        uint32_t lastA, lastB;
        bool seeding;
        FakeSwarmPeer* worse;
    } cases[] = {
        {"a choked by the engine", AM_CHOKING, 0, 100, 0, 0, 0, false, a},
        {"seeding: equal upload rates", 0, 0, 0, 0, 0, 0, true, b},
        {"interested in a only", AM_INTERESTED, 0, 0, 0, 0, 0, false, b},
        {"a chokes us, b does not", AM_INTERESTED | PEER_CHOKING, AM_INTERESTED, 0, 0, 0, 0, false, a},
        {"both choke us: rates", AM_INTERESTED | PEER_CHOKING, AM_INTERESTED | PEER_CHOKING, 900, 100, 0, 0,
         false, b},
        {"b chokes us", AM_INTERESTED, AM_INTERESTED | PEER_CHOKING, 0, 0, 0, 0, false, b},
        {"neither chokes: last second", AM_INTERESTED, AM_INTERESTED, 0, 0, 10, 20, false, a},
        {"neither chokes: tie goes to b", AM_INTERESTED, AM_INTERESTED, 0, 0, 10, 10, false, b},
        {"interested in b only", 0, AM_INTERESTED, 0, 0, 0, 0, false, a},
        {"a interested in us, b not", PEER_INTERESTED, 0, 0, 0, 0, 0, false, b},
        {"b interested in us, a not", 0, PEER_INTERESTED, 0, 0, 0, 0, false, a},
        {"no interest: lower rate", 0, 0, 100, 900, 0, 0, false, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same two fakes serve all cases, so each field that a case depends on is written anew
        // and nothing carries over from the case before.
        a->flags = c.flagsA;
        b->flags = c.flagsB;
        a->downloaded = c.downA;
        b->downloaded = c.downB;
        a->uploaded = b->uploaded = 0;
        a->downloadLastSecond = c.lastA;
        b->downloadLastSecond = c.lastB;
        // FixedRandom(0): an equal rate goes to b (a only with rand() & 3 set).
        EXPECT_EQ(tables.WorseOf(a, b, now, c.seeding), c.worse);
    }
    a->flags = b->flags = 0;
    a->uploaded = 5000;
    EXPECT_EQ(tables.WorseOf(a, b, now, true), b) << "seeding: the lower upload rate";
}

TEST_F(TablesFixture, EveryContributorOfAFailedPieceIsBlamedAndTwoFailuresBan) {
    FakeSwarmPeer* last = Promoted(1);
    FakeSwarmPeer* other = Promoted(2);
    uint64_t lastKey = PeerAddressKey(last->RemoteIp(), last->RemotePort());
    uint64_t otherKey = PeerAddressKey(other->RemoteIp(), other->RemotePort());
    uint64_t goneKey = PeerAddressKey(0x0D000001, 77);
    uint64_t now = GetTickCount64();
    // First failed piece: the connection named as already scored is skipped, the other one gets
    // the score, and the address without a connection is merely counted. The second call brings
    // the latter two to kHashFailuresBanned, and both are banned.
    tables.BlameContributors({lastKey, otherKey, goneKey}, lastKey, now);
    EXPECT_EQ(last->score, 0) << "its own message handling scored it already";
    EXPECT_EQ(other->score, kScorePieceHashFailed);
    EXPECT_FALSE(other->Closed());
    EXPECT_TRUE(tables.IsAllowed(0x0D000001, 77, now));
    tables.BlameContributors({otherKey, goneKey}, lastKey, now);
    EXPECT_TRUE(other->Closed());
    EXPECT_GE(other->score, kBanScore);
    EXPECT_FALSE(last->Closed());
    EXPECT_FALSE(tables.IsAllowed(0x0D000001, 77, now + kRetryBannedMs - 1))
        << "gone, but banned all the same";
    // The upkeep now removes the closed peer by its ordinary path. That must neither shorten the
    // ban nor put the address back among the candidates.
    tables.UpkeepPeers(now, own_);
    EXPECT_FALSE(tables.IsAllowed(other->RemoteIp(), other->RemotePort(), now + kRetryBannedMs - 1));
    EXPECT_FALSE(tables.HasCandidate(other->RemoteIp(), other->RemotePort()));
}

}  // namespace
}  // namespace updater
