/*
 * Turns bencoded torrent metainfo into a few checked numbers, the info hash and a pointer to the
 * piece hashes. LoadFile and LoadBuffer check the size, run Parse and then take ownership of a
 * buffer, while Parse alone leaves the hashes in the caller's bytes. Later checks build on earlier
 * ones: the number of hashes is judged against the total size and the piece length.
 */
#include "updater/engine/swarm/metainfo.h"

#include <strings.h>

#include <cstring>
#include <limits>
#include <new>

#include "updater/engine/runtime/file_io.h"
#include "updater/engine/swarm/bencode.h"

namespace updater {
namespace {

// The file lengths of a multi-file "info/files" list: their checked sum and
// their number.
HRESULT SumFileLengths(const uint8_t* files, size_t length, int64_t* total, int32_t* count) {
    size_t cursor = 0;
    int64_t sum = 0;
    int32_t n = 0;
    for (;;) {
        // The cursor ends up behind the item just read, so the item is the itemLength bytes before
        // it.
        int64_t itemLength = BencodeNextItem(files, length, &cursor);
        if (itemLength == 0) break;
        if (itemLength < 0) return UPD_E_METAINFO;
        const uint8_t* item = files + cursor - itemLength;
        int64_t fileLength = 0;
        if (!BencodeGetInt64(item, static_cast<size_t>(itemLength), "length", &fileLength) || fileLength < 0)
            return UPD_E_METAINFO;
        // Compared by subtraction because sum + fileLength could itself overflow: with sum at
        // INT64_MAX, a further length of 1 gives 1 > 0 and is refused.
        if (fileLength > std::numeric_limits<int64_t>::max() - sum) return UPD_E_METAINFO;
        sum += fileLength;
        ++n;
    }
    *total = sum;
    *count = n;
    return S_OK;
}

}  // namespace

void Metainfo::ClearValues() {
    totalSize_ = 0;
    fileCount_ = 0;
    std::memset(infoHash_, 0, sizeof(infoHash_));
    utf8_ = false;
    pieceLength_ = 0;
    pieceCount_ = 0;
    pieceHashes_ = nullptr;
}

void Metainfo::Clear() {
    ClearValues();
    buffer_.reset();
    bufferLength_ = 0;
}

HRESULT Metainfo::Parse(const void* bytes, size_t length) {
    ClearValues();
    HRESULT hr = ParseValues(bytes, length);
    // ParseValues stores fields as it goes, so a late failure would otherwise leave the hash or
    // the piece length of a refused file behind.
    if (Failed(hr)) ClearValues();
    return hr;
}

HRESULT Metainfo::ParseValues(const void* bytes, size_t length) {
    if (!bytes || length == 0) return E_INVALIDARG;
    if (!BencodeInfoHash(bytes, length, infoHash_)) return UPD_E_METAINFO_PARSE;

    const char* encoding = nullptr;
    size_t encodingLength = 0;
    // The length is tested first so that strncasecmp stays inside the string. A missing encoding
    // is no error.
    utf8_ = BencodeGetString(bytes, length, "encoding", &encoding, &encodingLength) && encodingLength >= 5 &&
            strncasecmp(encoding, "utf-8", 5) == 0;

    int64_t pieceLength = 0;
    // The lower bound also keeps the division below from dividing by zero, and the upper one lets
    // the value fit an int32_t.
    if (!BencodeGetInt64(bytes, length, "info/piece length", &pieceLength) || pieceLength < kMinPieceLength ||
        pieceLength > kMaxPieceLength || pieceLength % kMinPieceLength != 0)
        return UPD_E_PIECE_LENGTH;
    pieceLength_ = static_cast<int32_t>(pieceLength);

    int64_t total = 0;
    if (BencodeGetInt64(bytes, length, "info/length", &total)) {
        if (total < 0) return UPD_E_METAINFO;
        fileCount_ = 1;
    } else {
        const uint8_t* files = nullptr;
        size_t filesLength = 0;
        if (BencodeFind(bytes, length, "info/files", &files, &filesLength) != kBencodeList)
            return UPD_E_METAINFO;
        HRESULT hr = SumFileLengths(files, filesLength, &total, &fileCount_);
        if (Failed(hr)) return hr;
    }
    totalSize_ = total;

    const char* pieces = nullptr;
    size_t piecesLength = 0;
    if (!BencodeGetString(bytes, length, "info/pieces", &pieces, &piecesLength) ||
        piecesLength % kSha1Size != 0)
        return UPD_E_METAINFO;
    size_t count = piecesLength / kSha1Size;
    // Rounds up without adding to total, which could overflow. 100,000 bytes in pieces of 16,384
    // give 6 and a rest of 1,696, so 7 hashes are needed; a total of 0 needs none.
    int64_t needed = total / pieceLength + (total % pieceLength != 0 ? 1 : 0);
    if (static_cast<int64_t>(count) != needed) return UPD_E_METAINFO;
    if (count > static_cast<size_t>(kMaxPieceCount)) return UPD_E_TOO_MANY_PIECES;
    pieceCount_ = static_cast<int32_t>(count);
    pieceHashes_ = reinterpret_cast<const uint8_t*>(pieces);
    return S_OK;
}

HRESULT Metainfo::LoadBuffer(const void* bytes, int64_t length) {
    Clear();
    if (!bytes || length <= 0) return E_INVALIDARG;
    if (length > kMetainfoMaxSize) return UPD_E_METAINFO_TOO_LARGE;
    size_t n = static_cast<size_t>(length);
    HRESULT hr = Parse(bytes, n);
    if (Failed(hr)) return hr;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[n]);
    if (!copy) {
        ClearValues();
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy.get(), bytes, n);
    // The hashes still point into the caller's bytes; the same offset is applied to the copy.
    pieceHashes_ = copy.get() + (pieceHashes_ - static_cast<const uint8_t*>(bytes));
    buffer_ = std::move(copy);
    bufferLength_ = n;
    return S_OK;
}

HRESULT Metainfo::LoadFile(const char* path) {
    Clear();
    int64_t size = 0;
    HRESULT hr = GetFileSize64(path, &size);
    if (Failed(hr)) return hr;
    if (size > kMetainfoMaxSize) return UPD_E_METAINFO_TOO_LARGE;
    if (size <= 0) return UPD_E_METAINFO;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!bytes) return E_OUTOFMEMORY;
    uint32_t read = static_cast<uint32_t>(size);
    hr = ReadWholeFile(path, bytes.get(), &read, true);
    if (Failed(hr)) return hr;
    // The file shrank or grew between the size and the read.
    if (read != static_cast<uint32_t>(size)) return HResultFromWin32(ERROR_HANDLE_EOF);
    hr = Parse(bytes.get(), read);
    if (Failed(hr)) return hr;
    // Moving the pointer leaves the bytes where they are, so the hash pointer set by Parse stays
    // valid.
    buffer_ = std::move(bytes);
    bufferLength_ = read;
    return S_OK;
}

int64_t Metainfo::PieceSize(int32_t index) const {
    if (index < 0 || index >= pieceCount_) return 0;
    if (index + 1 < pieceCount_) return pieceLength_;
    // Only the last piece gets here: index 6 of 100,000 bytes gives 100,000 - 98,304 = 1,696. The
    // cast makes the product 64-bit.
    return totalSize_ - static_cast<int64_t>(pieceLength_) * index;
}

}  // namespace updater
