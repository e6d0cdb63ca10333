// The swarm on loopback with a 1 GiB file: three python3-libtorrent seeders
// (and nginx as an HTTP seed), the engine's leecher against a libtorrent
// leecher on the same swarm in the same run, the ratio printed (goal: the
// engine within 10% of libtorrent); and the check of a complete 1 GiB file
// from the page cache at start (goal: at least 1.5 GB/s). CPU time per GiB,
// context switches, the steady rate (the middle 80% of the download) and the
// growth of the resident size while downloading (also with 100 peers, most
// of them idle) are reported as counters.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/torrent_tools.h"
#include "updater/engine/swarm/peer_manager.h"
#include "updater/engine/swarm/peer_wire.h"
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

// Voluntary and forced context switches of every thread of this process.
int64_t ContextSwitches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<int64_t>(u.ru_nvcsw) + static_cast<int64_t>(u.ru_nivcsw);
}

double RssMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The rate over the middle 80% of a download: the times at which 10% and
// 90% of the bytes were in.
struct SteadyRate {
    double at10 = -1, at90 = -1;
    void Sample(double seconds, int64_t bytes) {
        if (at10 < 0 && bytes >= static_cast<int64_t>(kSize / 10)) at10 = seconds;
        if (at90 < 0 && bytes >= static_cast<int64_t>(kSize / 10 * 9)) at90 = seconds;
    }
    double MBps() const {
        return at10 >= 0 && at90 > at10 ? static_cast<double>(kSize) * 0.8 / (at90 - at10) / 1e6 : 0;
    }
};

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

Swarm* g_swarm = nullptr;

Swarm& TheSwarm() {
    if (!g_swarm) {
        g_swarm = new Swarm();
        // The seeders and nginx go with the program.
        std::atexit([] { delete g_swarm; });
    }
    return *g_swarm;
}

// Peers that dial the engine, hand over their handshake and then only read:
// they make the engine hold |count| more connections while it downloads.
class IdlePeers {
public:
    IdlePeers(uint16_t port, const uint8_t* infoHash, int count) {
        std::memcpy(infoHash_, infoHash, kSha1Size);
        reader_ = std::thread([this, port, count] {
            Connect(port, count);
            Drain();
        });
    }
    ~IdlePeers() {
        stop_ = true;
        reader_.join();
        for (int fd : fds_) close(fd);
    }

private:
    // Spaced out: the engine's listen backlog is small, and a burst of
    // connects would wait for the SYN retries of the system.
    void Connect(uint16_t port, int count) {
        for (int i = 0; i < count && !stop_; ++i) {
            usleep(2000);
            int fd = testing_support::ConnectLoopback(port);
            if (fd < 0) continue;
            char text[kPeerIdSize + 1];
            std::snprintf(text, sizeof(text), "-QXIDLE-%012d", i);
            uint8_t id[kPeerIdSize];
            std::memcpy(id, text, kPeerIdSize);
            uint8_t handshake[kHandshakeSize];
            BuildHandshake(infoHash_, id, handshake);
            if (!testing_support::WriteAll(fd,
                                           std::string(reinterpret_cast<char*>(handshake), kHandshakeSize))) {
                close(fd);
                continue;
            }
            fds_.push_back(fd);
        }
    }

    void Drain() {
        std::vector<pollfd> polls;
        for (int fd : fds_) polls.push_back(pollfd{fd, POLLIN, 0});
        char buffer[65536];
        while (!stop_) {
            if (poll(polls.data(), polls.size(), 20) <= 0) continue;
            for (pollfd& p : polls)
                if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                    if (read(p.fd, buffer, sizeof(buffer)) <= 0) p.fd = -p.fd - 1;  // closed: poll skips it
                }
        }
    }

    uint8_t infoHash_[kSha1Size];
    std::vector<int> fds_;  // the reader thread's
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

double g_engineSeconds = 0;
double g_engineSeedSeconds = 0;
double g_engineSteady = 0;
double g_engineSeedSteady = 0;

struct EngineRun {
    double seconds = -1;
    double cpuSeconds = 0;
    int64_t contextSwitches = 0;
    double steadyMBps = 0;
    double rssGrowthMiB = 0;
    int mostPeers = 0;
};

