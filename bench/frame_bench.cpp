// Unframing and decoding received bytes, as the network thread does after
// every receive, against coreutils `base64 -d` on the same Base64 bodies
// (one per line) in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/core/frame_codec.h"

// Feeds a prepared stream of encoded chat lines through ReceiveBuffer and ScanReceiveBuffer in
// buffer-sized chunks, and times an external decoder on the bodies alone. Data() builds the
// stream, the bodies and a temporary file of the bodies on first use, and both benchmarks read
// that one copy. Both count bytes of the frame stream, so their rates have the same base although
// the tool reads less.
extern char** environ;

namespace {

constexpr int kLines = 100000;
constexpr int kLineBytes = 200;

struct Streams {
    std::string frames;  // what arrives on the connection
    std::string bodies;  // the same Base64 bodies, one a line, for base64 -d
    std::string bodiesFile;
};

const Streams& Data() {
    static Streams* s = [] {
        auto* d = new Streams;
        for (int i = 0; i < kLines; ++i) {
            std::string line = "{RoomChat|1|" + std::to_string(10000 + i) + "|";
            // Pads each line to exactly 200 bytes with its closing brace: the first prefix has 18
            // characters, so 181 letters and "}" follow. The prefix grows by one once the number
            // reaches six digits, and the padding shrinks to match.
            line += std::string(kLineBytes - 1 - line.size(), static_cast<char>('a' + i % 26));
            line += "}";
            std::string frame = EncodeFrame(CString(line)).str();
            d->frames += frame;
            // Leaves off the first six characters and the last one: a frame of 275 characters
            // gives the 268 from index 6 to 273.
            d->bodies.append(frame, 6, frame.size() - 7);
            d->bodies += '\n';
        }
        // A writable array, because mkstemp replaces the X characters in place.
        char path[] = "/tmp/gh-frame-bench-XXXXXX";
        int fd = mkstemp(path);
        // On failure bodiesFile stays empty. The decoder benchmark tests for that, and the
        // in-process one needs no file.
        if (fd >= 0) {
            (void)!write(fd, d->bodies.data(), d->bodies.size());
            close(fd);
            d->bodiesFile = path;
        }
        return d;
    }();
    return *s;
}

void BM_ScanReceiveBufferDecoding(benchmark::State& state) {
    const std::string& stream = Data().frames;
    auto buffer = std::make_unique<ReceiveBuffer>();
    size_t lines = 0;
    for (auto _ : state) {
        buffer->Reset();
        size_t pos = 0;
        while (pos < stream.size()) {
            // A chunk may end in the middle of a frame. The loop relies on each scan making room:
            // with FreeCount() at 0, n would be 0 and pos would never advance.
            size_t n = std::min(stream.size() - pos, static_cast<size_t>(buffer->FreeCount()));
            memcpy(buffer->WritePos(), stream.data() + pos, n);
            // The copy bypasses the buffer's own accounting, so held must be raised before the
            // scan.
            buffer->held += static_cast<int>(n);
            pos += n;
            ScanReceiveBuffer(*buffer, [&lines](const CString& line) {
                benchmark::DoNotOptimize(line.GetString());
                ++lines;
            });
        }
    }
    // lines already runs over every iteration, so unlike the byte count it is not multiplied by
    // iterations.
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanReceiveBufferDecoding)->Unit(benchmark::kMillisecond);

void BM_CoreutilsBase64Decode(benchmark::State& state) {
    const Streams& d = Data();
    if (d.bodiesFile.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    // Each iteration includes starting the process, a cost spread over 100,000 lines.
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Decoded output is discarded, so no reader has to keep up with the child.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("base64"), const_cast<char*>("-d"),
                        const_cast<char*>(d.bodiesFile.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("base64 (coreutils) cannot be started");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("base64 -d failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
    // The same unit as above: bytes of the frame stream the lines came in.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.frames.size()));
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreutilsBase64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
