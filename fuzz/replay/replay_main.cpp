// Runs a fuzz target as a plain program over its seed corpus, so that the
// test suite replays every seed under the sanitizers of the normal build.
// Arguments are files or folders of seeds; a short seed is also fed as each
// of its prefixes, which walks every "input ends here" path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr size_t kPrefixReplayLimit = 4096;

// Feeds the first n bytes from a block of exactly n bytes (never null, as the
// fuzzer's own inputs), so that a read past them is caught.
void Feed(const std::vector<uint8_t>& bytes, size_t n) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n]);
    std::memcpy(copy.get(), bytes.data(), n);
    LLVMFuzzerTestOneInput(copy.get(), n);
}

void Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() <= kPrefixReplayLimit) {
        for (size_t n = 0; n < bytes.size(); ++n) Feed(bytes, n);
    }
    Feed(bytes, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (!entry.is_regular_file()) continue;
                Replay(entry.path());
                ++seeds;
            }
        } else {
            Replay(arg);
            ++seeds;
        }
    }
    std::printf("replayed %d seeds\n", seeds);
    return seeds > 0 ? 0 : 1;
}
