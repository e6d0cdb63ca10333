// One background updater per program folder (and user): a named mutex that
// the running instance holds for its whole life, plus the shared state block
// in which it beats. A newcomer that cannot get the mutex within 3 s looks at
// the heartbeat: a beat younger than 3 s keeps it out; a silent owner is
// ended and the mutex waited for once more.
//
// The mutex is a lock file in the user's runtime folder held with flock()
// (platform/base/instance.h); the system drops it when its holder dies, which
// gives the abandoned-mutex take-over. Both objects are per user, like the
// block (see shared_state.h). Kills are limited to processes of the same
// user, and the folder walk compares the folder exactly, in its real case.
//
// Threads: main thread only.
#pragma once

#include <vector>

#include "platform/base/instance.h"
#include "platform/base/process.h"
#include "updater/service/shared_state.h"

namespace updater {

inline constexpr DWORD kOwnershipWaitMs = 3000;
inline constexpr int64_t kAliveSeconds = 3;
// What the product would give the processes it ends (they show SIGKILL).
inline constexpr uint32_t kStaleInstanceExitCode = 20120315;
inline constexpr uint32_t kFolderUpdaterExitCode = 20120316;
inline constexpr char kUpdaterFilePrefix[] = "Vormi8Updater";

class InstanceGuard : public SharedState {
public:
    explicit InstanceGuard(const char* programPath = nullptr) : SharedState(programPath) {}
    ~InstanceGuard() override;

    void Close() override;
    // 0 when this process owns the block now; UPD_E_INSTANCE_RUNNING when a
    // live instance runs; the folded error when an object cannot be made.
    HRESULT Open() override;
    HRESULT WaitForOwnership();

    bool OwnsBlock() const { return ownsBlock_; }

private:
    void TakeOver();

    platform::NamedMutex mutex_;
    bool ownsBlock_ = false;
};

// Ends the instance the block names when its file name matches the block's
// name field (ignoring case, first 40 characters); otherwise, the first
// updater directly in the folder (KillUpdaterInFolder).
HRESULT KillStaleInstance(InstanceGuard& guard);
// Ends the first process of the calling user, other than this one, whose
// main executable lies directly in |folder| (compared exactly) and whose
// name starts with "Vormi8Updater". 1 when none was found.
HRESULT KillUpdaterInFolder(const std::vector<platform::ProcessEntry>& snapshot, const char* folder);

}  // namespace updater
