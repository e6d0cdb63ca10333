#include "platform/base/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/path.h"

namespace platform {

NamedMutex::~NamedMutex() {
    Close();
}

bool NamedMutex::Open(std::string_view name, int* err) {
    Close();
    int e = 0;
    std::string dir = UserRuntimeDir(&e);
    if (dir.empty()) {
        if (err) *err = e;
        return false;
    }
    path_ = dir + "/" + ObjectFileName(name) + ".lock";
    fd_ = ::open(OsPath(path_).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (err) *err = errno;
        path_.clear();
        return false;
    }
    return true;
}

bool NamedMutex::Lock(DWORD timeoutMs) {
    if (fd_ < 0) return false;
    if (held_) return true;
    Clock& clock = GetClock();
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : clock.NowMs() + timeoutMs;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        uint64_t now = clock.NowMs();
        if (now >= deadline) return false;
        // The holder gives no notice when it lets go; look again soon.
        ::poll(nullptr, 0, static_cast<int>(std::min<uint64_t>(deadline - now, 20)));
    }
}

void NamedMutex::Unlock() {
    if (held_ && fd_ >= 0) ::flock(fd_, LOCK_UN);
    held_ = false;
}

void NamedMutex::Close() {
    Unlock();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace platform

platform::NamedMutex* CreateInstanceMutex(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* m = new platform::NamedMutex;
    int err = 0;
    if (!m->Open(name, &err)) {
        delete m;
        platform::SetLastErrorFromErrno(err);
        return nullptr;
    }
    if (m->Lock(0)) {
        SetLastError(ERROR_SUCCESS);
    } else if (errno == EWOULDBLOCK) {
        SetLastError(ERROR_ALREADY_EXISTS);
    } else {
        platform::SetLastErrorFromErrno(errno);
        delete m;
        return nullptr;
    }
    return m;
}

void CloseInstanceMutex(platform::NamedMutex* mutex) {
    delete mutex;
}
