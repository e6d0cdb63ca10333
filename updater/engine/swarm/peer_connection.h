// One TCP connection to one remote peer of a download: the connect, both
// handshakes, promotion, the three message queues, the send pump with block
// continuations, the request pipeline, the per-second tick and the error
// score. The messages themselves are decoded by the peer wire codec; what
// needs the whole download (picking, storage, availability) goes through
// PeerSwarm.
//
// States: CONN_IDLE -> StartConnection -> CONN_CONNECTING (+ CONN_HANDSHAKE_SENT,
// + CONN_HANDSHAKE_RECEIVED in either order) -> OnHandshaked -> CONN_CONNECTED.
// CONN_CLOSED and CONN_DELETED go on top of any state and stay.
//
// Where this differs from a plain reading of the design:
//   - Received bytes stay in the socket's receive buffer: handshake bytes are
//     kept until all 68 are in, and the buffer is then held (with whatever
//     followed the handshake, often the peer's Bitfield) until promotion.
//   - Upload reads check again that the download holds the piece, since a
//     piece may have been rebuilt after the request was queued.
//   - Through a proxy, the handshake goes out only after the proxy's 200, so a
//     refusing proxy never sees the info hash and peer id, and bytes that
//     follow the reply header in the same read are the peer's handshake.
//   - A failing message ends the connection with the message's own result,
//     not with the error-score code its +16 would give.
//
// Threads: socket completions run on pool threads, PeerTick and the choking
// calls on the download's timer, Have and Cancel broadcasts on work items. The
// state word, the transfer flags and the counters are atomic; each queue has
// its spin lock; wireLock_ guards the peer's bitfield and hint piece. Lock
// order: wireLock_, then the download's lock (inside PeerSwarm calls); the
// download never calls in while holding its own lock. One write is in flight
// at a time (sendBusy_), so PumpSend may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/swarm/peer_message_queue.h"
#include "updater/engine/swarm/peer_swarm.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/swarm/proxy_tunnel.h"
#include "updater/engine/swarm/swarm_peer.h"

namespace updater {

inline constexpr uint32_t CONN_IDLE = 0x1;
inline constexpr uint32_t CONN_DELETED = 0x2;
inline constexpr uint32_t CONN_CLOSED = 0x4;
inline constexpr uint32_t CONN_CONNECTED = 0x8;
inline constexpr uint32_t CONN_CONNECTING = 0x10;
inline constexpr uint32_t CONN_HANDSHAKE_SENT = 0x20;
inline constexpr uint32_t CONN_HANDSHAKE_RECEIVED = 0x40;

inline constexpr uint64_t kPeerReceiveTimeoutMs = 300000;
inline constexpr uint64_t kKeepAliveIntervalMs = 120000;
// A score above this ends the connection; an own failure code raises it to
// kBanScore, which keeps the address away for a while.
inline constexpr int kMaxErrorScore = 15;
inline constexpr int kBanScore = 16;
inline constexpr size_t kSendBufferSize = kReceiveBufferSize;
// The largest request pipeline; 1 in endgame.
inline constexpr int32_t kMaxRequestDepth = 64;

class PeerConnection;

// Where an incoming connection goes once the peer's handshake is in: the
// peer manager finds the download by the info hash and attaches it
// (PeerConnection::AttachToSwarm), or closes the connection.
// An interface: the peer manager is a listener and implements it beside.
class PeerConnectionRouter {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void RouteConnection(PeerConnection* connection, const uint8_t infoHash[kSha1Size]) = 0;

protected:
    ~PeerConnectionRouter() = default;
};

class PeerConnection : public SocketConnection, public SwarmPeer, private PeerWireHandler {
public:
    LONG AddRef() override { return SocketConnection::AddRef(); }
    LONG Release() override { return SocketConnection::Release(); }

    // An outgoing connection of |swarm| to |ip|:|port| (host byte order).
    PeerConnection(PeerSwarm* swarm, uint32_t ip, uint16_t port);
    // An accepted connection, routed by |router| once its handshake is in.
    PeerConnection(PeerConnectionRouter* router, SocketHandle socket, const SocketAddress& local,
                   const SocketAddress& remote);

