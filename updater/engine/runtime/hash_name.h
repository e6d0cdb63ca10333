// The hash of a name or URL path the update service keys its tables and its
// shared-state folder by: pairs of bytes as 16-bit little-endian values,
// each shifted left by its pair index modulo 16 and XORed together. The
// shared state of other processes stores it, so the form is fixed.
#pragma once

#include <cstdint>

namespace updater {

// 0 for a null or empty text. A text of odd length ends with its last byte
// paired with the NUL.
uint32_t HashName(const char* text);

}  // namespace updater
