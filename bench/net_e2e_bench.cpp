// End to end on loopback: the scripted server sends lines, the client's
// network thread unframes them and its processor stand-in takes each one off
// the inbound queue. Reports lines per second and the client's resident
// memory before and after the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_ServerLinesToProcessor(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    testkit::ScriptedServer server;
    if (!server.Start()) {
        state.SkipWithError("cannot listen");
        return;
    }
    testkit::NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
    harness.SetLineCounterOnly(true);
    harness.StartNetThread();
    harness.SendToServer("Login|0|0|bench|pw");
    if (!server.WaitForReceived(1)) {
        state.SkipWithError("no connection");
        return;
    }
    // One batch of frames, sent again and again.
    const int kBatch = 10000;
    std::string batch;
    for (int i = 0; i < kBatch; ++i)
        batch +=
            EncodeFrame(CString(("{RoomChat|1|" + std::to_string(10000 + i) + "|0|hello everybody}").c_str()))
                .str();
    long before = ResidentKiB();
    long peak = before;
    size_t total = 0;
    for (auto _ : state) {
        size_t start = harness.ProcessorLineCount();
        for (int sent = 0; sent < lines; sent += kBatch) {
            server.SendRaw(batch);
            peak = std::max(peak, ResidentKiB());
        }
        testkit::NetHarness::WaitFor(
            [&] { return harness.ProcessorLineCount() >= start + static_cast<size_t>(lines); }, 120000);
        total += harness.ProcessorLineCount() - start;
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_peak_kib"] = static_cast<double>(peak);
    state.counters["rss_after_kib"] = static_cast<double>(ResidentKiB());
    server.Stop();
}
BENCHMARK(BM_ServerLinesToProcessor)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
