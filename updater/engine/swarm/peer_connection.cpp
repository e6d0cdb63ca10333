/*
 * Drives one connection to a BitTorrent peer from connect to teardown. Received bytes enter at
 * OnData, which passes them to the proxy, handshake or frame handler by state; the frame splitter
 * then calls back into this object, which hands blocks and piece news to the swarm. Outgoing
 * messages are queued first and PumpSend is called to send them. connState_ gathers its flags
 * atomically, while wireLock_ guards the peer's bitfield and the times in wire_. An outgoing
 * connection knows its swarm from the start; an accepted one gets it from AttachToSwarm once the
 * peer's handshake has named the torrent.
 */
#include "updater/engine/swarm/peer_connection.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/peer_connection_internal.h"

namespace updater {
namespace {
std::atomic<uint64_t> nextConnectionId{1};
}  // namespace

using peer_connection_internal::Elapsed;
using peer_connection_internal::IsOwnCode;
using peer_connection_internal::kHandshakeSend;
using peer_connection_internal::kReleaseBatch;
using peer_connection_internal::NowMs;

PeerConnection::PeerConnection(PeerSwarm* swarm, uint32_t ip, uint16_t port)
    : swarm_(swarm), ip_(ip), port_(port) {
    // The idle clock starts here, so the receive timeout in PeerTick also covers a connect that
    // never finishes.
    uint64_t now = NowMs();
    wire_.lastActivityMs = now;
    wire_.lastChokeMs = now;
    lastKeepAliveMs_ = now;
    createdMs_ = now;
    connectionId_ = nextConnectionId.fetch_add(1);
}

// An accepted connection has no swarm yet, because only the peer's handshake tells which torrent
// it wants. Until then router_ stands in.
PeerConnection::PeerConnection(PeerConnectionRouter* router, SocketHandle socket, const SocketAddress& local,
                               const SocketAddress& remote)
    : router_(router),
      acceptedSocket_(std::move(socket)),
      acceptedLocal_(local),
      ip_(remote.ip),
      port_(remote.port) {
    uint64_t now = NowMs();
    wire_.lastActivityMs = now;
    wire_.lastChokeMs = now;
    lastKeepAliveMs_ = now;
    createdMs_ = now;
    connectionId_ = nextConnectionId.fetch_add(1);
}

PeerConnection::~PeerConnection() {
    connState_.fetch_or(CONN_DELETED);
    // Gives requested blocks back to the swarm even if no Teardown came before; after one, the
    // queues are already empty.
    ResetTransferState();
    Log(LOGF_PEER_STATE, "Deleted");
}

void PeerConnection::Log(uint32_t category, const char* format, ...) {
    uint32_t flags = swarm_ ? swarm_->LogFlags() : 0;
    if (!LogEnabled(flags, category)) return;
    char id[9] = {};
    // Copies up to 8 bytes and stops at a zero byte, so the ninth byte of |id| always ends the
    // text.
    for (int i = 0; i < 8 && remotePeerId_[i]; ++i) id[i] = static_cast<char>(remotePeerId_[i]);
    char endpoint[kEndpointTextSize];
    FormatEndpoint(endpoint, ip_, port_, false);
    char line[500];
    int n = BoundedFormat(line, sizeof(line), "PEER%s %s - ", id, endpoint);
    va_list args;
    va_start(args, format);
    if (n >= 0 && n < static_cast<int>(sizeof(line)))
        BoundedFormatV(line + n, static_cast<int>(sizeof(line)) - n, format, args);
    va_end(args);
    // The line goes through "%s" because it can hold text from the peer, whose percent signs must
    // not be read as a format.
    LogWrite(flags, "%s", line);
}

// ---------------------------------------------------------------------------
// Connect and handshakes

void PeerConnection::SetProxy(uint32_t ip, uint16_t port) {
    proxyIp_ = ip;
    proxyPort_ = port;
}

HRESULT PeerConnection::StartConnection() {
    uint32_t expected = CONN_IDLE;
    // Only one call can leave CONN_IDLE; a second gets UPD_E_WRONG_STATE and touches nothing.
    if (!connState_.compare_exchange_strong(expected, CONN_CONNECTING)) return UPD_E_WRONG_STATE;
    Log(LOGF_PEER_STATE, "Connecting");
    HRESULT hr;
    if (acceptedSocket_) {
        // Accepted: read the peer's handshake first; ours goes out when routed.
        tunnelUp_ = true;
        hr = Attach(std::move(acceptedSocket_), acceptedLocal_, SocketAddress{ip_, port_});
    } else {
        // An address of 0 or of all ones means no proxy. With one, tunnelUp_ starts false, which
        // leads the first received bytes to HandleProxyReply.
        viaProxy_ = proxyIp_ != 0 && proxyIp_ != 0xFFFFFFFFu;
        tunnelUp_ = !viaProxy_;
        hr = viaProxy_ ? ConnectTo(proxyIp_, proxyPort_) : ConnectTo(ip_, port_);
    }
    if (Failed(hr)) {
        // Teardown records no reason itself, so it is stored first.
        closeReason_ = hr;
        Teardown();
    }
    return hr;
}

bool PeerConnection::OnConnected(HRESULT result) {
    // The connection may have been torn down while the connect was pending; nothing is sent then.
    if (connState_.load() & CONN_DELETED) return false;
    if (Failed(result)) {
        Log(LOGF_PEER_STATE, "Connect failed '%s'", GetErrorText(result));
        CloseWithError(result);
        return false;
    }
    Log(LOGF_PEER_STATE, "Connected");
    {
        ScopedLock lock(wireLock_);
        wire_.lastActivityMs = NowMs();
    }
    HRESULT hr;
    // Through a proxy our handshake has to wait until HandleProxyReply has seen the tunnel open; a
    // direct connection sends it at once.
    if (viaProxy_) {
        size_t n = FormatProxyConnect(proxyRequest_, ip_, port_);
        hr = Send(proxyRequest_, static_cast<int>(n), 0, 0, SEND_NO_COPY);
    } else {
        hr = SendHandshake();
    }
    if (Failed(hr)) {
        CloseWithError(hr);
        return false;
    }
    return true;
}

HRESULT PeerConnection::SendHandshake() {
    // Needs swarm_ for the info hash and the peer id, so an accepted connection can't send its
    // handshake before AttachToSwarm has set it.
    BuildHandshake(swarm_->InfoHash(), swarm_->PeerId(), handshake_);
    return Send(handshake_, static_cast<int>(kHandshakeSize), kHandshakeSend, 0, SEND_NO_COPY | SEND_NOTIFY);
}

HRESULT PeerConnection::AttachToSwarm(PeerSwarm* swarm) {
    // Attaching works once, and only after the peer's handshake was accepted, since infoHash_ is
    // filled just before that flag is set.
    if (!swarm || swarm_ || Closing() || !(connState_.load() & CONN_HANDSHAKE_RECEIVED))
        return UPD_E_WRONG_STATE;
    if (std::memcmp(swarm->InfoHash(), infoHash_, kSha1Size) != 0) return UPD_E_PEER_INFO_HASH;
    swarm_ = RefPtr<PeerSwarm>(swarm);
    router_.Reset();
    Log(LOGF_PEER_STATE, "Accepted");
    HRESULT hr = SendHandshake();
    if (Failed(hr)) CloseWithError(hr);
    return hr;
}

bool PeerConnection::ReadyToPromote() const {
    // Compares the whole state, not single bits: an added CONN_CLOSED or CONN_DELETED makes the
    // answer false.
    return connState_.load() == (CONN_CONNECTING | CONN_HANDSHAKE_SENT | CONN_HANDSHAKE_RECEIVED);
}

// Returns how many bytes at the end of the data are to be kept for the next read, or -1 when the
// buffer is held here until OnHandshaked or ReleaseHeldBuffer passes it to Receive.
int PeerConnection::OnData(char* data, int length) {
    if (Closing()) return 0;
    // Kept bytes come again at the front of the next read and were counted then. With 100 kept and
    // a length of 1,500, 1,400 are fresh; the min stops the unsigned subtraction from wrapping.
    uint32_t fresh = static_cast<uint32_t>(length) - std::min(keptBytes_, static_cast<uint32_t>(length));
    if (fresh > 0 && swarm_) swarm_->CountDownloaded(fresh);
    int keep = (connState_.load() & CONN_CONNECTED) ? HandleFrames(data, length)
               : tunnelUp_.load()                   ? HandleHandshakeBytes(data, length, 0)
                                                    : HandleProxyReply(data, length);
    // A held buffer (-1) belongs to the promotion now, which sets the count.
    if (keep >= 0) keptBytes_ = static_cast<uint32_t>(keep);
    return keep;
}

int PeerConnection::HandleProxyReply(char* data, int length) {
    size_t header = 0;
    HRESULT hr = ParseProxyReply(data, static_cast<size_t>(length), &header);
    if (hr == S_FALSE) return length;  // keep it all for the rest of the header
    if (Failed(hr)) {
        CloseWithError(hr);
        return 0;
    }
    Log(LOGF_PEER_STATE, "Proxy Established");
    // Set before our handshake goes out, so that OnData takes whatever arrives next for the peer's
    // handshake.
    tunnelUp_ = true;
    hr = SendHandshake();
    if (Failed(hr)) {
        CloseWithError(hr);
        return 0;
    }
    // What came behind the header is the start of the peer's handshake.
    return HandleHandshakeBytes(data, length, static_cast<int>(header));
}

// The handshake starts at data + offset; returns what OnData returns.
int PeerConnection::HandleHandshakeBytes(char* data, int length, int offset) {
    ScopedLock lock(wireLock_);
    wire_.lastActivityMs = NowMs();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data) + offset;
    size_t n = std::min(static_cast<size_t>(length - offset), kHandshakeSize);
    // Without a swarm there is no info hash to expect yet; AttachToSwarm compares it later.
    HRESULT hr = CheckHandshake(bytes, n, swarm_ ? swarm_->InfoHash() : nullptr);
    if (Failed(hr)) {
        lock.Unlock();
        CloseWithError(hr);
        return 0;
    }
    // Counting from offset drops the proxy's header, so the next call finds the handshake at the
    // start of the data.
    if (hr == S_FALSE) return length - offset;  // keep the handshake bytes for the rest
    // The handshake begins with 1 + 19 bytes of protocol name and 8 reserved ones, which puts the
    // info hash at 28 and the peer id at 28 + 20 = 48.
    std::memcpy(remotePeerId_, bytes + 48, kPeerIdSize);
    std::memcpy(infoHash_, bytes + 28, kSha1Size);
    Log(LOGF_PEER_STATE, "Handshaked");
    // Hold the buffer, with whatever followed the handshake, until promotion.
    heldLength_ = length;
    // Length and offset are stored before the pointer, because whoever takes the pointer out goes
    // on to use them.
    heldOffset_ = offset;
    heldData_ = data;
    uint32_t before = connState_.fetch_or(CONN_HANDSHAKE_RECEIVED);
    // Released before calling out, since the router or the swarm may come back into methods that
    // take wireLock_ themselves.
    lock.Unlock();
    if (!swarm_) {
        // The router may attach at once, on this thread, or later.
        RefPtr<PeerConnectionRouter> router = router_;
        // The local reference keeps the router alive during the call, in which AttachToSwarm may
        // reset router_.
        if (router) router->RouteConnection(this, infoHash_);
    } else if ((before | CONN_HANDSHAKE_RECEIVED) ==
               (CONN_CONNECTING | CONN_HANDSHAKE_SENT | CONN_HANDSHAKE_RECEIVED)) {
        // Our own handshake had already gone out, so the peer's was the last thing missing.
        swarm_->OnPeerReady(this);
    }
    return -1;
}

