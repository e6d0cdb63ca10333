// Routing an incoming peer: from the peer's valid handshake on a fresh
// loopback connection to the engine's answering handshake, through the peer
// manager's listener, its routing work item and the download's adoption
// (goal: under 50 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/real_peer.h"
#include "testing/routed_download.h"
#include "updater/engine/swarm/peer_manager.h"

namespace updater {
namespace {

void BM_RouteAnIncomingPeer(benchmark::State& state) {
    WsaLibrary::Start();
    uint8_t hash[kSha1Size];
    std::memset(hash, 0x61, sizeof(hash));
    auto swarm = RefPtr<testing_support::MemorySwarm>::Adopt(
        new testing_support::MemorySwarm(std::string(65536, 'r'), 16384, true, hash));
    auto download =
        RefPtr<testing_support::RoutedDownload>::Adopt(new testing_support::RoutedDownload(swarm.get()));
    auto manager = RefPtr<PeerManager>::Adopt(new PeerManager(0x7F000001));
    if (manager->RegisterSwarm(download.get()) != S_OK) {
        state.SkipWithError("no listener");
        return;
    }
    uint8_t h[kHandshakeSize];
    BuildHandshake(hash, reinterpret_cast<const uint8_t*>("-BB0001-routebench00"), h);
    const std::string handshake(reinterpret_cast<char*>(h), sizeof(h));
    for (auto _ : state) {
        state.PauseTiming();
        int fd = testing_support::ConnectLoopback(manager->ListeningPort());
        state.ResumeTiming();
        std::string answer;
        bool ok = fd >= 0 && testing_support::WriteAll(fd, handshake) &&
                  testing_support::ReadExactly(fd, kHandshakeSize, &answer, 5000);
        state.PauseTiming();
        if (fd >= 0) close(fd);
        download->Stop();  // drops the adopted connection
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("no answer");
            break;
        }
    }
    manager->StopAll();
}
BENCHMARK(BM_RouteAnIncomingPeer)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace updater
