/*
 * Drives real connections over loopback sockets, with the test playing the remote peer or the
 * proxy byte by byte and an in-memory download standing behind the engine's side. The usual path
 * is Start, which connects and accepts, then Handshake, which exchanges both handshakes and
 * promotes, and then frames written and read by hand. Promotion and the one-second tick are called
 * by the tests themselves, so they decide when interest, requests and keep-alives are due. Socket
 * completions run on other threads, so a test waits for a state to appear before it relies on it.
 * Tests of long intervals install a fake clock and move it forward.
 */
#include "updater/engine/swarm/peer_connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "testing/event_log.h"
#include "testing/memory_swarm.h"
#include "testing/real_peer.h"
#include "updater/engine/runtime/log.h"

namespace updater {
namespace {

using testing_support::MemorySwarm;

// In host byte order, as the PeerConnection constructor and SetProxy take it.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int32_t kPieceLength = 262144;

// Big-endian, the byte order of the wire: 16485 is 0x4065 and becomes 00 00 40 65.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

// The caller makes sure that 4 bytes are there from |at|. The cast to uint8_t keeps a byte of 0x80
// or more from being sign-extended into the higher bits.
uint32_t ReadU32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The length prefix counts the id and the payload but not itself, so an Interested without payload
// is 00 00 00 01 02.
std::string Frame(uint8_t id, const std::string& payload = "") {
    return U32(static_cast<uint32_t>(payload.size() + 1)) + static_cast<char>(id) + payload;
}

// Request and Piece headers differ: this form has three numbers, 13 bytes behind the prefix, while
// a Piece carries index and begin and then the data.
std::string BlockFrame(uint8_t id, uint32_t index, uint32_t begin, uint32_t length) {
    return Frame(id, U32(index) + U32(begin) + U32(length));
}

// The fixed seed gives the same bytes in each run, so a failure can be repeated.
std::string RandomBytes(size_t n) {
    std::mt19937 gen(11);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// A peer scripted by the test over a plain socket.
struct ScriptedPeer {
    int listenFd = -1;
    int fd = -1;
    uint16_t port = 0;

    // Listens from construction on, so the port is known before a connection to it is made. A
    // failure shows as a negative listenFd.
    ScriptedPeer() { listenFd = testing_support::ListenLoopback(&port); }
    ~ScriptedPeer() {
        if (fd >= 0) close(fd);
        if (listenFd >= 0) close(listenFd);
    }
    bool Accept() {
        fd = testing_support::AcceptWithin(listenFd, 5000);
        return fd >= 0;
    }
    bool Read(size_t n, std::string* out, int timeoutMs = 5000) {
        return testing_support::ReadExactly(fd, n, out, timeoutMs);
    }
    bool Write(const std::string& s) { return testing_support::WriteAll(fd, s); }
    // One frame: its length and its bytes after the prefix ("" for a keep-alive).
    // True when a byte is waiting within |timeoutMs|.
    bool Readable(int timeoutMs) {
        // poll also reports a closed connection as ready, so a false result is expected only while
        // the engine neither sends nor closes.
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }
    // Keeps the id as body[0] and leaves |body| empty for a keep-alive, so callers that may meet
    // one must check for that before they look at the id.
    bool ReadFrame(std::string* body) {
        std::string prefix;
        if (!Read(4, &prefix)) return false;
        uint32_t n = ReadU32(prefix, 0);
        body->clear();
        return n == 0 || Read(n, body);
    }
};

class PeerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        std::memset(infoHash_, 0x5A, sizeof(infoHash_));
        // 787,432 bytes: three full pieces and a last one of 1,000 bytes, so piece 3 covers the
        // short end and the bitfield has 4 bits in use.
        data_ = RandomBytes(3 * kPieceLength + 1000);
        ASSERT_GE(peer_.listenFd, 0);
    }
    // Runs before the members are destroyed, so the connection is torn down while the swarm and
    // the scripted peer still exist.
    void TearDown() override {
        if (conn_) {
            conn_->CloseAndRelease();
            conn_ = nullptr;
        }
    }
    // Returns with the TCP connection accepted but no handshake read. A failed ASSERT leaves only
    // this helper, not the calling test.
    void Start(bool seed) {
        swarm_ = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, seed, infoHash_));
        conn_ = new PeerConnection(swarm_.get(), kLoopback, peer_.port);
        ASSERT_EQ(conn_->StartConnection(), S_OK);
        ASSERT_TRUE(peer_.Accept());
    }
    // Both handshakes and the promotion; |after| goes out behind the peer's handshake.
    void Handshake(const std::string& after = "") {
        std::string theirs;
        ASSERT_TRUE(peer_.Read(kHandshakeSize, &theirs));
        // 0x13 is 19, the length of the protocol name. The info hash starts at 28, after these 20
        // bytes and 8 reserved ones.
        EXPECT_EQ(theirs.substr(0, 20), std::string("\x13") + "BitTorrent protocol");
        EXPECT_EQ(theirs.substr(28, 20), std::string(reinterpret_cast<char*>(infoHash_), 20));
        uint8_t mine[kHandshakeSize];
        BuildHandshake(infoHash_, reinterpret_cast<const uint8_t*>("-XX0001-abcdefghijkl"), mine);
        // One write, so that |after| can arrive together with the handshake and has to be held
        // until promotion.
        ASSERT_TRUE(peer_.Write(std::string(reinterpret_cast<char*>(mine), kHandshakeSize) + after));
        // The engine's own handshake must be sent and the peer's received, and both complete on
        // other threads; OnHandshaked before that gives UPD_E_WRONG_STATE.
        ASSERT_TRUE(log_.WaitUntil([&] { return conn_->ReadyToPromote(); }));
        ASSERT_EQ(conn_->OnHandshaked(), S_OK);
        EXPECT_EQ(std::memcmp(conn_->RemotePeerId(), "-XX0001-", 8), 0);
    }
    bool WaitClosed() {
        return log_.WaitUntil([&] { return (conn_->ConnState() & CONN_CLOSED) != 0; });
    }

    testing_support::EventLog log_;
    uint8_t infoHash_[20];
    std::string data_;
    ScriptedPeer peer_;
    RefPtr<MemorySwarm> swarm_;
    // Holds the reference that came with new; CloseAndRelease in TearDown gives it back.
    PeerConnection* conn_ = nullptr;
};

