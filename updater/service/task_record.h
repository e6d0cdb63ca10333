// One update package row of the daemon, its status record for the agent
// client and the statistics report, and the preference rule the scheduler
// uses to pick the five rows that may run.
//
// Threads: plain data; the daemon guards every row with its lock.
#pragma once

#include <cstdint>
#include <functional>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/tasks/engine_iface.h"

namespace updater {

inline constexpr uint16_t PKG_COMPLETE = 0x0001;
inline constexpr uint16_t PKG_ACTIVE = 0x0002;
inline constexpr uint16_t PKG_SWARM = 0x0004;  // status records only: the row's task runs in swarm mode
inline constexpr uint16_t PKG_LISTED = 0x0100;
inline constexpr uint16_t PKG_INSTALLED = 0x0200;
inline constexpr uint16_t PKG_BT = 0x4000;
inline constexpr uint16_t PKG_REQUIRED = 0x8000;
// The bits of a version answer's entry that the row takes over.
inline constexpr uint32_t kEntryFlagMask = 0xF300;
inline constexpr uint16_t kServerFlagBits = 0xF000;

inline constexpr int kScheduleSlots = 5;
inline constexpr uint32_t kStatusRecordSize = 56;
inline constexpr uint32_t kStatusNameSize = 30;
inline constexpr int64_t kRetryWaitIdle = 3600;
inline constexpr int64_t kRetryWaitWaiting = 10;
inline constexpr int64_t kLongRun = 3600;
inline constexpr int64_t kHttpRetrySwarm = 1800;

struct TaskRecord {
    uint32_t key = 0;
    int32_t size = 0;
    uint16_t flags = 0;
    String name;       // "update_XXXXXXXX.exe"
    String urlPath;    // "/ps/vmyx/update/" + name
    String localPath;  // program folder + "/updater/" + name
    int64_t startTime = 0;
    int64_t endTime = 0;
    HRESULT lastResult = 0;
    RefPtr<ITorrentTask> task;
    // The detached signature of the package has been checked against the
    // file on disk (signed builds only count such rows complete).
    bool signatureChecked = false;

    bool Complete() const { return flags & PKG_COMPLETE; }
    bool Active() const { return flags & PKG_ACTIVE; }
};

// What PreferRow needs besides the two rows.
struct PreferContext {
    int64_t now = 0;
    bool waiting = false;
    uint32_t threshold = 0;
    // The C run-time's rand() or a test's sequence.
    std::function<int()> random;
};

// The row the scheduler would rather run of |a| and |b|.
const TaskRecord* PreferRowOf(const TaskRecord* a, const TaskRecord* b, const PreferContext& context);

// Appends the 56-byte status record; the bytes after the name's NUL are zero.
// |bytesDone|, |downRate| and |upRate| come from the row's task or the batch.
void AppendStatusRecord(ByteBuffer& out, const TaskRecord& row, uint16_t flags, uint32_t bytesDone,
                        uint32_t downRate, uint32_t upRate);

}  // namespace updater
