/*
 * Wraps libsodium's detached signature calls and converts between bytes and hex text. The calls
 * that sign, verify or make keys go through Ready first and return false when the library could
 * not start; the hex functions do not need it.
 */
#include "platform/base/signature.h"

#include <sodium.h>

namespace platform {
namespace {

bool Ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool HexToBytes(std::string_view hex, uint8_t* out, size_t size) {
    // An odd number of digits can never equal 2 * size, so it is refused here too.
    if (hex.size() != 2 * size) return false;
    for (size_t i = 0; i < size; ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        // Bytes before the bad digit are already written: "3fzz" with size 2 returns false but
        // leaves 0x3f in out[0].
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::string BytesToHex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

bool VerifyDetachedSignature(const uint8_t signature[kSignatureSize], const void* data, size_t size,
                             const uint8_t publicKey[kSignaturePublicKeySize]) {
    if (!Ready()) return false;
    return crypto_sign_verify_detached(signature, static_cast<const unsigned char*>(data), size, publicKey) ==
           0;
}

bool MakeSigningKeyPair(uint8_t publicKey[kSignaturePublicKeySize],
                        uint8_t secretKey[kSignatureSecretKeySize]) {
    return Ready() && crypto_sign_keypair(publicKey, secretKey) == 0;
}

bool SignDetached(const void* data, size_t size, const uint8_t secretKey[kSignatureSecretKeySize],
                  uint8_t signature[kSignatureSize]) {
    // The length output is not asked for, since a signature has a fixed size.
    return Ready() && crypto_sign_detached(signature, nullptr, static_cast<const unsigned char*>(data), size,
                                           secretKey) == 0;
}

}  // namespace platform