// Once started, the connection refuses a second start without touching its state. Promotion is
// refused too, as the peer never sends its handshake here.
TEST_F(PeerConnectionTest, StartConnectionOnlyFromIdle) {
    Start(true);
    uint32_t state = conn_->ConnState();
    EXPECT_EQ(conn_->StartConnection(), UPD_E_WRONG_STATE);
    EXPECT_EQ(conn_->ConnState(), state);
    EXPECT_EQ(conn_->OnHandshaked(), UPD_E_WRONG_STATE);
}

TEST_F(PeerConnectionTest, ASeedSendsItsBitfieldAndServesABlock) {
    Start(true);
    // The Interested follows the handshake directly, so this also covers bytes that are handled
    // only at promotion.
    Handshake(Frame(PEER_MSG_INTERESTED));
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));
    EXPECT_EQ(body, std::string("\x05\xF0", 2));  // 4 pieces, spare bits clear
    // Blocks are served only to a peer that is interested and unchoked, so both flags are settled
    // before the request goes out.
    ASSERT_TRUE(log_.WaitUntil([&] { return (conn_->TransferFlags() & PEER_INTERESTED) != 0; }));
    EXPECT_TRUE(conn_->UnchokePeer());
    ASSERT_TRUE(peer_.ReadFrame(&body));
    EXPECT_EQ(body, "\x01");
    // Piece 3 is the short last one, and the request covers all of its 1,000 bytes.
    ASSERT_TRUE(peer_.Write(BlockFrame(PEER_MSG_REQUEST, 3, 0, 1000)));
    ASSERT_TRUE(peer_.ReadFrame(&body));
    // A Piece body starts with 9 bytes: the id, the index and the begin.
    ASSERT_EQ(body.size(), 9u + 1000u);
    EXPECT_EQ(body.substr(0, 9), std::string("\x07", 1) + U32(3) + U32(0));
    EXPECT_EQ(body.substr(9), data_.substr(3 * kPieceLength, 1000));
}

TEST_F(PeerConnectionTest, ALargeRequestGoesOutAsOnePieceOverSeveralWrites) {
    Start(true);
    Handshake(Frame(PEER_MSG_INTERESTED));
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Bitfield
    ASSERT_TRUE(log_.WaitUntil([&] { return (conn_->TransferFlags() & PEER_INTERESTED) != 0; }));
    conn_->UnchokePeer();
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Unchoke
    // Both requests go out together, so the small one is waiting while the large block is still
    // being sent. The begin of 16 shows that the offset within the piece is kept.
    ASSERT_TRUE(
        peer_.Write(BlockFrame(PEER_MSG_REQUEST, 1, 16, 131072) + BlockFrame(PEER_MSG_REQUEST, 2, 0, 16)));
    // A Have queued meanwhile may go before or after the Piece, never inside it.
    conn_->AnnounceHave(0);
    bool sawPiece = false, sawSmall = false;
    // Three frames are due: the two Pieces and the Have, whose place isn't fixed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer_.ReadFrame(&body)) << i;
        if (body[0] == PEER_MSG_HAVE) continue;
        ASSERT_EQ(body[0], PEER_MSG_PIECE);
        if (ReadU32(body, 1) == 1) {
            ASSERT_EQ(body.size(), 9u + 131072u);
            EXPECT_EQ(ReadU32(body, 5), 16u);
            // Compared inside EXPECT_TRUE, so a mismatch doesn't print two strings of 128 KiB.
            EXPECT_TRUE(body.substr(9) == data_.substr(kPieceLength + 16, 131072));
            sawPiece = true;
        } else {
            EXPECT_TRUE(sawPiece);  // in request order
            EXPECT_EQ(body.substr(9), data_.substr(2 * kPieceLength, 16));
            sawSmall = true;
        }
    }
    EXPECT_TRUE(sawPiece && sawSmall);
}

