// PartFile::Write of 1 GiB in 16 KiB pieces, progress saves on (one a
// second, each after a data sync), against a plain pwrite loop on the same
// disk. Goal: at least 90% of the plain loop's bytes per second. The files
// live under the temporary folder ($TMPDIR).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/engine/tasks/part_file.h"

namespace {

constexpr int64_t kSize = int64_t{1} << 30;
constexpr int32_t kPiece = 16384;

std::string Folder() {
    std::filesystem::path p = std::filesystem::temp_directory_path() / "part_file_bench";
    std::filesystem::create_directories(p);
    return p.string();
}

std::vector<uint8_t>& Piece() {
    static std::vector<uint8_t> piece(kPiece, 0x5A);
    return piece;
}

void BM_PlainPwrite(benchmark::State& state) {
    std::string path = Folder() + "/plain.bin";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int64_t at = 0; at < kSize; at += kPiece)
            if (::pwrite(fd, Piece().data(), kPiece, at) != kPiece) std::abort();
        ::fdatasync(fd);
        ::close(fd);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_PartFileWrite(benchmark::State& state) {
    std::string target = Folder() + "/part.bin";
    for (auto _ : state) {
        std::filesystem::remove(target + ".qx_part");
        std::filesystem::remove(target + ".qx_prog");
        updater::PartFile part;
        if (part.Open(target.c_str(), kSize) != 0) std::abort();
        int64_t offset, length;
        if (!part.AssignRange(1, &offset, &length, -1)) std::abort();
        for (int64_t at = 0; at < kSize; at += kPiece)
            if (part.Write(1, Piece().data(), at, kPiece, at + kPiece < kSize) != 0) std::abort();
        part.Close();  // the last save, after a data sync
    }
    std::filesystem::remove(target + ".qx_part");
    std::filesystem::remove(target + ".qx_prog");
    state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(BM_PlainPwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PartFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
