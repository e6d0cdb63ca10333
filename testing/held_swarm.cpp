/*
 * Builds an in-memory torrent from its full bytes and answers peers' questions about the pieces
 * held. The constructor derives the geometry and a peer id; the query methods then read the piece
 * set under the shared lock. A derived class that adds pieces must hold the same lock.
 */
#include "testing/held_swarm.h"

#include <cstring>
#include <utility>

#include "updater/engine/swarm/peer_wire.h"

namespace testing_support {

HeldSwarm::HeldSwarm(const std::string& data, int32_t pieceLength, const uint8_t infoHash[20],
                     std::string held)
    : expected_(data), content_(std::move(held)) {
    geometry_.pieceLength = pieceLength;
    geometry_.totalSize = static_cast<int64_t>(data.size());
    // Rounds up so that a short last piece counts: 10 bytes in pieces of 4 give (10 + 4 - 1) / 4 =
    // 3. No data gives 0 pieces; |pieceLength| must be above zero.
    geometry_.pieceCount = static_cast<int32_t>((data.size() + static_cast<size_t>(pieceLength) - 1) /
                                                static_cast<size_t>(pieceLength));
    std::memcpy(infoHash_, infoHash, 20);
    updater::GeneratePeerId(peerId_);
    have_.Reset(geometry_.pieceCount);
}

int32_t HeldSwarm::PackOwnBitfield(uint8_t* out, int32_t* setCount) {
    std::lock_guard<std::mutex> g(mutex_);
    *setCount = have_.SetCount();
    return have_.Pack(out);
}

bool HeldSwarm::HasPiece(int32_t index) {
    std::lock_guard<std::mutex> g(mutex_);
    return have_.Has(index);
}

bool HeldSwarm::WantsPieceOf(const updater::PieceBitfield& peer) {
    std::lock_guard<std::mutex> g(mutex_);
    return peer.HasPieceMissingIn(have_);
}

}  // namespace testing_support
