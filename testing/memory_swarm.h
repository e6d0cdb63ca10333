// A download held in memory for peer connection tests: the PeerSwarm side of
// a connection with a simple picker (the first missing block of the first
// piece the peer has), per-piece SHA-1 checks and uploads from the same bytes.
// A seed starts with every piece; a leecher with none.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/held_swarm.h"

namespace testing_support {

class MemorySwarm : public HeldSwarm {
public:
    // |data| is the whole content (a seed serves it, a leecher must end with
    // it); |hashes| 20 bytes a piece, or empty to compute them from |data|.
    MemorySwarm(const std::string& data, int32_t pieceLength, bool seed, const uint8_t infoHash[20],
                std::string hashes = "");

    uint32_t LogFlags() const override { return logFlags; }
    bool IsEndgame() const override { return endgame; }
    void AddAvailability(int32_t index) override;
    void AddAvailability(const updater::PieceBitfield& peer) override;
    bool PickBlock(updater::PeerConnection* connection, const updater::PieceBitfield& peer, int32_t hint,
                   updater::BlockRequest* out) override;
    void ReleaseBlock(updater::PeerConnection* connection, const updater::BlockRequest& block) override;
    updater::BlockOutcome StoreBlock(updater::PeerConnection* connection, const updater::BlockRequest& block,
                                     const uint8_t* data) override;
    HRESULT ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) override;
    uint32_t GrantUpload(uint32_t wanted) override;
    void ReturnUpload(uint32_t unused) override;
    void CountDownloaded(uint32_t bytes) override;
    void CountUploaded(uint32_t bytes) override;

    bool Complete();
    int32_t PiecesHeld();
    // The content as held now (what a leecher received).
    std::string Content();
    int64_t Downloaded();
    int64_t Uploaded();
    int Availability(int32_t index);
    int HashFailures();

    std::atomic<uint32_t> logFlags{0};
    // Upload bytes still allowed; negative for no limit.
    std::atomic<int64_t> uploadAllowance{-1};
    std::atomic<bool> endgame{false};

private:
    int64_t PieceSize(int32_t index) const;

    std::string hashes_;
    // Per block of each piece: 0 missing, 1 handed out, 2 received.
    std::vector<std::vector<uint8_t>> blocks_;
    std::vector<int> availability_;
    int hashFailures_ = 0;
    int64_t downloaded_ = 0;
    int64_t uploaded_ = 0;
};

}  // namespace testing_support
