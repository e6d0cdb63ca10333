// A download as the peer manager sees it, for tests: a MemorySwarm behind
// the download's own tables and choker, ticked by the test as the download's
// timer would tick them.
#pragma once

#include <cstring>
#include <mutex>

#include "testing/memory_swarm.h"
#include "updater/engine/swarm/choker.h"
#include "updater/engine/swarm/peer_manager.h"
#include "updater/engine/swarm/peer_tables.h"

namespace testing_support {

class RoutedDownload : public updater::RefObject, public updater::RoutedSwarm {
public:
    explicit RoutedDownload(MemorySwarm* swarm) : swarm_(swarm) {
        tables_.SetOwnPeerId(swarm->PeerId());
        const updater::PeerWireGeometry& g = swarm->Geometry();
        own_.Reset(g.pieceCount);
        for (int32_t i = 0; i < g.pieceCount; ++i)
            if (swarm->HasPiece(i)) own_.Set(i);
    }
    ~RoutedDownload() override { Stop(); }

    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    const uint8_t* RoutedInfoHash() const override { return swarm_->InfoHash(); }
    updater::PeerSwarm* ConnectionSwarm() override { return swarm_.get(); }
    HRESULT AdoptRoutedPeer(updater::PeerConnection* connection) override {
        std::lock_guard<std::mutex> g(mutex_);
        ++adopted_;
        return tables_.AddRoutedPeer(connection);
    }

    // One second of the download's tick: promotion, upkeep, choking.
    void Tick(uint64_t nowMs) {
        std::lock_guard<std::mutex> g(mutex_);
        tables_.PromotePending(nowMs);
        tables_.UpkeepPeers(nowMs, own_);
        choker_.Rechoke(nowMs, own_);
    }
    void Stop() {
        std::lock_guard<std::mutex> g(mutex_);
        tables_.Clear();
    }
    int Adopted() {
        std::lock_guard<std::mutex> g(mutex_);
        return adopted_;
    }
    int Peers() {
        std::lock_guard<std::mutex> g(mutex_);
        return tables_.Peers().Count();
    }
    int Pending() {
        std::lock_guard<std::mutex> g(mutex_);
        return tables_.PendingCount();
    }

private:
    updater::RefPtr<MemorySwarm> swarm_;
    std::mutex mutex_;
    updater::PeerTables tables_{nullptr};
    updater::Choker choker_{&tables_};
    updater::PieceBitfield own_;
    int adopted_ = 0;
};

}  // namespace testing_support
