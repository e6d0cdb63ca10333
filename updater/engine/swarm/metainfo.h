// The parsed form of a ".torrent" file: an own copy of its bytes and the few
// values the engine uses (info hash, piece length and count, total size, file
// count, piece hashes, the UTF-8 flag). Nothing else is read: names and paths
// of the files never are, since the engine stores every download as one data
// file where its caller says.
//
// Where this differs from a plain reading of the format: the piece length is
// compared as a 64-bit value (2^32 + 16,384 is refused, not read as 16,384),
// and the sum of file lengths is checked before each addition.
//
// Threads: none of its own. A Metainfo is filled by one thread and only read
// afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/result.h"

namespace updater {

inline constexpr int64_t kMetainfoMaxSize = 4 * 1024 * 1024;
inline constexpr int64_t kMinPieceLength = 16384;
inline constexpr int64_t kMaxPieceLength = 1024 * 1024 * 1024;
inline constexpr int32_t kMaxPieceCount = 131072;

class Metainfo {
public:
    Metainfo() = default;
    Metainfo(const Metainfo&) = delete;
    Metainfo& operator=(const Metainfo&) = delete;

    // Zeroes every field and frees the buffer.
    void Clear();
    // Loads and parses a metainfo file: above kMetainfoMaxSize gives
    // UPD_E_METAINFO_TOO_LARGE, an empty file UPD_E_METAINFO. A failed load
    // keeps no buffer.
    HRESULT LoadFile(const char* path);
    // Parses the caller's bytes, then keeps a copy of them.
    HRESULT LoadBuffer(const void* bytes, int64_t length);
    // Fills the values from |bytes|; the piece hashes point into them. A
    // failure leaves every value zero.
    HRESULT Parse(const void* bytes, size_t length);

    const uint8_t* InfoHash() const { return infoHash_; }
    int32_t PieceLength() const { return pieceLength_; }
    int32_t PieceCount() const { return pieceCount_; }
    int64_t TotalSize() const { return totalSize_; }
    int32_t FileCount() const { return fileCount_; }
    bool IsUtf8() const { return utf8_; }
    // 20 bytes per piece, piece 0 first.
    const uint8_t* PieceHashes() const { return pieceHashes_; }
    const uint8_t* Buffer() const { return buffer_.get(); }
    size_t BufferLength() const { return bufferLength_; }
    // The length of piece |index| (the last one holds the rest of the total).
    int64_t PieceSize(int32_t index) const;

private:
    void ClearValues();
    HRESULT ParseValues(const void* bytes, size_t length);

    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferLength_ = 0;
    int64_t totalSize_ = 0;
    int32_t fileCount_ = 0;
    uint8_t infoHash_[kSha1Size] = {};
    bool utf8_ = false;
    int32_t pieceLength_ = 0;
    int32_t pieceCount_ = 0;
    const uint8_t* pieceHashes_ = nullptr;
};

}  // namespace updater
