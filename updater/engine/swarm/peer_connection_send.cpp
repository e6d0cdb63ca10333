// The send side of a peer connection: the pump, the send buffer with block
// continuations, the request pipeline and the write completions.
#include <algorithm>

#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/peer_connection.h"
#include "updater/engine/swarm/peer_connection_internal.h"

namespace updater {

using peer_connection_internal::kHandshakeSend;

// Static, so that it can serve as the queues' WriteObserver; |self| is the connection that
// FillSendBuffer passes along. Requests are logged under LOGF_PEER_PIECES and the other types
// under LOGF_PEER_MESSAGES, matching the two observers chosen there.
void PeerConnection::LogSent(void* self, const PeerQueueNode& node) {
    auto* c = static_cast<PeerConnection*>(self);
    switch (node.type) {
        case kQueueKeepAlive:
            c->Log(LOGF_PEER_MESSAGES, "SEND Heartbeat");
            break;
        case PEER_MSG_HAVE:
            c->Log(LOGF_PEER_MESSAGES, "SEND Have %d", node.index);
            break;
        case PEER_MSG_CANCEL:
            c->Log(LOGF_PEER_MESSAGES, "SEND Cancel %d:%d-%d", node.index, node.begin, node.length);
            break;
        case PEER_MSG_REQUEST:
            c->Log(LOGF_PEER_PIECES, "SEND Request %d:%d-%d", node.index, node.begin, node.length);
            break;
        default:
            c->Log(LOGF_PEER_MESSAGES, "SEND %s", PeerMessageName(node.type));
            break;
    }
}

// ---------------------------------------------------------------------------
// Send pump

HRESULT PeerConnection::PumpSend() {
    // A deleted connection is an error to the caller, while one not yet promoted gives S_FALSE and
    // leaves its queues as they are for a later pump.
    if (connState_.load() & CONN_DELETED) return UPD_E_WRONG_STATE;
    if (!(connState_.load() & CONN_CONNECTED)) return S_FALSE;
    for (;;) {
        // Whoever turns the flag from false to true owns sendBuffer_ and continuation_ until the
        // flag is cleared, here when nothing went out or in OnSent when the write is done.
        if (sendBusy_.exchange(true)) {
            pumpAgain_ = true;
            return E_PENDING;
        }
        pumpAgain_ = false;
        size_t used = 0;
        uint32_t blockBytes = 0;
        // Checked again under the flag, since a close may have come in between. Its
        // UPD_E_WRONG_STATE is returned below without a second CloseWithError.
        HRESULT hr = Closing() ? UPD_E_WRONG_STATE : FillSendBuffer(&used, &blockBytes);
        if (Succeeded(hr) && used > 0) {
            // The block bytes travel as user1, so that OnSent can count payload apart from headers
            // and control messages. After a successful Send the flag stays set, which keeps the
            // buffer from being refilled during the write.
            hr = Send(sendBuffer_, static_cast<int>(used), static_cast<int32_t>(blockBytes), 0,
                      SEND_NO_COPY | SEND_NOTIFY);
            if (Succeeded(hr)) return S_OK;
        }
        sendBusy_ = false;
        if (Failed(hr)) {
            if (hr != UPD_E_WRONG_STATE) CloseWithError(hr);
            return hr;
        }
        // Work that came while the buffer was being filled goes out now.
        if (!pumpAgain_.exchange(false)) return hr;
    }
}

// Sends more of a block whose header is already out, so only raw data follows. Needs remaining >
// 0; what goes is the smallest of the rest, the space and the upload grant.
HRESULT PeerConnection::ContinueBlock(uint8_t* out, size_t space, size_t* used) {
    int32_t n = static_cast<int32_t>(std::min(space, static_cast<size_t>(continuation_.remaining)));
    n = static_cast<int32_t>(swarm_->GrantUpload(static_cast<uint32_t>(n)));
    *used = 0;
    if (n == 0) return S_OK;  // the upload limit is spent: the tick pumps again
    // The header has promised the full length, so the block can't be dropped like a waiting
    // request. The failure makes PumpSend close the connection.
    if (!swarm_->HasPiece(continuation_.index)) return UPD_E_IO;
    HRESULT hr = swarm_->ReadBlock(continuation_.index, continuation_.begin, out, n);
    if (Failed(hr)) return hr;
    // Moved on only after the read succeeded, so begin and remaining describe exactly what the
    // peer still lacks.
    continuation_.begin += n;
    continuation_.remaining -= n;
    *used = static_cast<size_t>(n);
    return S_OK;
}

HRESULT PeerConnection::FillSendBuffer(size_t* used, uint32_t* blockBytes) {
    size_t pos = 0;
    *blockBytes = 0;
    // The peer counts what follows as block data until the announced length is reached, so no
    // other message may go out in between, even when the grant is 0 and this write stays empty.
    if (continuation_.remaining > 0) {
        size_t n = 0;
        HRESULT hr = ContinueBlock(sendBuffer_, kSendBufferSize, &n);
        if (Failed(hr)) return hr;
        *used = n;
        *blockBytes = static_cast<uint32_t>(n);
        return S_OK;
    }
    // Must be the first message after the handshake. The bits are packed behind room for the
    // 4-byte length and the id, then the header is written in front; with no piece set pos stays 0
    // and the next message overwrites them.
    if (bitfieldPending_.exchange(false)) {
        int32_t setCount = 0;
        int32_t bytes = swarm_->PackOwnBitfield(sendBuffer_ + 5, &setCount);
        if (bytes > 0 && setCount > 0) {
            pos +=
                WriteBitfieldHeader(sendBuffer_, static_cast<uint32_t>(bytes)) + static_cast<size_t>(bytes);
            Log(LOGF_PEER_MESSAGES, "SEND Bitfield %d/%d", setCount, swarm_->Geometry().pieceCount);
        }
    }
    uint32_t logFlags = swarm_->LogFlags();
    PeerMessageQueue::WriteObserver controlLog =
        LogEnabled(logFlags, LOGF_PEER_MESSAGES) ? &LogSent : nullptr;
    PeerMessageQueue::WriteObserver requestLog = LogEnabled(logFlags, LOGF_PEER_PIECES) ? &LogSent : nullptr;
    pos += control_.WriteControl(sendBuffer_ + pos, kSendBufferSize - pos, controlLog, this);
    // A Request takes 17 bytes: 4 of length, 1 of id and three 4-byte numbers. With 100 bytes
    // left, 100 / 17 allows 5.
    if (kSendBufferSize - pos >= 17) {
        FillRequestQueue(static_cast<int32_t>((kSendBufferSize - pos) / 17));
        if (requests_.Count() > 0)
            pos +=
                requests_.WriteRequests(sendBuffer_ + pos, kSendBufferSize - pos, nullptr, requestLog, this);
    }
    uint32_t flags = wire_.flags.load();
    PeerQueueNode up;
    // A Piece header takes 13 bytes, so more than that must be free to carry data as well.
    // PopFront stands last, so a request is taken off only when the other conditions hold.
    while (!(flags & AM_CHOKING) && (flags & PEER_INTERESTED) && kSendBufferSize - pos > 13 &&
           uploads_.PopFront(&up)) {
        // The piece may have been rebuilt since the request was queued.
        if (!swarm_->HasPiece(up.index)) continue;
        uint32_t want =
            static_cast<uint32_t>(std::min(kSendBufferSize - pos, static_cast<size_t>(up.length) + 13));
        uint32_t grant = swarm_->GrantUpload(want);
        if (grant <= 13) {
            // Not even a header's worth: the request waits for the next pump.
            swarm_->ReturnUpload(grant);
            // Back to the front, which keeps the peer's requests in the order they came.
            uploads_.PushFront(up.index, up.begin, up.length);
            break;
        }
        int32_t now = static_cast<int32_t>(grant - 13);
        // The header names the whole length even if less data follows now. With a grant of 1,013
        // for a block of 16,384, 1,000 bytes go out and the continuation keeps begin + 1,000 and
        // 15,384 remaining.
        pos += WritePieceHeader(sendBuffer_ + pos, static_cast<uint32_t>(up.index),
                                static_cast<uint32_t>(up.begin), static_cast<uint32_t>(up.length));
        HRESULT hr = swarm_->ReadBlock(up.index, up.begin, sendBuffer_ + pos, now);
        if (Failed(hr)) return hr;
        pos += static_cast<size_t>(now);
        *blockBytes += static_cast<uint32_t>(now);
        Log(LOGF_PEER_PIECES, "SEND Piece %d:%d-%d", up.index, up.begin, up.length);
        if (now < up.length) {
            continuation_ = {up.index, up.begin + now, up.length - now};
            break;
        }
    }
    *used = pos;
    return S_OK;
}

int32_t PeerConnection::FillRequestQueue(int32_t slots) {
    // Under the wire lock, so that a Choke being handled (which gives every
    // request back) is either seen here or comes after these requests.
    ScopedLock lock(wireLock_);
    uint32_t flags = wire_.flags.load();
    if (!(flags & AM_INTERESTED) || (flags & PEER_CHOKING)) return requests_.Count();
    bool endgame = swarm_->IsEndgame();
    // What came since the last tick counts too, so a fast peer gets a deep
    // pipeline within its first second instead of after it.
    uint32_t rate = std::max(downloadLastSecond_.load(), downloadAccumulator_.load());
    // The depth follows the bytes per second: 200,000 gives 16, and below 32,768 it is 2. |slots|
    // then caps it at what still fits the buffer.
    int32_t depth = endgame          ? 1
                    : rate >= 524288 ? 64
                    : rate >= 262144 ? 32
                    : rate >= 131072 ? 16
                    : rate >= 65536  ? 8
                    : rate >= 32768  ? 4
                                     : 2;
    depth = std::min(depth, slots);
    // Starts from the piece asked for last, so that picking can go on within it; the peer's hint
    // piece serves only while no request is queued.
    int32_t hint = requests_.LastPiece();
    if (hint < 0) hint = wire_.hintPiece;
    while (requests_.Count() < depth) {
        BlockRequest block;
        if (!swarm_->GrantRequest(static_cast<uint32_t>(kBlockSize))) break;
        if (!swarm_->PickBlock(this, wire_.peerBitfield, hint, &block)) break;
        // A refused block goes back to the download at once, since no queue entry would be left to
        // release it later.
        if (!requests_.PushRequest(block.index, block.begin, block.length, endgame)) {
            swarm_->ReleaseBlock(this, block);
            break;
        }
        hint = block.index;
    }
    return requests_.Count();
}

// The handshake is not written by the pump, so its completion leaves sendBusy_ alone.
void PeerConnection::OnSent(const char*, int length, int32_t user1, int32_t, uint32_t bytes) {
    if (user1 == kHandshakeSend) {
        if (bytes < kHandshakeSize) {
            CloseWithError(E_FAIL);
            return;
        }
        swarm_->CountUploaded(bytes);
        // The two handshakes may finish in either order. The old value tells whether the peer's
        // was in already; a closed or deleted connection has further bits set, fails the
        // comparison and is not reported ready.
        uint32_t before = connState_.fetch_or(CONN_HANDSHAKE_SENT);
        if ((before | CONN_HANDSHAKE_SENT) ==
            (CONN_CONNECTING | CONN_HANDSHAKE_SENT | CONN_HANDSHAKE_RECEIVED))
            swarm_->OnPeerReady(this);
        return;
    }
    swarm_->CountUploaded(bytes);
    if (user1 > 0) {
        uploadAccumulator_.fetch_add(static_cast<uint32_t>(user1));
        sentSinceRechoke_.fetch_add(static_cast<uint32_t>(user1));
    }
    // Cleared before pumping again; otherwise PumpSend would find the flag set and return
    // E_PENDING with no write in flight to carry on.
    sendBusy_ = false;
    if (bytes < static_cast<uint32_t>(length)) {
        CloseWithError(UPD_E_PEER_CLOSED);
        return;
    }
    if (!Closing()) PumpSend();
}

}  // namespace updater