// The large numbers turn negative when read as int32_t, so a check of the upper bound alone would
// let them through. The oversized frame has a prefix of 16,485 with a single byte behind it, so
// the length alone must end the connection. The bitfield 0xFF sets four bits beyond the 4 pieces.
TEST_F(PeerConnectionTest, HostileFramesEndTheConnectionWithTheirOwnResult) {
    struct Case {
        const char* name;
        std::string frames;
        HRESULT result;
    } cases[] = {
        {"Have 0xFFFFFFFF", Frame(PEER_MSG_HAVE, U32(0xFFFFFFFFu)), UPD_E_PIECE_INDEX},
        {"Have 0x80000000", Frame(PEER_MSG_HAVE, U32(0x80000000u)), UPD_E_PIECE_INDEX},
        {"Request 0x80000000",
         Frame(PEER_MSG_INTERESTED) + BlockFrame(PEER_MSG_REQUEST, 0x80000000u, 0, 16384), UPD_E_PIECE},
        {"Request begin 0xFFFFFFF0",
         Frame(PEER_MSG_INTERESTED) + BlockFrame(PEER_MSG_REQUEST, 0, 0xFFFFFFF0u, 16), UPD_E_PIECE},
        {"oversized frame", U32(16485) + "x", UPD_E_PEER_MSG_TOO_LONG},
        {"spare bits", Frame(PEER_MSG_BITFIELD, "\xFF"), UPD_E_PEER_STALE},
    };
    // A fresh peer, download and connection for each case, since a closed connection stays closed
    // and keeps its score.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        RefPtr<MemorySwarm> swarm =
            RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, true, infoHash_));
        PeerConnection* conn = new PeerConnection(swarm.get(), kLoopback, peer.port);
        ASSERT_EQ(conn->StartConnection(), S_OK);
        ASSERT_TRUE(peer.Accept());
        std::string theirs;
        ASSERT_TRUE(peer.Read(kHandshakeSize, &theirs));
        // The engine's own handshake sent back: it has the right protocol name and info hash,
        // which is enough to be accepted.
        ASSERT_TRUE(peer.Write(theirs));
        ASSERT_TRUE(log_.WaitUntil([&] { return conn->ReadyToPromote(); }));
        ASSERT_EQ(conn->OnHandshaked(), S_OK);
        ASSERT_TRUE(peer.Write(c.frames));
        EXPECT_TRUE(log_.WaitUntil([&] { return (conn->ConnState() & CONN_CLOSED) != 0; }));
        // The reason is the message's own result although the score is at the ban level as well;
        // the score's own close would have given UPD_E_PEER_TRANSFER.
        EXPECT_EQ(conn->CloseReason(), c.result);
        EXPECT_EQ(conn->ErrorScore(), kBanScore);
        EXPECT_TRUE(testing_support::WaitForEof(peer.fd, 5000));
        conn->CloseAndRelease();
    }
}

// Offset 5 lies within the protocol name (1 to 19) and offset 30 within the info hash (28 to 47).
// A single wrong byte must be enough, and the close must come without a promotion.
TEST_F(PeerConnectionTest, BadHandshakesAreRefused) {
    struct Case {
        const char* name;
        int at;
        char value;
        HRESULT result;
    } cases[] = {
        {"prefix", 5, 'X', UPD_E_PEER_HANDSHAKE},
        {"info hash", 30, 'X', UPD_E_PEER_INFO_HASH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        RefPtr<MemorySwarm> swarm =
            RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, true, infoHash_));
        PeerConnection* conn = new PeerConnection(swarm.get(), kLoopback, peer.port);
        ASSERT_EQ(conn->StartConnection(), S_OK);
        ASSERT_TRUE(peer.Accept());
        std::string theirs;
        ASSERT_TRUE(peer.Read(kHandshakeSize, &theirs));
        // Starts from a valid handshake, so the changed byte is the only reason for the refusal.
        theirs[static_cast<size_t>(c.at)] = c.value;
        ASSERT_TRUE(peer.Write(theirs));
        EXPECT_TRUE(log_.WaitUntil([&] { return (conn->ConnState() & CONN_CLOSED) != 0; }));
        EXPECT_EQ(conn->CloseReason(), c.result);
        conn->CloseAndRelease();
    }
}

