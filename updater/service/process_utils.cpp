/*
 * Starts, checks, finds and kills processes, and computes the MD5 of files, turning system errors
 * into HRESULTs. StartProgram can first pass the path to CheckInternalName, and then starts
 * nothing unless the file's version record carries the updater's internal name. FileMd5 takes the
 * size first and reads up to it in pieces, so that a file that changes length on the way is
 * reported instead of digested.
 */
#include "updater/service/process_utils.h"

#include <strings.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/process.h"
#include "platform/base/version_info.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/file_io.h"

namespace updater {

// The code is not used, because a process ended by a signal has no exit code of the killer's
// choosing. Passing the current user limits the kill to that user's processes.
HRESULT KillProcess(pid_t pid, uint32_t /*code*/) {
    int err = 0;
    if (!platform::KillProcessOfUser(pid, platform::CurrentUserId(), &err)) return HResultFromErrno(err);
    return S_OK;
}

pid_t FindProcessByPath(const char* path) {
    if (!path || !*path) return 0;
    return platform::FindProcessByPath(path, /*ignoreCase*/ true);
}

HRESULT CheckInternalName(const char* path) {
    HRESULT hr = S_OK;
    // The retry for a record that grew between the size and the read.
    for (int attempt = 0; attempt < 10; ++attempt) {
        DWORD size = GetFileVersionInfoSize(path, nullptr);
        if (size == 0) {
            hr = HResultFromLastError();
            // If the last error was never set, it would convert to success; E_FAIL keeps the
            // failure visible.
            return Failed(hr) ? hr : E_FAIL;
        }
        std::vector<char> block(size);
        if (!GetFileVersionInfo(path, 0, size, block.data())) {
            hr = HResultFromLastError();
            // Only a buffer that has become too small is worth another round, which asks for the
            // size anew. After ten rounds this error is returned.
            if (hr == HResultFromWin32(ERROR_INSUFFICIENT_BUFFER)) continue;
            return Failed(hr) ? hr : E_FAIL;
        }
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValue(block.data(), "\\StringFileInfo\\080404b0\\InternalName", &value, &length))
            return HResultFromWin32(ERROR_RESOURCE_TYPE_NOT_FOUND);
        const char* name = static_cast<const char*>(value);
        return strcasecmp(name, kUpdaterInternalName) == 0 ? S_OK : E_FAIL;
    }
    return hr;
}

HRESULT StartProgram(const char* path, bool check) {
    if (!path || !*path) return E_INVALIDARG;
    if (check) {
        HRESULT hr = CheckInternalName(path);
        if (Failed(hr)) return hr;
    }
    platform::Process process;
    int err = 0;
    // The path alone is the command line: it is never split or handed to a shell.
    String native = NativePath(path);
    if (!process.Spawn(native.Text(), {path}, {}, &err)) return err ? HResultFromErrno(err) : E_FAIL;
    return S_OK;
}

HRESULT FileMd5(const char* path, uint8_t out[16], int64_t limit) {
    // Puts the digest of empty input into out first, so that every error return below leaves a
    // defined value there.
    Md5Digest(nullptr, 0, out);
    if (!path || !*path) return E_INVALIDARG;
    int64_t size = 0;
    HRESULT hr = GetFileSize64(path, &size);
    if (Failed(hr)) return hr;
    // A negative limit switches the check off, and a file of exactly limit bytes still passes.
    if (limit >= 0 && size > limit) return UPD_E_FILE_TOO_LARGE;
    String native = NativePath(path);
    platform::File f;
    int err = 0;
    if (!f.Open(native.Text(), platform::File::kRead, &err)) return HResultFromErrno(err);
    // Read with pread, never through a mapping: a file cut under a mapping
    // would end the process with SIGBUS.
    Md5Context ctx(DigestKind::kMd5);
    std::vector<uint8_t> chunk(65536);
    uint64_t offset = 0;
    for (;;) {
        int64_t n = f.ReadAt(offset, chunk.data(), chunk.size(), &err);
        if (n < 0) return err == EIO ? UPD_E_IN_PAGE : HResultFromErrno(err);
        if (n == 0) break;
        ctx.Update(chunk.data(), static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
        // Tested after every chunk, so a file that keeps growing cannot keep the loop running.
        if (offset > static_cast<uint64_t>(size)) return UPD_E_IN_PAGE;  // grew while read
    }
    if (offset != static_cast<uint64_t>(size)) return UPD_E_IN_PAGE;  // shrank while read
    ctx.Final(out);
    return S_OK;
}

}  // namespace updater
