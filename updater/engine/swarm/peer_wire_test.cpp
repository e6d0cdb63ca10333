/*
 * Feeds hand-built byte strings to the peer wire codec and checks three things: the returned code,
 * the calls made on a recording handler, and the flags and bitfield left in the state. Small
 * builders encode frames without using the encoders under test, so both directions are checked
 * against a second encoding. Feed() plays the part of a connection's receive buffer: it appends a
 * read, calls SplitFrames and keeps the unconsumed tail for the next call. Table tests build a new
 * state for each case, because flags and piece bits left by one frame change how the next is
 * judged.
 */
#include "updater/engine/swarm/peer_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "updater/engine/runtime/log.h"

namespace updater {
namespace {

// Records what the messages asked of the connection, one event a string.
class RecordingHandler : public PeerWireHandler {
public:
    uint32_t LogFlags() override { return LOGF_FILE | LOGF_PEER_ERRORS; }
    void LogLine(uint32_t, const char* text) override { lines.push_back(text); }
    void AddErrorScore(int delta, const char* text) override {
        score += delta;
        Event("score " + std::to_string(delta) + " " + text);
    }
    // The default missingPiece of -1 matches no valid index, so the engine holds every piece
    // unless a test names one.
    bool HasPiece(int32_t index) override { return index != missingPiece; }
    void OnPeerChoked() override { Event("choked"); }
    void OnPeerNotInterested() override { Event("not interested"); }
    void OnPeerHave(int32_t index) override { Event("have " + std::to_string(index)); }
    void OnPeerBitfield() override { Event("bitfield"); }
    int32_t UploadQueueLength() override { return queued; }
    // Counts up and is not drained by anything here, so UploadQueueLength() grows with each
    // accepted request until the codec stops queuing.
    void QueueUpload(int32_t index, int32_t begin, int32_t length) override {
        ++queued;
        Event("upload " + Block(index, begin, length));
    }
    void CancelUpload(int32_t index, int32_t begin, int32_t length) override {
        Event("cancel " + Block(index, begin, length));
    }
    // Returns whatever outcome the test chose, with no matching or storage, so a score recorded
    // afterwards comes from the codec's reaction to that outcome.
    BlockOutcome OnBlock(int32_t index, int32_t begin, const uint8_t*, int32_t length) override {
        Event("block " + Block(index, begin, length));
        return blockOutcome;
    }

    // The number after the dash is the length, not an end offset: "2:16384-3" is 3 bytes at offset
    // 16384 of piece 2.
    static std::string Block(int32_t index, int32_t begin, int32_t length) {
        return std::to_string(index) + ":" + std::to_string(begin) + "-" + std::to_string(length);
    }
    void Event(const std::string& e) { events.push_back(e); }
    std::string Events() const {
        std::string s;
        for (const std::string& e : events) s += (s.empty() ? "" : ", ") + e;
        return s;
    }

    std::vector<std::string> events;
    std::vector<std::string> lines;
    int score = 0;
    int32_t queued = 0;
    int32_t missingPiece = -1;
    BlockOutcome blockOutcome = BlockOutcome::kStored;
};

// Big-endian, high byte first: 16484 is 0x4064 and becomes 00 00 40 64. The string is sized up
// front because zero bytes are part of the data.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
}

// L counts the id byte as well as the payload: a Have with its 4-byte index gets L = 5 and takes 9
// bytes on the wire. A payload given as a plain literal stops at its first zero byte, so one
// containing zeros needs an explicit length.
std::string Frame(uint8_t id, const std::string& payload = "") {
    return U32(static_cast<uint32_t>(payload.size() + 1)) + static_cast<char>(id) + payload;
}

// The layout shared by Request and Cancel: three 4-byte fields after the id, so L = 13 and the
// frame is 17 bytes.
std::string BlockFrame(uint8_t id, uint32_t index, uint32_t begin, uint32_t length) {
    return Frame(id, U32(index) + U32(begin) + U32(length));
}

// The 9 is the id byte plus the index and begin fields, so 16,475 data bytes give L = 16,484,
// exactly the frame limit.
std::string PieceFrame(uint32_t index, uint32_t begin, const std::string& data) {
    return U32(static_cast<uint32_t>(9 + data.size())) + static_cast<char>(PEER_MSG_PIECE) + U32(index) +
           U32(begin) + data;
}

// 10 pieces of 262,144 bytes, the last one 100,000 bytes long.
constexpr PeerWireGeometry kGeometry{10, 262144, 9LL * 262144 + 100000};

class PeerWireTest : public ::testing::Test {
protected:
    // Have and Bitfield frames are checked against a bitfield sized to the piece count; tests that
    // build their own state for such frames repeat this call.
    void SetUp() override { state_.peerBitfield.Reset(kGeometry.pieceCount); }

