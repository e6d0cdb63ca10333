#include "testing/swarm_host.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "updater/engine/runtime/digest.h"

namespace testing_support {

SwarmHostForTest::SwarmHostForTest()
    : sites(updater::RefPtr<updater::IEntryRegistry>::Adopt(updater::CreateEntryRegistry())) {}

std::string MakeSingleFileMetainfo(const std::string& data, int32_t pieceLength) {
    std::string pieces;
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(pieceLength)) {
        uint8_t d[updater::kSha1Size];
        updater::Sha1Digest(data.data() + at, std::min(data.size() - at, static_cast<size_t>(pieceLength)),
                            d);
        pieces.append(reinterpret_cast<char*>(d), sizeof(d));
    }
    std::string info = "d6:lengthi" + std::to_string(data.size()) + "e4:name8:data.bin12:piece lengthi" +
                       std::to_string(pieceLength) + "e6:pieces" + std::to_string(pieces.size()) + ":" +
                       pieces + "e";
    return "d8:announce20:http://127.0.0.1/ann4:info" + info + "e";
}

std::string PatternBytes(size_t n, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::string s(n, '\0');
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = gen();
        std::memcpy(&s[i], &w, 8);
    }
    for (; i < n; ++i) s[i] = static_cast<char>(gen());
    return s;
}

}  // namespace testing_support
