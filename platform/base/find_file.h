// Folder listings with a wildcard, in the shape of FindFirstFile: the pattern
// is a folder, a separator ('/' or '\') and a name pattern in which '*'
// matches any run of characters and '?' one character; letters match without
// regard to ASCII case, as the listings the product was written for do. The
// folder part is used as given (Linux file names have case). "." and ".."
// are never listed. Names are product text (CP936); the whole folder is read
// when the listing opens and given out in name order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};

namespace platform {

struct FolderEntry {
    std::string name;
    bool isDirectory = false;
    int64_t size = 0;
};

// True when |name| matches the wildcard |pattern| (ASCII case ignored).
bool WildcardMatch(const std::string& pattern, const std::string& name);
// The entries of the folder of |pattern| whose names match, in name order;
// false with *err when the folder cannot be read. Names longer than
// MAX_PATH - 1 bytes are left out.
bool ListFolder(const std::string& pattern, std::vector<FolderEntry>* out, int* err = nullptr);

}  // namespace platform

// INVALID_HANDLE_VALUE with the last error when the folder cannot be read or
// nothing matches (ERROR_FILE_NOT_FOUND).
HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);