void PeerConnection::ReleaseHeldBuffer() {
    // The exchange gives the pointer to one caller only, so the buffer goes back to Receive once,
    // however many paths close the connection.
    if (char* held = heldData_.exchange(nullptr)) Receive(held, 0);
}

HRESULT PeerConnection::OnHandshaked() {
    uint32_t expected = CONN_CONNECTING | CONN_HANDSHAKE_SENT | CONN_HANDSHAKE_RECEIVED;
    // The swap also drops the handshake flags, so a second call fails here, as does one on a
    // closed connection.
    if (!connState_.compare_exchange_strong(expected, CONN_CONNECTED)) return UPD_E_WRONG_STATE;
    uint64_t now = NowMs();
    lastKeepAliveMs_ = now;
    {
        ScopedLock lock(wireLock_);
        // Sized before the held bytes are split, because they may already contain a Bitfield or
        // Have.
        wire_.peerBitfield.Reset(swarm_->Geometry().pieceCount);
    }
    // Packed when the first write is filled; nothing goes out without a piece.
    bitfieldPending_ = true;
    // The bytes that came behind the handshake are the first frames.
    char* held = heldData_.exchange(nullptr);
    if (held) {
        // Skips a proxy header, if there was one, and the handshake. With 200 bytes held and a
        // 39-byte header, the frames start at 39 + 68 = 107 and 93 bytes remain.
        int start = heldOffset_ + static_cast<int>(kHandshakeSize);
        int rest = heldLength_ - start;
        int keep = rest > 0 ? HandleFrames(held + start, rest) : 0;
        // Set before Receive, because the next OnData subtracts it from its length.
        keptBytes_ = static_cast<uint32_t>(std::max(keep, 0));
        Receive(held, std::max(keep, 0));
    }
    if (!Closing()) PumpSend();
    return S_OK;
}

