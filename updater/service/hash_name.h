// The updater's name hash: the object names of the instance guard and the
// buckets of the client-download table use it, and outside programs compute
// it too (the agent client finds the shared block by it), so it never
// changes.
#pragma once

#include <cstdint>

namespace updater {

// 0 for null or empty text. Otherwise the 16-bit little-endian values of the
// byte pairs (2i, 2i + 1), each shifted left by (i & 15), XORed together; the
// walk stops after a pair whose second byte is NUL or before a pair whose
// first byte is NUL, so an odd length pairs its last byte with the NUL.
uint32_t HashName(const char* text);

}  // namespace updater
