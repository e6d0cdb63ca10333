// Named locks between the processes of one user, in place of named mutexes:
// a lock file in the user's runtime folder held with flock(). The system
// drops the lock when the holding process ends, however it ends, so the next
// process takes it over at once (what an abandoned mutex gives).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace platform {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating when missing) the lock file of |name|; the lock is not
    // taken. "Global\\" and "Local\\" prefixes are accepted and dropped.
    bool Open(std::string_view name, int* err = nullptr);
    // Takes the lock, waiting up to |timeoutMs| of the platform clock (0: one
    // try; INFINITE: no limit). True when this object holds it now.
    bool Lock(DWORD timeoutMs);
    void Unlock();
    bool Held() const { return held_; }
    void Close();
    const std::string& FilePath() const { return path_; }

private:
    int fd_ = -1;
    bool held_ = false;
    std::string path_;
};

}  // namespace platform

// The single-instance shape of a named mutex that a process keeps for its
// whole life: the handle holds the lock of |name| when no other process
// holds it; otherwise it does not, and the last error is
// ERROR_ALREADY_EXISTS (183). Null on failure with the last error set.
platform::NamedMutex* CreateInstanceMutex(const char* name);
// Releases the lock (when held) and frees the handle.
void CloseInstanceMutex(platform::NamedMutex* mutex);