TEST_F(PeerConnectionTest, ThroughAProxyTheHandshakeWaitsForThe200AndSharesItsSegment) {
    swarm_ = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, false, infoHash_));
    // This address is only named in the CONNECT request. The TCP connection goes to the scripted
    // peer, which SetProxy makes the proxy.
    conn_ = new PeerConnection(swarm_.get(), 0x0A010203, 6881);
    conn_->SetProxy(kLoopback, peer_.port);
    ASSERT_EQ(conn_->StartConnection(), S_OK);
    ASSERT_TRUE(peer_.Accept());
    const std::string request = "CONNECT 10.1.2.3:6881 HTTP/1.1\r\nHost: 10.1.2.3:6881\r\n\r\n";
    std::string got;
    ASSERT_TRUE(peer_.Read(request.size(), &got));
    EXPECT_EQ(got, request);
    // Nothing of the torrent goes to the proxy before it said yes.
    EXPECT_FALSE(peer_.Readable(100));
    uint8_t theirs[kHandshakeSize];
    BuildHandshake(infoHash_, reinterpret_cast<const uint8_t*>("-XX0001-abcdefghijkl"), theirs);
    // The reply, the peer's handshake and a Bitfield leave in one write, so the engine has to find
    // where the reply ends and keep what follows it.
    ASSERT_TRUE(peer_.Write("HTTP/1.1 200 Connection established\r\n\r\n" +
                            std::string(reinterpret_cast<char*>(theirs), kHandshakeSize) +
                            Frame(PEER_MSG_BITFIELD, "\xF0")));
    std::string mine;
    ASSERT_TRUE(peer_.Read(kHandshakeSize, &mine));
    EXPECT_EQ(mine.substr(28, 20), std::string(reinterpret_cast<char*>(infoHash_), 20));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->ReadyToPromote(); }));
    ASSERT_EQ(conn_->OnHandshaked(), S_OK);
    // Four pieces show that the Bitfield behind the handshake survived both the proxy reply and
    // the wait for promotion.
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->PeerPieceCount() == 4; }));
}

TEST_F(PeerConnectionTest, ARefusingOrMalformedProxyEndsTheConnection) {
    // The control byte sits in a status line that otherwise says 200. Its literal is split in two
    // because the e after \x01 would be read as another hex digit. The endless header has no blank
    // line, so it must fail by itself instead of waiting for more.
    struct Case {
        const char* name;
        std::string reply;
        HRESULT result;
    } cases[] = {
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", UPD_E_PROXY_CONNECT},
        {"control byte",
         "HTTP/1.1 200 Conn\x01"
         "ection established\r\n\r\n",
         UPD_E_MSG_PARSE},
        {"endless header", "HTTP/1.1 200 OK\r\nX: " + std::string(2000, 'a'), UPD_E_MSG_PARSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer proxy;
        RefPtr<MemorySwarm> swarm =
            RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, false, infoHash_));
        PeerConnection* conn = new PeerConnection(swarm.get(), 0x0A010203, 6881);
        conn->SetProxy(kLoopback, proxy.port);
        ASSERT_EQ(conn->StartConnection(), S_OK);
        ASSERT_TRUE(proxy.Accept());
        std::string got;
        // 55 bytes are the whole CONNECT request: 32 for the first line, 21 for Host and 2 for the
        // blank line.
        ASSERT_TRUE(proxy.Read(55, &got));
        ASSERT_TRUE(proxy.Write(c.reply));
        EXPECT_TRUE(log_.WaitUntil([&] { return (conn->ConnState() & CONN_CLOSED) != 0; }));
        EXPECT_EQ(conn->CloseReason(), c.result);
        // The connection ends without a handshake.
        EXPECT_TRUE(testing_support::WaitForEof(proxy.fd, 5000));
        conn->CloseAndRelease();
    }
}

