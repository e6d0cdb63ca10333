// The updater's shared state block: 60 bytes in named shared memory in which
// the running instance publishes its process id, a heartbeat, its download
// rate, the port of its agent server and its file name, for newer instances
// and for the outside agent client.
//
// Names: "Global\vm8_1_0_updater_state%08x" with the HashName of the
// lower-cased program folder as GetModuleDir gives it ('/' separators). On
// Linux the "Global\" prefix is dropped and objects are per user: the block
// is the owner-only POSIX shared-memory object
// "/gh-<uid>-vm8_1_0_updater_state<hash>" (/dev/shm), and two users of one
// installation folder each have their own. The agent client opens that name
// read-only to find the port and check the heartbeat.
//
// The block has no lock: its owner writes aligned 32-bit words whole and in
// an order readers can rely on (the pid first, the name before alive = 1).
//
// Threads: the owner's main thread writes heartbeat and rate; Open and Close
// belong to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/shm.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"

namespace updater {

// Little-endian; the layout is read by other programs.
struct SharedStateBlock {
    uint32_t pid;        // 0: process id of the owning instance
    uint32_t alive;      // 4: 1 while an instance owns the block
    uint32_t heartbeat;  // 8: seconds since 1970
    uint32_t rate;       // 12: download bytes per second
    uint16_t port;       // 16: agent server port, host byte order
    char name[41];       // 18: lower-cased program file name, at most 40 characters
    uint8_t unused;      // 59
};
static_assert(sizeof(SharedStateBlock) == 60);
static_assert(offsetof(SharedStateBlock, port) == 16);
static_assert(offsetof(SharedStateBlock, name) == 18);

inline constexpr char kStateNamePart[] = "vm8_1_0_updater_state";
inline constexpr char kMutexNamePart[] = "vm8_1_0_updater_mutex";
inline constexpr int kBlockNameLength = 40;

// "Global\" + part + the hash in eight lower-case hexadecimal digits.
String KernelObjectName(const char* part, uint32_t hash);
// ASCII letters lower-cased; the trail bytes of double-byte characters are
// left alone.
String LowerCaseText(const char* text);

class SharedState {
public:
    // |programPath| stands in for the running program's path (tests); null
    // takes the real one.
    explicit SharedState(const char* programPath = nullptr);
    virtual ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    virtual void Close();
    virtual HRESULT Open();

    // Lower-cased: for the hash, the block's name field and comparisons.
    const String& Folder() const { return folder_; }
    const String& FileName() const { return fileName_; }
    // As the system gives them: for every file operation and path comparison.
    const String& ProgramFolder() const { return programFolder_; }
    const String& ProgramName() const { return programName_; }
    uint32_t FolderHash() const { return hash_; }
    SharedStateBlock* Block() const { return block_; }

    // Whole aligned stores for readers in other processes.
    void WriteHeartbeat(uint32_t seconds);
    void WriteRate(uint32_t bytesPerSecond);
    void WritePort(uint16_t port);

protected:
    String programPath_;  // empty: the running program
    String folder_;
    String fileName_;
    String programFolder_;
    String programName_;
    uint32_t hash_ = 0;
    platform::SharedMemory memory_;
    SharedStateBlock* block_ = nullptr;
};

}  // namespace updater
