// A download held in memory whose blocks come from the real piece picker:
// block owners are connection ids, contributors their addresses, and a piece
// that fails its hash is rebuilt with its contributors kept for blame, which
// the test's tick hands to the download's tables (outside this lock, as the
// download would).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/held_swarm.h"
#include "updater/engine/swarm/peer_tables.h"
#include "updater/engine/swarm/piece_picker.h"

namespace testing_support {

class PickerSwarm : public HeldSwarm {
public:
    // A leecher of |data| (hashes computed from it), with no piece yet.
    PickerSwarm(const std::string& data, int32_t pieceLength, const uint8_t infoHash[20]);

    uint32_t LogFlags() const override { return 0; }
    bool IsEndgame() const override { return false; }
    void AddAvailability(int32_t index) override;
    void AddAvailability(const updater::PieceBitfield& peer) override;
    bool PickBlock(updater::PeerConnection* connection, const updater::PieceBitfield& peer, int32_t hint,
                   updater::BlockRequest* out) override;
    void ReleaseBlock(updater::PeerConnection* connection, const updater::BlockRequest& block) override;
    updater::BlockOutcome StoreBlock(updater::PeerConnection* connection, const updater::BlockRequest& block,
                                     const uint8_t* data) override;
    HRESULT ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) override;
    void CountDownloaded(uint32_t) override {}
    void CountUploaded(uint32_t) override {}

    // Hands the blame of failed pieces to |tables|; returns the failures handed.
    int ApplyBlame(updater::PeerTables* tables, uint64_t nowMs);
    int HashFailures();
    bool Complete();

private:
    struct Failure {
        std::vector<uint64_t> contributors;
        uint64_t lastBlockFrom;
    };

    updater::PiecePicker picker_;
    std::vector<Failure> failures_;
    int hashFailures_ = 0;
};

}  // namespace testing_support
