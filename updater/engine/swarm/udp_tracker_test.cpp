/*
 * Tests the UDP tracker client at two levels. The format tests run the writers and the reply
 * parser on plain buffers and compare bytes at fixed offsets. The exchange tests use a fixture
 * that plays the tracker on a loopback socket: the test reads what the engine sends, copies the
 * transaction ids into hand-made replies, and sends those back or passes them straight to
 * HandleDatagram to see its result. Accepted replies end as text lines in the sink's log, and a
 * fake clock makes lifetimes run out without waiting.
 */
#include "updater/engine/swarm/udp_tracker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/real_peer.h"

namespace updater {
namespace {

using testing_support::EventLog;

constexpr uint32_t kLoopback = 0x7F000001;

// Reads four bytes, high byte first: 11 22 33 44 gives 0x11223344. The casts go through uint8_t
// because char may be signed, and a byte such as 0xAB would then spread ones over the higher bits.
uint32_t Get32(const std::string& s, size_t at) {
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}
uint64_t Get64(const std::string& s, size_t at) {
    return (uint64_t{Get32(s, at)} << 32) | Get32(s, at + 4);
}
std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}
std::string Be64(uint64_t v) {
    return Be32(static_cast<uint32_t>(v >> 32)) + Be32(static_cast<uint32_t>(v));
}

// The numbers differ from one another, and downloaded has eight different bytes, so a swapped
// field or a wrong byte order shows. transactionId is not set here.
UdpAnnounceFields Fields() {
    UdpAnnounceFields f;
    std::memset(f.data.infoHash, 0xAB, kSha1Size);
    std::memcpy(f.data.peerId, "-QX0100-123456789012", kSha1Size);
    f.data.downloaded = 0x0102030405060708;
    f.data.left = 16384;
    f.data.uploaded = 9;
    f.event = AnnounceEvent::kStarted;
    f.key = 0xCAFEF00D;
    f.listenPort = 6881;
    return f;
}

TEST(UdpTrackerFormatTest, AnnounceIsOneHundredBytesInNetworkOrder) {
    UdpAnnounceFields f = Fields();
    f.transactionId = 0x11223344;
    uint8_t raw[kUdpAnnounceSize];
    WriteUdpAnnounce(f, raw);
    std::string d(reinterpret_cast<char*>(raw), sizeof(raw));
    // The length is passed because the literal holds zero bytes, at which the string would
    // otherwise end. Eight bytes of connection id 0 and then action 1, announce.
    EXPECT_EQ(d.substr(0, 12), std::string("\0\0\0\0\0\0\0\0\0\0\0\1", 12));
    EXPECT_EQ(Get32(d, 12), 0x11223344u);
    EXPECT_EQ(d.substr(16, 20), std::string(20, '\xAB'));
    EXPECT_EQ(d.substr(36, 20), "-QX0100-123456789012");
    EXPECT_EQ(Get64(d, 56), 0x0102030405060708u);
    EXPECT_EQ(Get64(d, 64), 16384u);
    EXPECT_EQ(Get64(d, 72), 9u);
    EXPECT_EQ(Get32(d, 80), 2u);           // started
    EXPECT_EQ(Get32(d, 84), 0u);           // the tracker takes the sender
    EXPECT_EQ(Get32(d, 88), 0xCAFEF00Du);  // key
    EXPECT_EQ(Get32(d, 92), 0xFFFFFFFFu);
    EXPECT_EQ(d.substr(96, 4), std::string("\x1A\xE1\0\0", 4));

    uint8_t connect[kUdpConnectSize];
    WriteUdpConnect(0x55667788, connect);
    std::string c(reinterpret_cast<char*>(connect), sizeof(connect));
    EXPECT_EQ(Get64(c, 0), 0x41727101980u);
    EXPECT_EQ(Get32(c, 8), 0u);
    EXPECT_EQ(Get32(c, 12), 0x55667788u);
}

TEST(UdpTrackerFormatTest, RepliesAreReadByLengthAndAction) {
    // An announce reply has a 20-byte head and 6 bytes per peer, and a tail too short for a peer
    // is ignored: 31 bytes leave 11, one peer and 5 over; 1464 leave 1444, 240 peers and 4 over. A
    // connect reply needs 16 bytes, and action 3, an error, gives S_FALSE.
    struct Case {
        uint32_t action;
        int length;
        HRESULT result;
        size_t peers;
    } cases[] = {
        {1, 7, UPD_E_TRACKER_TOO_SHORT, 0},
        {1, 8, UPD_E_TRACKER_TOO_SHORT, 0},
        {1, 19, UPD_E_TRACKER_TOO_SHORT, 0},
        {1, 20, S_OK, 0},
        {1, 31, S_OK, 1},
        {1, 1464, S_OK, 240},
        {0, 15, UPD_E_TRACKER_TOO_SHORT, 0},
        {0, 16, S_OK, 0},
        {3, 8, S_FALSE, 0},
        {3, 40, S_FALSE, 0},
        {2, 20, UPD_E_TRACKER_UNKNOWN_ACTION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + "/" + std::to_string(c.length));
        // Builds the 20-byte head of an announce reply with transaction id 7, then cuts it or pads
        // it with 0x01 to the length of the case.
        std::string d = Be32(c.action) + Be32(7) + Be32(1800) + Be32(2) + Be32(3);
        d.resize(static_cast<size_t>(c.length), '\x01');
        UdpTrackerReply reply;
        EXPECT_EQ(ParseUdpTrackerReply(reinterpret_cast<const uint8_t*>(d.data()), c.length, &reply),
                  c.result);
        EXPECT_EQ(reply.peers.size(), c.peers);
        if (c.result == S_OK && c.action == 1) {
            EXPECT_EQ(reply.interval, 1800);
            EXPECT_EQ(reply.leechers, 2);
            EXPECT_EQ(reply.seeders, 3);
        }
    }
}

// Turns a reply into one line, such as "reply 42 1 peers 2 10:6881 11:6881": row key, 1 when the
// sender's port is the tracker's, peer count, then the last address byte and the port of each
// peer. Release does not delete the object, which is a member of the fixture; the count starts at
// 1 so that TearDown can compare.
class RecordingSink : public IUdpTrackerSink {
public:
    LONG AddRef() override { return ++refs_; }
    LONG Release() override { return --refs_; }
    void OnUdpAnnounceReply(uint32_t rowKey, const SocketAddress& from,
                            const UdpTrackerReply& reply) override {
        std::string line = "reply " + std::to_string(rowKey) + " " +
                           std::to_string(from.port == port ? 1 : 0) + " peers " +
                           std::to_string(reply.peers.size());
        for (const TrackerPeer& p : reply.peers) {
            line += " " + std::to_string(ntohl(p.ip) & 255) + ":" + std::to_string(ntohs(p.port));
        }
        log.Add(line);
    }
    EventLog log;
    uint16_t port = 0;
    std::atomic<LONG> refs_{1};
};

// A scripted tracker on a plain socket: the test reads what the engine sends
// and answers by hand.
class UdpTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        // Starts 5000 ms before 2^32, so a test that advances 30000 ms crosses the point where a
        // millisecond count held in 32 bits would wrap to zero.
        clock_ = std::make_unique<platform::FakeClock>((uint64_t{1} << 32) - 5000);
        platform::SetClock(clock_.get());
        tracker_ = testing_support::UdpLoopback(&trackerPort_);
        ASSERT_GE(tracker_, 0);
        sink_.port = trackerPort_;
        socket_ = RefPtr<UdpTracker>::Adopt(new UdpTracker(&sink_));
        ASSERT_EQ(socket_->Start(kLoopback), S_OK);
        to_ = SocketAddress{kLoopback, trackerPort_};
    }
    // The wait for Pending() to reach zero comes before the socket reference, the descriptor and
    // the clock go, so that work still under way does not find them gone.
    void TearDown() override {
        socket_->Detach();
        socket_->Close();
        EXPECT_TRUE(sink_.log.WaitUntil([&] { return socket_->Pending() == 0; }));
        socket_.Reset();
        close(tracker_);
        platform::SetClock(nullptr);
        EXPECT_EQ(sink_.refs_.load(), 1);
    }
    // A missing datagram is reported with EXPECT, as ASSERT cannot be used in a function that
    // returns a value; the test then goes on with whatever the string holds.
    std::string Receive() {
        std::string d;
        EXPECT_TRUE(testing_support::ReceiveDatagram(tracker_, &d, 5000));
        return d;
    }
    void Answer(const std::string& d) {
        ASSERT_TRUE(testing_support::SendDatagram(tracker_, socket_->LocalAddress().port, d));
    }
    // Peer i is 127.0.0.(10 + i) on port 6881, 6 bytes in all; two peers make a reply of 20 + 12 =
    // 32 bytes.
    static std::string AnnounceReply(uint32_t tx, int peers) {
        std::string d = Be32(1) + Be32(tx) + Be32(1800) + Be32(1) + Be32(2);
        for (int i = 0; i < peers; ++i)
            d += std::string("\x7F\0\0", 3) + static_cast<char>(10 + i) + "\x1A\xE1";
        return d;
    }

    std::unique_ptr<platform::FakeClock> clock_;
    RecordingSink sink_;
    RefPtr<UdpTracker> socket_;
    int tracker_ = -1;
    uint16_t trackerPort_ = 0;
    SocketAddress to_;
};

