// A download's per-tick decisions: picking a block over 131,072 active pieces
// for a peer that has them all (it scans every piece from a random start;
// goal: under 50 us), and a choking pass over 100 promoted peers (goal: under
// 20 us).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fake_swarm_peer.h"
#include "updater/engine/swarm/choker.h"
#include "updater/engine/swarm/peer_tables.h"
#include "updater/engine/swarm/piece_picker.h"

namespace updater {
namespace {

void BM_PickBlockOver131072Pieces(benchmark::State& state) {
    constexpr int32_t kPieces = 131072;
    PeerWireGeometry g;
    g.pieceCount = kPieces;
    g.pieceLength = 4 * kBlockSize;
    g.totalSize = static_cast<int64_t>(g.pieceLength) * kPieces;
    PieceBitfield own;
    own.Reset(kPieces);
    PiecePicker picker;
    picker.BuildActivePieces(g, own);
    picker.SetMode(kPickNormal);
    for (int32_t i = 0; i < kPieces; ++i)
        for (int k = 0; k < i % 7; ++k) picker.AddAvailability(i);
    PieceBitfield peer;
    peer.Reset(kPieces);
    for (int32_t i = 0; i < kPieces; i += 2) peer.Set(i);
    uint64_t owner = 1;
    for (auto _ : state) {
        BlockRequest block;
        int32_t index = picker.PickBlock(owner, &peer, -1, &block);
        benchmark::DoNotOptimize(index);
        // Keep the pieces fresh: the scan stays the whole table.
        state.PauseTiming();
        picker.ReleaseBlock(owner, block.index, block.begin);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PickBlockOver131072Pieces)->Unit(benchmark::kMicrosecond);

void BM_RechokeOver100Peers(benchmark::State& state) {
    PeerTables tables(nullptr);
    Choker choker(&tables);
    std::vector<std::unique_ptr<testing_support::FakeSwarmPeer>> peers;
    for (int i = 0; i < 100; ++i) {
        std::string id = "-BB0001-" + std::to_string(100000000000 + i);
        peers.push_back(std::make_unique<testing_support::FakeSwarmPeer>(0x0A000001, 1000 + i, id, 0));
        auto* p = peers.back().get();
        p->flags = AM_CHOKING | PEER_INTERESTED;
        p->state = CONN_CONNECTED;
        tables.Peers().Insert(p);
    }
    PieceBitfield own;
    own.Reset(64);
    own.Set(1);
    uint64_t now = 0;
    for (auto _ : state) {
        now += kRechokeIntervalMs;
        for (int i = 0; i < 100; ++i)
            peers[static_cast<size_t>(i)]->received = static_cast<uint32_t>((i * 7919 + now) % 1000);
        choker.Rechoke(now, own);
        benchmark::DoNotOptimize(choker.UnchokedCount());
    }
    tables.Clear();
}
BENCHMARK(BM_RechokeOver100Peers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace updater
