// Named shared memory between the processes of one user, in place of named
// file mappings: a POSIX shared-memory object readable and writable by its
// owner only. As with the mappings it replaces, a block lives while some
// process has it open; the first opener after that gets a zeroed block.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class SharedMemory {
public:
    enum Mode { kCreateOrOpen, kOpenExisting };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Maps |size| bytes of the block |name| ("Global\\" and "Local\\"
    // prefixes are dropped). *existed tells whether another process had it
    // open already. Fails with ENOENT (kOpenExisting and no block), EACCES
    // (a block of another user under the name) or EINVAL (an existing block
    // smaller than |size|).
    bool Open(std::string_view name, size_t size, Mode mode = kCreateOrOpen, bool* existed = nullptr,
              int* err = nullptr);
    void Close();

    void* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool IsOpen() const { return data_ != nullptr; }

private:
    std::string name_;
    int fd_ = -1;
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
