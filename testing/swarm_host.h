// What the swarm tests stand in for the torrent task: a host that counts
// bytes and pokes and lends limits and sites, and a single-file metainfo
// built from bytes held in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/swarm/torrent_swarm.h"
#include "updater/engine/tasks/entry_registry.h"

namespace testing_support {

class SwarmHostForTest : public updater::RefObject, public updater::ITorrentSwarmHost {
public:
    SwarmHostForTest();
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void AddDownloaded(int64_t bytes) override { downloaded += bytes; }
    void AddUploaded(int64_t bytes) override { uploaded += bytes; }
    updater::RateLimit* GetDownloadLimit() override { return downloadLimit; }
    updater::RateLimit* GetUploadLimit() override { return uploadLimit; }
    updater::IEntryRegistry* GetSiteRegistry() override { return sites.get(); }
    void Poke() override { ++pokes; }

    std::atomic<int64_t> downloaded{0};
    std::atomic<int64_t> uploaded{0};
    std::atomic<int> pokes{0};
    updater::RateLimit* downloadLimit = nullptr;
    updater::RateLimit* uploadLimit = nullptr;
    updater::RefPtr<updater::IEntryRegistry> sites;
};

// The bencoded metainfo of one file named "data.bin" holding |data|.
std::string MakeSingleFileMetainfo(const std::string& data, int32_t pieceLength);
// Deterministic bytes for test files.
std::string PatternBytes(size_t n, uint64_t seed);
// A whole file's bytes (empty when it cannot be read), and a file written
// whole, its folders made as needed.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The SHA-256 of |bytes| as 32 raw bytes.
std::string Sha256Bytes(const std::string& bytes);
// Puts a seeder at |peerPort| into a tracker's swarm with one HTTP announce
// ("started", nothing left); |n| makes its peer id and key distinct.
void AnnounceSeeder(uint16_t trackerPort, const uint8_t* infoHash, uint16_t peerPort, int n);

}  // namespace testing_support