int PeerConnection::HandleFrames(char* data, int length) {
    size_t consumed = 0;
    HRESULT hr;
    {
        ScopedLock lock(wireLock_);
        // While this is set, AddErrorScore only notes a close in scoreClose_, so the connection
        // isn't closed in the middle of SplitFrames with wireLock_ held.
        splitting_ = true;
        scoreClose_ = S_OK;
        hr = SplitFrames(swarm_->Geometry(), NowMs(), &wire_, reinterpret_cast<const uint8_t*>(data),
                         static_cast<size_t>(length), this, &consumed);
        splitting_ = false;
    }
    if (Failed(hr)) {
        CloseWithError(hr);
        return 0;
    }
    if (Failed(scoreClose_)) {
        CloseWithError(scoreClose_);
        return 0;
    }
    // A Bitfield or Have may change our interest: say so now, not on the next tick.
    UpdateInterest();
    // What the messages queued (Have interest, uploads) goes out now.
    PumpSend();  // when a write is in flight, its completion pumps again
    // What follows the last whole frame is kept: 1,460 of 1,500 bytes consumed returns 40.
    return length - static_cast<int>(consumed);
}

// ---------------------------------------------------------------------------
// What the messages ask

uint32_t PeerConnection::LogFlags() {
    return swarm_->LogFlags();
}

