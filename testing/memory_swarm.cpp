/*
 * Holds a torrent's content, its piece hashes and one state byte per block in memory, and answers
 * a peer connection from them. PickBlock moves a block from missing to handed out, ReleaseBlock
 * moves it back, and StoreBlock copies its bytes in and marks it received. The block that fills a
 * piece triggers the SHA-1 check, and only a match sets the have bit that ReadBlock asks for. Once
 * the object is built, mutex_ guards this state, while the upload allowance is an atomic changed
 * without the lock.
 */
#include "testing/memory_swarm.h"

#include <cstring>

#include "updater/engine/runtime/digest.h"

namespace testing_support {

using updater::BlockOutcome;
using updater::BlockRequest;
using updater::PieceBitfield;

// A leecher starts with as many zero bytes as |data| has, so StoreBlock can copy each block
// straight to its final offset without resizing.
MemorySwarm::MemorySwarm(const std::string& data, int32_t pieceLength, bool seed, const uint8_t infoHash[20],
                         std::string hashes)
    : HeldSwarm(data, pieceLength, infoHash, seed ? data : std::string(data.size(), '\0')),
      hashes_(std::move(hashes)) {
    if (hashes_.empty()) {
        // Digests are appended in piece order, so the hash of piece i starts at byte 20 * i, where
        // StoreBlock looks for it.
        for (int32_t i = 0; i < geometry_.pieceCount; ++i) {
            uint8_t d[20];
            updater::Sha1Digest(data.data() + static_cast<size_t>(i) * static_cast<size_t>(pieceLength),
                                static_cast<size_t>(PieceSize(i)), d);
            hashes_.append(reinterpret_cast<char*>(d), 20);
        }
    }
    blocks_.resize(static_cast<size_t>(geometry_.pieceCount));
    availability_.assign(static_cast<size_t>(geometry_.pieceCount), 0);
    for (int32_t i = 0; i < geometry_.pieceCount; ++i) {
        // Rounds up so that a short tail gets a state of its own: a piece of two and a half blocks
        // has three.
        size_t n = static_cast<size_t>((PieceSize(i) + updater::kBlockSize - 1) / updater::kBlockSize);
        blocks_[static_cast<size_t>(i)].assign(n, seed ? 2 : 0);
        if (seed) have_.Set(i);
    }
}

// The last piece takes what the others leave: with 10 bytes in pieces of 4, index 2 gives 10 - 8 =
// 2. The cast to 64 bits comes before the multiplication, so large offsets do not overflow an
// int32_t.
int64_t MemorySwarm::PieceSize(int32_t index) const {
    if (index + 1 < geometry_.pieceCount) return geometry_.pieceLength;
    return geometry_.totalSize - static_cast<int64_t>(geometry_.pieceLength) * index;
}

void MemorySwarm::AddAvailability(int32_t index) {
    std::lock_guard<std::mutex> g(mutex_);
    ++availability_[static_cast<size_t>(index)];
}

void MemorySwarm::AddAvailability(const PieceBitfield& peer) {
    std::lock_guard<std::mutex> g(mutex_);
    for (int32_t i = 0; i < geometry_.pieceCount; ++i)
        availability_[static_cast<size_t>(i)] += peer.Has(i) ? 1 : 0;
}

bool MemorySwarm::PickBlock(updater::PeerConnection*, const PieceBitfield& peer, int32_t hint,
                            BlockRequest* out) {
    std::lock_guard<std::mutex> g(mutex_);
    for (int32_t k = 0; k < geometry_.pieceCount; ++k) {
        // The search starts at the hinted piece and wraps: with 5 pieces and hint 3 the order is
        // 3, 4, 0, 1, 2. A negative hint starts at piece 0.
        int32_t i = (hint >= 0 ? hint + k : k) % geometry_.pieceCount;
        if (have_.Has(i) || !peer.Has(i)) continue;
        std::vector<uint8_t>& b = blocks_[static_cast<size_t>(i)];
        for (size_t j = 0; j < b.size(); ++j) {
            // A block already handed out is skipped for every connection, endgame or not, until it
            // is released or its piece fails the check.
            if (b[j] != 0) continue;
            b[j] = 1;
            int32_t begin = static_cast<int32_t>(j) * updater::kBlockSize;
            // The final block of a piece may be shorter than kBlockSize, so the length is capped
            // by what is left after |begin|.
            int64_t rest = PieceSize(i) - begin;
            *out = {i, begin, static_cast<int32_t>(rest < updater::kBlockSize ? rest : updater::kBlockSize)};
            return true;
        }
    }
    return false;
}

void MemorySwarm::ReleaseBlock(updater::PeerConnection*, const BlockRequest& block) {
    std::lock_guard<std::mutex> g(mutex_);
    uint8_t& state =
        blocks_[static_cast<size_t>(block.index)][static_cast<size_t>(block.begin / updater::kBlockSize)];
    // Only a handed-out block goes back to missing. Releasing one that has already been received
    // must not discard its bytes.
    if (state == 1) state = 0;
}

BlockOutcome MemorySwarm::StoreBlock(updater::PeerConnection*, const BlockRequest& block,
                                     const uint8_t* data) {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<uint8_t>& b = blocks_[static_cast<size_t>(block.index)];
    size_t j = static_cast<size_t>(block.begin / updater::kBlockSize);
    // This test comes before the copy, so a duplicate cannot overwrite received or verified bytes.
    // A block still marked missing is accepted, even if it was never picked.
    if (have_.Has(block.index) || b[j] == 2) return BlockOutcome::kNotStored;
    size_t offset = static_cast<size_t>(block.index) * static_cast<size_t>(geometry_.pieceLength) +
                    static_cast<size_t>(block.begin);
    std::memcpy(&content_[offset], data, static_cast<size_t>(block.length));
    b[j] = 2;
    // One block not yet received ends the call here, so the hash is computed only when the whole
    // piece is present.
    for (uint8_t s : b) {
        if (s != 2) return BlockOutcome::kStored;
    }
    uint8_t d[20];
    size_t start = static_cast<size_t>(block.index) * static_cast<size_t>(geometry_.pieceLength);
    updater::Sha1Digest(content_.data() + start, static_cast<size_t>(PieceSize(block.index)), d);
    if (std::memcmp(d, hashes_.data() + 20 * block.index, 20) != 0) {
        ++hashFailures_;
        // The digest does not tell which block was bad, so all of them become missing and can be
        // picked again. The old bytes stay in content_ until they are overwritten, but without the
        // have bit ReadBlock refuses them.
        b.assign(b.size(), 0);
        return BlockOutcome::kPieceFailed;
    }
    have_.Set(block.index);
    return BlockOutcome::kPieceVerified;
}

HRESULT MemorySwarm::ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!have_.Has(index)) return updater::UPD_E_IO;
    size_t offset =
        static_cast<size_t>(index) * static_cast<size_t>(geometry_.pieceLength) + static_cast<size_t>(begin);
    std::memcpy(out, content_.data() + offset, static_cast<size_t>(length));
    return updater::S_OK;
}

