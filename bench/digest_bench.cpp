// Digest throughput on a 256 MiB buffer, against the system's sha1sum and
// md5sum on the same bytes in the same run. Each benchmark reports the tool's
// rate as a counter beside its own bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "updater/engine/runtime/digest.h"

// Times in-process SHA-1, MD5 and CRC-32 over one generated buffer, and SHA-1 over a file with the
// same content. Buffer() and BufferFile() create their data on first call and keep it for later
// benchmarks. After the SHA-1 and MD5 loops, the last digest goes to ReportTool, which runs the
// matching tool through TimeTool and publishes its rate only if both digests agree. The CRC-32 and
// file benchmarks have no tool beside them.
extern char** environ;

namespace {

constexpr size_t kSize = size_t{256} << 20;

const std::string& Buffer() {
    static const std::string data = [] {
        std::string d(kSize, '\0');
        // A fixed nonzero seed makes the bytes the same in every run. Zero would not do, because
        // shifts and XORs of zero stay zero.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < d.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Each 64-bit state yields eight bytes, lowest first. The second bound matters only
            // for a size that is not a multiple of 8.
            for (size_t k = 0; k < 8 && i + k < d.size(); ++k) d[i + k] = static_cast<char>(x >> (8 * k));
        }
        return d;
    }();
    return data;
}

// The same bytes in a file, written once per run and removed at exit.
const std::string& BufferFile() {
    static const std::string path = [] {
        // The process id keeps benchmarks running at the same time from sharing a file.
        std::string p =
            (std::filesystem::temp_directory_path() / ("digest_bench_" + std::to_string(getpid()))).string();
        if (!platform::WriteWholeFile(p, Buffer())) std::abort();
        std::atexit([] { std::remove(BufferFile().c_str()); });
        return p;
    }();
    return path;
}

// Runs |tool| on the file and returns its wall time in seconds and its output.
double TimeTool(const char* tool, std::string* output) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    // A local copy provides the writable char pointer that argv needs.
    std::string file = BufferFile();
    std::vector<char*> argv = {const_cast<char*>(tool), file.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read() would never report end of
    // file and the loop would hang after the child exits.
    close(pipeFd[1]);
    if (rc != 0) {
        close(pipeFd[0]);
        return -1;
    }
    // The pipe is drained before waitpid, so the child cannot block on a full pipe while the
    // parent waits for it.
    char buf[256];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

void ReportTool(benchmark::State& state, const char* tool, const std::string& expectHex) {
    std::string out;
    double best = -1;
    for (int i = 0; i < 3; ++i) {  // the best of three, as the benchmark's own repetitions do
        out.clear();
        double t = TimeTool(tool, &out);
        // Failed runs return -1 and are passed over: times of 0.50, -1 and 0.45 leave 0.45. Only
        // if no run succeeds does best stay at -1.
        if (t > 0 && (best < 0 || t < best)) best = t;
    }
    if (best <= 0) {
        state.SkipWithError((std::string(tool) + " did not run").c_str());
        return;
    }
    // The tool prints the file name after the digest, so just the leading digits are compared: 40
    // for SHA-1, 32 for MD5.
    if (out.compare(0, expectHex.size(), expectHex) != 0) {
        state.SkipWithError((std::string(tool) + " disagrees with our digest").c_str());
        return;
    }
    // Same 1024-based units as bytes_per_second, so the two read side by side.
    state.counters[std::string(tool) + "_bytes_per_second"] = benchmark::Counter(
        static_cast<double>(kSize) / best, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
}

void BM_Sha1(benchmark::State& state) {
    const std::string& data = Buffer();
    uint8_t d[updater::kSha1Size];
    for (auto _ : state) {
        updater::Sha1Digest(data.data(), data.size(), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    // Two hex digits for each of the 20 digest bytes, and the terminator: 41 characters.
    char hex[2 * updater::kSha1Size + 1];
    updater::DigestToHex(d, sizeof d, hex);
    ReportTool(state, "sha1sum", hex);
}

void BM_Md5(benchmark::State& state) {
    const std::string& data = Buffer();
    uint8_t d[updater::kMd5Size];
    for (auto _ : state) {
        updater::Md5Digest(data.data(), data.size(), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
    char hex[33];
    updater::DigestToHex(d, sizeof d, hex);
    ReportTool(state, "md5sum", hex);
}

void BM_Crc32(benchmark::State& state) {
    const std::string& data = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(updater::Crc32(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Sha1File(benchmark::State& state) {
    // Fetched before the loop so that generating and writing the file stays out of the measured
    // time; opening and reading it stays in.
    const std::string& path = BufferFile();
    uint8_t d[updater::kSha1Size];
    for (auto _ : state) {
        if (updater::FileDigest(path.c_str(), updater::DigestKind::kSha1, d) != 0)
            state.SkipWithError("read");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Wall time is used because the tools' rates are wall-clock figures too.
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1File)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
