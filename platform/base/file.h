// Files: whole-file read and write, atomic replace, positioned I/O and
// read-only mapped views. Paths are product text (CP936) and are converted
// for the operating system here. Failures return false and leave the errno
// value in *err when err is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

bool ReadWholeFile(const std::string& path, std::string& out, int* err = nullptr);
// Creates or truncates the file and writes |data|.
bool WriteWholeFile(const std::string& path, std::string_view data, int* err = nullptr);
// Replaces the file so that a reader sees either the old or the new content:
// writes a temporary file beside it, syncs it, renames it over the target and
// syncs the folder.
bool ReplaceFileAtomic(const std::string& path, std::string_view data, int* err = nullptr);

bool FileExists(const std::string& path);  // any kind of entry
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
int64_t FileSize(const std::string& path);
bool RemoveFile(const std::string& path, int* err = nullptr);
bool RenameFile(const std::string& from, const std::string& to, int* err = nullptr);
// Creates the folder and its missing parents (0755).
bool MakeDirectories(const std::string& path, int* err = nullptr);

// An open file descriptor with positioned I/O.
class File {
public:
    enum Mode : unsigned {
        kRead = 1,
        kWrite = 2,
        kCreate = 4,      // create when missing
        kTruncate = 8,    // empty an existing file
        kExclusive = 16,  // fail when the file exists
        kAppend = 32,     // every write goes to the end
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& path, unsigned mode, int* err = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Read up to n bytes at offset; returns the count read (0 at end) or -1.
    int64_t ReadAt(uint64_t offset, void* buf, size_t n, int* err = nullptr) const;
    // Writes all n bytes at offset (restarting short writes); false on failure.
    bool WriteAt(uint64_t offset, const void* buf, size_t n, int* err = nullptr);
    // Writes all n bytes at the current position (or the end in append mode).
    bool Write(const void* buf, size_t n, int* err = nullptr);
    int64_t Size(int* err = nullptr) const;
    bool Truncate(uint64_t size, int* err = nullptr);
    bool Sync(int* err = nullptr);

private:
    int fd_ = -1;
};

// A read-only mapping of a whole file. An empty file maps to an empty view.
class MappedView {
public:
    MappedView() = default;
    ~MappedView();
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    bool Open(const std::string& path, int* err = nullptr);
    void Close();
    const unsigned char* Data() const { return data_; }
    size_t Size() const { return size_; }
    std::string_view View() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// A read-only view of part of an open file. The mapping itself starts on the
// page boundary at or below |offset|; Data() points at |offset|. The view
// stays valid after the file is closed.
class FileRangeView {
public:
    FileRangeView() = default;
    ~FileRangeView();
    FileRangeView(FileRangeView&& other) noexcept;
    FileRangeView& operator=(FileRangeView&& other) noexcept;
    FileRangeView(const FileRangeView&) = delete;
    FileRangeView& operator=(const FileRangeView&) = delete;

    // |length| bytes from |offset|; a range past the file's end is refused
    // (EINVAL), as is an empty one.
    bool Map(const File& file, uint64_t offset, size_t length, int* err = nullptr);
    void Unmap();
    bool IsMapped() const { return base_ != nullptr; }
    const unsigned char* Data() const {
        return base_ ? static_cast<const unsigned char*>(base_) + lead_ : nullptr;
    }
    size_t Size() const { return length_; }

private:
    void* base_ = nullptr;
    size_t lead_ = 0;  // bytes mapped before |offset|
    size_t length_ = 0;
};

// The size of a memory page, on which every mapping starts.
size_t PageSize();

}  // namespace platform