// Takes up to |wanted| bytes from the allowance: with 100 left, a wish for 300 gets 100 and the
// next one gets 0. A failed exchange reloads |left|, so the grant is worked out again from the
// current value.
uint32_t MemorySwarm::GrantUpload(uint32_t wanted) {
    int64_t left = uploadAllowance.load();
    for (;;) {
        if (left < 0) return wanted;
        int64_t grant = left < wanted ? left : wanted;
        if (uploadAllowance.compare_exchange_weak(left, left - grant)) return static_cast<uint32_t>(grant);
    }
}

void MemorySwarm::ReturnUpload(uint32_t unused) {
    int64_t left = uploadAllowance.load();
    // A negative allowance means no limit and must stay as it is, since adding to -1 would turn it
    // into a real limit.
    while (left >= 0 && !uploadAllowance.compare_exchange_weak(left, left + unused)) {
    }
}

void MemorySwarm::CountDownloaded(uint32_t bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    downloaded_ += bytes;
}

void MemorySwarm::CountUploaded(uint32_t bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    uploaded_ += bytes;
}

bool MemorySwarm::Complete() {
    std::lock_guard<std::mutex> g(mutex_);
    return have_.IsFull();
}

int32_t MemorySwarm::PiecesHeld() {
    std::lock_guard<std::mutex> g(mutex_);
    return have_.SetCount();
}

// Returns a copy made under the lock, so blocks stored later do not change what the test compares.
std::string MemorySwarm::Content() {
    std::lock_guard<std::mutex> g(mutex_);
    return content_;
}

int64_t MemorySwarm::Downloaded() {
    std::lock_guard<std::mutex> g(mutex_);
    return downloaded_;
}

int64_t MemorySwarm::Uploaded() {
    std::lock_guard<std::mutex> g(mutex_);
    return uploaded_;
}

int MemorySwarm::Availability(int32_t index) {
    std::lock_guard<std::mutex> g(mutex_);
    return availability_[static_cast<size_t>(index)];
}

int MemorySwarm::HashFailures() {
    std::lock_guard<std::mutex> g(mutex_);
    return hashFailures_;
}

}  // namespace testing_support
