// The daemon's package table: the scheduler that picks the five rows that may
// run, the rows' starts and ends, the task events, and what the version
// answer does to the table (rows, clean-up, the launcher).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/find_file.h"
#include "platform/base/process.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/service/daemon.h"
#include "updater/service/version_key.h"

namespace updater {
namespace {

int64_t Now() {
    return platform::GetClock().UnixSeconds();
}

// Seven characters long, the number CleanupPackages cuts off a file name to reach the key. Change
// the two together.
constexpr char kPackagePrefix[] = "update_";
constexpr char kPackageUrlFolder[] = "/ps/vmyx/update/";
// With a 1 ms sleep after a failed try, a tick gives up after about 10 ms.
constexpr int kTimerLockTries = 10;
// CheckRowFile takes just these two errors as proof that a file is gone. Any other failure to read
// the size leaves a complete row as it is.
constexpr HRESULT kFileNotFound = HResultFromWin32(2);
constexpr HRESULT kPathNotFound = HResultFromWin32(3);

// The key of "XXXXXXXX.exe" at the end of a batch item's URL, 0 when the
// eight characters are not digits.
uint32_t KeyOfPackageUrl(const char* text) {
    // The last twelve characters are read as four decimal pairs, one byte per pair: "01000002.exe"
    // gives 1, 0, 0, 2 and so 0x01000002. Neither the ".exe" nor the folder is checked here, so a
    // caller still has to compare the whole URL.
    const size_t n = std::strlen(text);
    if (n <= 12) return 0;
    const char* tail = text + n - 12;
    uint32_t key = 0;
    for (int i = 0; i < 8; i += 2) {
        if (tail[i] < '0' || tail[i] > '9' || tail[i + 1] < '0' || tail[i + 1] > '9') return 0;
        key = key << 8 | static_cast<uint32_t>((tail[i] - '0') * 10 + (tail[i + 1] - '0'));
    }
    return key;
}

}  // namespace

void Daemon::TimerTick(void* self) {
    static_cast<Daemon*>(self)->OnTimer();
}

// The timer does not block on the lock: if it stays taken, this tick is dropped and the work is
// left to a later one.
void Daemon::OnTimer() {
    bool entered = false;
    for (int i = 0; i < kTimerLockTries && !entered; ++i) {
        entered = lock_.TryEnter();
        if (!entered) platform::GetClock().SleepMs(1);
    }
    if (!entered) return;
    // The lock was already entered above; adopting it makes the scope release it on return without
    // entering it a second time.
    ScopedLock lock(lock_, kAdoptLock);
    const int64_t now = Now();
    if (query_) {
        // A query that runs too long is restarted once on the built-in site list. If that list is
        // already in use, the running query is left alone.
        if (now - queryStart_ >= kQueryRestartSeconds && sites_ && !sites_->BuiltIn()) {
            sites_->UseBuiltIn();
            StopVersionQuery();
            StartVersionQuery();
        }
    } else if (now - queryStart_ >= kQueryPeriodSeconds) {
        StartVersionQuery();
    }
    Schedule(now, /*throttled*/ true);
}

// True while a watcher that is not busy is present or a client download is in the ring. It
// shortens the retry wait, changes the order of rows and drops the long stall option of swarm
// tasks.
bool Daemon::Waiting() const {
    return (watcher_ && busy_ == 0) || !ring_.empty();
}

// Binary search, which relies on rows_ being sorted by key; AddOrUpdatePackage keeps it so. An
// index found here goes stale once a row is inserted before it.
int Daemon::FindRow(uint32_t key) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), key,
                               [](const TaskRecord& r, uint32_t k) { return r.key < k; });
    return it != rows_.end() && it->key == key ? static_cast<int>(it - rows_.begin()) : -1;
}

