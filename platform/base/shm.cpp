#include "platform/base/shm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/path.h"

// Every process that has the block open holds a shared flock() on it; the
// one that can turn that into an exclusive lock knows it is alone. Closing
// alone removes the name; opening alone finds a block left behind by a
// process that died and starts it afresh.

namespace platform {
namespace {

bool LockFd(int fd, int op) {
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

SharedMemory::~SharedMemory() {
    Close();
}

bool SharedMemory::Open(std::string_view name, size_t size, Mode mode, bool* existed, int* err) {
    Close();
    auto fail = [&](int e, int fd) {
        if (fd >= 0) ::close(fd);
        if (err) *err = e;
        return false;
    };
    if (size == 0 || name.empty()) return fail(EINVAL, -1);
    const std::string objName = "/gh-" + std::to_string(::geteuid()) + "-" + ObjectFileName(name);

    for (int attempt = 0; attempt < 50; ++attempt) {
        bool created = false;
        int fd = -1;
        if (mode == kCreateOrOpen) {
            fd = ::shm_open(objName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                created = true;
            } else if (errno != EEXIST) {
                return fail(errno, -1);
            }
        }
        if (fd < 0) {
            fd = ::shm_open(objName.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT && mode == kCreateOrOpen) continue;  // removed meanwhile
                return fail(errno, -1);
            }
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) return fail(errno, fd);
        if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return fail(EACCES, fd);

        bool fresh = created;
        bool exclusive = false;
        if (!created && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody has it open: what is there was left by a process that
            // ended without closing.
            if (mode == kOpenExisting) {
                ::shm_unlink(objName.c_str());
                return fail(ENOENT, fd);
            }
            if (::ftruncate(fd, 0) != 0) return fail(errno, fd);
            fresh = true;
            exclusive = true;
        } else if (!LockFd(fd, LOCK_SH)) {
            return fail(errno, fd);
        }
        if (::fstat(fd, &st) != 0) return fail(errno, fd);
        if (st.st_nlink == 0) {  // the last holder removed it while we opened it
            ::close(fd);
            continue;
        }
        if (fresh && static_cast<size_t>(st.st_size) < size) {
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(errno, fd);
        } else if (static_cast<size_t>(st.st_size) < size) {
            return fail(EINVAL, fd);
        }
        if (exclusive && !LockFd(fd, LOCK_SH)) return fail(errno, fd);
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return fail(errno, fd);
        name_ = objName;
        fd_ = fd;
        data_ = p;
        size_ = size;
        if (existed) *existed = !fresh;
        return true;
    }
    return fail(EAGAIN, -1);
}

void SharedMemory::Close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (fd_ >= 0) {
        struct stat st;
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
            ::shm_unlink(name_.c_str());
        }
        ::close(fd_);
    }
    fd_ = -1;
    name_.clear();
}

}  // namespace platform
