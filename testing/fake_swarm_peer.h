// A peer connection as the download's tables see it, with every field set by
// the test: state, flags, counters and the peer's pieces. Counts its
// references, so a test sees when the tables let go of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "updater/engine/swarm/peer_connection.h"
#include "updater/engine/swarm/swarm_peer.h"
#include "updater/engine/swarm/swarm_random.h"

namespace testing_support {

// Keeps its state in public fields that the test sets and reads directly. It never deletes itself:
// the test owns the object and must keep it alive for as long as a table may hold it.
class FakeSwarmPeer : public updater::SwarmPeer {
public:
    FakeSwarmPeer(uint32_t ip, uint16_t port, const std::string& peerId, uint64_t createdMs)
        : ip_(ip), port_(port), createdMs_(createdMs), id_(next_++) {
        std::memset(peerId_, 0, sizeof(peerId_));
        // Cuts the id at 20 bytes and leaves a shorter one padded with zeros: a three-byte id is
        // followed by 17 zero bytes.
        std::memcpy(peerId_, peerId.data(), peerId.size() < 20 ? peerId.size() : 20);
    }

    LONG AddRef() override { return ++refs; }
    // Only counts. Reaching 0 frees nothing, so a test can still read the fields afterwards.
    LONG Release() override { return --refs; }
    uint64_t ConnectionId() const override { return id_; }
    uint32_t RemoteIp() const override { return ip_; }
    uint16_t RemotePort() const override { return port_; }
    uint32_t ConnState() const override { return state; }
    uint32_t TransferFlags() const override { return flags; }
    int ErrorScore() const override { return score; }
    const uint8_t* RemotePeerId() const override { return peerId_; }
    uint64_t CreatedMs() const override { return createdMs_; }
    // Needs all three bits and no close: a new peer, with CONN_CONNECTING alone, is not ready;
    // after Handshaked() it is; once CONN_CLOSED is set it no longer is.
    bool ReadyToPromote() const override {
        uint32_t all =
            updater::CONN_CONNECTING | updater::CONN_HANDSHAKE_SENT | updater::CONN_HANDSHAKE_RECEIVED;
        return (state & all) == all && !(state & updater::CONN_CLOSED);
    }
    // Any |promoteResult| other than S_OK leaves the state as it was; the peer does not close
    // itself here.
    HRESULT OnHandshaked() override {
        if (promoteResult == updater::S_OK) state |= updater::CONN_CONNECTED;
        return promoteResult;
    }
    void PeerTick(uint64_t) override { ++ticks; }
    // Returns true only when the flag changes, so a second call in a row returns false. A new peer
    // starts out choked, so UnchokePeer has to come first. UnchokePeer mirrors this rule.
    bool ChokePeer() override {
        if (flags & updater::AM_CHOKING) return false;
        flags |= updater::AM_CHOKING;
        return true;
    }
    bool UnchokePeer() override {
        if (!(flags & updater::AM_CHOKING)) return false;
        flags &= ~updater::AM_CHOKING;
        return true;
    }
    void AddErrorScore(int delta, const char*) override {
        score += delta;
        // The limit itself is still allowed: a score equal to kMaxErrorScore stays open, and one
        // more closes the peer. |closeReason| is not touched.
        if (score > updater::kMaxErrorScore) state |= updater::CONN_CLOSED;
    }
    void CloseWithError(HRESULT result) override {
        // Compares only the upper 16 bits, so any result of the form 0x8205xxxx except
        // UPD_E_PEER_CLOSED raises the score to kBanScore. A score already above that is kept, and
        // other results close the peer without changing it.
        if ((static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x82050000u &&
            result != updater::UPD_E_PEER_CLOSED && score < updater::kBanScore)
            score = updater::kBanScore;
        state |= updater::CONN_CLOSED;
        closeReason = result;
    }
    // Drops one reference along with setting the flags, so the caller must not call Release for
    // that same reference.
    void CloseAndRelease() override {
        state |= updater::CONN_CLOSED | updater::CONN_DELETED;
        --refs;
    }
    int64_t DownloadedTotal() const override { return downloaded; }
    int64_t UploadedTotal() const override { return uploaded; }
    uint32_t DownloadLastSecond() const override { return downloadLastSecond; }
    uint64_t LastUnchokeMs() const override { return lastUnchokeMs; }
    uint32_t ReceivedSinceRechoke() const override { return received; }
    uint32_t SentSinceRechoke() const override { return sent; }
    // Clears only the two counters since the last rechoke; the totals and the last second's count
    // stay.
    void ClearSinceRechoke() override { received = sent = 0; }
    bool PeerIsSeed() override { return seed; }
    // The scripted answer counts only while |own| is not empty; with an empty one the result is
    // false whatever |lacksPiece| says.
    bool PeerLacksPieceOf(const updater::PieceBitfield& own) override { return lacksPiece && !own.IsEmpty(); }

    // A pending connection whose both handshakes are through.
    void Handshaked() {
        state = updater::CONN_CONNECTING | updater::CONN_HANDSHAKE_SENT | updater::CONN_HANDSHAKE_RECEIVED;
    }
    bool Closed() const { return (state & updater::CONN_CLOSED) != 0; }

    // Starts at 1 for the creator, so a test sees the tables' references as whatever is above
    // that.
    std::atomic<int> refs{1};
    uint32_t state = updater::CONN_CONNECTING;
    uint32_t flags = updater::PEER_CHOKING | updater::AM_CHOKING;
    int score = 0;
    HRESULT promoteResult = updater::S_OK;
    HRESULT closeReason = updater::S_OK;
    int ticks = 0;
    int64_t downloaded = 0, uploaded = 0;
    uint32_t downloadLastSecond = 0;
    uint64_t lastUnchokeMs = 0;
    uint32_t received = 0, sent = 0;
    bool seed = false;
    bool lacksPiece = true;

private:
    // Shared by all peers in the process, which gives each a different, rising id. The value
    // depends on how many were made before, so compare ids rather than expect a fixed number.
    static inline std::atomic<uint64_t> next_{1};
    uint32_t ip_;
    uint16_t port_;
    uint64_t createdMs_;
    uint64_t id_;
    uint8_t peerId_[20];
};

// The same sequence of numbers again and again, for the tables' random picks.
inline updater::SwarmRandom FixedRandom(uint32_t value) {
    // The value is captured by copy, so the function can outlive this call.
    return [value] { return value; };
}

}  // namespace testing_support