void PeerConnection::LogLine(uint32_t category, const char* text) {
    Log(category, "%s", text);
}

bool PeerConnection::HasPiece(int32_t index) {
    return swarm_->HasPiece(index);
}

void PeerConnection::OnPeerChoked() {
    // The peer drops our requests when it chokes: give them back, no Cancel.
    PeerQueueNode node;
    while (requests_.PopFront(&node)) swarm_->ReleaseBlock(this, {node.index, node.begin, node.length});
}

void PeerConnection::OnPeerNotInterested() {
    uploads_.Clear();
}

void PeerConnection::OnPeerHave(int32_t index) {
    swarm_->AddAvailability(index);
}

void PeerConnection::OnPeerBitfield() {
    // Reads the bitfield without locking, as HandleFrames already holds wireLock_ while the
    // messages are split.
    swarm_->AddAvailability(wire_.peerBitfield);
}

int32_t PeerConnection::UploadQueueLength() {
    return uploads_.Count();
}

void PeerConnection::QueueUpload(int32_t index, int32_t begin, int32_t length) {
    uploads_.PushUpload(index, begin, length);
}

void PeerConnection::CancelUpload(int32_t index, int32_t begin, int32_t length) {
    uploads_.Remove(index, begin, length);
}

BlockOutcome PeerConnection::OnBlock(int32_t index, int32_t begin, const uint8_t* data, int32_t length) {
    // A block counts only while its request is still queued. One that was withdrawn, or was
    // already delivered, is neither counted nor stored.
    if (!requests_.Remove(index, begin, length)) return BlockOutcome::kUnrequested;
    downloadAccumulator_.fetch_add(static_cast<uint32_t>(length));
    // Kept apart from the accumulator, which PeerTick sets back to zero.
    receivedSinceRechoke_.fetch_add(static_cast<uint32_t>(length));
    return swarm_->StoreBlock(this, {index, begin, length}, data);
}

// ---------------------------------------------------------------------------
// Interest, choking, Have and Cancel

void PeerConnection::SetInterested() {
    // The old flags show whether this call turned the bit on, so repeated calls queue no further
    // message.
    uint32_t before = wire_.flags.fetch_or(AM_INTERESTED);
    if (before & AM_INTERESTED) return;
    control_.PushControl(PEER_MSG_INTERESTED);
    PumpSend();
}

