/*
 * Reads a file's version record and reduces its product version text to a major and a minor
 * number. ReadVersion resolves the listed path, loads the version block into a member buffer, lets
 * ReadStrings pick the text out of it, and hands that text to VersionValueOf for the digits. The
 * buffer has to stay filled until the text has been taken, because the queries return pointers
 * into it.
 */
#include "update/version_reader.h"

#include <cstdio>
#include <cstring>

#include "platform/base/version_info.h"

bool VersionValueOf(const CString& fileName, const CString& productVersion, int* value) {
    static const int kCommaPositions[4] = {0, 3, 6, 9};
    static const int kDottedPositions[4] = {0, 2, 4, 6};
    const bool dotted = fileName == "Vormi8Updater.exe" || fileName == "Launcher.exe";
    const int* positions = dotted ? kDottedPositions : kCommaPositions;
    const std::string& text = productVersion.str();
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t at = static_cast<size_t>(positions[i]);
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c < '0' || c > '9') return false;
        // "1, 0, 0, 5" builds up as 1, 10, 100, 1005.
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool CVersionReader::ReadVersion(const UpdateFileRecord& fileRecord, FileVersionRecord* versionRecord) {
    if ((fileRecord.folder + fileRecord.fileName).IsEmpty()) return false;
    std::string full;
    if (!LocalPathOfRecord(fileRecord, &full)) return false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(full.c_str(), &handle);
    if (size == 0) return false;
    versionInfo_.assign(size, '\0');
    if (!GetFileVersionInfo(full.c_str(), handle, size, versionInfo_.data())) return false;
    void* fixed = nullptr;
    UINT fixedLength = 0;
    // Only the success of this query counts: it shows that the block has a root entry before
    // strings are looked up.
    if (!VerQueryValue(versionInfo_.data(), "\\", &fixed, &fixedLength)) return false;
    ReadStrings(versionRecord);
    versionInfo_.clear();
    int value = 0;
    if (!VersionValueOf(fileRecord.fileName, versionRecord->productVersion, &value)) return false;
    // 2317 becomes major 23 and minor 17, the same split as in the file list, so the two can be
    // compared.
    versionRecord->major = value / 100;
    versionRecord->minor = value % 100;
    return true;
}

void CVersionReader::ReadStrings(FileVersionRecord* versionRecord) {
    void* data = nullptr;
    UINT length = 0;
    if (VerQueryValue(versionInfo_.data(), "\\VarFileInfo\\Translation", &data, &length) && length >= 4) {
        WORD pair[2];
        std::memcpy(pair, data, sizeof pair);  // the block gives no alignment
        language_ = pair[0];
        codePage_ = pair[1];
    }
    char key[64];
    // Strings are filed under language and code page as eight hex digits: 0x0409 and 0x04B0 give
    // "040904b0".
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\ProductVersion", language_, codePage_);
    // Reset before the lookup, so a file without this string does not keep the text of the file
    // read before it.
    versionRecord->productVersion = "";
    if (VerQueryValue(versionInfo_.data(), key, &data, &length) && data)
        versionRecord->productVersion = static_cast<const char*>(data);
}