TEST_F(PeerConnectionTest, LogLinesCarryThePeerAndTheMessageNames) {
    // Lines may come from the test's thread and from socket completions, so the vector is used
    // only under this mutex.
    std::mutex mutex;
    std::vector<std::string> lines;
    SetDebugOutput([&](std::string_view line) {
        std::lock_guard<std::mutex> g(mutex);
        lines.emplace_back(line);
    });
    swarm_ = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, true, infoHash_));
    // Set before the connection exists, so that the lines of the handshake are caught too.
    swarm_->logFlags = LOGF_DEBUG_OUTPUT | LOGF_PEER_STATE | LOGF_PEER_MESSAGES;
    conn_ = new PeerConnection(swarm_.get(), kLoopback, peer_.port);
    ASSERT_EQ(conn_->StartConnection(), S_OK);
    ASSERT_TRUE(peer_.Accept());
    Handshake();
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Bitfield
    EXPECT_TRUE(conn_->UnchokePeer());
    ASSERT_TRUE(peer_.ReadFrame(&body));
    EXPECT_TRUE(conn_->ChokePeer());
    ASSERT_TRUE(peer_.ReadFrame(&body));
    EXPECT_EQ(body, std::string("\0", 1));
    swarm_->logFlags = 0;
    // The callback refers to the local mutex and vector, so it has to be removed before they go
    // out of scope.
    SetDebugOutput(nullptr);
    // The first 8 characters of the peer id name the peer, so these lines can be told from those
    // of a connection that has no peer id yet.
    const std::string prefix = "PEER-XX0001- 127.0.0.1:" + std::to_string(peer_.port) + " - ";
    auto has = [&](const std::string& text) {
        std::lock_guard<std::mutex> g(mutex);
        // Searches within the line, so whatever the log puts before the prefix or after the text
        // doesn't matter.
        for (const std::string& l : lines) {
            if (l.find(prefix + text) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(has("Handshaked"));
    EXPECT_TRUE(has("SEND Bitfield 4/4"));
    EXPECT_TRUE(has("SEND Unchoke"));
    EXPECT_TRUE(has("SEND Choke:"));
}

// Walks a block of 16,384 bytes through three allowances: too small for a header, enough for a
// part, and unlimited.
TEST_F(PeerConnectionTest, TheUploadLimitHoldsBackPieceHeadersAndSplitsBlocks) {
    Start(true);
    Handshake(Frame(PEER_MSG_INTERESTED));
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Bitfield
    ASSERT_TRUE(log_.WaitUntil([&] { return (conn_->TransferFlags() & PEER_INTERESTED) != 0; }));
    // Lowered only after the Bitfield was read. The Unchoke still gets through, as control
    // messages don't ask for a grant.
    swarm_->uploadAllowance = 13;
    conn_->UnchokePeer();
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Unchoke
    ASSERT_TRUE(peer_.Write(BlockFrame(PEER_MSG_REQUEST, 0, 0, 16384)));
    // The request is in the queue but can't be served yet, so it has to be there again after the
    // tick's attempt.
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->QueuedUploads() == 1; }));
    conn_->PeerTick(GetTickCount64());
    // A grant of 13 bytes buys no header.
    EXPECT_FALSE(peer_.Readable(200));
    EXPECT_EQ(conn_->QueuedUploads(), 1);
    // 1,013 bytes: the header and 1,000 bytes of data; the rest waits.
    swarm_->uploadAllowance = 1013;
    conn_->PeerTick(GetTickCount64());
    std::string part;
    ASSERT_TRUE(peer_.Read(13 + 1000, &part));
    // 9 + 16,384: the prefix announces the whole block although only 1,000 bytes of it follow.
    EXPECT_EQ(ReadU32(part, 0), 16393u);
    // The allowance is used up, so the continuation is granted nothing and the connection stays
    // silent.
    EXPECT_FALSE(peer_.Readable(200));
    // A Have queued meanwhile waits behind the block.
    conn_->AnnounceHave(1);
    // -1 lifts the limit, and the next tick sends the other 15,384 bytes without a second header.
    swarm_->uploadAllowance = -1;
    conn_->PeerTick(GetTickCount64());
    std::string rest;
    ASSERT_TRUE(peer_.Read(16384 - 1000, &rest));
    EXPECT_TRUE(part.substr(13) + rest == data_.substr(0, 16384));
    ASSERT_TRUE(peer_.ReadFrame(&body));
    EXPECT_EQ(body, std::string("\x04", 1) + U32(1));
}

// These connections are never started; the score and the close reason work in CONN_IDLE too. 4 - 1
// leaves 3, which an own failure code raises to 16, while an ordinary loss of the connection keeps
// the 3.
TEST_F(PeerConnectionTest, OwnFailureCodesRaiseTheScoreToTheBanLevel) {
    swarm_ = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, true, infoHash_));
    struct Case {
        HRESULT result;
        int score;
    } cases[] = {
        {UPD_E_PEER_STALE, kBanScore},
        {UPD_E_RECEIVE_TIMEOUT, kBanScore},
        {UPD_E_PEER_CLOSED, 3},
        {HResultFromWin32(10054), 3},
        {E_FAIL, 3},
    };
    for (const Case& c : cases) {
        PeerConnection* conn = new PeerConnection(swarm_.get(), kLoopback, peer_.port);
        conn->AddErrorScore(4, "test");
        conn->AddErrorScore(-1, "test");
        conn->CloseWithError(c.result);
        EXPECT_EQ(conn->ErrorScore(), c.score) << testing_support::Hex(c.result);
        EXPECT_EQ(conn->CloseReason(), c.result);
        // Only the first close counts.
        conn->CloseWithError(UPD_E_PEER_TRANSFER);
        EXPECT_EQ(conn->CloseReason(), c.result);
        conn->CloseAndRelease();
    }
    // A score above 15 ends the connection.
    PeerConnection* conn = new PeerConnection(swarm_.get(), kLoopback, peer_.port);
    // 15 equals kMaxErrorScore and is still allowed; one more makes 16 and closes.
    conn->AddErrorScore(15, "test");
    EXPECT_EQ(conn->ConnState() & CONN_CLOSED, 0u);
    conn->AddErrorScore(1, "test");
    EXPECT_EQ(conn->CloseReason(), UPD_E_PEER_TRANSFER);
    conn->CloseAndRelease();
}

