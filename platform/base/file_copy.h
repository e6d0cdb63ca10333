// File copy, overwriting: the copy is written beside the target under a
// temporary name, synced and renamed over it, so a reader (or a program
// started from the target) sees either the old file or the whole new one. The
// copy keeps the source's permission bits, so a copied program stays
// executable. Paths are product text (CP936).
#pragma once

#include <string>

#include "platform/base/types.h"

namespace platform {

// Copies |from| over |to|; false with *err (errno) on failure, and the target
// is left as it was. A source that is no regular file gives EISDIR or EINVAL.
bool CopyFileOver(const std::string& from, const std::string& to, int* err = nullptr);

}  // namespace platform

// The Windows shape: with |failIfExists| an existing target gives
// ERROR_FILE_EXISTS; failures set the last error.
BOOL CopyFile(const char* existingFile, const char* newFile, BOOL failIfExists);
