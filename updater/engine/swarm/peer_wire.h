// The peer wire protocol as a pure codec: the peer id, the 68-byte handshake,
// frames (a 4-byte big-endian length L, then an id byte and L - 1 payload
// bytes; L = 0 is a keep-alive), the messages 0-8 with their length rules,
// request validity, the limits and the error-score deltas. A connection owns
// a PeerWireState and a PeerWireHandler that carries out what the messages
// ask (queues, block storage, availability); this file decides what is
// accepted, so it can be fuzzed and tested without sockets.
//
// Where this differs from what a reader may expect of the engine's peers:
//   - Wire integers are compared as unsigned 32-bit values before any
//     narrowing: a Have or Request with index 0xFFFFFFFF or 0x80000000 ends
//     the connection and never reaches a bitmap or a queue.
//   - Requests beyond kUploadQueueLimit are dropped silently (the peer asks
//     again); standard peers pipeline up to 500 requests to a fast peer.
//   - Tolerable input is tolerated: unknown ids (Port, fast-extension and
//     extension messages included) are ignored within the frame limit, a
//     repeated Have is ignored, and a Cancel from a peer that is no longer
//     interested is ignored.
//   - A Bitfield with a bit set after the last piece is refused, as the
//     published protocol says.
//   - A request that arrives while the engine chokes the peer costs a point
//     only when it comes more than 60 s after the choke: requests already in
//     flight when the engine choked are normal.
//
// Threads: the functions keep no state of their own. A connection calls
// SplitFrames from its one read completion at a time; the flags of a
// PeerWireState are atomic because the choking pass and the tick change the
// engine's own flags from other threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/swarm/piece_bitfield.h"

namespace updater {

inline constexpr size_t kPeerIdSize = 20;
inline constexpr size_t kHandshakeSize = 68;
// Handshake bytes needed before the prefix is checked.
inline constexpr size_t kProtocolPrefixSize = 20;
// The largest frame length L accepted: the receive buffer holds one prefix and L.
inline constexpr uint32_t kMaxFrameLength = 16484;
inline constexpr size_t kReceiveBufferSize = 4 + kMaxFrameLength;
// Block size of the engine's own requests.
inline constexpr int32_t kBlockSize = 16384;
// Length of a request accepted from a peer: 1 to this, inside one piece.
inline constexpr uint32_t kMaxRequestLength = 131072;
// A peer's requests kept at the engine; later ones are dropped silently.
inline constexpr int32_t kUploadQueueLimit = 512;
// Grace after the engine chokes a peer or cancels requests before stray
// requests or blocks cost a point.
inline constexpr uint64_t kStrayMessageGraceMs = 60000;

// Error-score deltas (a score above 15 ends the connection).
inline constexpr int kScoreRequestWhenChoked = 1;
inline constexpr int kScoreUnrequestedBlock = 1;
inline constexpr int kScorePieceCompleted = -1;
inline constexpr int kScorePieceHashFailed = 4;
inline constexpr int kScoreMessageFailure = 16;

enum PeerMessageId : uint8_t {
    PEER_MSG_CHOKE = 0,
    PEER_MSG_UNCHOKE = 1,
    PEER_MSG_INTERESTED = 2,
    PEER_MSG_NOT_INTERESTED = 3,
    PEER_MSG_HAVE = 4,
    PEER_MSG_BITFIELD = 5,
    PEER_MSG_REQUEST = 6,
    PEER_MSG_PIECE = 7,
    PEER_MSG_CANCEL = 8,
    PEER_MSG_PORT = 9,
};

// Transfer flags; a new connection starts with PEER_CHOKING and AM_CHOKING.
inline constexpr uint32_t PEER_CHOKING = 0x1;
inline constexpr uint32_t PEER_INTERESTED = 0x2;
inline constexpr uint32_t AM_CHOKING = 0x4;
inline constexpr uint32_t AM_INTERESTED = 0x8;
inline constexpr uint32_t INTEREST_DIRTY = 0x10;

// The text of a message id in log lines ("Choke:", "Have", "Unknown", ...).
const char* PeerMessageName(int id);

// The engine's peer id: "-QX0002-" and 12 bytes of a digest over the process,
// the time, the machine and random numbers; byte 8 has its high four bits set.
void GeneratePeerId(uint8_t out[kPeerIdSize]);

// The 68 handshake bytes: the prefix, eight zero reserved bytes, the info hash
// and the peer id.
void BuildHandshake(const uint8_t infoHash[kSha1Size], const uint8_t peerId[kPeerIdSize],
                    uint8_t out[kHandshakeSize]);

// Checks the handshake bytes received so far (|length| of them, at most 68):
// S_FALSE while more are needed, S_OK when all 68 are in and good. The prefix
// is checked once 20 bytes are in (UPD_E_PEER_HANDSHAKE); with
// |expectedInfoHash| (an outgoing connection) bytes 28-47 must equal it
// (UPD_E_PEER_INFO_HASH). The reserved bytes are not examined. The remote
// peer id is then bytes 48-67.
HRESULT CheckHandshake(const uint8_t* bytes, size_t length, const uint8_t* expectedInfoHash);

// Encoders; each returns the bytes written.
size_t WriteKeepAlive(uint8_t* out);                         // 4
size_t WriteControlMessage(uint8_t* out, PeerMessageId id);  // 5: ids 0-3
size_t WriteHave(uint8_t* out, uint32_t index);              // 9
// 17: id PEER_MSG_REQUEST or PEER_MSG_CANCEL.
size_t WriteBlockMessage(uint8_t* out, PeerMessageId id, uint32_t index, uint32_t begin, uint32_t length);
// 13: the header of a Piece message carrying |dataLength| bytes.
size_t WritePieceHeader(uint8_t* out, uint32_t index, uint32_t begin, uint32_t dataLength);
// 5: the header of a Bitfield message of |bytes| payload bytes.
size_t WriteBitfieldHeader(uint8_t* out, uint32_t bytes);

// The shape of the download as the messages see it.
struct PeerWireGeometry {
    int32_t pieceCount = 0;
    int32_t pieceLength = 0;
    int64_t totalSize = 0;
};

// True when the request lies inside one piece: index < piece count,
// 0 < length <= kMaxRequestLength, begin < the piece's length and
// begin + length <= it (the last piece holds the rest of the total size).
bool IsValidRequest(const PeerWireGeometry& geometry, uint32_t index, uint32_t begin, uint32_t length);

// What the messages of one connection change.
struct PeerWireState {
    std::atomic<uint32_t> flags{PEER_CHOKING | AM_CHOKING};
    PieceBitfield peerBitfield;  // reset to the piece count at promotion
    int32_t hintPiece = -1;
    uint64_t lastActivityMs = 0;
    uint64_t lastChokeMs = 0;   // when the engine last choked the peer
    uint64_t lastCancelMs = 0;  // when the engine last queued Cancels

