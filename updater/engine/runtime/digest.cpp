/*
 * Computes CRC-32, MD5, SHA-1 and SHA-256 over memory or whole files, using zlib for the first and
 * OpenSSL for the others. Memory is digested in one call, while files pass through a shared chunk
 * reader that feeds either a DigestContext or a running CRC. File errors come back as an HRESULT,
 * but a failure inside the digest library ends the program.
 */
#include "updater/engine/runtime/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/file.h"
#include "updater/engine/runtime/file_io.h"

namespace updater {
namespace {

// Files are read 1 MiB at a time, so memory use does not depend on the file size.
constexpr size_t kChunk = size_t{1} << 20;

const EVP_MD* Md(DigestKind kind) {
    switch (kind) {
        case DigestKind::kMd5:
            return EVP_md5();
        case DigestKind::kSha1:
            return EVP_sha1();
        case DigestKind::kSha256:
            return EVP_sha256();
    }
    return EVP_sha256();
}

// The digest functions return no status, so going on would hand the caller a digest that was never
// computed.
[[noreturn]] void DigestFailure() {
    std::fputs("updater: the digest library failed\n", stderr);
    std::abort();
}

void OneShot(DigestKind kind, const void* data, size_t length, uint8_t* out) {
    unsigned int n = 0;
    // An empty input may come with a null pointer, so a valid address is passed in its place.
    if (EVP_Digest(length ? data : "", length, out, &n, Md(kind), nullptr) != 1) DigestFailure();
}

}  // namespace

uint32_t Crc32(uint32_t previous, const void* data, size_t length) {
    // zlib answers a null buffer with its start value of 0, so an empty piece could wipe out the
    // running CRC. Pieces chain through |previous|: the CRC of "ab" passed in with "c" gives the
    // CRC of "abc".
    if (!length) return previous;
    return static_cast<uint32_t>(crc32_z(previous, static_cast<const Bytef*>(data), length));
}

void Md5Digest(const void* data, size_t length, uint8_t out[kMd5Size]) {
    OneShot(DigestKind::kMd5, data, length, out);
}

int Md5Compare(const uint8_t a[kMd5Size], const uint8_t b[kMd5Size]) {
    return std::memcmp(a, b, kMd5Size);
}

// Writes two lower-case digits per byte, high half first, so 0xA7 becomes "a7". |out| needs 2 *
// length + 1 bytes, which is 33 for an MD5.
void DigestToHex(const uint8_t* digest, size_t length, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[2 * length] = '\0';
}

void Md5Hex(const void* data, size_t length, char out[33]) {
    uint8_t d[kMd5Size];
    Md5Digest(data, length, d);
    DigestToHex(d, kMd5Size, out);
}

void Sha1Digest(const void* data, size_t length, uint8_t out[kSha1Size]) {
    OneShot(DigestKind::kSha1, data, length, out);
}

int Sha1Compare(const uint8_t a[kSha1Size], const uint8_t b[kSha1Size]) {
    return std::memcmp(a, b, kSha1Size);
}

void Sha256Digest(const void* data, size_t length, uint8_t out[kSha256Size]) {
    OneShot(DigestKind::kSha256, data, length, out);
}

size_t DigestSize(DigestKind kind) {
    switch (kind) {
        case DigestKind::kMd5:
            return kMd5Size;
        case DigestKind::kSha1:
            return kSha1Size;
        case DigestKind::kSha256:
            return kSha256Size;
    }
    return 0;
}

DigestContext::DigestContext(DigestKind kind) : kind_(kind), ctx_(EVP_MD_CTX_new()) {
    // A constructed context is ready for Update at once; there is no half-initialised state to
    // test for.
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), Md(kind_), nullptr) != 1) DigestFailure();
}

DigestContext::~DigestContext() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void DigestContext::Update(const void* data, size_t length) {
    if (length && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, length) != 1) DigestFailure();
}

void DigestContext::Final(uint8_t* out) {
    unsigned int n = 0;
    auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
    // Starting again right after the result lets the same context digest the next message.
    if (EVP_DigestFinal_ex(ctx, out, &n) != 1 || EVP_DigestInit_ex(ctx, Md(kind_), nullptr) != 1)
        DigestFailure();
}

namespace {

// Feeds the file at |path| to |feed| in chunks.
template <class Feed>
HRESULT ReadChunks(const char* path, int64_t limit, Feed feed) {
    if (!path || !*path) return E_INVALIDARG;
    String native = NativePath(path);
    platform::File f;
    int err = 0;
    if (!f.Open(std::string(native.Text(), static_cast<size_t>(native.Length())), platform::File::kRead,
                &err)) {
        int64_t ignored;
        HRESULT hr = GetFileSize64(path, &ignored);  // tells a missing file from a missing folder
        // If the size query succeeds although opening failed, the file is there and the error from
        // the open call is the one to report.
        return Failed(hr) ? hr : HResultFromErrno(err);
    }
    int64_t size = f.Size(&err);
    if (size < 0) return HResultFromErrno(err);
    // A negative limit means no limit, and a file of exactly |limit| bytes is still accepted. The
    // check comes before the first read, so |feed| has seen nothing when it fails.
    if (limit >= 0 && size > limit) return UPD_E_FILE_TOO_LARGE;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    uint64_t offset = 0;
    for (;;) {
        int64_t n = f.ReadAt(offset, chunk.get(), kChunk, &err);
        if (n < 0) return HResultFromErrno(err);
        // A read of 0 bytes marks the end. Short reads do no harm, because the offset moves on by
        // what was really read.
        if (n == 0) break;
        feed(chunk.get(), static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return S_OK;
}

}  // namespace

HRESULT FileDigest(const char* path, DigestKind kind, uint8_t* out, int64_t limit) {
    // Fills |out| with the digest of empty input, so it holds a defined value even on failure. An
    // empty file gives the same bytes, so only the result code tells the two apart.
    OneShot(kind, nullptr, 0, out);
    DigestContext ctx(kind);
    HRESULT hr = ReadChunks(path, limit, [&](const uint8_t* p, size_t n) { ctx.Update(p, n); });
    if (Failed(hr)) return hr;
    ctx.Final(out);
    return S_OK;
}

HRESULT FileCrc32(const char* path, uint32_t* crc) {
    uint32_t value = 0;
    HRESULT hr = ReadChunks(path, -1, [&](const uint8_t* p, size_t n) { value = Crc32(value, p, n); });
    // A failed read gives 0 and not the CRC of the part read so far. An empty file gives 0 as
    // well, so callers need the result code.
    if (crc) *crc = Failed(hr) ? 0 : value;
    return hr;
}

}  // namespace updater
