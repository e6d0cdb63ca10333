// What the in-memory downloads of the peer tests share: the torrent's
// geometry and ids, the expected bytes and those held so far, and the
// pieces held, all under one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "updater/engine/swarm/peer_swarm.h"

namespace testing_support {

class HeldSwarm : public updater::PeerSwarm {
public:
    const updater::PeerWireGeometry& Geometry() const override { return geometry_; }
    const uint8_t* InfoHash() const override { return infoHash_; }
    const uint8_t* PeerId() const override { return peerId_; }
    int32_t PackOwnBitfield(uint8_t* out, int32_t* setCount) override;
    bool HasPiece(int32_t index) override;
    bool WantsPieceOf(const updater::PieceBitfield& peer) override;

protected:
    // |data| is the whole content; |held| the bytes to start with (its size).
    // No piece is held yet.
    HeldSwarm(const std::string& data, int32_t pieceLength, const uint8_t infoHash[20], std::string held);

    std::mutex mutex_;
    updater::PeerWireGeometry geometry_;
    uint8_t infoHash_[20];
    uint8_t peerId_[20];
    std::string expected_;
    std::string content_;
    updater::PieceBitfield have_;
};

}  // namespace testing_support
