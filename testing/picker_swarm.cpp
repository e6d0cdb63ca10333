/*
 * Lets a real piece picker decide which blocks a connection fetches, while this class keeps the
 * bytes and judges finished pieces. StoreBlock asks the picker first, copies the data, and
 * compares a full piece with the expected content instead of hashing it. A bad piece is queued
 * with its contributors, and ApplyBlame later passes the queue to the peer tables. mutex_ guards
 * the picker, the content and the queue between connections.
 */
#include "testing/picker_swarm.h"

#include <cstring>

#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/peer_connection.h"

namespace testing_support {

using updater::BlockOutcome;
using updater::BlockRequest;
using updater::BlockStore;
using updater::PieceBitfield;

// The content starts as zeros of the full size, so blocks can be copied to their final offsets.
// The picker is built from the geometry and have bits that the base class sets up first.
PickerSwarm::PickerSwarm(const std::string& data, int32_t pieceLength, const uint8_t infoHash[20])
    : HeldSwarm(data, pieceLength, infoHash, std::string(data.size(), '\0')) {
    picker_.BuildActivePieces(geometry_, have_);
}

void PickerSwarm::AddAvailability(int32_t index) {
    std::lock_guard<std::mutex> g(mutex_);
    picker_.AddAvailability(index);
}

void PickerSwarm::AddAvailability(const PieceBitfield& peer) {
    std::lock_guard<std::mutex> g(mutex_);
    picker_.AddAvailabilityFor(peer);
}

bool PickerSwarm::PickBlock(updater::PeerConnection* connection, const PieceBitfield& peer, int32_t hint,
                            BlockRequest* out) {
    std::lock_guard<std::mutex> g(mutex_);
    // A negative result from the picker means that it found no block for this peer.
    return picker_.PickBlock(connection->ConnectionId(), &peer, hint, out) >= 0;
}

void PickerSwarm::ReleaseBlock(updater::PeerConnection* connection, const BlockRequest& block) {
    std::lock_guard<std::mutex> g(mutex_);
    picker_.ReleaseBlock(connection->ConnectionId(), block.index, block.begin);
}

BlockOutcome PickerSwarm::StoreBlock(updater::PeerConnection* connection, const BlockRequest& block,
                                     const uint8_t* data) {
    std::lock_guard<std::mutex> g(mutex_);
    // Two identities are in use: the connection id tells the picker who was handed the block, and
    // the address key names the sender when blame is given.
    uint64_t from = updater::PeerAddressKey(connection->RemoteIp(), connection->RemotePort());
    BlockStore r = picker_.StoreBlock(connection->ConnectionId(), from, block.index, block.begin);
    // Returns before the copy, so data nobody asked for cannot overwrite content_.
    if (r == BlockStore::kNotHandedOut) return BlockOutcome::kUnrequested;
    size_t at = static_cast<size_t>(block.index) * static_cast<size_t>(geometry_.pieceLength) +
                static_cast<size_t>(block.begin);
    std::memcpy(&content_[at], data, static_cast<size_t>(block.length));
    // Any result other than the two handled here means that the piece now has all its blocks and
    // can be checked.
    if (r == BlockStore::kStored) return BlockOutcome::kStored;
    size_t start = static_cast<size_t>(block.index) * static_cast<size_t>(geometry_.pieceLength);
    // The last piece may be shorter: with 10 bytes in pieces of 4, index 2 starts at 8 and
    // compares min(4, 2) = 2 bytes.
    size_t size = std::min(static_cast<size_t>(geometry_.pieceLength), expected_.size() - start);
    if (content_.compare(start, size, expected_, start, size) == 0) {
        have_.Set(block.index);
        picker_.CompletePiece(block.index);
        return BlockOutcome::kPieceVerified;
    }
    ++hashFailures_;
    // Keeps what the picker returns about the contributors together with the sender of the block
    // that completed the piece. The peer tables are not at hand here, so the entry waits for
    // ApplyBlame.
    failures_.push_back({picker_.FailPiece(block.index), from});
    return BlockOutcome::kPieceFailed;
}

HRESULT PickerSwarm::ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) {
    std::lock_guard<std::mutex> g(mutex_);
    // Pieces that are incomplete or failed the comparison are refused, so unchecked bytes are not
    // served.
    if (!have_.Has(index)) return updater::E_FAIL;
    size_t at =
        static_cast<size_t>(index) * static_cast<size_t>(geometry_.pieceLength) + static_cast<size_t>(begin);
    std::memcpy(out, content_.data() + at, static_cast<size_t>(length));
    return updater::S_OK;
}

// The queue is swapped out under the lock and worked through without it, so connections are not
// held up by the peer tables. The swap also means that each failure is reported once; a second
// call with no new failures returns 0.
int PickerSwarm::ApplyBlame(updater::PeerTables* tables, uint64_t nowMs) {
    std::vector<Failure> failures;
    {
        std::lock_guard<std::mutex> g(mutex_);
        failures.swap(failures_);
    }
    for (const Failure& f : failures) tables->BlameContributors(f.contributors, f.lastBlockFrom, nowMs);
    return static_cast<int>(failures.size());
}

int PickerSwarm::HashFailures() {
    std::lock_guard<std::mutex> g(mutex_);
    return hashFailures_;
}

// The have bits are set only after a piece has matched, so a full set means that the whole content
// was checked.
bool PickerSwarm::Complete() {
    std::lock_guard<std::mutex> g(mutex_);
    return have_.IsFull();
}

}  // namespace testing_support
