// Package version keys (four numbers 0-99, the first in the high byte,
// written as eight digits "12031801") and plain text comparison.
// Threads: no state; any thread.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/string.h"

namespace updater {

String FormatVersionKey(uint32_t key);
// The key of text that starts with eight digits followed by NUL, a blank,
// '-', '.' or '_'; 0 for anything else and for null.
uint32_t ParseVersionKey(const char* text);
// Byte-wise as unsigned values, null counting as empty: -1, 0 or 1.
int CompareText(const char* a, const char* b);

}  // namespace updater