// First picks the rows for the slots and stops those that fall out, then starts the chosen ones.
// EndRow and a failed StartRow call back into this method; inSchedule_ turns those calls into
// no-ops, so the slots cannot change under the loop. A slot whose start fails therefore stays
// unused until a later pass.
void Daemon::Schedule(int64_t now, bool throttled) {
    if (rows_.empty() || inSchedule_) return;
    if (throttled && now - lastSchedule_ < kThrottledScheduleSeconds) return;
    lastSchedule_ = now;
    inSchedule_ = true;
    int slots[kScheduleSlots] = {-1, -1, -1, -1, -1};
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const int displaced = ConsiderRow(i, slots, now);
        if (displaced >= 0) StopRow(displaced, now);
    }
    for (int slot : slots) {
        // Slots are filled from the front, so the first empty one ends the list.
        if (slot < 0) break;
        RestartStalledRow(slot, now);
        StartRow(slot, now);
    }
    inSchedule_ = false;
}

// Returns the row that must not run: i itself, the row that i pushed out of its slot, or -1 when i
// took a free slot. Schedule stops whatever comes back, which does nothing to a row that is not
// active.
int Daemon::ConsiderRow(int i, int slots[kScheduleSlots], int64_t now) {
    const TaskRecord& row = rows_[i];
    // No package runs while a client's downloads wait and no client watches.
    if (!watcher_ && !ring_.empty()) return i;
    if (row.Complete() && !(row.flags & PKG_BT)) return i;
    // A signed build seeds only what it has checked.
    if (row.Complete() && signed_ && !row.signatureChecked) return i;
    // Nothing is fetched that the client already has, and nothing at all while its version is
    // unknown.
    if (!row.Complete() && (row.key <= clientVersion_ || noClientVersion_)) return i;
    const int64_t wait = Waiting() ? kRetryWaitWaiting : kRetryWaitIdle;
    // Holds back failed rows alone: a row stopped by the scheduler has result 1 and may return at
    // once. With a wait of 10 seconds, a row that failed at 1000 is refused at 1009 and considered
    // again at 1010.
    if (!row.Active() && row.lastResult < 0 && now - std::max(row.startTime, row.endTime) < wait) return i;
    int worst = 0;
    for (int k = 0; k < kScheduleSlots; ++k) {
        if (slots[k] < 0) {
            slots[k] = i;
            return -1;
        }
        // Keeps worst at the least preferred slot seen so far. It matters only once the slots are
        // full, since a free slot returns above.
        if (k > 0 && PreferRow(slots[k], slots[worst], now) == slots[worst]) worst = k;
    }
    // A newcomer has to be preferred to the weakest chosen row; otherwise it is the one left out.
    if (PreferRow(slots[worst], i, now) == i) {
        const int displaced = slots[worst];
        slots[worst] = i;
        return displaced;
    }
    return i;
}

int Daemon::PreferRow(int a, int b, int64_t now) {
    PreferContext context{now, Waiting(), threshold_, random_};
    return PreferRowOf(&rows_[a], &rows_[b], context) == &rows_[a] ? a : b;
}

// The row lets go of the task before Close, so an event raised by Close no longer finds a row for
// it. The local reference keeps the task alive until Close returns.
void Daemon::ReleaseRowTask(TaskRecord& row) {
    if (!row.task) return;
    RefPtr<ITorrentTask> task = row.task;
    row.task.Reset();
    task->Close();
}