void PeerConnection::SetNotInterested() {
    uint32_t before = wire_.flags.fetch_and(~AM_INTERESTED);
    if (!(before & AM_INTERESTED)) return;
    // Gives back every request, and queues the Cancels ahead of the NotInterested message.
    WithdrawRequests(-1, -1, 0, true);
    control_.PushControl(PEER_MSG_NOT_INTERESTED);
    PumpSend();
}

bool PeerConnection::ChokePeer() {
    uint32_t before = wire_.flags.fetch_or(AM_CHOKING);
    if (before & AM_CHOKING) return false;
    {
        ScopedLock lock(wireLock_);
        wire_.lastChokeMs = NowMs();
    }
    // Blocks the peer had asked for are dropped along with the choke, so none of them waits for a
    // later unchoke.
    uploads_.Clear();
    control_.PushControl(PEER_MSG_CHOKE);
    PumpSend();
    return true;
}

bool PeerConnection::UnchokePeer() {
    uint32_t before = wire_.flags.fetch_and(~AM_CHOKING);
    if (!(before & AM_CHOKING)) return false;
    lastUnchokeMs_ = NowMs();
    control_.PushControl(PEER_MSG_UNCHOKE);
    PumpSend();
    return true;
}

// Takes requests back and returns their blocks to the swarm. A negative index means all of them;
// otherwise the three numbers select, and AnnounceHave passes a begin of -1 with its piece.
void PeerConnection::WithdrawRequests(int32_t index, int32_t begin, int32_t length, bool sendCancels) {
    PeerMessageQueue::Block blocks[kReleaseBatch];
    int n = 0;
    int cancels = 0;
    if (index < 0) {
        // Every request: the sent ones are cancelled one by one.
        PeerQueueNode node;
        while (requests_.PopFront(&node)) {
            // An unsent request is unknown to the peer and needs no Cancel.
            if (node.sent && sendCancels && control_.PushCancel(node.index, node.begin, node.length))
                ++cancels;
            swarm_->ReleaseBlock(this, {node.index, node.begin, node.length});
        }
    } else {
        cancels = requests_.Withdraw(index, begin, length, sendCancels ? &control_ : nullptr, blocks,
                                     kReleaseBatch, &n);
        for (int i = 0; i < n; ++i)
            swarm_->ReleaseBlock(this, {blocks[i].index, blocks[i].begin, blocks[i].length});
    }
    if (cancels > 0) {
        ScopedLock lock(wireLock_);
        wire_.lastCancelMs = NowMs();
    }
}

void PeerConnection::AnnounceHave(int32_t index) {
    if (Closing()) return;
    // With a new piece of our own, the peer may have nothing left that we want, so UpdateInterest
    // must ask the swarm again.
    wire_.SetFlags(INTEREST_DIRTY);
    WithdrawRequests(index, -1, 0, true);
    control_.PushHave(index);
    UpdateInterest();
    PumpSend();
}

void PeerConnection::CancelBlock(int32_t index, int32_t begin, int32_t length) {
    if (Closing()) return;
    WithdrawRequests(index, begin, length, true);
    PumpSend();
}

bool PeerConnection::PeerHas(int32_t index) {
    // The bitfield changes while frames are split, so readers outside that path take the lock.
    ScopedLock lock(wireLock_);
    return wire_.peerBitfield.Has(index);
}

int32_t PeerConnection::PeerPieceCount() {
    ScopedLock lock(wireLock_);
    return wire_.peerBitfield.SetCount();
}

bool PeerConnection::PeerIsSeed() {
    ScopedLock lock(wireLock_);
    return wire_.peerBitfield.IsFull();
}

bool PeerConnection::PeerLacksPieceOf(const PieceBitfield& own) {
    ScopedLock lock(wireLock_);
    return own.HasPieceMissingIn(wire_.peerBitfield);
}

// ---------------------------------------------------------------------------
// Tick, score and the end

