/*
 * Copies a regular file by streaming it into a new temporary next to the target and renaming that
 * over the target once every step has succeeded. CopyFileOver does the work and reports errno; the
 * global CopyFile adds argument and existence checks and turns errno into a last error. Up to the
 * rename the target is untouched, so a failure needs no more than removing the temporary.
 */
#include "platform/base/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/file.h"

namespace platform {
namespace {

bool CopyBytes(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return true;
        const char* p = buf;
        // write may take part of the buffer, so the rest is offered again before the next read
        // refills it.
        while (r > 0) {
            ssize_t w = ::write(out, p, static_cast<size_t>(r));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += w;
            r -= w;
        }
    }
}

}  // namespace

bool CopyFileOver(const std::string& from, const std::string& to, int* err) {
    const std::string src = OsPath(from);
    const std::string dst = OsPath(to);
    auto fail = [&](int e) {
        if (err) *err = e;
        return false;
    };
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return fail(e);
    }
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".copy%08llx",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
    const std::string tmp = dst + suffix;
    // Mode 0600 keeps the partial copy private to its owner; the source's bits are set after all
    // bytes are in.
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return fail(e);
    }
    // The chain stops at the first failure, so the errno saved on the next line belongs to that
    // step.
    bool ok = CopyBytes(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    int e = errno;
    ::close(in);
    // close can report a late write error. It counts only when all went well before, so an earlier
    // error is not replaced.
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(tmp.c_str(), dst.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(e);
    }
    return true;
}

}  // namespace platform

BOOL CopyFile(const char* existingFile, const char* newFile, BOOL failIfExists) {
    if (!existingFile || !newFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (failIfExists && platform::FileExists(newFile)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    int err = 0;
    if (!platform::CopyFileOver(existingFile, newFile, &err)) {
        platform::SetLastErrorFromErrno(err);
        return FALSE;
    }
    return TRUE;
}
