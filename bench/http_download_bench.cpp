// The HTTP-mode download of a 1 GiB file from nginx on loopback to a file on
// disk, against curl -o FILE and aria2c -x5 -s5 on the same file in the same
// run: wall time and CPU seconds per GiB, and the ratios to the engine (goal:
// at least curl's speed and 1.5 x aria2c's, at most their CPU per GiB).
// The scheduler lends one connection per endpoint, so "one site" is one
// connection; the five-site run gives nginx five listening ports over one root.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/process.h"
#include "testing/event_log.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"
#include "updater/engine/tasks/http_file_download.h"

namespace {

using namespace updater;

constexpr int64_t kFileSize = int64_t{1} << 30;
constexpr int kExtraPorts = 4;

struct Setup {
    testing_support::NginxFixture nginx;
    std::vector<uint16_t> ports;
    std::string out;
    bool ok = false;
};

Setup* Server() {
    static Setup* s = [] {
        auto* setup = new Setup;
        std::vector<uint16_t> extra;
        for (int i = 0; i < kExtraPorts; ++i) {
            uint16_t p = testing_support::FreeLoopbackPort();
            extra.push_back(p);
            setup->nginx.AddServerConfig("    listen 127.0.0." + std::to_string(i + 2) + ":" +
                                         std::to_string(p) + ";\n");
        }
        // A sparse file read once, so the page cache serves every run alike.
        std::ofstream(setup->nginx.Root() + "/big.bin").close();
        std::filesystem::resize_file(setup->nginx.Root() + "/big.bin", kFileSize);
        std::ifstream warm(setup->nginx.Root() + "/big.bin", std::ios::binary);
        static char block[1 << 20];
        while (warm.read(block, sizeof(block))) {
        }
        setup->ok = setup->nginx.Start();
        setup->ports.push_back(setup->nginx.Port());
        setup->ports.insert(setup->ports.end(), extra.begin(), extra.end());
        setup->out = testing_support::MakeTempFolder("http-download-bench");
        std::atexit([] {
            testing_support::RemoveFolder(Server()->out);
            delete Server();
        });
        return setup;
    }();
    return s;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds per run of the engine with one site, for the ratios.
double g_engineSeconds = 0;
double g_engineCpu = 0;

void Report(benchmark::State& state, double seconds, double cpu, int runs) {
    double perRun = seconds / runs;
    state.counters["MB/s"] = static_cast<double>(kFileSize) / 1e6 / perRun;
    state.counters["cpu_s_per_GiB"] = cpu / runs;
    if (g_engineSeconds > 0) {
        state.counters["engine_speed_x"] = perRun / g_engineSeconds;  // > 1: the engine is faster
        state.counters["engine_cpu_share"] = g_engineCpu / (cpu / runs);
    }
}

class Host : public RefObject, public IHttpDownloadHost {
public:
    explicit Host(testing_support::EventLog* log) : log_(log), sites_(CreateEntryRegistry()) {}
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    IEntryRegistry* GetSiteRegistry() override { return sites_; }
    RateLimit* GetDownloadLimit() override { return limit; }
    void AddDownloaded(int64_t) override {}
    void Poke() override { log_->Add("poke"); }
    IEntryRegistry* Sites() { return sites_; }
    RateLimit* limit = nullptr;

private:
    ~Host() override { sites_->Release(); }
    testing_support::EventLog* log_;
    IEntryRegistry* sites_;
};

void EngineDownload(benchmark::State& state, int sites) {
    Setup* s = Server();
    if (!s->ok) {
        state.SkipWithError(s->nginx.Error().c_str());
        return;
    }
    WsaLibrary::Start();
    testing_support::EventLog log;
    auto scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
    scheduler->Start();
    auto host = RefPtr<Host>::Adopt(new Host(&log));
    // Site names are unique in a list: the extra sites are 127.0.0.2 and up.
    host->Sites()->Set("127.0.0.1", s->nginx.Port(), 0, 0);
    for (int i = 1; i < sites; ++i)
        host->Sites()->Set(("127.0.0." + std::to_string(i + 1)).c_str(), s->ports[static_cast<size_t>(i)], 0,
                           0);
    double seconds = 0, cpu = 0;
    int runs = 0;
    std::string target = s->out + "/engine.bin";
    for (auto _ : state) {
        std::filesystem::remove(target);
        auto worker = RefPtr<HttpFileDownload>::Adopt(new HttpFileDownload(host.get(), scheduler.get(), 0));
        int pokes = log.Count("poke");
        double cpu0 = CpuSeconds(RUSAGE_SELF);
        auto t0 = std::chrono::steady_clock::now();
        worker->Start(target.c_str(), "/big.bin", kFileSize, nullptr);
        log.WaitFor("poke", pokes + 1, 300000);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
        ++runs;
        bool ok = worker->State() == HTTP_DONE && worker->Result() == S_OK;
        worker->Stop();
        if (!ok) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    scheduler->Shutdown();
    if (runs == 0) return;
    if (sites == 1) {
        g_engineSeconds = seconds / runs;
        g_engineCpu = cpu / runs;
    }
    Report(state, seconds, cpu, runs);
}

void BM_EngineOneSite(benchmark::State& state) {
    EngineDownload(state, 1);
}
void BM_EngineFiveSites(benchmark::State& state) {
    EngineDownload(state, 1 + kExtraPorts);
}

void ToolDownload(benchmark::State& state, const std::string& program, std::vector<std::string> args) {
    Setup* s = Server();
    if (!s->ok) {
        state.SkipWithError(s->nginx.Error().c_str());
        return;
    }
    std::string path = testing_support::FindProgram(program);
    if (path.empty()) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    args.insert(args.begin(), path);
    std::string target = s->out + "/" + program + ".bin";
    for (std::string& a : args) {
        if (a == "URL") a = "http://127.0.0.1:" + std::to_string(s->nginx.Port()) + "/big.bin";
        if (a == "FILE") a = target;
        if (a == "DIR") a = s->out;
        if (a == "NAME") a = program + ".bin";
    }
    double seconds = 0, cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        std::filesystem::remove(target);
        double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        auto t0 = std::chrono::steady_clock::now();
        platform::Process p;
        if (!p.Spawn(path, args)) {
            state.SkipWithError((program + " could not be started").c_str());
            return;
        }
        p.Wait(INFINITE);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
        ++runs;
    }
    Report(state, seconds, cpu, runs);
}

// A 60 KiB/s limit: the average over 20 s (goal: within 10% of the limit).
void BM_EngineLimited60K(benchmark::State& state) {
    Setup* s = Server();
    if (!s->ok) {
        state.SkipWithError(s->nginx.Error().c_str());
        return;
    }
    WsaLibrary::Start();
    testing_support::EventLog log;
    auto scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
    scheduler->Start();
    auto host = RefPtr<Host>::Adopt(new Host(&log));
    host->Sites()->Set("127.0.0.1", s->nginx.Port(), 0, 0);
    constexpr int32_t kRate = 60 * 1024;
    // Requests wait for a whole 16 KiB grant and the bucket fills once a second,
    // so a burst below the rate plus a block would lose the remainder each second.
    RateLimit limit(kRate, 2 * kRate);
    host->limit = &limit;
    double rate = 0;
    std::string target = s->out + "/limited.bin";
    for (auto _ : state) {
        std::filesystem::remove(target + ".qx_part");
        std::filesystem::remove(target + ".qx_prog");
        auto worker = RefPtr<HttpFileDownload>::Adopt(new HttpFileDownload(host.get(), scheduler.get(), 0));
        worker->Start(target.c_str(), "/big.bin", kFileSize, nullptr);
        // The first second fills the bucket; the average is taken over the next 20.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int64_t start = kFileSize - worker->BytesLeft();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        rate = static_cast<double>(kFileSize - worker->BytesLeft() - start) / 20.0;
        worker->Stop();
    }
    scheduler->Shutdown();
    state.counters["B/s"] = rate;
    state.counters["off_by_%"] = (rate - kRate) * 100.0 / kRate;
}

void BM_Curl(benchmark::State& state) {
    ToolDownload(state, "curl", {"-s", "-o", "FILE", "URL"});
}
void BM_Aria2(benchmark::State& state) {
    ToolDownload(state, "aria2c",
                 {"-q", "-x5", "-s5", "--allow-overwrite=true", "--auto-file-renaming=false",
                  "--file-allocation=none", "-d", "DIR", "-o", "NAME", "URL"});
}

}  // namespace

BENCHMARK(BM_EngineOneSite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineFiveSites)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineLimited60K)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Aria2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
