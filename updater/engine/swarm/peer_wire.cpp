/*
 * Encodes and decodes the BitTorrent peer wire protocol. The builders write handshakes and message
 * headers into buffers of the caller. Received bytes go through SplitFrames, which cuts them into
 * length-prefixed frames, then through HandleMessage, which checks the length and picks the
 * handler for the message id. The handlers change the PeerWireState and call the PeerWireHandler,
 * which does the storing, uploading and scoring. A failed result travels back up to SplitFrames,
 * which scores it and stops at that frame.
 */
#include "updater/engine/swarm/peer_wire.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/base/clock.h"
#include "platform/thread/thread.h"
#include "updater/engine/runtime/log.h"

namespace updater {
namespace {

// The literal is split after the length byte 0x13 (19) because a hex escape takes as many hex
// digits as follow, and the B of BitTorrent would be read as one. The extra array element holds
// the terminating zero, which is never sent or compared.
constexpr char kProtocolPrefix[kProtocolPrefixSize + 1] =
    "\x13"
    "BitTorrent protocol";
constexpr char kPeerIdPrefix[] = "-QX0002-";

// Reads a big-endian number byte by byte, so the pointer needs no alignment. The casts come before
// the shifts because a byte of 0x80 or more shifted by 24 would overflow an int. Callers make sure
// that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Time since |then|; 0 when another thread stamped it after |now| was read.
uint64_t Elapsed(uint64_t now, uint64_t then) {
    // A plain unsigned subtraction would wrap: with now at 100 and then at 105 it gives almost
    // 2^64, which would look like a long expired grace period and cost the peer score.
    return now > then ? now - then : 0;
}

// Writes a log line when the handler's flags ask for |category|.
void Log(PeerWireHandler* handler, uint32_t category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Log(PeerWireHandler* handler, uint32_t category, const char* format, ...) {
    // Checked before formatting, so a muted category costs no text work on the message path.
    if (!LogEnabled(handler->LogFlags(), category)) return;
    char text[200];
    va_list args;
    va_start(args, format);
    BoundedFormatV(text, sizeof(text), format, args);
    va_end(args);
    handler->LogLine(category, text);
}

// The fixed payload length of the control messages, Have and the block messages.
bool LengthFits(uint8_t id, uint32_t length) {
    // The length includes the id byte: Have is 1 + 4, Request and Cancel are 1 + 12. Piece needs
    // at least 10, one data byte after the id and two words, which also keeps the subtraction in
    // HandlePiece from wrapping. The size of a Bitfield depends on the piece count, so
    // HandleBitfield checks it.
    switch (id) {
        case PEER_MSG_CHOKE:
        case PEER_MSG_UNCHOKE:
        case PEER_MSG_INTERESTED:
        case PEER_MSG_NOT_INTERESTED:
            return length == 1;
        case PEER_MSG_HAVE:
            return length == 5;
        case PEER_MSG_REQUEST:
        case PEER_MSG_CANCEL:
            return length == 13;
        case PEER_MSG_PIECE:
            return length >= 10;
        default:
            return true;
    }
}

HRESULT HandleHave(const PeerWireGeometry& geometry, PeerWireState* state, uint32_t index,
                   PeerWireHandler* handler) {
    // Compared as unsigned, so an index above INT32_MAX is refused here and the cast further down
    // cannot turn negative.
    if (index >= static_cast<uint32_t>(geometry.pieceCount)) {
        Log(handler, LOGF_PEER_ERRORS, "RECV Have %u: no such piece", index);
        return UPD_E_PIECE_INDEX;
    }
    int32_t piece = static_cast<int32_t>(index);
    Log(handler, LOGF_PEER_MESSAGES, "RECV Have %d", piece);
    // A repeated Have changes nothing.
    if (!state->peerBitfield.Set(piece)) return S_OK;
    // Reached only when the bit is new, so the handler hears of each piece once. The bit is
    // already set when the callback runs.
    state->hintPiece = piece;
    handler->OnPeerHave(piece);
    state->SetFlags(INTEREST_DIRTY);
    return S_OK;
}

HRESULT HandleBitfield(const PeerWireGeometry& geometry, PeerWireState* state, const uint8_t* payload,
                       uint32_t bytes, PeerWireHandler* handler) {
    // The size is checked first because the spare-bit check relies on a payload of the right size.
    // With 10 pieces the payload is 2 bytes and the last 6 bits must be zero. A bitfield that
    // comes after the peer has already announced pieces is refused too.
    if (bytes != static_cast<uint32_t>(PieceBitfield::ByteCount(geometry.pieceCount)) ||
        !state->peerBitfield.IsEmpty() || PieceBitfield::HasSpareBitsSet(geometry.pieceCount, payload)) {
        Log(handler, LOGF_PEER_ERRORS, "RECV BAD-Bitfield %u bytes", bytes);
        return UPD_E_PEER_STALE;
    }
    state->peerBitfield.Load(geometry.pieceCount, payload);
    Log(handler, LOGF_PEER_MESSAGES, "RECV Bitfield %d/%d", state->peerBitfield.SetCount(),
        geometry.pieceCount);
    handler->OnPeerBitfield();
    state->SetFlags(INTEREST_DIRTY);
    return S_OK;
}

HRESULT HandleRequest(const PeerWireGeometry& geometry, uint64_t nowMs, PeerWireState* state,
                      const uint8_t* payload, PeerWireHandler* handler) {
    uint32_t index = ReadU32(payload), begin = ReadU32(payload + 4), length = ReadU32(payload + 8);
    Log(handler, LOGF_PEER_PIECES, "RECV Request %u:%u-%u", index, begin, length);
    // The order of the checks decides the price: a request without prior interest, or for a range
    // or piece the engine cannot serve, is a failure that stops SplitFrames. A request while
    // choked is dropped, at most with a score.
    if (!state->Has(PEER_INTERESTED)) return UPD_E_PEER_STALE;
    if (!IsValidRequest(geometry, index, begin, length) || !handler->HasPiece(static_cast<int32_t>(index))) {
        Log(handler, LOGF_PEER_ERRORS, "RECV BAD-Request %u:%u-%u", index, begin, length);
        return UPD_E_PIECE;
    }
    if (state->Has(AM_CHOKING)) {
        // Requests sent before our Choke reached the peer may still arrive, so only those later
        // than the grace period are scored.
        if (Elapsed(nowMs, state->lastChokeMs) > kStrayMessageGraceMs)
            handler->AddErrorScore(kScoreRequestWhenChoked, "Request when chocked");
        return S_OK;
    }
    // A full queue drops the request; the peer asks again.
    if (handler->UploadQueueLength() >= kUploadQueueLimit) return S_OK;
    handler->QueueUpload(static_cast<int32_t>(index), static_cast<int32_t>(begin),
                         static_cast<int32_t>(length));
    return S_OK;
}

HRESULT HandleCancel(const PeerWireGeometry& geometry, PeerWireState* state, const uint8_t* payload,
                     PeerWireHandler* handler) {
    uint32_t index = ReadU32(payload), begin = ReadU32(payload + 4), length = ReadU32(payload + 8);
    Log(handler, LOGF_PEER_MESSAGES, "RECV Cancel %u:%u-%u", index, begin, length);
    // A peer may send NotInterested ahead of its Cancels; its queue is gone already.
    if (!state->Has(PEER_INTERESTED)) return S_OK;
    // Runs only for an interested peer; without interest even an impossible range is ignored
    // above.
    if (!IsValidRequest(geometry, index, begin, length)) return UPD_E_PIECE;
    handler->CancelUpload(static_cast<int32_t>(index), static_cast<int32_t>(begin),
                          static_cast<int32_t>(length));
    return S_OK;
}

HRESULT HandlePiece(uint64_t nowMs, PeerWireState* state, const uint8_t* payload, uint32_t length,
                    PeerWireHandler* handler) {
    uint32_t index = ReadU32(payload), begin = ReadU32(payload + 4);
    // The 9 bytes are the id, the index and the offset: a length of 16393 carries 16384 bytes of
    // data. LengthFits has made sure that the result is at least 1.
    uint32_t dataLength = length - 9;
    Log(handler, LOGF_PEER_PIECES, "RECV Piece %u:%u-%u", index, begin, dataLength);
    // Only a block that matches one of the engine's own requests (all of them
    // valid) is stored; values no request can hold are unrequested at once.
    BlockOutcome outcome = BlockOutcome::kUnrequested;
    if (index <= INT32_MAX && begin <= INT32_MAX) {
        outcome = handler->OnBlock(static_cast<int32_t>(index), static_cast<int32_t>(begin), payload + 8,
                                   static_cast<int32_t>(dataLength));
    }
    switch (outcome) {
        case BlockOutcome::kUnrequested:
            // Blocks already on their way when the engine cancelled its requests still arrive, so
            // they are not scored within the grace period.
            if (Elapsed(nowMs, state->lastCancelMs) > kStrayMessageGraceMs) {
                char text[80];
                std::snprintf(text, sizeof(text), "Unrequested piece %u:%u-%u", index, begin, dataLength);
                handler->AddErrorScore(kScoreUnrequestedBlock, text);
            }
            break;
        case BlockOutcome::kPieceVerified:
            handler->AddErrorScore(kScorePieceCompleted, "Piece completed");
            break;
        case BlockOutcome::kPieceFailed:
            // Scores the connection that delivered the last block. PeerTables::BlameContributors
            // takes that connection as alreadyScored and skips it, so that one failure is not
            // scored twice.
            handler->AddErrorScore(kScorePieceHashFailed, "Piece hash mismatched");
            break;
        case BlockOutcome::kStored:
        case BlockOutcome::kNotStored:
            break;
    }
    // Even an unwanted or failed block was a well-formed frame, so the result is success and
    // SplitFrames goes on with the next one.
    return S_OK;
}

}  // namespace

// Serves log texts and knows more ids than HandleMessage acts on: 9 and those from 13 up still end
// in its default branch.
const char* PeerMessageName(int id) {
    switch (id) {
        case 0:
            return "Choke:";
        case 1:
            return "Unchoke";
        case 2:
            return "Interested";
        case 3:
            return "NotInterested";
        case 4:
            return "Have";
        case 5:
            return "Bitfield";
        case 6:
            return "Request";
        case 7:
            return "Piece";
        case 8:
            return "Cancel";
        case 9:
            return "Port";
        case 13:
            return "Suggest";
        case 14:
            return "HaveAll";
        case 15:
            return "HaveNone";
        case 16:
            return "RejectRequest";
        case 17:
            return "AllowedFast";
        case 20:
            return "LtepHandshake";
        default:
            return "Unknown";
    }
}

// Hashes a fixed 292-byte block of process, time, system and random data, then joins the 8-byte
// prefix with the first 12 bytes of the digest. Bytes 0 to 15 hold the four words, 16 to 171 the
// system record, 172 to 269 the host name and 272 to 291 the random numbers.
void GeneratePeerId(uint8_t out[kPeerIdSize]) {
    // Zeroed because the whole block is hashed: whatever uname or gethostname leaves unwritten
    // must still have a defined value.
    uint8_t seed[292] = {};
    uint32_t words[4] = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(GetCurrentThreadId()),
                         static_cast<uint32_t>(std::time(nullptr)), static_cast<uint32_t>(GetTickCount())};
    std::memcpy(seed, words, sizeof(words));
    // The system's version record and the computer name.
    struct utsname name;
    if (uname(&name) == 0) {
        char* record = reinterpret_cast<char*>(seed + 16);
        BoundedFormat(record, 156, "%s %s %s %s", name.sysname, name.release, name.version, name.machine);
    }
    gethostname(reinterpret_cast<char*>(seed + 172), 98);
    // Random numbers from the system, so two engines started in the same
    // millisecond still differ (and the process-wide rand() is left alone).
    std::random_device random;
    for (int i = 0; i < 10; ++i) {
        uint16_t r = static_cast<uint16_t>(random());
        std::memcpy(seed + 272 + 2 * i, &r, sizeof(r));
    }
    uint8_t digest[kSha1Size];
    Sha1Digest(seed, sizeof(seed), digest);
    std::memcpy(out, kPeerIdPrefix, 8);
    std::memcpy(out + 8, digest, 12);
    // Sets the upper four bits of the first byte after the prefix, so 0x3A becomes 0xFA; the lower
    // four still come from the digest.
    out[8] |= 0xF0;
}

// Fills 68 bytes: prefix at 0, eight reserved bytes at 20, info hash at 28 and peer id at 48. The
// reserved bytes are zero, which announces no protocol extensions.
void BuildHandshake(const uint8_t infoHash[kSha1Size], const uint8_t peerId[kPeerIdSize],
                    uint8_t out[kHandshakeSize]) {
    std::memcpy(out, kProtocolPrefix, kProtocolPrefixSize);
    std::memset(out + 20, 0, 8);
    std::memcpy(out + 28, infoHash, kSha1Size);
    std::memcpy(out + 48, peerId, kPeerIdSize);
}

// S_FALSE means that more bytes are needed. It is a success code, so callers must tell it from
// S_OK explicitly. The prefix is compared as soon as it is complete, so another protocol is
// refused without waiting for all 68 bytes. With a null expectedInfoHash any hash passes, and the
// caller has to look it up itself.
HRESULT CheckHandshake(const uint8_t* bytes, size_t length, const uint8_t* expectedInfoHash) {
    if (length < kProtocolPrefixSize) return S_FALSE;
    if (std::memcmp(bytes, kProtocolPrefix, kProtocolPrefixSize) != 0) return UPD_E_PEER_HANDSHAKE;
    if (length < kHandshakeSize) return S_FALSE;
    if (expectedInfoHash && std::memcmp(bytes + 28, expectedInfoHash, kSha1Size) != 0)
        return UPD_E_PEER_INFO_HASH;
    return S_OK;
}

size_t WriteKeepAlive(uint8_t* out) {
    PutU32(out, 0);
    return 4;
}

// The length prefix counts what follows it, here only the id, while the return value counts the
// prefix too: 1 against 5. The other writers do the same, and each needs a buffer with room for
// the size it returns.
size_t WriteControlMessage(uint8_t* out, PeerMessageId id) {
    PutU32(out, 1);
    out[4] = id;
    return 5;
}

size_t WriteHave(uint8_t* out, uint32_t index) {
    PutU32(out, 5);
    out[4] = PEER_MSG_HAVE;
    PutU32(out + 5, index);
    return 9;
}

size_t WriteBlockMessage(uint8_t* out, PeerMessageId id, uint32_t index, uint32_t begin, uint32_t length) {
    PutU32(out, 13);
    out[4] = id;
    PutU32(out + 5, index);
    PutU32(out + 9, begin);
    PutU32(out + 13, length);
    return 17;
}

// Writes only the 13 bytes ahead of the data, but the prefix already announces the data: for 16384
// bytes it says 16393. Exactly dataLength bytes must follow, or the receiver loses the frame
// boundaries.
size_t WritePieceHeader(uint8_t* out, uint32_t index, uint32_t begin, uint32_t dataLength) {
    PutU32(out, dataLength + 9);
    out[4] = PEER_MSG_PIECE;
    PutU32(out + 5, index);
    PutU32(out + 9, begin);
    return 13;
}

size_t WriteBitfieldHeader(uint8_t* out, uint32_t bytes) {
    PutU32(out, bytes + 1);
    out[4] = PEER_MSG_BITFIELD;
    return 5;
}

bool IsValidRequest(const PeerWireGeometry& geometry, uint32_t index, uint32_t begin, uint32_t length) {
    if (geometry.pieceCount <= 0 || index >= static_cast<uint32_t>(geometry.pieceCount)) return false;
    if (length == 0 || length > kMaxRequestLength) return false;
    // The last piece has what remains: with 2500 bytes in pieces of 1000, piece 2 has 500, so
    // offset 400 allows a length of 100 but not 101. The sums are 64-bit because an offset near
    // 2^32 plus a length would wrap and pass.
    int64_t pieceSize = index + 1 < static_cast<uint32_t>(geometry.pieceCount)
                            ? geometry.pieceLength
                            : geometry.totalSize - static_cast<int64_t>(geometry.pieceLength) * index;
    return static_cast<int64_t>(begin) < pieceSize && static_cast<int64_t>(begin) + length <= pieceSize;
}

HRESULT HandleMessage(const PeerWireGeometry& geometry, uint64_t nowMs, PeerWireState* state,
                      const uint8_t* message, uint32_t length, PeerWireHandler* handler) {
    // A keep-alive has no id byte, so it must return before the first byte is read.
    if (length == 0) {
        Log(handler, LOGF_PEER_MESSAGES, "RECV Heartbeat");
        return S_OK;
    }
    uint8_t id = message[0];
    if (!LengthFits(id, length)) {
        Log(handler, LOGF_PEER_ERRORS, "RECV %s with length %u", PeerMessageName(id), length);
        return UPD_E_PEER_MSG_LENGTH;
    }
    const uint8_t* payload = message + 1;
    switch (id) {
        case PEER_MSG_CHOKE:
            // The flag changes before the callback, so the handler already sees the new state;
            // NotInterested below keeps the same order.
            state->SetFlags(PEER_CHOKING);
            handler->OnPeerChoked();
            Log(handler, LOGF_PEER_MESSAGES, "RECV Choke");
            return S_OK;
        case PEER_MSG_UNCHOKE:
            state->ClearFlags(PEER_CHOKING);
            Log(handler, LOGF_PEER_MESSAGES, "RECV Unchoke");
            return S_OK;
        case PEER_MSG_INTERESTED:
            state->SetFlags(PEER_INTERESTED);
            Log(handler, LOGF_PEER_MESSAGES, "RECV Interested");
            return S_OK;
        case PEER_MSG_NOT_INTERESTED:
            state->ClearFlags(PEER_INTERESTED);
            handler->OnPeerNotInterested();
            Log(handler, LOGF_PEER_MESSAGES, "RECV NotInterested");
            return S_OK;
        case PEER_MSG_HAVE:
            return HandleHave(geometry, state, ReadU32(payload), handler);
        case PEER_MSG_BITFIELD:
            return HandleBitfield(geometry, state, payload, length - 1, handler);
        case PEER_MSG_REQUEST:
            return HandleRequest(geometry, nowMs, state, payload, handler);
        case PEER_MSG_PIECE:
            return HandlePiece(nowMs, state, payload, length, handler);
        case PEER_MSG_CANCEL:
            return HandleCancel(geometry, state, payload, handler);
        default:
            // Extensions the engine never offered; harmless within the frame limit.
            Log(handler, LOGF_PEER_ERRORS, "RECV Unknown msg:%d, len:%u", id, length + 4);
            return S_OK;
    }
}

// Consumes whole frames from the start of the data and leaves the rest to the caller, who must
// pass the unconsumed bytes again with more behind them. Given 12 bytes with a 5-byte Unchoke and
// 7 of the 9 bytes of a Have, it reports 5 consumed.
HRESULT SplitFrames(const PeerWireGeometry& geometry, uint64_t nowMs, PeerWireState* state,
                    const uint8_t* data, size_t length, PeerWireHandler* handler, size_t* consumed) {
    state->lastActivityMs = nowMs;
    size_t pos = 0;
    HRESULT hr = S_OK;
    while (length - pos >= 4) {
        uint32_t frame = ReadU32(data + pos);
        // Checked before waiting for the body; otherwise a huge announced length would have the
        // caller collect data for a frame that is refused anyway.
        if (frame > kMaxFrameLength) {
            Log(handler, LOGF_PEER_ERRORS, "RECV frame of %u bytes", frame);
            hr = UPD_E_PEER_MSG_TOO_LONG;
            break;
        }
        if (length - pos - 4 < frame) break;
        hr = HandleMessage(geometry, nowMs, state, data + pos + 4, frame, handler);
        // The position stays at the start of the failed frame, so consumed does not include it.
        // Passing the same bytes in again would handle and score that frame a second time.
        if (Failed(hr)) {
            char text[120];
            std::snprintf(text, sizeof(text), "Handle ERROR:%s", GetErrorText(hr));
            handler->AddErrorScore(kScoreMessageFailure, text);
            break;
        }
        pos += 4 + frame;
    }
    *consumed = pos;
    return hr;
}

}  // namespace updater