// One engine download of the whole file.
EngineRun EngineDownload(bool withHttpSeed, int idlePeers = 0) {
    EngineRun run;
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
    RefPtr<PeerManager> peerManager;
    if (idlePeers > 0) {
        peerManager =
            RefPtr<PeerManager>::Adopt(new PeerManager(kLoopback, testing_support::FreeLoopbackPort()));
        parts.peerManager = peerManager;
        parts.localIp = kLoopback;
    }
    std::memcpy(parts.peerId, "-QX0002-benchleecher", kPeerIdSize);
    RefPtr<TorrentSwarm> swarm = RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host.get(), std::move(parts)));
    TorrentSwarmStart start;
    start.metainfo = &s.meta;
    start.path = target.c_str();
    start.url = "/data.bin";
    double rss0 = RssMiB(), rssMax = rss0;
    double cpu0 = CpuSeconds();
    int64_t switches0 = ContextSwitches();
    SteadyRate steady;
    auto t0 = std::chrono::steady_clock::now();
    if (Failed(swarm->Restart(start))) return run;
    for (uint16_t port : s.ports) {
        TrackerPeer p{htonl(kLoopback), htons(port)};
        swarm->AddCandidates(&p, 1);
    }
    // The idle peers come once the seeders are in: with the table full of
    // incoming peers the engine would not dial out.
    std::unique_ptr<IdlePeers> idle;
    if (idlePeers > 0) {
        for (int i = 0; i < 2500 && swarm->ListPeers(nullptr, 0) < 3; ++i) usleep(2000);
        idle = std::make_unique<IdlePeers>(peerManager->ListeningPort(), s.meta.InfoHash(), idlePeers);
    }
    // TSWARM_BENCH_TRACE prints the stored bytes every 250 ms (where the time goes).
    bool trace = getenv("TSWARM_BENCH_TRACE") != nullptr;
    for (int i = 0; !swarm->IsComplete(); ++i) {
        usleep(2000);
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        steady.Sample(now, swarm->StoredBytes());
        if (i % 50 == 0) {
            rssMax = std::max(rssMax, RssMiB());
            run.mostPeers = std::max(run.mostPeers, swarm->ListPeers(nullptr, 0));
        }
        if (trace && i % 125 == 0)
            std::fprintf(stderr, "%.2f s: %lld MiB, %d peers, %d seeds, mode %d\n", now,
                         static_cast<long long>(swarm->StoredBytes() >> 20), swarm->ListPeers(nullptr, 0),
                         swarm->SeedConnections(), swarm->Mode());
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpuSeconds = CpuSeconds() - cpu0;
    run.contextSwitches = ContextSwitches() - switches0;
    run.steadyMBps = steady.MBps();
    run.rssGrowthMiB = std::max(rssMax, RssMiB()) - rss0;
    swarm->Reset();
    idle.reset();
    if (peerManager) peerManager->StopAll();
    scheduler->Shutdown();
    std::filesystem::remove(target);
    return run;
}

void BM_EngineLeecher(benchmark::State& state) {
    Swarm& s = TheSwarm();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    bool withSeed = state.range(0) != 0;
    EngineRun run;
    for (auto _ : state) {
        run = EngineDownload(withSeed);
        if (run.seconds < 0) {
            state.SkipWithError("the swarm did not start");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    (withSeed ? g_engineSeedSeconds : g_engineSeconds) = run.seconds;
    (withSeed ? g_engineSeedSteady : g_engineSteady) = run.steadyMBps;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["cpu_s_per_GiB"] = run.cpuSeconds;
    state.counters["ctx_switches"] = static_cast<double>(run.contextSwitches);
    state.counters["steady_MBps"] = run.steadyMBps;
    state.counters["rss_growth_MiB"] = run.rssGrowthMiB;
}
BENCHMARK(BM_EngineLeecher)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same download while idle peers fill the engine's table to 100: the
// resident size must not grow with the peers. It runs after the plain
// downloads, so the pool threads and their heaps are already there.
void BM_EngineLeecherWithIdlePeers(benchmark::State& state) {
    Swarm& s = TheSwarm();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    EngineRun run;
    for (auto _ : state) {
        run = EngineDownload(false, kMaxPeers - 3);
        if (run.seconds < 0) {
            state.SkipWithError("the swarm did not start");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    state.counters["cpu_s_per_GiB"] = run.cpuSeconds;
    state.counters["peers"] = run.mostPeers;
    state.counters["rss_growth_MiB"] = run.rssGrowthMiB;
}
BENCHMARK(BM_EngineLeecherWithIdlePeers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LibtorrentLeecher(benchmark::State& state) {
    Swarm& s = TheSwarm();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double seconds = 0;
    SteadyRate steady;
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
        // Its status is written every 50 ms: the steady rate is that coarse.
        while (!(leecher.ReadStatus(&status) && status.seeding)) {
            usleep(2000);
            steady.Sample(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                          status.downloaded);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        leecher.Stop();
        testing_support::RemoveFolder(save);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
    double ltSteady = steady.MBps();
    state.counters["steady_MBps"] = ltSteady;
    if (seconds > 0 && g_engineSeconds > 0) {
        state.counters["engine_vs_libtorrent"] = g_engineSeconds / seconds;
        state.counters["engine_http_seed_vs_libtorrent"] = g_engineSeedSeconds / seconds;
        std::fprintf(stderr,
                     "1 GiB: engine %.2f s (with HTTP seed %.2f s), libtorrent %.2f s, ratio %.3f (%.3f)\n",
                     g_engineSeconds, g_engineSeedSeconds, seconds, g_engineSeconds / seconds,
                     g_engineSeedSeconds / seconds);
    }
    if (ltSteady > 0 && g_engineSteady > 0)
        std::fprintf(
            stderr,
            "steady (middle 80%%): engine %.0f MB/s (with HTTP seed %.0f MB/s), libtorrent %.0f MB/s, "
            "libtorrent/engine %.3f (%.3f)\n",
            g_engineSteady, g_engineSeedSteady, ltSteady, ltSteady / g_engineSteady,
            g_engineSeedSteady > 0 ? ltSteady / g_engineSeedSteady : 0.0);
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
