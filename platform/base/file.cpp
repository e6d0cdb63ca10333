/*
 * Wraps POSIX file calls so that failures come back as false, or -1 from the calls that return a
 * size or count, with errno copied out through Fail. The path functions convert with OsPath just
 * before the system call. File owns one descriptor; MappedView and FileRangeView each own one
 * mapping, and all three release what they hold on destruction and before taking something new.
 * Mapping goes through File for the descriptor and size, and the mapping then outlives that
 * descriptor.
 */
#include "platform/base/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/base/codepage.h"

namespace platform {
namespace {

// Returns false so that callers can write "return Fail(err)". It reads errno at the moment of the
// call, so nothing that may change errno can run between the failed call and this one.
bool Fail(int* err) {
    if (err) *err = errno;
    return false;
}

// Gives the folder whose entry a rename changes: "a/b" gives "a", "/f" gives "/", and "f" gives
// ".".
std::string DirName(const std::string& os) {
    size_t slash = os.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return os.substr(0, slash);
}

// A write may accept fewer bytes than asked, so the loop moves on by the count taken until n is
// zero. A false return leaves errno as write set it, for the caller to pass to Fail.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out, int* err) {
    File f;
    if (!f.Open(path, File::kRead, err)) return false;
    // Cleared only once the open has worked, so a file that cannot be opened leaves the caller's
    // text alone. A read error further on leaves the part read so far.
    out.clear();
    char buf[65536];
    uint64_t off = 0;
    for (;;) {
        int64_t r = f.ReadAt(off, buf, sizeof buf, err);
        if (r < 0) return false;
        if (r == 0) return true;
        out.append(buf, static_cast<size_t>(r));
        off += static_cast<uint64_t>(r);
    }
}

bool WriteWholeFile(const std::string& path, std::string_view data, int* err) {
    File f;
    if (!f.Open(path, File::kWrite | File::kCreate | File::kTruncate, err)) return false;
    return f.WriteAt(0, data.data(), data.size(), err);
}

bool ReplaceFileAtomic(const std::string& path, std::string_view data, int* err) {
    const std::string os = OsPath(path);
    // One generator per thread, seeded on first use, so concurrent callers share no state and need
    // no lock.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[32];
    // The mask keeps 32 bits, at most eight hex digits, so the suffix is 12 characters and its
    // terminator and fits the buffer.
    std::snprintf(suffix, sizeof suffix, ".tmp%08llx",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
    const std::string tmp = os + suffix;
    // O_EXCL refuses a name already in use, so another writer's temporary is not overwritten; such
    // a clash is returned as EEXIST. The file sits in the target's folder because rename cannot
    // cross file systems.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(err);
    // Keep the mode of the file being replaced.
    struct stat st;
    // fchmod is not subject to the umask, so the old bits carry over exactly. With no old file,
    // the 0644 from open, less the umask, stands.
    if (::stat(os.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content.
    if (!WriteAll(fd, data.data(), data.size()) || ::fsync(fd) != 0) {
        // close and unlink may overwrite errno, so the first error is kept and put back for Fail.
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = e;
        return Fail(err);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), os.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return Fail(err);
    }
    // Syncing the folder makes the rename itself durable. The result is not reported, because the
    // new content is already in place under its name.
    int dfd = ::open(DirName(os).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing. The checks below use stat and look at what the link leads to.
    return ::lstat(OsPath(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(OsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(OsPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(OsPath(path).c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(const std::string& path, int* err) {
    if (::unlink(OsPath(path).c_str()) != 0) return Fail(err);
    return true;
}

bool RenameFile(const std::string& from, const std::string& to, int* err) {
    if (::rename(OsPath(from).c_str(), OsPath(to).c_str()) != 0) return Fail(err);
    return true;
}

bool MakeDirectories(const std::string& path, int* err) {
    std::string os = OsPath(path);
    if (os.empty()) {
        errno = ENOENT;
        return Fail(err);
    }
    // Makes each prefix that ends before a slash or at the end of the path. For "/a/b" that is
    // "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 skips the empty prefix in front of a
    // leading slash.
    for (size_t i = 1; i <= os.size(); ++i) {
        if (i != os.size() && os[i] != '/') continue;
        std::string part = os.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Fail(err);
    }
    struct stat st;
    // EEXIST was accepted above even where the name belongs to a plain file, so the final path is
    // checked to be a folder.
    if (::stat(os.c_str(), &st) != 0) return Fail(err);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return Fail(err);
    }
    return true;
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    // Giving up the descriptor leaves one owner, so it is not closed twice.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string& path, unsigned mode, int* err) {
    // Whatever was open is closed first, so after a failed Open the object is closed and does not
    // hold its former file.
    Close();
    int flags = O_CLOEXEC;
    if ((mode & kRead) && (mode & (kWrite | kAppend)))
        flags |= O_RDWR;
    else if (mode & (kWrite | kAppend))
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (mode & kCreate) flags |= O_CREAT;
    if (mode & kTruncate) flags |= O_TRUNC;
    if (mode & kExclusive) flags |= O_EXCL | O_CREAT;
    if (mode & kAppend) flags |= O_APPEND;
    int fd;
    do {
        fd = ::open(OsPath(path).c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(err);
    struct stat st;
    // open accepts a folder for reading, so folders are refused here rather than at the first
    // read. errno is set after close, which could change it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return Fail(err);
    }
    fd_ = fd;
    return true;
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// pread takes its own offset and leaves the file position alone, so positioned reads do not
// disturb Write. A short count is passed on as it is; ReadWholeFile loops until it gets 0.
int64_t File::ReadAt(uint64_t offset, void* buf, size_t n, int* err) const {
    for (;;) {
        ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        Fail(err);
        return -1;
    }
}

// Pointer, count and offset advance together after a short write. With n = 0 nothing is written
// and the result is true.
bool File::WriteAt(uint64_t offset, const void* buf, size_t n, int* err) {
    auto p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return Fail(err);
        }
        p += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

bool File::Write(const void* buf, size_t n, int* err) {
    if (!WriteAll(fd_, static_cast<const char*>(buf), n)) return Fail(err);
    return true;
}

int64_t File::Size(int* err) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        Fail(err);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool File::Truncate(uint64_t size, int* err) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail(err);
    return true;
}

bool File::Sync(int* err) {
    if (::fsync(fd_) != 0) return Fail(err);
    return true;
}

MappedView::~MappedView() {
    Close();
}

bool MappedView::Open(const std::string& path, int* err) {
    Close();
    File f;
    if (!f.Open(path, File::kRead, err)) return false;
    int64_t size = f.Size(err);
    if (size < 0) return false;
    // mmap refuses a length of zero, so an empty file succeeds here with a null pointer and size
    // 0.
    if (size == 0) return true;
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, f.Descriptor(), 0);
    if (p == MAP_FAILED) return Fail(err);
    data_ = static_cast<unsigned char*>(p);
    size_ = static_cast<size_t>(size);
    return true;
}

void MappedView::Close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

size_t PageSize() {
    // Asked of the system once, on the first call; initialising a local static is thread-safe.
    static const size_t page = [] {
        long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return page;
}

FileRangeView::~FileRangeView() {
    Unmap();
}

FileRangeView::FileRangeView(FileRangeView&& other) noexcept
    : base_(other.base_), lead_(other.lead_), length_(other.length_) {
    other.base_ = nullptr;
    other.lead_ = other.length_ = 0;
}

FileRangeView& FileRangeView::operator=(FileRangeView&& other) noexcept {
    if (this != &other) {
        Unmap();
        base_ = other.base_;
        lead_ = other.lead_;
        length_ = other.length_;
        other.base_ = nullptr;
        other.lead_ = other.length_ = 0;
    }
    return *this;
}

bool FileRangeView::Map(const File& file, uint64_t offset, size_t length, int* err) {
    Unmap();
    int64_t size = file.Size(err);
    if (size < 0) return false;
    // The order matters: offset is known to be within size before the subtraction, so it cannot
    // wrap. With size 100, offset 99 and length 2, one byte remains and the range is refused.
    // Offset 100 is refused for every length.
    if (length == 0 || offset > static_cast<uint64_t>(size) ||
        length > static_cast<uint64_t>(size) - offset) {
        if (err) *err = EINVAL;
        return false;
    }
    // mmap needs a page-aligned file offset. With 4096-byte pages, offset 4103 gives lead 7: the
    // mapping starts at 4096, and a length of 500 maps 507 bytes.
    size_t lead = static_cast<size_t>(offset % PageSize());
    void* p = ::mmap(nullptr, length + lead, PROT_READ, MAP_SHARED, file.Descriptor(),
                     static_cast<off_t>(offset - lead));
    if (p == MAP_FAILED) return Fail(err);
    base_ = p;
    lead_ = lead;
    length_ = length;
    return true;
}

void FileRangeView::Unmap() {
    // Must undo what Map asked for, from base_ and with the lead included, not from the address
    // Data() gives.
    if (base_) ::munmap(base_, length_ + lead_);
    base_ = nullptr;
    lead_ = length_ = 0;
}

}  // namespace platform
