// One keep-alive HttpConnection downloading a 1 GiB file from nginx on
// loopback into a sink that discards it, and curl fetching the same file in
// the same run: MB/s and CPU seconds per GiB for both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/http_fakes.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"

namespace {

using namespace updater;
using testing_support::EventLog;
using testing_support::FakeScheduler;
using testing_support::RecordingSink;

constexpr int64_t kFileSize = int64_t{1} << 30;

testing_support::NginxFixture* Server() {
    // Made on first use and stopped by an exit handler registered after the
    // platform's own statics exist, so it stops while they are still alive.
    static testing_support::NginxFixture* nginx = new testing_support::NginxFixture;
    return nginx;
}

bool Prepare(benchmark::State& state) {
    testing_support::NginxFixture* n = Server();
    if (n->Port() == 0) {
        // A sparse file: the page cache serves zeros, the disk stays out of it.
        std::ofstream(n->Root() + "/big.bin").close();
        std::filesystem::resize_file(n->Root() + "/big.bin", kFileSize);
        // Read it once: otherwise the first download, whichever comes first,
        // also pays for filling the page cache.
        std::ifstream warm(n->Root() + "/big.bin", std::ios::binary);
        static char block[1 << 20];
        while (warm.read(block, sizeof(block))) {
        }
        if (!n->Start()) {
            state.SkipWithError(n->Error().c_str());
            return false;
        }
        std::atexit([] { delete Server(); });
    }
    return true;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(benchmark::State& state, double seconds, double cpu, int64_t bytes) {
    double gib = static_cast<double>(bytes) / static_cast<double>(kFileSize);
    state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds;
    state.counters["cpu_s_per_GiB"] = cpu / gib;
}

void BM_HttpConnectionDownload(benchmark::State& state) {
    if (!Prepare(state)) return;
    WsaLibrary::Start();
    EventLog log;
    auto scheduler = RefPtr<FakeScheduler>::Adopt(new FakeScheduler(&log));
    auto sink = RefPtr<RecordingSink>::Adopt(new RecordingSink(&log));
    sink->discard = true;
    sink->send = [](HttpConnection* c) { return c->SendConditionalGet("/big.bin", nullptr); };
    scheduler->Lend(sink.get());
    auto conn =
        RefPtr<HttpConnection>::Adopt(new HttpConnection(scheduler.get(), 0x7F000001, Server()->Port()));
    bool first = true;
    double seconds = 0, cpu = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        int64_t start = sink->bytes.load();
        double cpu0 = CpuSeconds(RUSAGE_SELF);
        auto t0 = std::chrono::steady_clock::now();
        if (first) {
            conn->ScheduleNext();
            first = false;
        } else {
            conn->SendConditionalGet("/big.bin", nullptr);
        }
        log.WaitUntil([&] { return sink->bytes.load() - start >= kFileSize || conn->State() > SOCKET_OPEN; },
                      120000);
        log.WaitUntil([&] { return conn->RequestStateNow() == REQUEST_IDLE; }, 5000);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
        bytes += sink->bytes.load() - start;
        if (sink->bytes.load() - start != kFileSize) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    Report(state, seconds, cpu, bytes);
    conn->Close();
    log.WaitUntil([&] { return conn->Pending() == 0; });
    scheduler->Lend(nullptr);
}
BENCHMARK(BM_HttpConnectionDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CurlDownload(benchmark::State& state) {
    if (!Prepare(state)) return;
    std::string curl = testing_support::FindProgram("curl");
    if (curl.empty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(Server()->Port()) + "/big.bin";
    double seconds = 0, cpu = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        auto t0 = std::chrono::steady_clock::now();
        platform::Process p;
        if (!p.Spawn(curl, {curl, "-s", "-o", "/dev/null", url})) {
            state.SkipWithError("curl could not be started");
            break;
        }
        p.Wait(INFINITE);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
        bytes += kFileSize;
    }
    Report(state, seconds, cpu, bytes);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
