// Detached Ed25519 signatures (libsodium): the check of what the updater
// downloads, and the signing half for tests and tools that make their own
// key pair. Keys and signatures travel as lower- or upper-case hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kSignaturePublicKeySize = 32;
inline constexpr size_t kSignatureSecretKeySize = 64;
inline constexpr size_t kSignatureSize = 64;

// Exactly 2 * |size| hexadecimal digits into |out|; false for any other text.
bool HexToBytes(std::string_view hex, uint8_t* out, size_t size);
std::string BytesToHex(const uint8_t* data, size_t size);

// True when |signature| was made over |data| with the secret half of
// |publicKey|.
bool VerifyDetachedSignature(const uint8_t signature[kSignatureSize], const void* data, size_t size,
                             const uint8_t publicKey[kSignaturePublicKeySize]);
// A fresh key pair.
bool MakeSigningKeyPair(uint8_t publicKey[kSignaturePublicKeySize],
                        uint8_t secretKey[kSignatureSecretKeySize]);
bool SignDetached(const void* data, size_t size, const uint8_t secretKey[kSignatureSecretKeySize],
                  uint8_t signature[kSignatureSize]);

}  // namespace platform