    bool Has(uint32_t flag) const { return (flags.load(std::memory_order_acquire) & flag) != 0; }
    void SetFlags(uint32_t flag) { flags.fetch_or(flag, std::memory_order_acq_rel); }
    void ClearFlags(uint32_t flag) { flags.fetch_and(~flag, std::memory_order_acq_rel); }
};

// What became of a received block.
enum class BlockOutcome {
    kUnrequested,    // it matched no request of the engine: ignored
    kStored,         // stored; the piece is not complete yet
    kPieceVerified,  // it completed a piece whose hash matched
    kPieceFailed,    // it completed a piece whose hash failed
    kNotStored,      // matched but not stored (a storage failure)
};

// The connection's side of the messages.
class PeerWireHandler {
public:
    virtual ~PeerWireHandler() = default;
    virtual uint32_t LogFlags() = 0;
    // One line of the connection's log (the prefix is the handler's).
    virtual void LogLine(uint32_t category, const char* text) = 0;
    virtual void AddErrorScore(int delta, const char* text) = 0;
    // The engine holds piece |index| and can serve it.
    virtual bool HasPiece(int32_t index) = 0;
    // The peer choked: every request queued to it goes back to the picker
    // without a Cancel.
    virtual void OnPeerChoked() = 0;
    // The peer lost interest: its queued requests are dropped.
    virtual void OnPeerNotInterested() = 0;
    // A new piece of the peer (its bit is already set), or its whole bitfield.
    virtual void OnPeerHave(int32_t index) = 0;
    virtual void OnPeerBitfield() = 0;
    virtual int32_t UploadQueueLength() = 0;
    virtual void QueueUpload(int32_t index, int32_t begin, int32_t length) = 0;
    virtual void CancelUpload(int32_t index, int32_t begin, int32_t length) = 0;
    // A block: matched against the engine's requests and stored when it matches.
    virtual BlockOutcome OnBlock(int32_t index, int32_t begin, const uint8_t* data, int32_t length) = 0;
};

// Handles one frame: |message| points at the id byte, |length| is L (0 is a
// keep-alive). A failure ends the connection.
HRESULT HandleMessage(const PeerWireGeometry& geometry, uint64_t nowMs, PeerWireState* state,
                      const uint8_t* message, uint32_t length, PeerWireHandler* handler);

// Handles every whole frame in |data| in order and sets *consumed to the bytes
// handled; the rest is the start of a frame to keep for the next read. An L
// above kMaxFrameLength gives UPD_E_PEER_MSG_TOO_LONG as soon as its prefix is
// in; a failing message stops the rest and costs kScoreMessageFailure.
HRESULT SplitFrames(const PeerWireGeometry& geometry, uint64_t nowMs, PeerWireState* state,
                    const uint8_t* data, size_t length, PeerWireHandler* handler, size_t* consumed);

}  // namespace updater