// The first announce to a tracker goes out as a pair: an announce with connection id 0 and, right
// behind it, a connect. A tracker that accepts id 0 answers the first at once, and that reply
// settles both requests.
TEST_F(UdpTrackerTest, AnIdZeroTrackerAnswersTheFirstAnnounce) {
    ASSERT_EQ(socket_->Announce(42, to_, Fields()), S_OK);
    std::string announce = Receive();
    std::string connect = Receive();
    ASSERT_EQ(announce.size(), 100u);
    EXPECT_EQ(Get64(announce, 0), 0u);
    ASSERT_EQ(connect.size(), 16u);
    EXPECT_EQ(Get64(connect, 0), kUdpProtocolId);
    EXPECT_NE(Get32(announce, 12), Get32(connect, 12));
    EXPECT_EQ(Get32(announce, 88), 0xCAFEF00Du);

    Answer(AnnounceReply(Get32(announce, 12), 2));
    EXPECT_TRUE(sink_.log.WaitFor("reply 42 1 peers 2 10:6881 11:6881"));
    // The connect of the pair is forgotten with it.
    EXPECT_EQ(socket_->Outstanding(), 0u);
}

// Here the tracker leaves the first announce unanswered and replies to the connect. That makes the
// engine send a second announce by itself, with the received id in its first eight bytes and a new
// transaction id.
TEST_F(UdpTrackerTest, AStandardTrackerGetsConnectThenAnnounceWithItsId) {
    ASSERT_EQ(socket_->Announce(7, to_, Fields()), S_OK);
    std::string announce0 = Receive();
    std::string connect = Receive();
    Answer(Be32(0) + Be32(Get32(connect, 12)) + Be64(0x1122334455667788));
    std::string announce = Receive();
    ASSERT_EQ(announce.size(), 100u);
    EXPECT_EQ(Get64(announce, 0), 0x1122334455667788u);
    EXPECT_NE(Get32(announce, 12), Get32(announce0, 12));
    Answer(AnnounceReply(Get32(announce, 12), 1));
    EXPECT_TRUE(sink_.log.WaitFor("reply 7 1 peers 1 10:6881"));

    // Within a minute the cached id goes out alone; after it the pair again.
    clock_->Advance(30000);
    ASSERT_EQ(socket_->Announce(7, to_, Fields()), S_OK);
    std::string again = Receive();
    EXPECT_EQ(Get64(again, 0), 0x1122334455667788u);
    EXPECT_FALSE(testing_support::ReceiveDatagram(tracker_, &again, 200));
    clock_->Advance(kConnectionIdLifetimeMs);
    EXPECT_FALSE(socket_->HasConnectionId(to_));
    ASSERT_EQ(socket_->Announce(7, to_, Fields()), S_OK);
    EXPECT_EQ(Get64(Receive(), 0), 0u);
    EXPECT_EQ(Get64(Receive(), 0), kUdpProtocolId);
}

