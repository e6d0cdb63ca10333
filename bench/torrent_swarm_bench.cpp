// The swarm on loopback with a 1 GiB file: three python3-libtorrent seeders
// (and nginx as an HTTP seed), the engine's leecher against a libtorrent
// leecher on the same swarm in the same run, the ratio printed (goal: the
// engine within 10% of libtorrent); and the check of a complete 1 GiB file
// from the page cache at start (goal: at least 1.5 GB/s). CPU time per GiB
// and the peak resident size are reported as counters.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/torrent_tools.h"
#include "updater/engine/swarm/torrent_swarm.h"

namespace updater {
namespace {

using testing_support::LibtorrentPeer;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr size_t kSize = size_t{1} << 30;
constexpr int32_t kPieceLength = 1 << 20;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The swarm every benchmark shares: the file, its metainfo, the seeders
// and nginx, made once.
struct Swarm {
    std::string dir;
    std::string torrentPath;
    Metainfo meta;
    LibtorrentPeer seeders[3];
    uint16_t ports[3] = {};
    testing_support::NginxFixture nginx;
    bool ok = false;
    std::string error;

    Swarm() {
        WsaLibrary::Start();
        if (!testing_support::LibtorrentTool::Available()) {
            error = "python3-libtorrent is not installed";
            return;
        }
        dir = testing_support::MakeTempFolder("tswarm-bench");
        std::string data = testing_support::PatternBytes(kSize, 2024);
        std::string torrent = testing_support::MakeSingleFileMetainfo(data, kPieceLength);
        std::filesystem::create_directories(dir + "/seed");
        std::ofstream(dir + "/seed/data.bin", std::ios::binary) << data;
        std::ofstream(nginx.Root() + "/data.bin", std::ios::binary) << data;
        data.clear();
        data.shrink_to_fit();
        torrentPath = dir + "/data.torrent";
        std::ofstream(torrentPath, std::ios::binary) << torrent;
        if (Failed(meta.LoadBuffer(torrent.data(), static_cast<int64_t>(torrent.size())))) {
            error = "metainfo";
            return;
        }
        if (!nginx.Start()) {
            error = nginx.Error();
            return;
        }
        for (int i = 0; i < 3; ++i) {
            if (!seeders[i].Start(torrentPath, dir + "/seed", true, &error)) return;
            ports[i] = seeders[i].WaitForPort(60000);
        }
        for (LibtorrentPeer& s : seeders) {
            LibtorrentPeer::Status status;
            for (int k = 0; k < 12000 && !(s.ReadStatus(&status) && status.seeding); ++k) usleep(10000);
            if (!status.seeding) {
                error = "a seeder did not check its data";
                return;
            }
        }
        ok = true;
    }
    ~Swarm() {
        for (LibtorrentPeer& s : seeders) s.Stop();
        nginx.Stop();
        testing_support::RemoveFolder(dir);
    }
};

Swarm& TheSwarm() {
    static Swarm* swarm = new Swarm();
    return *swarm;
}

double g_engineSeconds = 0;
double g_engineSeedSeconds = 0;

// One engine download of the whole file; returns the seconds taken.
double EngineDownload(bool withHttpSeed, double* cpuSeconds) {
    Swarm& s = TheSwarm();
    std::string target = s.dir + "/engine.bin";
    std::filesystem::remove(target);
    std::filesystem::remove(target + ".qx_part");
    RefPtr<testing_support::SwarmHostForTest> host =
        RefPtr<testing_support::SwarmHostForTest>::Adopt(new testing_support::SwarmHostForTest());
    RefPtr<ConnectionScheduler> scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
    (void)scheduler->Start();
    if (withHttpSeed) host->sites->Set("127.0.0.1", s.nginx.Port(), 0, 0);
    TorrentSwarmParts parts;
    parts.scheduler = scheduler;
    std::memcpy(parts.peerId, "-QX0002-benchleecher", kPeerIdSize);
    RefPtr<TorrentSwarm> swarm = RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host.get(), std::move(parts)));
    TorrentSwarmStart start;
    start.metainfo = &s.meta;
    start.path = target.c_str();
    start.url = "/data.bin";
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    if (Failed(swarm->Restart(start))) return -1;
    for (uint16_t port : s.ports) {
        TrackerPeer p{htonl(kLoopback), htons(port)};
        swarm->AddCandidates(&p, 1);
    }
    // TSWARM_BENCH_TRACE prints the stored bytes every 250 ms (where the time goes).
    bool trace = getenv("TSWARM_BENCH_TRACE") != nullptr;
    for (int i = 0; !swarm->IsComplete(); ++i) {
        usleep(2000);
        if (trace && i % 125 == 0)
            std::fprintf(stderr, "%.2f s: %lld MiB, %d peers, %d seeds, mode %d\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                         static_cast<long long>(swarm->StoredBytes() >> 20), swarm->ListPeers(nullptr, 0),
                         swarm->SeedConnections(), swarm->Mode());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *cpuSeconds = CpuSeconds() - cpu0;
    swarm->Reset();
    scheduler->Shutdown();
    std::filesystem::remove(target);
    return seconds;
}

void BM_EngineLeecher(benchmark::State& state) {
    Swarm& s = TheSwarm();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    bool withSeed = state.range(0) != 0;
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        seconds = EngineDownload(withSeed, &cpu);
        state.SetIterationTime(seconds);
    }
    (withSeed ? g_engineSeedSeconds : g_engineSeconds) = seconds;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["cpu_s_per_GiB"] = cpu;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_EngineLeecher)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LibtorrentLeecher(benchmark::State& state) {
    Swarm& s = TheSwarm();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        std::string save = s.dir + "/lt-leech";
        testing_support::RemoveFolder(save);
        std::filesystem::create_directories(save);
        LibtorrentPeer leecher;
        std::string error;
        if (!leecher.Start(s.torrentPath, save, true, &error) || leecher.WaitForPort(60000) == 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto t0 = std::chrono::steady_clock::now();
        for (uint16_t port : s.ports) {
            leecher.ConnectTo(port);
            usleep(60000);  // its loop takes one request every 50 ms
        }
        LibtorrentPeer::Status status;
        while (!(leecher.ReadStatus(&status) && status.seeding)) usleep(2000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        leecher.Stop();
        testing_support::RemoveFolder(save);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    if (seconds > 0 && g_engineSeconds > 0) {
        state.counters["engine_vs_libtorrent"] = g_engineSeconds / seconds;
        state.counters["engine_http_seed_vs_libtorrent"] = g_engineSeedSeconds / seconds;
        std::fprintf(stderr,
                     "1 GiB: engine %.2f s (with HTTP seed %.2f s), libtorrent %.2f s, ratio %.3f (%.3f)\n",
                     g_engineSeconds, g_engineSeedSeconds, seconds, g_engineSeconds / seconds,
                     g_engineSeedSeconds / seconds);
    }
}
BENCHMARK(BM_LibtorrentLeecher)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Start on a complete 1 GiB target read from the page cache: the check of
// every piece is what the start costs.
void BM_VerifyExisting(benchmark::State& state) {
    Swarm& s = TheSwarm();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::string target = s.dir + "/seed/data.bin";
    {
        // Warm the page cache.
        std::ifstream in(target, std::ios::binary);
        std::unique_ptr<char[]> buf(new char[1 << 20]);
        while (in.read(buf.get(), 1 << 20)) {
        }
    }
    RefPtr<testing_support::SwarmHostForTest> host =
        RefPtr<testing_support::SwarmHostForTest>::Adopt(new testing_support::SwarmHostForTest());
    TorrentSwarmStart start;
    start.metainfo = &s.meta;
    start.path = target.c_str();
    for (auto _ : state) {
        RefPtr<TorrentSwarm> swarm =
            RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host.get(), TorrentSwarmParts{}));
        auto t0 = std::chrono::steady_clock::now();
        HRESULT hr = swarm->Restart(start);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (Failed(hr) || !swarm->IsComplete()) {
            state.SkipWithError("the complete file did not start as a seed");
            return;
        }
        state.SetIterationTime(seconds);
        swarm->Reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_VerifyExisting)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updater
