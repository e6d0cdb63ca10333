// The version answer (a VersionInfo body) and the installed client version.
//
// VersionInfo, little-endian: serial (u32, not 0), updater version (i32, not
// 0), MD5 of the updater (16), site-file CRC (u32), 4 unread, threshold key
// (u32, not 0), 4 unread, then 12-byte package entries {key, size, flags}
// with keys strictly falling, the first below 0xFFFFFFFF.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/result.h"

namespace updater {

inline constexpr uint32_t kVersionInfoHeader = 40;
inline constexpr uint32_t kPackageEntrySize = 12;
inline constexpr char kVersionFileName[] = "(Version)";
inline constexpr uint32_t kVersionFileSize = 8;

// 0 for a well-formed body, UPD_E_FILE_CONTENT otherwise.
HRESULT ValidateVersionInfo(const uint8_t* body, uint32_t length);
// The first word of a body of at least four bytes (0 otherwise).
uint32_t VersionSerial(const uint8_t* body, uint32_t length);

// The 8 bytes of "(Version)" in |folder| (the program folder when null);
// UPD_E_FILE_LENGTH for a file of another length.
HRESULT ReadVersionFile(const char* folder, uint8_t out[kVersionFileSize]);
// Its first little-endian word, 0 on any failure.
uint32_t ReadClientVersion(const char* folder = nullptr);

}  // namespace updater