void Daemon::StartRow(int i, int64_t now) {
    if (rows_[i].Active()) return;
    // The file on disk may set or clear the complete flag, so it is looked at before the row is
    // marked active.
    CheckRowFile(i);
    TaskRecord& row = rows_[i];
    row.flags |= PKG_ACTIVE;
    row.startTime = now;
    row.lastResult = 0;
    HRESULT hr = E_NOTIMPL;  // no engine
    if (engine_ && (row.flags & PKG_BT)) {
        ITorrentTask* task = nullptr;
        hr = engine_->CreateTorrentTask(&task);
        if (Succeeded(hr) && task) {
            row.task = RefPtr<ITorrentTask>::Adopt(task);
            // The engine keeps the list it had when the first task was made;
            // an idle task takes the current one.
            task->SetSiteRegistry(sites_->Registry());
            // The client's version decides here, not whether the file is complete: a row newer
            // than the client may use HTTP and the swarm, while an older one just seeds from local
            // metainfo without an HTTP start.
            int32_t options = clientVersion_ < row.key ? (OPT_HTTP | OPT_BT)
                                                       : (OPT_BT | OPT_LOCAL_METAINFO | OPT_NO_HTTP_START);
            if (!Waiting()) options |= OPT_LONG_STALL;
            task->SetOptions(options);
            task->SetTag(static_cast<int32_t>(row.key));
            task->SetSink(this);
            hr = task->Start(row.urlPath.Text(), row.localPath.Text(), row.size, nullptr);
        } else if (Succeeded(hr)) {
            // Success without a task is turned into an error so that the failure path below resets
            // the row.
            hr = E_OUTOFMEMORY;
        }
    } else if (batch_) {
        hr = batch_->AddItem(row.urlPath.Text(), row.localPath.Text(), row.size, nullptr);
    }
    if (Failed(hr)) {
        TaskRecord& again = rows_[i];
        ReleaseRowTask(again);
        again.flags &= ~PKG_ACTIVE;
        again.endTime = now;
        // The negative result makes ConsiderRow hold the row back for the retry wait, so the
        // Schedule call that follows can give the slot to another row.
        again.lastResult = hr;
        Schedule(now, /*throttled*/ false);
    }
}

void Daemon::StopRow(int i, int64_t now) {
    // Result 1 is neither a failure nor the 0 of a finished download, so a stopped row has no
    // retry wait.
    EndRow(i, 1, now);
}

// Does nothing for an inactive row, so callers need not check first. The flag, time and result
// must be stored before Schedule, which reads them to fill the freed slot.
void Daemon::EndRow(int i, HRESULT result, int64_t now) {
    TaskRecord& row = rows_[i];
    if (!row.Active()) return;
    if (row.task)
        ReleaseRowTask(row);
    else if (batch_)
        (void)batch_->RemoveItem(row.urlPath.Text());
    row.flags &= ~PKG_ACTIVE;
    row.endTime = now;
    row.lastResult = result;
    Schedule(now, /*throttled*/ false);
}

// Brings the complete flag in line with the disk. For a row of 100 bytes, a file of 99 stops the
// row, clears the flag and deletes the file; a missing file does the same without the delete. An
// incomplete row becomes complete when the size matches, and a complete one whose signature is
// still unchecked goes on to that check.
void Daemon::CheckRowFile(int i) {
    int64_t size = -1;
    const HRESULT hr = GetFileSize64(rows_[i].localPath.Text(), &size);
    if (rows_[i].Complete()) {
        if (Succeeded(hr) && size != rows_[i].size) {
            StopRow(i, Now());
            rows_[i].flags &= ~PKG_COMPLETE;
            rows_[i].signatureChecked = false;
            ForceDeleteFile(rows_[i].localPath.Text());
        } else if (hr == kFileNotFound || hr == kPathNotFound) {
            StopRow(i, Now());
            rows_[i].flags &= ~PKG_COMPLETE;
            rows_[i].signatureChecked = false;
        }
    } else if (Succeeded(hr) && size == rows_[i].size) {
        rows_[i].flags |= PKG_COMPLETE;
    }
    if (rows_[i].Complete() && !rows_[i].signatureChecked) CheckRowSignature(i);
}

// Gives a swarm task that fell back to HTTP a new try at the swarm. It runs inside Schedule, so
// stopping the row does not hand its slot to another one, and StartRow sets a new start time for
// the next wait.
void Daemon::RestartStalledRow(int i, int64_t now) {
    TaskRecord& row = rows_[i];
    if (!row.task || row.task->GetState() != TASK_HTTP || now - row.startTime < kHttpRetrySwarm) return;
    StopRow(i, now);
    StartRow(i, now);
}

void Daemon::PushPackageDone(uint32_t key, HRESULT result) {
    if (watcher_) watcher_->PushPackageDone(key, result);
}

void Daemon::OnTaskEvent(void* task, const char* text, HRESULT result) {
    ScopedLock lock(lock_);
    // Space is freed before the event is handled. Without a client version the bound lies above
    // the usual keys, so their packages go too. A row stopped by this clean-up is inactive, and
    // OnPackageEvent then ignores its event. CleanupPackages enters lock_ again, so the lock must
    // be re-entrant.
    if (result == kDiskFull) CleanupPackages(noClientVersion_ ? 0xFFFFFFFFu : clientVersion_);
    OnPackageEvent(task, text, result);
    if (task && task == static_cast<void*>(batch_)) OnClientDownloadEvent(text, result);
}

