/*
 * Checks the layout of a version body and reads the installed version from disk, assembling words
 * byte by byte so that neither alignment nor the host's byte order matters.
 */
#include "updater/service/version_answer.h"

#include "updater/engine/runtime/file_io.h"

namespace updater {
namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

HRESULT ValidateVersionInfo(const uint8_t* body, uint32_t length) {
    // The minimum length is tested first, because the unsigned subtraction would wrap for a
    // shorter body. Lengths 40 (no entries) and 64 (two entries) pass, 50 does not.
    if (!body || length < kVersionInfoHeader || (length - kVersionInfoHeader) % kPackageEntrySize != 0)
        return UPD_E_FILE_CONTENT;
    if (Le32(body) == 0 || Le32(body + 4) == 0 || Le32(body + 32) == 0) return UPD_E_FILE_CONTENT;
    // Starting from the highest value lets the first key go through the same test as the rest.
    // Keys 9, 5, 5 fail at the second 5.
    uint32_t previous = 0xFFFFFFFFu;
    for (uint32_t at = kVersionInfoHeader; at < length; at += kPackageEntrySize) {
        const uint32_t key = Le32(body + at);
        if (key >= previous) return UPD_E_FILE_CONTENT;
        previous = key;
    }
    return S_OK;
}

uint32_t VersionSerial(const uint8_t* body, uint32_t length) {
    return body && length >= 4 ? Le32(body) : 0;
}

HRESULT ReadVersionFile(const char* folder, uint8_t out[kVersionFileSize]) {
    String path = folder ? String(folder) : GetModuleDir();
    AppendPath(path, kVersionFileName);
    uint32_t size = kVersionFileSize;
    HRESULT hr = ReadWholeFile(path.Text(), out, &size, /*exact*/ true);
    if (hr == E_OUTOFMEMORY) return UPD_E_FILE_LENGTH;  // larger than 8 bytes
    if (Failed(hr)) return hr;
    return size == kVersionFileSize ? S_OK : UPD_E_FILE_LENGTH;
}

uint32_t ReadClientVersion(const char* folder) {
    uint8_t bytes[kVersionFileSize] = {};
    return Succeeded(ReadVersionFile(folder, bytes)) ? Le32(bytes) : 0;
}

}  // namespace updater