// The pipeline depth is 1 in endgame at whatever speed, so a second Request may come only after
// the first was answered.
TEST_F(PeerConnectionTest, InEndgameOneRequestIsOutstanding) {
    Start(false);
    swarm_->endgame = true;
    Handshake(Frame(PEER_MSG_BITFIELD, "\xF0") + Frame(PEER_MSG_UNCHOKE));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->PeerPieceCount() == 4; }));
    // The tick decides the interest, and the first Request follows the Interested.
    conn_->PeerTick(GetTickCount64());
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Interested
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer_.ReadFrame(&body));
        ASSERT_EQ(body[0], PEER_MSG_REQUEST);
        // A tick is what would fill free slots, so this shows that the outstanding request takes
        // the only one.
        conn_->PeerTick(GetTickCount64());
        EXPECT_FALSE(peer_.Readable(100));
        EXPECT_EQ(conn_->QueuedRequests(), 1);
        uint32_t index = ReadU32(body, 1), begin = ReadU32(body, 5), length = ReadU32(body, 9);
        // The block frees the slot, and the loop reads the next Request before it ticks again, so
        // the answer itself must set it off.
        ASSERT_TRUE(peer_.Write(Frame(
            PEER_MSG_PIECE, U32(index) + U32(begin) + data_.substr(index * kPieceLength + begin, length))));
    }
}

// Accepts connections for the incoming tests and routes them by info hash.
class TestRouter : public RefObject, public PeerConnectionRouter {
public:
    explicit TestRouter(PeerSwarm* swarm) : swarm_(swarm) {}
    // Both bases declare AddRef and Release. Forwarding to RefObject keeps a single count,
    // whichever base a RefPtr holds.
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void RouteConnection(PeerConnection* connection, const uint8_t infoHash[kSha1Size]) override {
        if (std::memcmp(infoHash, swarm_->InfoHash(), kSha1Size) == 0) {
            // The first call joins the download and answers the handshake; the second must fail,
            // since a connection belongs to one download for good.
            EXPECT_EQ(connection->AttachToSwarm(swarm_.get()), S_OK);
            EXPECT_EQ(connection->AttachToSwarm(swarm_.get()), UPD_E_WRONG_STATE);
        } else {
            connection->CloseWithError(UPD_E_PEER_INFO_HASH);
        }
    }

private:
    RefPtr<PeerSwarm> swarm_;
};

class TestListener : public SocketListener {
public:
    explicit TestListener(PeerConnectionRouter* router) : router_(router) {}
    bool CreateConnection(SocketHandle socket, const SocketAddress& local,
                          const SocketAddress& remote) override {
        auto* c = new PeerConnection(router_.get(), std::move(socket), local, remote);
        // Stored below even if the start failed, so that ReleaseAll still gives back the reference
        // from new.
        bool ok = c->StartConnection() == S_OK;
        std::lock_guard<std::mutex> g(mutex_);
        accepted_.push_back(c);
        return ok;
    }
    // Null until the connection with this number has been accepted, so tests poll it. The pointer
    // is borrowed and ends with ReleaseAll.
    PeerConnection* Accepted(size_t i) {
        std::lock_guard<std::mutex> g(mutex_);
        return i < accepted_.size() ? accepted_[i] : nullptr;
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> g(mutex_);
        for (PeerConnection* c : accepted_) c->CloseAndRelease();
        accepted_.clear();
    }

private:
    RefPtr<PeerConnectionRouter> router_;
    std::mutex mutex_;
    std::vector<PeerConnection*> accepted_;
};

