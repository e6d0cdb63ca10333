/*
 * Prepares what a swarm test needs: repeatable bytes, a metainfo hashed over them, whole files on
 * disk and one peer registered with a tracker on loopback. The same bytes can go both to the
 * metainfo builder and to a file, so its piece hashes match what a seeder reads. The functions
 * share no state and can be called in any order.
 */
#include "testing/swarm_host.h"

#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "testing/real_peer.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/http_tracker.h"

namespace testing_support {

SwarmHostForTest::SwarmHostForTest()
    : sites(updater::RefPtr<updater::IEntryRegistry>::Adopt(updater::CreateEntryRegistry())) {}

std::string MakeSingleFileMetainfo(const std::string& data, int32_t pieceLength) {
    std::string pieces;
    // The last piece may be short: 40000 bytes at a piece length of 16384 give pieces of 16384,
    // 16384 and 7232 bytes, so 60 bytes of hashes. |pieceLength| must be above 0, or the loop
    // would not advance. Empty data gives no pieces.
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(pieceLength)) {
        uint8_t d[updater::kSha1Size];
        updater::Sha1Digest(data.data() + at, std::min(data.size() - at, static_cast<size_t>(pieceLength)),
                            d);
        pieces.append(reinterpret_cast<char*>(d), sizeof(d));
    }
    // Bencoded dictionaries need their keys in sorted order, and the info hash covers these exact
    // bytes, so a change in order or spelling here makes a different torrent.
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
    // The tail takes one generator call per byte: n = 20 uses two whole words and then four more
    // calls.
    for (; i < n; ++i) s[i] = static_cast<char>(gen());
    return s;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // With the error code a failure does not throw; a bare file name has no parent and skips this.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Sha256Bytes(const std::string& bytes) {
    uint8_t d[updater::kSha256Size];
    updater::Sha256Digest(bytes.data(), bytes.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof(d));
}

void AnnounceSeeder(uint16_t trackerPort, const uint8_t* infoHash, uint16_t peerPort, int n) {
    updater::AnnounceData d;
    std::memcpy(d.infoHash, infoHash, updater::kSha1Size);
    // The prefix has 14 characters and the number six, which makes exactly the 20 bytes copied
    // below. That holds for |n| from 0 to 899999.
    const std::string id = "-LT0000-seeder" + std::to_string(100000 + n);
    std::memcpy(d.peerId, id.data(), updater::kSha1Size);
    d.left = 0;
    updater::AnnounceParams p{&d, static_cast<uint32_t>(n + 1), updater::AnnounceEvent::kStarted, 0,
                              peerPort};
    char path[updater::kAnnouncePathSize];
    if (updater::BuildHttpAnnouncePath(p, path, sizeof(path)) < 0) return;
    const int fd = ConnectLoopback(trackerPort);
    if (fd < 0) return;
    WriteAll(fd, std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
    // The reply is read and dropped until a read fails, so the socket stays open while the tracker
    // answers.
    std::string chunk;
    while (ReadExactly(fd, 1, &chunk, 2000)) chunk.clear();
    close(fd);
}

}  // namespace testing_support