    // The engine's HTTP proxy (0 or all ones: none); set before StartConnection.
    void SetProxy(uint32_t ip, uint16_t port);
    // Only from exactly CONN_IDLE: connects. Anything else gives
    // UPD_E_WRONG_STATE and changes nothing.
    [[nodiscard]] HRESULT StartConnection();
    // An incoming connection joins its download and answers the handshake.
    // UPD_E_WRONG_STATE unless its handshake is in and it has no download yet.
    [[nodiscard]] HRESULT AttachToSwarm(PeerSwarm* swarm);
    // True once both handshakes are through and the download may promote.
    bool ReadyToPromote() const override;
    // Promotion: CONN_CONNECTED, the held bytes are handled, the Bitfield goes
    // out when the download has a piece. UPD_E_WRONG_STATE unless ready.
    [[nodiscard]] HRESULT OnHandshaked() override;

    void SetInterested();
    void SetNotInterested();
    // True when the choke state changed.
    bool ChokePeer() override;
    bool UnchokePeer() override;
    // After a verified piece: withdraw its requests and announce it.
    void AnnounceHave(int32_t index);
    // In endgame, after the block came from another peer.
    void CancelBlock(int32_t index, int32_t begin, int32_t length);
    // The download's one-second tick (time of the installed clock).
    void PeerTick(uint64_t nowMs) override;
    // Fills and issues one write when none is in flight (E_PENDING then).
    HRESULT PumpSend();
    void CloseWithError(HRESULT result) override;
    void AddErrorScore(int delta, const char* text) override;
    // Tears down (CONN_DELETED), then drops the caller's reference.
    void CloseAndRelease() override;

    uint32_t ConnState() const override { return connState_.load(); }
    uint32_t TransferFlags() const override { return wire_.flags.load(); }
    int ErrorScore() const override { return errorScore_.load(); }
    HRESULT CloseReason() const { return closeReason_.load(); }
    const uint8_t* RemotePeerId() const override { return remotePeerId_; }
    // The info hash an incoming peer asked for (valid once its handshake is in).
    const uint8_t* ReceivedInfoHash() const { return infoHash_; }
    int64_t DownloadedTotal() const override { return downloadedTotal_.load(); }
    int64_t UploadedTotal() const override { return uploadedTotal_.load(); }
    uint64_t ConnectionId() const override { return connectionId_; }
    uint32_t RemoteIp() const override { return ip_; }
    uint16_t RemotePort() const override { return port_; }
    uint64_t CreatedMs() const override { return createdMs_; }
    uint32_t DownloadLastSecond() const override { return downloadLastSecond_.load(); }
    uint32_t UploadLastSecond() const { return uploadLastSecond_.load(); }
    uint64_t LastUnchokeMs() const override { return lastUnchokeMs_.load(); }
    uint32_t ReceivedSinceRechoke() const override { return receivedSinceRechoke_.load(); }
    uint32_t SentSinceRechoke() const override { return sentSinceRechoke_.load(); }
    void ClearSinceRechoke() override {
        receivedSinceRechoke_ = 0;
        sentSinceRechoke_ = 0;
    }
    bool PeerIsSeed() override;
    bool PeerLacksPieceOf(const PieceBitfield& own) override;
    int32_t QueuedRequests() const { return requests_.Count(); }
    int32_t QueuedUploads() const { return uploads_.Count(); }
    // The peer's announced pieces, read under the wire lock.
    bool PeerHas(int32_t index);
    int32_t PeerPieceCount();

protected:
    ~PeerConnection() override;

private:
    // Socket events.
    bool OnConnected(HRESULT result) override;
    void OnClosed(HRESULT reason) override;
    int OnData(char* data, int length) override;
    void OnSent(const char* data, int length, int32_t user1, int32_t user2, uint32_t bytes) override;

