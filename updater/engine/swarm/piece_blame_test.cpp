// The picker, the tables and a real peer connection together: a peer that
// answers every request with bad data fails two pieces and is banned, its
// connection closed and its address kept away, so the download cannot stall
// on it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "testing/picker_swarm.h"
#include "testing/real_peer.h"
#include "updater/engine/swarm/peer_connection.h"
#include "updater/engine/swarm/peer_tables.h"

namespace updater {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Big-endian, as the peer protocol sends integers: the shifts are 24, 16, 8 and 0, so 13 becomes
// 00 00 00 0D.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

uint32_t ReadU32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t stops a char of 0x80 or more from being sign-extended over the bytes
    // already read.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The length prefix counts the id byte as well as the payload, so a message without payload has
// length 1.
std::string Frame(uint8_t id, const std::string& payload = "") {
    return U32(static_cast<uint32_t>(payload.size() + 1)) + static_cast<char>(id) + payload;
}

TEST(PieceBlame, APeerFeedingBadBlocksFailsTwoPiecesAndIsBanned) {
    WsaLibrary::Start();
    uint8_t hash[kSha1Size];
    std::memset(hash, 0x3C, sizeof(hash));
    // Two blocks of data, matching the two bits in the own bitfield and in the one the peer sends.
    // The varying pattern cannot equal a block filled with 0xEE.
    std::string data(2 * kBlockSize, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    auto swarm =
        RefPtr<testing_support::PickerSwarm>::Adopt(new testing_support::PickerSwarm(data, kBlockSize, hash));
    RefPtr<PeerConnection> conn;
    // Besides handing the connection to the tables, this keeps it in conn, so the test can read
    // its state, close reason and error score directly.
    PeerTables tables([&](uint32_t ip, uint16_t port, SwarmPeer** out) {
        auto* c = new PeerConnection(swarm.get(), ip, port);
        HRESULT hr = c->StartConnection();
        conn = RefPtr<PeerConnection>(c);
        *out = c;
        return hr;
    });
    tables.SetOwnPeerId(swarm->PeerId());
    PieceBitfield own;
    own.Reset(2);

    uint16_t port = 0;
    int listenFd = testing_support::ListenLoopback(&port);
    ASSERT_GE(listenFd, 0);
    ASSERT_EQ(tables.ConnectPeer(kLoopback, port, GetTickCount64()), S_OK);
    int fd = testing_support::AcceptWithin(listenFd, 5000);
    ASSERT_GE(fd, 0);
    std::string theirs;
    ASSERT_TRUE(testing_support::ReadExactly(fd, kHandshakeSize, &theirs, 5000));
    uint8_t mine[kHandshakeSize];
    BuildHandshake(hash, reinterpret_cast<const uint8_t*>("-XX0001-badblocks000"), mine);
    // 0xC0 sets bits 0 and 1, so the peer claims both pieces. The unchoke is what permits requests
    // to be sent to it.
    ASSERT_TRUE(testing_support::WriteAll(fd, std::string(reinterpret_cast<char*>(mine), kHandshakeSize) +
                                                  Frame(PEER_MSG_BITFIELD, "\xC0") +
                                                  Frame(PEER_MSG_UNCHOKE)));

    // The download's tick, and the peer answering each request with garbage.
    bool closed = false;
    // The round limit turns a peer that is never banned into a failed assertion below rather than
    // an endless test.
    for (int round = 0; round < 500 && !closed; ++round) {
        uint64_t now = GetTickCount64();
        tables.PromotePending(now);
        swarm->ApplyBlame(&tables, now);
        tables.UpkeepPeers(now, own);
        closed = (conn->ConnState() & CONN_CLOSED) != 0;
        pollfd p{fd, POLLIN, 0};
        // Handles messages until the socket has been quiet for 10 ms, then lets the next tick run.
        while (!closed && poll(&p, 1, 10) > 0) {
            std::string prefix, body;
            if (!testing_support::ReadExactly(fd, 4, &prefix, 1000)) break;
            uint32_t n = ReadU32(prefix, 0);
            // A length of 0 is a keep-alive with no body; it falls through the request test too.
            if (n && !testing_support::ReadExactly(fd, n, &body, 1000)) break;
            // A request is 13 bytes: the id and three four-byte fields, at offsets 1, 5 and 9.
            if (n == 13 && static_cast<uint8_t>(body[0]) == PEER_MSG_REQUEST) {
                uint32_t index = ReadU32(body, 1), begin = ReadU32(body, 5), length = ReadU32(body, 9);
                // Read before answering, so a failure caused by this very block ends the wait. The
                // wait lasts at most 400 sleeps of 5 ms, about two seconds.
                int before = swarm->HashFailures();
                testing_support::WriteAll(
                    fd, Frame(PEER_MSG_PIECE, U32(index) + U32(begin) + std::string(length, '\xEE')));
                // The download blames as soon as a piece fails, before it is asked again.
                for (int i = 0; i < 400 && swarm->HashFailures() == before; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                swarm->ApplyBlame(&tables, GetTickCount64());
                // Read again here, since the blame just applied may have closed the connection and
                // the inner loop must then stop.
                closed = (conn->ConnState() & CONN_CLOSED) != 0;
            }
        }
    }
    ASSERT_TRUE(closed) << "failures: " << swarm->HashFailures();
    // Exactly two: one failure must not be enough to ban, and no third piece may be spent on this
    // peer.
    EXPECT_EQ(swarm->HashFailures(), 2);
    EXPECT_EQ(conn->CloseReason(), UPD_E_PEER_BLOCK_CHECK);
    EXPECT_GE(conn->ErrorScore(), kBanScore);
    uint64_t now = GetTickCount64();
    // The close can come after that round's upkeep, so one more pass runs before the table is
    // expected to be empty.
    tables.UpkeepPeers(now, own);
    EXPECT_EQ(tables.Peers().Count(), 0);
    EXPECT_FALSE(tables.HasCandidate(kLoopback, port));
    // One second short of the full ban counted from now, which leaves room for the time passed
    // since the ban began.
    EXPECT_FALSE(tables.IsAllowed(kLoopback, port, now + kRetryBannedMs - 1000));
    EXPECT_FALSE(swarm->Complete());
    // The remote end must see the socket close, not just the local state flag change.
    EXPECT_TRUE(testing_support::WaitForEof(fd, 5000));
    close(fd);
    close(listenFd);
    tables.Clear();
    conn.Reset();
}

}  // namespace
}  // namespace updater