TEST_F(PeerConnectionTest, AnIncomingPeerIsRoutedByItsInfoHashAndAnswered) {
    swarm_ = RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data_, kPieceLength, false, infoHash_));
    auto router = RefPtr<TestRouter>::Adopt(new TestRouter(swarm_.get()));
    auto listener = RefPtr<TestListener>::Adopt(new TestListener(router.get()));
    // Port 0 lets the system choose a free one, which is read back from the listener.
    ASSERT_EQ(listener->Listen(kLoopback, 0, 16), S_OK);
    uint16_t port = listener->Address().port;
    uint8_t other[kSha1Size];
    std::memset(other, 0x77, sizeof(other));
    struct Case {
        const char* name;
        const uint8_t* hash;
        bool routed;
    } cases[] = {{"known download", infoHash_, true}, {"unknown download", other, false}};
    // One connection after the other, so the index of the case is also the place in the listener's
    // list.
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        int fd = testing_support::ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        uint8_t theirs[kHandshakeSize];
        BuildHandshake(c.hash, reinterpret_cast<const uint8_t*>("-XX0001-abcdefghijkl"), theirs);
        // The connecting side speaks first: the engine can't answer before the info hash tells it
        // which download is meant. The Bitfield comes along to show that it is kept while the
        // connection is being routed.
        ASSERT_TRUE(testing_support::WriteAll(
            fd,
            std::string(reinterpret_cast<char*>(theirs), kHandshakeSize) + Frame(PEER_MSG_BITFIELD, "\xF0")));
        ASSERT_TRUE(log_.WaitUntil([&] { return listener->Accepted(i) != nullptr; }));
        PeerConnection* conn = listener->Accepted(i);
        if (c.routed) {
            std::string mine;
            // The answer carries the info hash of the download the router attached.
            ASSERT_TRUE(testing_support::ReadExactly(fd, kHandshakeSize, &mine, 5000));
            EXPECT_EQ(mine.substr(28, 20), std::string(reinterpret_cast<char*>(infoHash_), 20));
            ASSERT_TRUE(log_.WaitUntil([&] { return conn->ReadyToPromote(); }));
            ASSERT_EQ(conn->OnHandshaked(), S_OK);
            EXPECT_TRUE(log_.WaitUntil([&] { return conn->PeerPieceCount() == 4; }));
        } else {
            // An unknown info hash ends in a close, and the peer learns nothing of the engine's
            // downloads.
            EXPECT_TRUE(testing_support::WaitForEof(fd, 5000));
            EXPECT_EQ(conn->CloseReason(), UPD_E_PEER_INFO_HASH);
        }
        close(fd);
    }
    listener->Stop(true);
    listener->ReleaseAll();
}

// The fake clock outlives the test: the pools' trimming timer may still be
// waiting on it when a test ends.
class PeerConnectionClockTest : public PeerConnectionTest {
protected:
    // The clock goes in before the base sets up, so that time stamps taken by the connection come
    // from it.
    void SetUp() override {
        static platform::FakeClock* clock = new platform::FakeClock();
        clock_ = clock;
        platform::SetClock(clock_);
        PeerConnectionTest::SetUp();
    }
    // The reverse order: the connection is torn down under the fake clock before the real one
    // returns.
    void TearDown() override {
        PeerConnectionTest::TearDown();
        platform::SetClock(nullptr);
    }
    platform::FakeClock* clock_ = nullptr;
};

TEST_F(PeerConnectionClockTest, KeepAlivesGoOutEvery120sEvenWhileBlocksFlow) {
    Start(true);
    Handshake(Frame(PEER_MSG_INTERESTED));
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Bitfield
    ASSERT_TRUE(log_.WaitUntil([&] { return (conn_->TransferFlags() & PEER_INTERESTED) != 0; }));
    conn_->UnchokePeer();
    ASSERT_TRUE(peer_.ReadFrame(&body));  // Unchoke
    int keepAlives = 0;
    // 25 rounds of 10 s reach 250 s, so keep-alives are due at 120 and 240. The request in each
    // round also keeps the 300 s receive time-out away.
    for (int second = 10; second <= 250; second += 10) {
        ASSERT_TRUE(peer_.Write(BlockFrame(PEER_MSG_REQUEST, 0, 0, 16384)));
        ASSERT_TRUE(peer_.ReadFrame(&body));
        // A keep-alive sent too early would be read here in place of the Piece and fail the test.
        ASSERT_EQ(body[0], PEER_MSG_PIECE);
        clock_->Advance(10000);
        conn_->PeerTick(GetTickCount64());
        if (second % 120 == 0) {
            ASSERT_TRUE(peer_.ReadFrame(&body)) << second;
            EXPECT_TRUE(body.empty()) << second;
            ++keepAlives;
        }
    }
    EXPECT_EQ(keepAlives, 2);
    EXPECT_EQ(conn_->ConnState() & CONN_CLOSED, 0u);
}

