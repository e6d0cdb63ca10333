/*
 * Checks the digests first against published vectors, then against one another: data fed in two
 * pieces must give the one-shot result, and a file must give the digest of the same bytes in
 * memory. Small helpers turn digests into hexadecimal text, so that a mismatch prints something
 * readable. The file cases write their input to a temporary folder and also pin what a refused, a
 * missing and an empty file give.
 */
#include "updater/engine/runtime/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

std::string Hex(const uint8_t* d, size_t n) {
    // One extra place for the NUL: 16 digest bytes need 33 characters. The return below builds the
    // string up to that NUL.
    std::vector<char> out(2 * n + 1);
    DigestToHex(d, n, out.data());
    return out.data();
}

std::string Md5Of(const std::string& s) {
    uint8_t d[kMd5Size];
    Md5Digest(s.data(), s.size(), d);
    return Hex(d, sizeof d);
}

std::string Sha1Of(const std::string& s) {
    uint8_t d[kSha1Size];
    Sha1Digest(s.data(), s.size(), d);
    return Hex(d, sizeof d);
}

TEST(Digests, Rfc1321Vectors) {
    struct {
        const char* in;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Md5Of(c.in), c.md5) << c.in;
        char hex[33];
        // Filled with a non-zero letter, so that the check of hex[32] passes only if Md5Hex writes
        // the NUL itself.
        std::memset(hex, 'X', sizeof hex);
        Md5Hex(c.in, std::strlen(c.in), hex);
        EXPECT_EQ(hex[32], '\0');
        EXPECT_STREQ(hex, c.md5) << "32 lower-case digits";
    }
}

TEST(Digests, Fips180Vectors) {
    EXPECT_EQ(Sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // 56 bytes: the padding byte and the 8-byte length no longer fit the first 64-byte block (56 +
    // 9 = 65), so a second one is needed.
    EXPECT_EQ(Sha1Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding takes a block of its own.
    EXPECT_EQ(Sha1Of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    uint8_t d[kSha256Size];
    Sha256Digest("abc", 3, d);
    EXPECT_EQ(Hex(d, sizeof d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string million(1000000, 'a');
    Sha256Digest(million.data(), million.size(), d);
    EXPECT_EQ(Hex(d, sizeof d), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digests, ChainedEqualsOneShot) {
    std::string data;
    // i * 131 alone would repeat every 256 bytes; the shifted term makes neighbouring runs differ,
    // so swapped or repeated blocks change the result.
    for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 131 + (i >> 7)));
    uint32_t whole = Crc32(0, data.data(), data.size());
    // 0 and data.size() leave one piece empty, 63 and 64 lie on both sides of a block boundary,
    // and 4097 leaves one byte over.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{4097}, data.size()}) {
        EXPECT_EQ(Crc32(Crc32(0, data.data(), cut), data.data() + cut, data.size() - cut), whole) << cut;
        for (DigestKind kind : {DigestKind::kMd5, DigestKind::kSha1, DigestKind::kSha256}) {
            DigestContext ctx(kind);
            ctx.Update(data.data(), cut);
            ctx.Update(data.data() + cut, data.size() - cut);
            // Sized for the longest digest. Shorter kinds leave the tail unset, which is why the
            // comparison stops at DigestSize(kind).
            uint8_t chained[kSha256Size], one[kSha256Size];
            ctx.Final(chained);
            if (kind == DigestKind::kMd5) Md5Digest(data.data(), data.size(), one);
            if (kind == DigestKind::kSha1) Sha1Digest(data.data(), data.size(), one);
            if (kind == DigestKind::kSha256) Sha256Digest(data.data(), data.size(), one);
            EXPECT_EQ(std::memcmp(chained, one, DigestSize(kind)), 0) << cut;
            // The context starts over after Final.
            ctx.Update("abc", 3);
            ctx.Final(chained);
            if (kind == DigestKind::kSha1) {
                EXPECT_EQ(Hex(chained, kSha1Size), Sha1Of("abc"));
            }
        }
    }
}

TEST(Digests, Crc32AndCompare) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    // zlib's own crc32 answers 0 for a null buffer, so this pins that an empty piece does not
    // reset a running value.
    EXPECT_EQ(Crc32(0x1234u, nullptr, 0), 0x1234u) << "empty data keeps the previous value";
    uint8_t a[kSha1Size], b[kSha1Size];
    Sha1Digest("x", 1, a);
    Sha1Digest("x", 1, b);
    EXPECT_EQ(Sha1Compare(a, b), 0);
    // One bit in the last byte, which a comparison of fewer than 20 bytes would miss.
    b[19] ^= 1;
    EXPECT_NE(Sha1Compare(a, b), 0);
    EXPECT_EQ(Md5Compare(a, a), 0);
    // Bytes 1 to 16 of the 20-byte array against bytes 0 to 15, so the read stays inside a.
    EXPECT_NE(Md5Compare(a + 1, a), 0);
}

TEST(Digests, WholeFilesStreamInChunks) {
    TempDirForTest dir;
    // The odd length leaves a partial last chunk for any even chunk size.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i ^ (i >> 9));
    ASSERT_TRUE(platform::WriteWholeFile(dir / "f", data));
    uint8_t d[kSha256Size], expect[kSha256Size];
    ASSERT_EQ(FileDigest((dir / "f").c_str(), DigestKind::kMd5, d), S_OK);
    Md5Digest(data.data(), data.size(), expect);
    EXPECT_EQ(Hex(d, kMd5Size), Hex(expect, kMd5Size));
    ASSERT_EQ(FileDigest((dir / "f").c_str(), DigestKind::kSha1, d), S_OK);
    Sha1Digest(data.data(), data.size(), expect);
    EXPECT_EQ(Hex(d, kSha1Size), Hex(expect, kSha1Size));
    uint32_t crc = 0;
    ASSERT_EQ(FileCrc32((dir / "f").c_str(), &crc), S_OK);
    EXPECT_EQ(crc, Crc32(0, data.data(), data.size()));

    // d still holds the SHA-1 from above, so the next check shows that the refusal overwrites it.
    EXPECT_EQ(FileDigest((dir / "f").c_str(), DigestKind::kMd5, d, 1000), UPD_E_FILE_TOO_LARGE);
    EXPECT_EQ(Hex(d, kMd5Size), "d41d8cd98f00b204e9800998ecf8427e") << "a refusal leaves the empty digest";
    EXPECT_EQ(FileDigest((dir / "none").c_str(), DigestKind::kMd5, d),
              HResultFromWin32(ERROR_FILE_NOT_FOUND));
    // A valid empty file gives the same digest as a refusal; only the result code tells them
    // apart.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "empty", ""));
    EXPECT_EQ(FileDigest((dir / "empty").c_str(), DigestKind::kMd5, d), S_OK);
    EXPECT_EQ(Hex(d, kMd5Size), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace updater
