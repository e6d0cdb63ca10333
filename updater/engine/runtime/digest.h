// The updater's digests: CRC-32 (IEEE 802.3, as zlib and PNG use it), MD5,
// SHA-1 and SHA-256, computed by zlib and libcrypto. Lengths are 64-bit, and
// whole files are digested in chunks, never mapped whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/result.h"

namespace updater {

inline constexpr size_t kMd5Size = 16;
inline constexpr size_t kSha1Size = 20;
inline constexpr size_t kSha256Size = 32;

// The CRC-32 of data continued from |previous| (0 starts a new one), so that
// Crc32(Crc32(0, a), b) is the CRC of a followed by b.
uint32_t Crc32(uint32_t previous, const void* data, size_t length);

void Md5Digest(const void* data, size_t length, uint8_t out[kMd5Size]);
// 0 when equal.
int Md5Compare(const uint8_t a[kMd5Size], const uint8_t b[kMd5Size]);
// 32 lower-case hexadecimal digits and a NUL.
void Md5Hex(const void* data, size_t length, char out[33]);
// Lower-case hexadecimal text of a digest (2 * length digits and a NUL).
void DigestToHex(const uint8_t* digest, size_t length, char* out);

void Sha1Digest(const void* data, size_t length, uint8_t out[kSha1Size]);
int Sha1Compare(const uint8_t a[kSha1Size], const uint8_t b[kSha1Size]);
void Sha256Digest(const void* data, size_t length, uint8_t out[kSha256Size]);

enum class DigestKind { kMd5, kSha1, kSha256 };
size_t DigestSize(DigestKind kind);

// A digest fed in steps. The state is wiped when the context goes away.
class DigestContext {
public:
    explicit DigestContext(DigestKind kind);
    ~DigestContext();
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    void Update(const void* data, size_t length);
    // Writes DigestSize(kind) bytes; the context starts over afterwards.
    void Final(uint8_t* out);

private:
    DigestKind kind_;
    void* ctx_;
};

using Md5Context = DigestContext;
using Sha1Context = DigestContext;

// The digest of a whole file, read in chunks. A file larger than |limit|
// (when limit >= 0) gives UPD_E_FILE_TOO_LARGE; |out| then holds the digest of
// empty data, as it does on every failure.
HRESULT FileDigest(const char* path, DigestKind kind, uint8_t* out, int64_t limit = -1);
HRESULT FileCrc32(const char* path, uint32_t* crc);

}  // namespace updater