// Batch items are matched by their URL text, swarm tasks by their pointer. Late events for rows
// that were stopped or restarted fall through the checks and change nothing.
void Daemon::OnPackageEvent(void* task, const char* text, HRESULT result) {
    const int64_t now = Now();
    int i = -1;
    if (task && task == static_cast<void*>(batch_)) {
        if (!text) return;
        i = FindRow(KeyOfPackageUrl(text));
        // The key alone is not enough: the same file name under another folder gives the same key,
        // and a row with a swarm task does not belong to the batch.
        if (i < 0 || !rows_[i].Active() || rows_[i].task || std::strcmp(rows_[i].urlPath.Text(), text) != 0)
            return;
        if (result == UPD_E_DONE_BEFORE) result = S_OK;
        // Must come before EndRow: its Schedule call would otherwise see an incomplete row and
        // start the same download again.
        if (result >= 0) rows_[i].flags |= PKG_COMPLETE;
        PushPackageDone(rows_[i].key, result);
        EndRow(i, result, now);
        if (rows_[i].Complete()) CheckRowSignature(i);
    } else {
        ITorrentTask* t = nullptr;
        // The incoming pointer is compared but not dereferenced, as its task may already have been
        // released.
        for (TaskRecord& row : rows_)
            if (row.task && static_cast<void*>(row.task.get()) == task) t = row.task.get();
        if (!t) return;
        const int32_t state = t->GetState();
        if (state != TASK_DONE && state != TASK_FAILED) return;
        i = FindRow(static_cast<uint32_t>(t->GetTag()));
        if (i < 0 || !rows_[i].Active() || rows_[i].task.get() != t) return;
        PushPackageDone(rows_[i].key, result);
        if (state == TASK_DONE) {
            rows_[i].flags |= PKG_COMPLETE;  // stays active: it seeds
            CheckRowSignature(i);
            Schedule(now, /*throttled*/ false);
        } else {
            EndRow(i, result, now);
        }
    }
    if (i >= 0 && rows_[i].Complete()) LaunchIfReady();
}

void Daemon::FillStatusRecords(ByteBuffer& buffer) {
    ScopedLock lock(lock_);
    for (const TaskRecord& row : rows_) {
        // A copy, so the swarm bit shows in the record without being stored in the row.
        uint16_t flags = row.flags;
        uint32_t done = 0, down = 0, up = 0;
        if (row.task && row.task->GetState() == TASK_BT) flags |= PKG_SWARM;
        if (row.Complete()) {
            done = static_cast<uint32_t>(row.size);
        } else if (row.task) {
            done = static_cast<uint32_t>(row.task->GetBytesDone());
        } else if (batch_) {
            int32_t bytes = 0;
            if (Succeeded(batch_->GetItemBytes(row.urlPath.Text(), &bytes)))
                done = static_cast<uint32_t>(bytes);
        }
        if (row.task) {
            down = static_cast<uint32_t>(row.task->GetDownloadRate());
            up = static_cast<uint32_t>(row.task->GetUploadRate());
        }
        AppendStatusRecord(buffer, row, flags, done, down, up);
    }
}

int32_t Daemon::GetActiveItems(ByteBuffer& buffer) {
    ScopedLock lock(lock_);
    return batch_ ? batch_->GetActiveItems(buffer) : 0;
}

std::vector<TaskRecord> Daemon::Rows() {
    ScopedLock lock(lock_);
    // Returns a copy made under the lock, so the caller can read it while the table changes.
    return rows_;
}

// Version 0 stands for no known client. Rows already in the table keep their installed flag until
// AddOrUpdatePackage runs for them again.
void Daemon::SetClientVersion(uint32_t version, uint32_t threshold) {
    ScopedLock lock(lock_);
    clientVersion_ = version;
    threshold_ = threshold;
    noClientVersion_ = version == 0;
}