TEST_F(UdpTrackerTest, RepliesFromElsewhereOrUnaskedAreRefused) {
    ASSERT_EQ(socket_->Announce(9, to_, Fields()), S_OK);
    std::string announce = Receive();
    std::string connect = Receive();
    uint32_t tx = Get32(announce, 12);
    std::string reply = AnnounceReply(tx, 1);
    const uint8_t* r = reinterpret_cast<const uint8_t*>(reply.data());
    int n = static_cast<int>(reply.size());

    // Another port of the same host, with the right transaction id.
    uint16_t otherPort = 0;
    int other = testing_support::UdpLoopback(&otherPort);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(testing_support::SendDatagram(other, socket_->LocalAddress().port, reply));
    close(other);
    EXPECT_EQ(socket_->HandleDatagram(SocketAddress{kLoopback, otherPort}, r, n), UPD_E_TRACKER_BAD_REQUEST);
    EXPECT_EQ(socket_->HandleDatagram(SocketAddress{kLoopback + 1, trackerPort_}, r, n),
              UPD_E_TRACKER_BAD_REQUEST);
    // A connect reply for the announce's id, and an announce reply for the connect's.
    std::string badConnect = Be32(0) + Be32(tx) + Be64(5);
    EXPECT_EQ(socket_->HandleDatagram(to_, reinterpret_cast<const uint8_t*>(badConnect.data()), 16),
              UPD_E_TRACKER_UNEXPECTED_ACTION);
    std::string badAnnounce = AnnounceReply(Get32(connect, 12), 0);
    EXPECT_EQ(socket_->HandleDatagram(to_, reinterpret_cast<const uint8_t*>(badAnnounce.data()), 20),
              UPD_E_TRACKER_UNEXPECTED_ACTION);
    // An unknown id.
    std::string unknown = AnnounceReply(tx + 1, 0);
    EXPECT_EQ(socket_->HandleDatagram(to_, reinterpret_cast<const uint8_t*>(unknown.data()), 20),
              UPD_E_TRACKER_BAD_REQUEST);
    EXPECT_EQ(sink_.log.Events().size(), 0u);

    // Past the wait even the right reply is refused.
    clock_->Advance(kUdpRequestLifetimeMs);
    EXPECT_EQ(socket_->HandleDatagram(to_, r, n), UPD_E_TRACKER_BAD_REQUEST);
    EXPECT_EQ(sink_.log.Events().size(), 0u);
}

// An error reply takes away just the request whose transaction id it carries. The connect of the
// pair stays outstanding, and its answer still leads to an announce and a reply for the row.
TEST_F(UdpTrackerTest, AnErrorReplyEndsItsRequestOnly) {
    ASSERT_EQ(socket_->Announce(3, to_, Fields()), S_OK);
    std::string announce = Receive();
    std::string connect = Receive();
    std::string error = Be32(3) + Be32(Get32(announce, 12)) + "Connection ID missmatch.";
    EXPECT_EQ(socket_->HandleDatagram(to_, reinterpret_cast<const uint8_t*>(error.data()),
                                      static_cast<int>(error.size())),
              S_FALSE);
    EXPECT_EQ(socket_->Outstanding(), 1u);
    Answer(Be32(0) + Be32(Get32(connect, 12)) + Be64(77));
    std::string announce2 = Receive();
    Answer(AnnounceReply(Get32(announce2, 12), 0));
    EXPECT_TRUE(sink_.log.WaitFor("reply 3 1 peers 0"));
}

}  // namespace
}  // namespace updater