    // What the messages ask (PeerWireHandler).
    uint32_t LogFlags() override;
    void LogLine(uint32_t category, const char* text) override;
    bool HasPiece(int32_t index) override;
    void OnPeerChoked() override;
    void OnPeerNotInterested() override;
    void OnPeerHave(int32_t index) override;
    void OnPeerBitfield() override;
    int32_t UploadQueueLength() override;
    void QueueUpload(int32_t index, int32_t begin, int32_t length) override;
    void CancelUpload(int32_t index, int32_t begin, int32_t length) override;
    BlockOutcome OnBlock(int32_t index, int32_t begin, const uint8_t* data, int32_t length) override;

    int HandleProxyReply(char* data, int length);
    int HandleHandshakeBytes(char* data, int length, int offset);
    int HandleFrames(char* data, int length);
    HRESULT SendHandshake();
    // Fills the send buffer; returns the bytes or a failure.
    HRESULT FillSendBuffer(size_t* used, uint32_t* blockBytes);
    HRESULT ContinueBlock(uint8_t* out, size_t space, size_t* used);
    int32_t FillRequestQueue(int32_t slots);
    void WithdrawRequests(int32_t index, int32_t begin, int32_t length, bool sendCancels);
    // Sends Interested or Not interested when the peer's pieces or ours changed.
    void UpdateInterest();
    void ReleaseHeldBuffer();
    void ResetTransferState();
    void Teardown();
    bool Closing() const { return (connState_.load() & (CONN_CLOSED | CONN_DELETED)) != 0; }
    void Log(uint32_t category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void LogSent(void* self, const PeerQueueNode& node);

    RefPtr<PeerSwarm> swarm_;  // set once; for an incoming connection when it is routed
    RefPtr<PeerConnectionRouter> router_;
    SocketHandle acceptedSocket_;
    SocketAddress acceptedLocal_{};
    const uint32_t ip_;
    const uint16_t port_;
    uint8_t infoHash_[kSha1Size] = {};  // the incoming peer's, until routed
    uint32_t proxyIp_ = 0;
    uint16_t proxyPort_ = 0;
    bool viaProxy_ = false;
    std::atomic<bool> tunnelUp_{false};
    char proxyRequest_[kProxyConnectSize];
    std::atomic<uint32_t> connState_{CONN_IDLE};
    std::atomic<int> errorScore_{0};
    std::atomic<HRESULT> closeReason_{S_OK};
    uint8_t remotePeerId_[kPeerIdSize] = {};

    CriticalSection wireLock_;  // guards wire_.peerBitfield, wire_.hintPiece
    PeerWireState wire_;
    bool splitting_ = false;                // inside SplitFrames (read completion only)
    HRESULT scoreClose_ = S_OK;             // a close the score asked for while splitting
    uint32_t keptBytes_ = 0;                // bytes OnData kept for the next read
    std::atomic<char*> heldData_{nullptr};  // the receive buffer held until promotion
    int heldLength_ = 0;
    int heldOffset_ = 0;  // where the handshake starts in the held buffer

    PeerMessageQueue requests_;  // the engine's requests to the peer
    PeerMessageQueue uploads_;   // the peer's requests to the engine
    PeerMessageQueue control_;   // control messages, Have, Cancel, keep-alives

    std::atomic<int64_t> downloadedTotal_{0}, uploadedTotal_{0};
    std::atomic<uint32_t> downloadAccumulator_{0}, uploadAccumulator_{0};
    std::atomic<uint32_t> downloadLastSecond_{0}, uploadLastSecond_{0};
    std::atomic<uint64_t> lastKeepAliveMs_{0};
    std::atomic<uint64_t> lastUnchokeMs_{0};
    std::atomic<uint32_t> receivedSinceRechoke_{0}, sentSinceRechoke_{0};
    uint64_t connectionId_ = 0;  // set once by the constructors
    uint64_t createdMs_ = 0;

    std::atomic<bool> sendBusy_{false};
    std::atomic<bool> pumpAgain_{false};
    std::atomic<bool> bitfieldPending_{false};
    // A block whose data did not fit one write: only the pump touches it.
    struct Continuation {
        int32_t index;
        int32_t begin;
        int32_t remaining;
    } continuation_{0, 0, 0};
    uint8_t handshake_[kHandshakeSize];
    uint8_t sendBuffer_[kSendBufferSize];
};

}  // namespace updater