TEST_F(PeerConnectionClockTest, FiveMinutesOfSilenceEndTheConnection) {
    Start(false);
    Handshake();
    // A tick whose time was read just before the last bytes came is no time-out.
    conn_->PeerTick(GetTickCount64() - 1);
    EXPECT_EQ(conn_->ConnState() & CONN_CLOSED, 0u);
    // 299 s of silence, one second below the limit.
    clock_->Advance(kPeerReceiveTimeoutMs - 1000);
    conn_->PeerTick(GetTickCount64());
    EXPECT_EQ(conn_->ConnState() & CONN_CLOSED, 0u);
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));  // the keep-alive of the 120 s
    // This makes exactly 300 s, so reaching the limit is enough. The keep-alive the engine sent in
    // between doesn't count, as only received bytes end the silence.
    clock_->Advance(1000);
    conn_->PeerTick(GetTickCount64());
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(conn_->CloseReason(), UPD_E_RECEIVE_TIMEOUT);
    EXPECT_TRUE(testing_support::WaitForEof(peer_.fd, 5000));
}

TEST_F(PeerConnectionTest, ALeecherAsksForWhatTheSeedAnnouncesAndChecksIt) {
    Start(false);
    Handshake(Frame(PEER_MSG_BITFIELD, "\xF0") + Frame(PEER_MSG_UNCHOKE));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->PeerPieceCount() == 4; }));
    // The announced pieces must also reach the download, which counts how many peers have each
    // one.
    EXPECT_EQ(swarm_->Availability(3), 1);
    conn_->PeerTick(GetTickCount64());  // interest is decided on the tick
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));
    EXPECT_EQ(body, "\x02");
    // Serve every request until the data is complete; one block is bad once.
    bool corrupted = false;
    // Never reset, so all waits of 100 ms together may come to about 5 s before the test gives up.
    int idle = 0;
    while (!swarm_->Complete()) {
        if (!peer_.Readable(100)) {
            ASSERT_LT(++idle, 50) << testing_support::Hex(conn_->CloseReason()) << " score "
                                  << conn_->ErrorScore();
            continue;
        }
        ASSERT_TRUE(peer_.ReadFrame(&body))
            << testing_support::Hex(conn_->CloseReason()) << " score " << conn_->ErrorScore();
        // Only Requests are answered; a Have for a finished piece or a keep-alive may come in
        // between.
        if (body.empty() || body[0] != PEER_MSG_REQUEST) continue;
        uint32_t index = ReadU32(body, 1), begin = ReadU32(body, 5), length = ReadU32(body, 9);
        std::string block = data_.substr(static_cast<size_t>(index) * kPieceLength + begin, length);
        // One flipped bit in the first block asked of piece 1 makes that piece's hash fail. The
        // flag lets the second attempt through.
        if (!corrupted && index == 1) {
            block[0] ^= 1;
            corrupted = true;
        }
        ASSERT_TRUE(peer_.Write(Frame(PEER_MSG_PIECE, U32(index) + U32(begin) + block)))
            << testing_support::Hex(conn_->CloseReason()) << " score " << conn_->ErrorScore();
        // Keeps the pipeline filled and pumps what the last block made possible.
        conn_->PeerTick(GetTickCount64());
    }
    EXPECT_TRUE(swarm_->Content() == data_);
    // Exactly one failure: piece 1 was fetched again, and the other pieces passed the first time.
    EXPECT_EQ(swarm_->HashFailures(), 1);
    // +4 for the failed piece, -1 for each verified one after it.
    EXPECT_LE(conn_->ErrorScore(), 4);
    EXPECT_EQ(conn_->ConnState() & CONN_CLOSED, 0u);
}

// After a Choke the peer drops what it was asked for, so the requests are given back to the
// download without Cancels.
TEST_F(PeerConnectionTest, AChokeWithdrawsRequestsWithoutCancels) {
    Start(false);
    Handshake(Frame(PEER_MSG_BITFIELD, "\xF0") + Frame(PEER_MSG_UNCHOKE));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->PeerPieceCount() == 4; }));
    conn_->PeerTick(GetTickCount64());
    std::string body;
    ASSERT_TRUE(peer_.ReadFrame(&body));                                        // Interested
    // No block has come yet, so the rate is below 32,768 and the depth is 2.
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->QueuedRequests() == 2; }));  // the first depth
    // Both Requests are read off the socket, so that anything readable later must have been sent
    // after the Choke.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(peer_.ReadFrame(&body));
        ASSERT_EQ(body[0], PEER_MSG_REQUEST);
    }
    ASSERT_TRUE(peer_.Write(Frame(PEER_MSG_CHOKE)));
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->QueuedRequests() == 0; }));
    // The peer still has wanted pieces and the queue is empty, so only the choke flag keeps this
    // tick from asking again.
    conn_->PeerTick(GetTickCount64());
    // Nothing more comes: no Cancel, no new Request while choked.
    EXPECT_FALSE(peer_.Readable(200));
}

}  // namespace
}  // namespace updater
