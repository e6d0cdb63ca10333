/*
 * Makes one process the owner of the folder's mutex and shared block, and replaces an owner that
 * has stopped beating. Open gets the block first, because the wait for the mutex needs it: when
 * the wait fails, the alive flag and heartbeat in the block choose between giving up and one kill
 * followed by a second wait. The process that gets the mutex writes itself into the block, and
 * Close wipes the block again before it lets the mutex go.
 */
#include "updater/service/instance_guard.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "updater/service/process_utils.h"

namespace updater {
namespace {

uint32_t NowSeconds() {
    return static_cast<uint32_t>(platform::GetClock().UnixSeconds());
}

}  // namespace

InstanceGuard::~InstanceGuard() {
    // Cleans up for an owner that never called Close; after an earlier Close, ownsBlock_ is false
    // and nothing is wiped again.
    InstanceGuard::Close();
}

void InstanceGuard::Close() {
    // Wiped while the mutex is still held, because after the release a new owner may already have
    // written its own entry. A guard that never became owner leaves the block alone.
    if (ownsBlock_ && block_) std::memset(static_cast<void*>(block_), 0, sizeof(SharedStateBlock));
    ownsBlock_ = false;
    mutex_.Close();
    SharedState::Close();
}

HRESULT InstanceGuard::Open() {
    HRESULT hr = SharedState::Open();
    if (Failed(hr)) return hr;
    int err = 0;
    if (!mutex_.Open(KernelObjectName(kMutexNamePart, hash_).Text(), &err)) return HResultFromErrno(err);
    return WaitForOwnership();
}

HRESULT InstanceGuard::WaitForOwnership() {
    bool owned = mutex_.Lock(kOwnershipWaitMs);
    int retry = 0;
    while (!owned) {
        const uint32_t alive = std::atomic_ref<uint32_t>(block_->alive).load(std::memory_order_acquire);
        const uint32_t beat = std::atomic_ref<uint32_t>(block_->heartbeat).load(std::memory_order_acquire);
        // Signed 64-bit values let a beat slightly ahead of this clock count as fresh: 100 - 101
        // is -1, where unsigned 32-bit arithmetic would wrap to a huge age.
        if (alive >= 1 && static_cast<int64_t>(NowSeconds()) - static_cast<int64_t>(beat) < kAliveSeconds)
            return UPD_E_INSTANCE_RUNNING;
        if (retry > 0) return UPD_E_INSTANCE_RUNNING;
        KillStaleInstance(*this);  // the second wait decides, whatever it did
        retry = 1;
        owned = mutex_.Lock(kOwnershipWaitMs);
    }
    TakeOver();
    return S_OK;
}

void InstanceGuard::TakeOver() {
    // Readers in other processes take the block as they find it: the pid
    // first, then the name, and alive only once both are there.
    std::atomic_ref<uint32_t>(block_->pid).store(GetCurrentProcessId(), std::memory_order_release);
    // The zeroed buffer is one byte longer than the copy limit, so a name cut at 40 characters
    // still ends in NUL.
    char name[kBlockNameLength + 1] = {};
    std::strncpy(name, fileName_.Text(), kBlockNameLength);
    std::memcpy(block_->name, name, sizeof name);
    std::atomic_thread_fence(std::memory_order_release);
    std::atomic_ref<uint32_t>(block_->alive).store(1, std::memory_order_release);
    WriteHeartbeat(NowSeconds());
    ownsBlock_ = true;
}

HRESULT KillStaleInstance(InstanceGuard& guard) {
    const std::vector<platform::ProcessEntry> snapshot = platform::ListProcesses();
    if (snapshot.empty()) return HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY);
    HRESULT result = UPD_E_UPDATER_NOT_FOUND;
    const SharedStateBlock* block = guard.Block();
    const uint32_t pid = std::atomic_ref<uint32_t>(const_cast<SharedStateBlock*>(block)->pid).load();
    const pid_t self = static_cast<pid_t>(GetCurrentProcessId());
    const uid_t me = platform::CurrentUserId();
    if (pid != 0) {
        for (const platform::ProcessEntry& p : snapshot) {
            if (p.pid != static_cast<pid_t>(pid) || p.pid == self) continue;
            // The pid may have been reused: the name (as the block keeps it,
            // 40 characters) and the user must both match.
            std::string name = p.name.substr(0, kBlockNameLength);
            char blockName[kBlockNameLength + 1] = {};
            std::memcpy(blockName, block->name, kBlockNameLength);
            if (p.uid == me && strcasecmp(name.c_str(), blockName) == 0)
                result = KillProcess(p.pid, kStaleInstanceExitCode);
            break;
        }
    }
    // The result starts out as a failure, so an empty pid, a vanished process, a name that differs
    // or a failed kill all lead to the folder search.
    if (Succeeded(result)) return result;
    return KillUpdaterInFolder(snapshot, guard.ProgramFolder().Text());
}

HRESULT KillUpdaterInFolder(const std::vector<platform::ProcessEntry>& snapshot, const char* folder) {
    std::string prefix = folder ? folder : "";
    // Folder, slash and file prefix form one text to compare: "/srv/Hall/Vormi8Updater" cannot
    // match a program in "/srv/Hall2".
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += kUpdaterFilePrefix;
    const pid_t self = static_cast<pid_t>(GetCurrentProcessId());
    const uid_t me = platform::CurrentUserId();
    HRESULT result = S_FALSE;
    for (const platform::ProcessEntry& p : snapshot) {
        if (p.pid == 0 || p.pid == self || p.uid != me || p.exePath.empty()) continue;
        // Exactly this folder in its real case: "/srv/Hall" is not "/srv/hall".
        if (p.exePath.size() < prefix.size() || p.exePath.compare(0, prefix.size(), prefix) != 0) continue;
        // A further slash means the file lies deeper, as in "/srv/Hall/Vormi8Updater_d/x", and not
        // directly in the folder.
        if (p.exePath.find('/', prefix.size()) != std::string::npos) continue;
        result = KillProcess(p.pid, kFolderUpdaterExitCode);
        // A failed kill moves on to the next candidate; its error is returned only if no later
        // kill replaces it.
        if (Succeeded(result)) break;
    }
    return result;
}

}  // namespace updater