    // Feeds |bytes| in one read; returns the result, keeping what was not consumed.
    HRESULT Feed(const std::string& bytes) {
        kept_ += bytes;
        size_t consumed = 0;
        HRESULT hr = SplitFrames(kGeometry, nowMs_, &state_, reinterpret_cast<const uint8_t*>(kept_.data()),
                                 kept_.size(), &handler_, &consumed);
        // Runs on failure too, so after an error kept_ shows what SplitFrames did not count as
        // consumed.
        kept_.erase(0, consumed);
        return hr;
    }
    // ASSERT_EQ leaves this helper only; a failure here marks the test failed but does not stop
    // the calling test body.
    void Interested() { ASSERT_EQ(Feed(Frame(PEER_MSG_INTERESTED)), S_OK); }
    // Choking the peer is the engine's own decision and no incoming message changes it, so the
    // flag is cleared directly.
    void Unchoked() { state_.ClearFlags(AM_CHOKING); }

    PeerWireState state_;
    RecordingHandler handler_;
    std::string kept_;
    // Larger than the 60,000 ms grace, so subtracting the grace plus 1 cannot wrap below zero. It
    // also puts a choke or cancel time left at 0 well outside the grace.
    uint64_t nowMs_ = 1000000;
};

TEST(PeerWireNames, MessageIdsHaveTheirLogNames) {
    EXPECT_STREQ(PeerMessageName(0), "Choke:");
    EXPECT_STREQ(PeerMessageName(3), "NotInterested");
    EXPECT_STREQ(PeerMessageName(8), "Cancel");
    EXPECT_STREQ(PeerMessageName(9), "Port");
    EXPECT_STREQ(PeerMessageName(17), "AllowedFast");
    EXPECT_STREQ(PeerMessageName(20), "LtepHandshake");
    // The parameter is an int, so values no id byte can hold, such as -1, must also get a name.
    for (int id : {10, 11, 12, 18, 19, 21, 255, -1}) EXPECT_STREQ(PeerMessageName(id), "Unknown") << id;
}

TEST(PeerWireIds, PeerIdsCarryThePrefixAndDiffer) {
    uint8_t a[kPeerIdSize], b[kPeerIdSize];
    GeneratePeerId(a);
    GeneratePeerId(b);
    EXPECT_EQ(std::memcmp(a, "-QX0002-", 8), 0);
    // Masks off the low four bits, which may take any value; the high four are fixed.
    EXPECT_EQ(a[8] & 0xF0, 0xF0);
    EXPECT_NE(std::memcmp(a, b, kPeerIdSize), 0);
}

TEST(PeerWireHandshake, ChecksThePrefixAtTheTwentiethByteAndTheInfoHash) {
    uint8_t hash[kSha1Size], other[kSha1Size], id[kPeerIdSize];
    std::memset(hash, 0xAB, sizeof(hash));
    std::memset(other, 0xCD, sizeof(other));
    std::memset(id, 'p', sizeof(id));
    uint8_t good[kHandshakeSize];
    BuildHandshake(hash, id, good);
    EXPECT_EQ(good[0], 19);
    EXPECT_EQ(std::memcmp(good + 1, "BitTorrent protocol", 19), 0);
    uint8_t bad[kHandshakeSize];
    std::memcpy(bad, good, sizeof(bad));
    // Index 19 is the twentieth byte, the last one the prefix check covers. With 19 bytes in, the
    // bad byte has not arrived yet and the answer is still S_FALSE.
    bad[19] = 'X';
    uint8_t reserved[kHandshakeSize];
    std::memcpy(reserved, good, sizeof(reserved));
    // Bytes 20-27 are where a peer announces its extensions, so set bits there must not fail the
    // handshake.
    std::memset(reserved + 20, 0xFF, 8);
    // A null |expected| stands for an incoming connection, where the info hash is not compared.
    struct Case {
        const char* name;
        const uint8_t* bytes;
        size_t length;
        const uint8_t* expected;
        HRESULT result;
    } cases[] = {
        {"19 bytes of a bad prefix", bad, 19, hash, S_FALSE},
        {"20 bytes of a bad prefix", bad, 20, hash, UPD_E_PEER_HANDSHAKE},
        {"67 good bytes", good, 67, hash, S_FALSE},
        {"68 good bytes", good, 68, hash, S_OK},
        {"reserved bits set", reserved, 68, hash, S_OK},
        {"another info hash", good, 68, other, UPD_E_PEER_INFO_HASH},
        {"incoming, any info hash", good, 68, nullptr, S_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckHandshake(c.bytes, c.length, c.expected), c.result) << c.name;
}

TEST_F(PeerWireTest, TheFrameLimitIsCheckedBeforeTheBody) {
    // L = 16,484 is processed: a Piece of 16,475 bytes.
    EXPECT_EQ(Feed(PieceFrame(1, 0, std::string(16475, 'd'))), S_OK);
    EXPECT_EQ(handler_.Events(), "block 1:0-16475");
    EXPECT_TRUE(kept_.empty());
    // L = 16,485 ends it as soon as the prefix is in.
    EXPECT_EQ(Feed(U32(16485)), UPD_E_PEER_MSG_TOO_LONG);
    // The prefix of the refused frame is not consumed, and no body byte was needed to refuse it.
    EXPECT_EQ(kept_.size(), 4u);
}

TEST_F(PeerWireTest, FramesSplitOverReadsAreHandledOnceWhole) {
    // 39 bytes in five frames: 5 + 4 + 9 + 16 + 5. Unchoke and the keep-alive cause no handler
    // call, so three events are expected.
    const std::string stream = Frame(PEER_MSG_UNCHOKE) + U32(0) + Frame(PEER_MSG_HAVE, U32(3)) +
                               PieceFrame(2, 16384, "xyz") + Frame(PEER_MSG_CHOKE);
    // One byte a read, then all at once: the same events in the same order.
    for (size_t i = 0; i < stream.size(); ++i) ASSERT_EQ(Feed(stream.substr(i, 1)), S_OK) << i;
    const std::string byteByByte = handler_.Events();
    EXPECT_TRUE(kept_.empty());
    RecordingHandler whole;
    // A new state is needed because state_ already holds piece 3 from the first pass, and a
    // repeated Have would leave no event.
    PeerWireState state;
    state.peerBitfield.Reset(kGeometry.pieceCount);
    size_t consumed = 0;
    ASSERT_EQ(SplitFrames(kGeometry, nowMs_, &state, reinterpret_cast<const uint8_t*>(stream.data()),
                          stream.size(), &whole, &consumed),
              S_OK);
    EXPECT_EQ(consumed, stream.size());
    EXPECT_EQ(whole.Events(), byteByByte);
    EXPECT_EQ(byteByByte, "have 3, block 2:16384-3, choked");
    // The first frame clears this flag and the last sets it again, so it also shows that the order
    // was kept.
    EXPECT_TRUE(state.Has(PEER_CHOKING));
}

// Valid indexes are 0 to 9, so the middle Have fails. The first keeps its effect, and the third is
// not reached although it is valid and in the same read.
TEST_F(PeerWireTest, AFailingFrameStopsTheRestAndCostsTheConnection) {
    EXPECT_EQ(
        Feed(Frame(PEER_MSG_HAVE, U32(1)) + Frame(PEER_MSG_HAVE, U32(10)) + Frame(PEER_MSG_HAVE, U32(2))),
        UPD_E_PIECE_INDEX);
    EXPECT_EQ(handler_.events.front(), "have 1");
    ASSERT_EQ(handler_.events.size(), 2u);
    // rfind with position 0 is a starts-with test; the rest of the error text is left open. A
    // delta of 16 passes the limit of 15 by itself.
    EXPECT_EQ(handler_.events[1].rfind("score 16 Handle ERROR:", 0), 0u) << handler_.events[1];
    EXPECT_FALSE(state_.peerBitfield.Has(2));
}

TEST_F(PeerWireTest, AKeepAliveOnlyTouchesTheActivityTime) {
    state_.lastActivityMs = 0;
    EXPECT_EQ(Feed(U32(0)), S_OK);
    EXPECT_EQ(state_.lastActivityMs, nowMs_);
    EXPECT_TRUE(handler_.events.empty());
    EXPECT_EQ(state_.flags.load(), PEER_CHOKING | AM_CHOKING);
}

// The states here have no PEER_INTERESTED, yet a short Request gives the length error rather than
// UPD_E_PEER_STALE, and an overlong Cancel is refused rather than ignored. The length is therefore
// judged before the interest.
TEST_F(PeerWireTest, LengthRulesEndTheConnection) {
    struct Case {
        std::string frame;
        HRESULT result;
    } cases[] = {
        {Frame(PEER_MSG_CHOKE, "x"), UPD_E_PEER_MSG_LENGTH},
        {Frame(PEER_MSG_INTERESTED, "xy"), UPD_E_PEER_MSG_LENGTH},
        {Frame(PEER_MSG_HAVE, "abc"), UPD_E_PEER_MSG_LENGTH},
        {Frame(PEER_MSG_REQUEST, U32(0) + U32(0)), UPD_E_PEER_MSG_LENGTH},
        {Frame(PEER_MSG_CANCEL, U32(0) + U32(0) + U32(1) + "x"), UPD_E_PEER_MSG_LENGTH},
        {Frame(PEER_MSG_PIECE, U32(0) + U32(0)), UPD_E_PEER_MSG_LENGTH},  // no data byte
        {Frame(PEER_MSG_BITFIELD, "\xFF"), UPD_E_PEER_STALE},             // 10 pieces need 2 bytes
    };
    for (const Case& c : cases) {
        PeerWireState state;
        state.peerBitfield.Reset(kGeometry.pieceCount);
        size_t consumed = 0;
        EXPECT_EQ(SplitFrames(kGeometry, nowMs_, &state, reinterpret_cast<const uint8_t*>(c.frame.data()),
                              c.frame.size(), &handler_, &consumed),
                  c.result)
            << static_cast<int>(c.frame[4]);
    }
}

// As int32_t, 0xFFFFFFFF is -1 and 0x80000000 the lowest value; both would pass a signed "less
// than 10" test.
TEST_F(PeerWireTest, HaveIndexesAreCheckedUnsigned) {
    struct Case {
        uint32_t index;
        HRESULT result;
    } cases[] = {{9, S_OK},
                 {10, UPD_E_PIECE_INDEX},
                 {0xFFFFFFFFu, UPD_E_PIECE_INDEX},
                 {0x80000000u, UPD_E_PIECE_INDEX}};
    for (const Case& c : cases) {
        PeerWireState state;
        state.peerBitfield.Reset(kGeometry.pieceCount);
        size_t consumed = 0;
        const std::string f = Frame(PEER_MSG_HAVE, U32(c.index));
        EXPECT_EQ(SplitFrames(kGeometry, nowMs_, &state, reinterpret_cast<const uint8_t*>(f.data()), f.size(),
                              &handler_, &consumed),
                  c.result)
            << c.index;
        // A refused index must leave no bit behind, so the count is 1 for piece 9 and 0 for the
        // others.
        EXPECT_EQ(state.peerBitfield.SetCount(), c.result == S_OK ? 1 : 0);
    }
}

TEST_F(PeerWireTest, ARepeatedHaveIsIgnored) {
    EXPECT_EQ(Feed(Frame(PEER_MSG_HAVE, U32(4)) + Frame(PEER_MSG_HAVE, U32(4))), S_OK);
    EXPECT_EQ(handler_.Events(), "have 4");
    EXPECT_EQ(state_.hintPiece, 4);
    EXPECT_TRUE(state_.Has(INTEREST_DIRTY));
}

// Ten pieces fill byte 0 and the top two bits of byte 1, so the spare bits are 0x3F. "\xFF\x80"
// sets 8 + 1 = 9 pieces, while 0xC1 has a spare bit set. The bitfield after a Have is well formed
// and is refused for coming too late.
TEST_F(PeerWireTest, ABitfieldIsTakenOnceWithItsSpareBitsClear) {
    struct Case {
        const char* name;
        std::string before;
        std::string payload;
        HRESULT result;
    } cases[] = {
        {"good", "", "\xFF\x80", S_OK},
        {"spare bit set", "", "\xFF\xC1", UPD_E_PEER_STALE},
        {"too long", "", std::string("\xFF\xC0\x00", 3), UPD_E_PEER_STALE},
        {"after a Have", Frame(PEER_MSG_HAVE, U32(0)), "\xFF\xC0", UPD_E_PEER_STALE},
    };
    for (const Case& c : cases) {
        PeerWireState state;
        state.peerBitfield.Reset(kGeometry.pieceCount);
        RecordingHandler handler;
        const std::string f = c.before + Frame(PEER_MSG_BITFIELD, c.payload);
        size_t consumed = 0;
        EXPECT_EQ(SplitFrames(kGeometry, nowMs_, &state, reinterpret_cast<const uint8_t*>(f.data()), f.size(),
                              &handler, &consumed),
                  c.result)
            << c.name;
        if (c.result == S_OK) {
            EXPECT_EQ(state.peerBitfield.SetCount(), 9) << c.name;
            EXPECT_EQ(handler.Events(), "bitfield");
            EXPECT_TRUE(state.Has(INTEREST_DIRTY));
        }
    }
}

// The limits are met exactly and then passed by one: 131072 + 131072 = 262144 fits, 245760 + 16385
// = 262145 does not. In the 100,000-byte last piece, 83616 + 16384 fits and 83617 + 16384 does
// not. 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so begin has to be bounded before the sum is
// trusted.
TEST_F(PeerWireTest, RequestsMustLieInsideOnePieceTheEngineHas) {
    // Piece 5 is valid by its geometry, so that case fails on HasPiece() alone.
    handler_.missingPiece = 5;
    struct Case {
        const char* name;
        uint32_t index, begin, length;
        HRESULT result;
    } cases[] = {
        {"131,072 bytes", 0, 131072, 131072, S_OK},
        {"131,073 bytes", 0, 0, 131073, UPD_E_PIECE},
        {"0 bytes", 0, 0, 0, UPD_E_PIECE},
        {"across the piece end", 1, 262144 - 16384, 16385, UPD_E_PIECE},
        {"begin at the piece end", 1, 262144, 1, UPD_E_PIECE},
        {"last piece, up to its end", 9, 100000 - 16384, 16384, S_OK},
        {"last piece, past its end", 9, 100000 - 16383, 16384, UPD_E_PIECE},
        {"begin 0xFFFFFFF0", 2, 0xFFFFFFF0u, 16, UPD_E_PIECE},
        {"index 0xFFFFFFFF", 0xFFFFFFFFu, 0, 16384, UPD_E_PIECE},
        {"index 0x80000000", 0x80000000u, 0, 16384, UPD_E_PIECE},
        {"index = count", 10, 0, 16384, UPD_E_PIECE},
        {"a piece the engine lacks", 5, 0, 16384, UPD_E_PIECE},
    };
    for (const Case& c : cases) {
        PeerWireState state;
        // Without interest the request would be stale, and while choked it would not be queued;
        // both flags are set up so that the validity check decides.
        state.SetFlags(PEER_INTERESTED);
        state.ClearFlags(AM_CHOKING);
        handler_.events.clear();
        const std::string f = BlockFrame(PEER_MSG_REQUEST, c.index, c.begin, c.length);
        size_t consumed = 0;
        EXPECT_EQ(SplitFrames(kGeometry, nowMs_, &state, reinterpret_cast<const uint8_t*>(f.data()), f.size(),
                              &handler_, &consumed),
                  c.result)
            << c.name;
        if (c.result == S_OK) {
            EXPECT_EQ(handler_.Events(), "upload " + RecordingHandler::Block(static_cast<int32_t>(c.index),
                                                                             static_cast<int32_t>(c.begin),
                                                                             static_cast<int32_t>(c.length)));
        }
    }
    EXPECT_TRUE(IsValidRequest(kGeometry, 0, 0, 1));
    // An empty geometry has no pieces, so even index 0 is out of range.
    EXPECT_FALSE(IsValidRequest(PeerWireGeometry{}, 0, 0, 1));
}

// AM_CHOKING is set here as well, but the missing interest decides the result and ends the
// connection.
TEST_F(PeerWireTest, ARequestFromAPeerThatIsNotInterestedIsStale) {
    EXPECT_EQ(Feed(BlockFrame(PEER_MSG_REQUEST, 0, 0, 16384)), UPD_E_PEER_STALE);
}

TEST_F(PeerWireTest, AFullUploadQueueDropsRequestsSilently) {
    Interested();
    Unchoked();
    std::string flood;
    // Cycles over pieces 0-8 and their 16 blocks, repeating after 144 requests; repeats are queued
    // like the rest. Piece 9 is left out because it is shorter, and a block past its end would
    // fail the stream. Of the 600, 512 are queued and 88 dropped.
    for (uint32_t i = 0; i < 600; ++i)
        flood += BlockFrame(PEER_MSG_REQUEST, i % 9, (i / 9) % 16 * 16384, 16384);
    EXPECT_EQ(Feed(flood), S_OK);
    EXPECT_EQ(handler_.queued, kUploadQueueLimit);
    EXPECT_GE(kUploadQueueLimit, 500);
    EXPECT_EQ(handler_.score, 0);
}

// The grace is inclusive: at exactly 60,000 ms there is no point, at 60,001 there is one. With
// unsigned times, now minus a choke 5 ms later would wrap to a huge age, so that order must count
// as recent.
TEST_F(PeerWireTest, RequestsWhileChokedCostAPointOnlyLongAfterTheChoke) {
    Interested();
    // Choked by another thread after this read's time was taken: no point.
    state_.lastChokeMs = nowMs_ + 5;
    EXPECT_EQ(Feed(BlockFrame(PEER_MSG_REQUEST, 0, 0, 16384)), S_OK);
    EXPECT_EQ(handler_.score, 0);
    state_.lastChokeMs = nowMs_ - kStrayMessageGraceMs;
    EXPECT_EQ(Feed(BlockFrame(PEER_MSG_REQUEST, 0, 0, 16384)), S_OK);
    EXPECT_EQ(handler_.score, 0);
    nowMs_ += 1;
    EXPECT_EQ(Feed(BlockFrame(PEER_MSG_REQUEST, 0, 0, 16384)), S_OK);
    EXPECT_EQ(handler_.Events(), "score 1 Request when chocked");
    // Requests inside the grace are forgiven but still not queued.
    EXPECT_EQ(handler_.queued, 0);
}

TEST_F(PeerWireTest, UnknownIdsAreIgnored) {
    EXPECT_EQ(Feed(Frame(PEER_MSG_PORT, "\x1a\xe1") + Frame(13, U32(1)) + Frame(14) + Frame(20, "d1:mdee") +
                   Frame(99, std::string(1000, 'x'))),
              S_OK);
    EXPECT_TRUE(handler_.events.empty());
    EXPECT_EQ(handler_.lines.size(), 5u);
    // The logged len includes the 4-byte prefix: the Port frame has L = 3, so it reads 7.
    EXPECT_EQ(handler_.lines[0], "RECV Unknown msg:9, len:7");
}

// The peer starts out not interested, yet NotInterested still reaches the handler. Once interest
// returns, a Cancel is passed on even though the engine still chokes the peer, and a bad index
// ends the connection again.
TEST_F(PeerWireTest, CancelsAreIgnoredOnceThePeerLostInterest) {
    // NotInterested may come ahead of the Cancels; even a bad one is let go.
    EXPECT_EQ(Feed(Frame(PEER_MSG_NOT_INTERESTED) + BlockFrame(PEER_MSG_CANCEL, 0, 0, 16384) +
                   BlockFrame(PEER_MSG_CANCEL, 0xFFFFFFFFu, 0, 16384)),
              S_OK);
    EXPECT_EQ(handler_.Events(), "not interested");
    Interested();
    EXPECT_EQ(Feed(BlockFrame(PEER_MSG_CANCEL, 1, 16384, 16384)), S_OK);
    EXPECT_EQ(handler_.events.back(), "cancel 1:16384-16384");
    EXPECT_EQ(Feed(BlockFrame(PEER_MSG_CANCEL, 0x80000000u, 0, 16384)), UPD_E_PIECE);
}

TEST_F(PeerWireTest, ChokeAndInterestChangeTheFlags) {
    EXPECT_EQ(Feed(Frame(PEER_MSG_UNCHOKE) + Frame(PEER_MSG_INTERESTED)), S_OK);
    EXPECT_FALSE(state_.Has(PEER_CHOKING));
    EXPECT_TRUE(state_.Has(PEER_INTERESTED));
    EXPECT_EQ(Feed(Frame(PEER_MSG_CHOKE) + Frame(PEER_MSG_NOT_INTERESTED)), S_OK);
    EXPECT_TRUE(state_.Has(PEER_CHOKING));
    EXPECT_FALSE(state_.Has(PEER_INTERESTED));
    EXPECT_EQ(handler_.Events(), "choked, not interested");
}

// A block that matched nothing costs a point only after the grace since the last Cancel, with the
// same inclusive limit as for chokes. A storage failure costs the peer nothing.
TEST_F(PeerWireTest, BlocksMoveTheErrorScoreByTheirOutcome) {
    struct Case {
        BlockOutcome outcome;
        uint64_t sinceCancelMs;
        int score;
    } cases[] = {
        {BlockOutcome::kStored, 0, 0},
        {BlockOutcome::kPieceVerified, 0, -1},
        {BlockOutcome::kPieceFailed, 0, 4},
        {BlockOutcome::kNotStored, 0, 0},
        {BlockOutcome::kUnrequested, kStrayMessageGraceMs, 0},
        {BlockOutcome::kUnrequested, kStrayMessageGraceMs + 1, 1},
    };
    for (const Case& c : cases) {
        PeerWireState state;
        state.lastCancelMs = nowMs_ - c.sinceCancelMs;
        RecordingHandler handler;
        handler.blockOutcome = c.outcome;
        const std::string framed = PieceFrame(3, 0, std::string(100, 'd'));
        size_t consumed = 0;
        EXPECT_EQ(SplitFrames(kGeometry, nowMs_, &state, reinterpret_cast<const uint8_t*>(framed.data()),
                              framed.size(), &handler, &consumed),
                  S_OK);
        EXPECT_EQ(handler.score, c.score) << static_cast<int>(c.outcome) << " " << c.sinceCancelMs;
        // The block event comes first because the score depends on what OnBlock returned.
        EXPECT_EQ(handler.events.front(), "block 3:0-100");
    }
}

// These frames are ignored with S_OK rather than ending the connection. As int32_t, a begin of
// 0xFFFFFFF0 would be the negative offset -16.
TEST_F(PeerWireTest, HostileBlockIndexesNeverReachStorage) {
    // Keeps the frames inside the grace, so no score event can appear and an empty list proves
    // that OnBlock was not called.
    state_.lastCancelMs = nowMs_;
    for (uint32_t index : {0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(Feed(PieceFrame(index, 0, "d")), S_OK);
    }
    EXPECT_EQ(Feed(PieceFrame(0, 0xFFFFFFF0u, "d")), S_OK);
    EXPECT_TRUE(handler_.events.empty());
}

TEST(PeerWireEncoders, MessagesHaveTheirWireLayout) {
    uint8_t buffer[32];
    // The encoder runs while the argument is evaluated, so the buffer is filled before it is
    // copied, and its return value decides how many bytes are compared.
    auto bytes = [&](size_t n) { return std::string(reinterpret_cast<char*>(buffer), n); };
    EXPECT_EQ(bytes(WriteKeepAlive(buffer)), U32(0));
    EXPECT_EQ(bytes(WriteControlMessage(buffer, PEER_MSG_INTERESTED)), U32(1) + "\x02");
    EXPECT_EQ(bytes(WriteHave(buffer, 0x01020304)), U32(5) + "\x04" + U32(0x01020304));
    EXPECT_EQ(bytes(WriteBlockMessage(buffer, PEER_MSG_REQUEST, 7, 16384, 16384)),
              BlockFrame(PEER_MSG_REQUEST, 7, 16384, 16384));
    // L covers data that the caller sends separately: 9 + 16384 = 16393, though just 13 bytes are
    // written here.
    EXPECT_EQ(bytes(WritePieceHeader(buffer, 7, 0, 16384)), U32(16393) + "\x07" + U32(7) + U32(0));
    EXPECT_EQ(bytes(WriteBitfieldHeader(buffer, 2)), U32(3) + "\x05");
}

}  // namespace
}  // namespace updater
