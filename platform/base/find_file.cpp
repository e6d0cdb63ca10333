/*
 * Lists a folder through a wildcard and offers the result as a Windows-style find handle.
 * ListFolder splits the pattern, reads the whole folder, filters with WildcardMatch and sorts.
 * FindFirstFile stores that list in a heap FindState whose address is the handle; FindNextFile
 * steps through it, and FindClose frees it. Changes to the folder after the first call therefore
 * do not show in a running listing.
 */
#include "platform/base/find_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/error.h"

namespace platform {
namespace {

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Iterative match with one back-tracking point per '*': linear in practice
// and never recursive on outside text.
bool Match(const char* p, const char* n) {
    // star is the latest '*' seen and resume the place in the name where its run currently ends.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && Fold(*p) == Fold(*n))) {
            ++p;
            ++n;
        } else if (star) {
            // On a mismatch the latest '*' takes one more character and matching restarts after
            // it. For "a*bc" on "abbc", 'c' fails against the second 'b', so the star takes the
            // first 'b' and "bc" then fits.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // Stars left over may match nothing; anything else left in the pattern means the name was too
    // short.
    return *p == 0;
}

// Owned by the caller through the handle; next is the index of the entry to give out next.
struct FindState {
    std::vector<FolderEntry> entries;
    size_t next = 0;
};

void Fill(const FolderEntry& e, WIN32_FIND_DATA* data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = e.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // The size is split into two 32-bit halves: 0x140000000 gives high 1 and low 0x40000000.
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(e.size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(e.size));
    // ListFolder keeps only names shorter than MAX_PATH, so the copy fits and the zeroed struct
    // supplies the terminator.
    std::memcpy(data->cFileName, e.name.data(), e.name.size());
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    return Match(pattern.c_str(), name.c_str());
}

bool ListFolder(const std::string& pattern, std::vector<FolderEntry>* out, int* err) {
    out->clear();
    const size_t sep = pattern.find_last_of("/\\");
    std::string folder = sep == std::string::npos ? "." : pattern.substr(0, sep);
    if (folder.empty()) folder = "/";
    const std::string namePattern = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::string os = OsPath(folder);
    DIR* dir = ::opendir(os.c_str());
    if (!dir) {
        if (err) *err = errno;
        return false;
    }
    while (dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        std::string name = Utf8ToCp936(d->d_name);
        if (name.size() >= static_cast<size_t>(MAX_PATH) || !WildcardMatch(namePattern, name)) continue;
        FolderEntry e;
        e.name = std::move(name);
        struct stat st;
        // Links are followed, so a link to a folder is listed as a folder. If the call fails, as
        // for a link to nothing, the entry stays listed as a non-folder of size 0.
        if (::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0) {
            e.isDirectory = S_ISDIR(st.st_mode);
            e.size = e.isDirectory ? 0 : static_cast<int64_t>(st.st_size);
        }
        out->push_back(std::move(e));
    }
    ::closedir(dir);
    // readdir gives no useful order. Names compare by byte value, so capitals come before small
    // letters.
    std::sort(out->begin(), out->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

}  // namespace platform

HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data) {
    const HANDLE invalid = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return invalid;
    }
    auto* state = new platform::FindState;
    int err = 0;
    if (!platform::ListFolder(pattern, &state->entries, &err)) {
        delete state;
        platform::SetLastErrorFromErrno(err);
        // Replaces the code just set, so a missing folder can be told from a folder without
        // matches.
        if (err == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
        return invalid;
    }
    if (state->entries.empty()) {
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return invalid;
    }
    platform::Fill(state->entries[0], data);
    // Entry 0 has just been handed out, so FindNextFile continues with entry 1.
    state->next = 1;
    return state;
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
    auto* state = static_cast<platform::FindState*>(find);
    if (!state || find == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)) || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (state->next >= state->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    platform::Fill(state->entries[state->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!find || find == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<platform::FindState*>(find);
    return TRUE;
}