void PeerConnection::PeerTick(uint64_t nowMs) {
    if (Closing()) return;
    uint64_t lastActivity;
    {
        ScopedLock lock(wireLock_);
        lastActivity = wire_.lastActivityMs;
    }
    if (Elapsed(nowMs, lastActivity) >= kPeerReceiveTimeoutMs) {
        CloseWithError(UPD_E_RECEIVE_TIMEOUT);
        return;
    }
    // Reading and zeroing in one step means that bytes counted meanwhile fall into the next tick
    // and aren't lost.
    uint32_t down = downloadAccumulator_.exchange(0), up = uploadAccumulator_.exchange(0);
    downloadLastSecond_ = down;
    uploadLastSecond_ = up;
    downloadedTotal_ += down;
    uploadedTotal_ += up;
    if (!(connState_.load() & CONN_CONNECTED)) return;
    if (Elapsed(nowMs, lastKeepAliveMs_.load()) >= kKeepAliveIntervalMs) {
        // Moved on when the message is queued, so a slow write doesn't lead to a second KeepAlive
        // on the next tick.
        lastKeepAliveMs_ = nowMs;
        control_.PushControl(kQueueKeepAlive);
    }
    UpdateInterest();
    PumpSend();  // when a write is in flight, its completion pumps again
}

void PeerConnection::UpdateInterest() {
    if (!(connState_.load() & CONN_CONNECTED) || Closing()) return;
    // The flag is cleared before the swarm is asked, so a change that comes in meanwhile sets it
    // again and isn't missed.
    if (!(wire_.flags.fetch_and(~INTEREST_DIRTY) & INTEREST_DIRTY)) return;
    bool wanted;
    {
        ScopedLock lock(wireLock_);
        wanted = swarm_->WantsPieceOf(wire_.peerBitfield);
    }
    // Decided after the lock is gone, because SetNotInterested reaches WithdrawRequests, which
    // takes it again.
    if (wanted)
        SetInterested();
    else
        SetNotInterested();
}

void PeerConnection::AddErrorScore(int delta, const char* text) {
    int old = errorScore_.load();
    int score;
    do {
        // The score stops at 0, so credit can't be saved up: 2 with a delta of -5 gives 0. When
        // the exchange fails, |old| holds the new value and the sum is made again.
        score = std::max(old + delta, 0);
    } while (!errorScore_.compare_exchange_weak(old, score));
    // Lowering a score that is already 0 isn't logged.
    if (delta > 0 || old > 0) Log(LOGF_PEER_ERRORS, "Error (%d)%+d %.99s", score, delta, text);
    if (score > kMaxErrorScore) {
        if (splitting_)
            scoreClose_ = UPD_E_PEER_TRANSFER;  // the read completion closes with the message's own result
        else
            CloseWithError(UPD_E_PEER_TRANSFER);
    }
}

void PeerConnection::CloseWithError(HRESULT result) {
    // Runs before the check for an earlier close, so a later error can still raise the score. The
    // loop only raises: a score at or above kBanScore stays as it is.
    if (IsOwnCode(result) && result != UPD_E_PEER_CLOSED) {
        int old = errorScore_.load();
        while (old < kBanScore && !errorScore_.compare_exchange_weak(old, kBanScore)) {
        }
    }
    // The first caller does the closing and its reason stands; later ones return here.
    uint32_t before = connState_.fetch_or(CONN_CLOSED);
    if (before & CONN_CLOSED) return;
    closeReason_ = result;
    Log(LOGF_PEER_STATE, "ERROR '%s'", GetErrorText(result));
    Close();
    ReleaseHeldBuffer();
}

void PeerConnection::OnClosed(HRESULT reason) {
    // An end without an error still needs a failure code as its reason, and UPD_E_PEER_CLOSED is
    // the one that leaves the score alone.
    CloseWithError(reason == S_OK ? UPD_E_PEER_CLOSED : reason);
}

void PeerConnection::ResetTransferState() {
    // Used here for its effect of returning every requested block. Without a swarm there is
    // nothing to return them to.
    if (swarm_) OnPeerChoked();
    uploads_.Clear();
    control_.Clear();
    ScopedLock lock(wireLock_);
    wire_.hintPiece = -1;
    wire_.peerBitfield.Reset(0);
}

void PeerConnection::Teardown() {
    // Set first, so that a connect completing late is ignored by OnConnected.
    connState_.fetch_or(CONN_DELETED);
    Close();
    ReleaseHeldBuffer();
    ResetTransferState();
}

void PeerConnection::CloseAndRelease() {
    Teardown();
    // This may drop the last reference, so no member may be touched after it.
    Release();
}

}  // namespace updater