void Daemon::AddOrUpdatePackage(uint32_t key, int32_t size, uint32_t flags) {
    ScopedLock lock(lock_);
    int i = FindRow(key);
    if (i >= 0 && rows_[i].size != size) {
        // The new size is stored before the stop, because stopping can schedule the row again at
        // once.
        rows_[i].size = size;
        StopRow(i, Now());
    } else if (i < 0) {
        TaskRecord row;
        row.key = key;
        row.size = size;
        row.name = String(kPackagePrefix);
        row.name.AppendFormat("%s.exe", FormatVersionKey(key).Text());
        row.urlPath = String(kPackageUrlFolder) + row.name.Text();
        row.localPath = folder_ + "/updater/" + row.name.Text();
        // Inserting at the lower bound keeps the order FindRow needs. The index comes from the
        // returned iterator because an insert may move the rows.
        auto at = std::lower_bound(rows_.begin(), rows_.end(), key,
                                   [](const TaskRecord& r, uint32_t k) { return r.key < k; });
        const auto inserted = rows_.insert(at, std::move(row));
        i = static_cast<int>(inserted - rows_.begin());
    }
    TaskRecord& row = rows_[i];
    // Server bits are cleared before the entry's bits go in, so a flag that the new answer drops
    // does not linger.
    row.flags &= static_cast<uint16_t>(~kServerFlagBits);
    row.flags |= static_cast<uint16_t>(flags & kEntryFlagMask);
    row.flags &= static_cast<uint16_t>(~PKG_INSTALLED);
    row.flags |= PKG_LISTED;
    if (clientVersion_ >= key) row.flags |= PKG_INSTALLED;
    CheckRowFile(i);
}

// Rows below the bound are stopped before their files are deleted and checked again afterwards, so
// they lose the complete flag along with the file.
void Daemon::CleanupPackages(uint32_t bound) {
    ScopedLock lock(lock_);
    const int64_t now = Now();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (rows_[i].key < bound) StopRow(i, now);
    const std::string folder = std::string(folder_.Text()) + "/updater";
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder + "/update_*", &entries)) return;
    for (const platform::FolderEntry& e : entries) {
        if (e.isDirectory || e.name.size() <= 7) continue;
        const std::string rest = e.name.substr(7);
        const size_t dot = rest.find('.');
        // Only names with a full key before their first dot are ours.
        if (dot == std::string::npos || dot < 8) continue;
        const uint32_t key = ParseVersionKey(rest.c_str());
        // A file stays if its key reaches the bound and has a row. A file named 99999999 is above
        // the bound but goes when no row lists it.
        if (key >= bound && FindRow(key) >= 0) continue;
        ForceDeleteFile((folder + "/" + e.name).c_str());
    }
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (rows_[i].key < bound) CheckRowFile(i);
}

// Starts the launcher once the required packages that are not yet installed are complete and, in a
// signed build, checked. One that is missing ends the attempt; if none is required, nothing is
// launched.
void Daemon::LaunchIfReady() {
    ScopedLock lock(lock_);
    if (noClientVersion_ || clientVersion_ == 0 || !config_) return;
    if (config_->Present() && config_->SilentSetup() == 0) return;
    int count = 0;
    for (const TaskRecord& row : rows_) {
        if (!(row.flags & PKG_REQUIRED) || (row.flags & PKG_INSTALLED)) continue;
        if (!row.Complete() || (IsSigned() && !row.signatureChecked)) return;
        ++count;
    }
    if (count == 0) return;
    const std::string folder(folder_.Text());
    // The launcher is in this list too, so a further completed package does not start a second one
    // while the first runs.
    for (const char* name : {"/Launcher.exe", "/Quelmo.exe", "/Vormi游戏.exe", "/Patch.exe"})
        if (platform::FindProcessByPath(platform::OsPath(folder + name)) != 0) return;
    // An argument vector, no shell: the folder's name needs no quoting.
    const std::string launcher = platform::OsPath(folder + "/Launcher.exe");
    platform::SpawnOptions options;
    options.workingDir = platform::OsPath(folder);
    platform::Process process;
    (void)process.Spawn(launcher, {launcher, "-silent"}, options);
}

}  // namespace updater
