/*
 * Turns update lists into files on disk and records in memory, compares one owner's records with
 * the installed versions, and fetches what is outdated. Each step feeds the next: a written list
 * fills files_, a check derives pending_ and mode_ from it, and a download works on a snapshot of
 * these and reports its end to the main window. A check therefore has to come after the lists, and
 * a download after the check. Load failures take a separate path, where a record is added first
 * and then reported, with a lock that is never held while a box or a message waits.
 */
#include "client/updater/update_manager.h"

#include <algorithm>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/messages.h"
#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/base/process.h"
#include "platform/gfx/resources.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/message_box.h"
#include "update/build_settings.h"
#include "update/http_downloader.h"
#include "update/update_app.h"

// The ranges map one to one: 100-107 give 104-111, 108-112 give 113-117, 114-117 give 118-121 and
// 118-122 give 123-127. Codes outside 100-122 give 0.
UINT LoadErrorStringId(int code) {
    // The ids are not in code order: 113 took id 112, and 122 has no string.
    if (code >= 100 && code <= 107) return static_cast<UINT>(code + 4);
    if (code >= 108 && code <= 112) return static_cast<UINT>(code + 5);
    if (code == 113) return 112;
    if (code >= 114 && code <= 117) return static_cast<UINT>(code + 4);
    // 122 still gets id 127; as no string is found there, ShowLoadError falls back to its map
    // module text.
    if (code >= 118 && code <= 122) return static_cast<UINT>(code + 5);
    return 0;
}

namespace {

bool IsGameModuleCode(int code) {
    return (code >= 103 && code <= 107) || code == 120 || code == 121;
}

bool IsMapModuleCode(int code) {
    return (code >= 108 && code <= 112) || code == 118 || code == 122;
}

}  // namespace

CUpdateManager::CUpdateManager() = default;

CUpdateManager::~CUpdateManager() {
    // The download thread uses this object, and destroying a std::thread that is still joinable
    // would end the program.
    WaitForDownload();
}

// --- update lists -----------------------------------------------------------

void CUpdateManager::WriteList(const char* fileName, const CString& list, bool* written) {
    // A failed write keeps the old file whole (temporary file and rename).
    *written = platform::ReplaceFileAtomic(platform::MakeAppPath(fileName), EncodeListFile(list));
    if (!*written) ::MessageBox(nullptr, "不能写入更新数据！", platform::ui::AppTitle().c_str(), MB_OK);
}

// Disk comes first: if the write fails, the records in memory stay as they were. A successful
// write replaces the file but appends to files_, so records of earlier lists remain.
void CUpdateManager::WriteUpdateList(const CString& list) {
    bool written = false;
    WriteList(kUpdateListFile, list, &written);
    if (!written) return;
    // Parsed before the lock is taken, so readers on other threads wait only for the append.
    std::vector<UpdateFileRecord> records = ParseUpdateFileList(list);
    std::lock_guard<std::mutex> g(listsLock_);
    for (UpdateFileRecord& r : records) {
        // These two are the update program's business alone.
        if (r.fileName == "CoreTables.dll" || r.fileName == "AltCoreTables.dll") continue;
        files_.push_back(std::move(r));
    }
}

void CUpdateManager::WriteUpdateServerList(const CString& list) {
    bool written = false;
    WriteList(kUpdateServerListFile, list, &written);
    if (!written) return;
    std::vector<UpdateServerRecord> records = ParseUpdateServerList(list);
    std::lock_guard<std::mutex> g(listsLock_);
    for (UpdateServerRecord& r : records) servers_.push_back(std::move(r));
}

// Hands out a copy, so the caller can walk it without the lock while another list is being added.
std::vector<UpdateFileRecord> CUpdateManager::Files() const {
    std::lock_guard<std::mutex> g(listsLock_);
    return files_;
}

std::vector<UpdateFileRecord> CUpdateManager::Pending() const {
    std::lock_guard<std::mutex> g(listsLock_);
    return pending_;
}

std::vector<UpdateServerRecord> CUpdateManager::Servers() const {
    std::lock_guard<std::mutex> g(listsLock_);
    return servers_;
}

int CUpdateManager::GetPendingCount() const {
    std::lock_guard<std::mutex> g(listsLock_);
    return static_cast<int>(pending_.size());
}

int CUpdateManager::Mode() const {
    std::lock_guard<std::mutex> g(listsLock_);
    return mode_;
}

// --- check ------------------------------------------------------------------

bool CUpdateManager::IsOutdated(const UpdateFileRecord& record, int* mode) {
    // Returns whether the record needs fetching and raises *mode on the way. The mode is shared by
    // the records of one check: 1 sticks once set, and a record that is current leaves it alone.
    if (record.forced == 1) {
        *mode = 1;
        return true;
    }
    if (record.checkKind >= 2) {
        // Presence of the folder alone; a folder that leads outside is never there.
        std::string relative = platform::ToSlashes(record.folder.str());
        // The confined path has to be relative: "/game7/" becomes "game7/". A folder of a single
        // slash becomes empty and stands for the program folder itself, which full already holds.
        if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        std::string full = platform::ProgramDir();
        const bool inside = relative.empty() || platform::ConfinedPath(full, relative, &full);
        if (inside && platform::FileExists(full)) return false;
        *mode = 1;
        return true;
    }
    FileVersionRecord installed;
    // A file whose version cannot be read, such as a missing one, counts as a forced update.
    if (!versionReader_.ReadVersion(record, &installed)) {
        *mode = 1;
        return true;
    }
    if (!IsNewerVersion(record.major, record.minor, installed.major, installed.minor)) return false;
    // A higher major forces: 12.3 listed against 11.2 installed gives 1. With equal majors, 11.3
    // against 11.2 gives 2, unless an earlier record has already forced.
    if (record.major > installed.major) {
        *mode = 1;
    } else if (*mode != 1) {
        *mode = 2;
    }
    return true;
}

int CUpdateManager::CheckUpdates(int gameNumber) {
    // Works on a copy, because the checks below read files from disk and should not hold up the
    // list writers.
    const std::vector<UpdateFileRecord> files = Files();
    // Every check starts from nothing: a forced check of one game never
    // carries into the next.
    int mode = 0;
    std::vector<UpdateFileRecord> pending;
    for (const UpdateFileRecord& r : files) {
        // The owner is tested first, so records of other games cannot touch the mode.
        if (r.owner == gameNumber && IsOutdated(r, &mode)) pending.push_back(r);
    }
    // Has to stay ahead of the filter below. With only Quelmo.exe outdated, the filter empties the
    // list, yet the mode must remain 2 so the caller learns that the client is old.
    if (pending.empty()) mode = 0;
    if (gameNumber == 0) {
        // Only the update program is fetched here; it replaces the rest.
        std::erase_if(pending, [](const UpdateFileRecord& r) { return r.fileName != "Update.exe"; });
    }
    // Stored under one lock, so StartDownload copies a pending list and a mode that belong
    // together.
    std::lock_guard<std::mutex> g(listsLock_);
    pending_ = std::move(pending);
    mode_ = mode;
    return mode;
}

// --- hand-over --------------------------------------------------------------

void CUpdateManager::SetCommandLineForTests(const std::string& commandLine) {
    commandLineOverride_ = commandLine;
    // A flag of its own lets a test set an empty command line as well.
    commandLineOverridden_ = true;
}

std::string CUpdateManager::OwnCommandLine() const {
    if (commandLineOverridden_) return commandLineOverride_;
    std::string raw;
    // The system ends each argument with a zero byte, the program name being the first:
    // "prog\0a\0b\0" becomes "a b". An unreadable file or a missing separator gives an empty line.
    if (!platform::ReadWholeFile("/proc/self/cmdline", raw)) return {};
    // The arguments after the program, joined by blanks as a command line shows them.
    const size_t first = raw.find('\0');
    if (first == std::string::npos) return {};
    std::string line = raw.substr(first + 1);
    while (!line.empty() && line.back() == '\0') line.pop_back();
    // The trailing zero bytes must be gone by now; turned into blanks they would spoil the exact
    // comparison with the launch token.
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

bool CUpdateManager::StartUpdateProgram() {
    // Matches only when the token is the whole argument line. Nothing is started then, but the
    // caller still gets true.
    if (OwnCommandLine() == GH_LAUNCH_TOKEN) return true;
    const std::string path = platform::MakeAppPath("\\Update.exe");
    platform::Process update;
    int err = 0;
    platform::SpawnOptions options;
    options.workingDir = platform::ProgramDir();
    // The path is passed twice, once as the file to run and once as the new program's argument 0.
    // The process is not waited for, so true means started, not finished.
    if (update.Spawn(path, {path, GH_LAUNCH_TOKEN}, options, &err)) {
        ClientLog("update program started");
        return true;
    }
    const std::string text = StartFailureText(err, "更新文件不存在，请您到我公司网站");
    ::MessageBox(nullptr, text.c_str(), platform::ui::AppTitle().c_str(), MB_OK);
    return false;
}

// --- download ---------------------------------------------------------------

struct CUpdateManager::DownloadJob {
    // Everything the download needs, copied at its start, so later lists or checks do not change a
    // running download.
    HWND dialog = nullptr;
    HWND mainWnd = nullptr;
    std::vector<UpdateServerRecord> servers;
    std::vector<UpdateFileRecord> pending;
    int serverIndex = 0;
    int mode = 0;
};

bool CUpdateManager::StartDownload(HWND dialog, HWND mainWnd, int serverIndex) {
    // Tests and sets the flag in one step, so of two calls only one can go on.
    if (downloading_.exchange(true)) return false;
    // Assigning to a std::thread that is still joinable would end the program. The wait is short,
    // because the thread clears the flag as its last act.
    if (downloadThread_.joinable()) downloadThread_.join();  // the last one has ended
    DownloadJob job;
    job.dialog = dialog;
    job.mainWnd = mainWnd;
    {
        std::lock_guard<std::mutex> g(listsLock_);
        job.servers = servers_;
        job.pending = pending_;
        job.mode = mode_;
    }
    job.serverIndex = serverIndex;
    downloadThread_ = std::thread([this, job = std::move(job)]() mutable { DownloadThread(std::move(job)); });
    return true;
}

void CUpdateManager::WaitForDownload() {
    if (downloadThread_.joinable()) downloadThread_.join();
}

namespace {

struct ProgressRelay {
    HWND dialog;
};

void RelayProgress(void* userData, double percent) {
    auto* relay = static_cast<ProgressRelay*>(userData);
    // Keeps the value within 0 to 10000 before it is cast to an unsigned WPARAM: 45.67 per cent
    // travels as 4567.
    const double clamped = std::clamp(percent, 0.0, 100.0);
    ::SendMessage(relay->dialog, WM_UPDATE_PROGRESS, static_cast<WPARAM>(clamped * 100.0), 0);
}

}  // namespace

bool CUpdateManager::DownloadFiles(CHttpDownloader& downloader, const CString& prefix,
                                   const std::vector<UpdateFileRecord>& pending, HWND dialog,
                                   bool* anyFailed) {
    bool clientFile = false;
    const CString remotePrefix = ReplaceDoubleBackslashes(prefix);
    for (const UpdateFileRecord& r : pending) {
        // Set before the transfer, so a client file that fails still leads to the hand-over.
        if (r.owner == 0) clientFile = true;
        CString status;
        // The text lives in a local string, so it has to be sent and not posted: the dialog reads
        // it before this loop goes on.
        status.Format("正在下载:%s", r.fileName.GetString());
        ::SendMessage(dialog, WM_UPDATE_STATUS, 0, reinterpret_cast<LPARAM>(status.GetString()));
        // With an empty prefix, folder "\game7\" and file "g.dll" this names "Updata\game7\g.dll"
        // on the server.
        const CString remote = ReplaceDoubleBackslashes(prefix + "Updata" + r.folder + r.fileName);
        if (downloader.DownloadFile(remote, remotePrefix) != 0) {
            *anyFailed = true;
            // No answer at all: the other files would fail alike, box after box.
            if (downloader.ConnectionFailed()) break;
        }
    }
    return clientFile;
}

void CUpdateManager::DownloadThread(DownloadJob job) {
    auto done = [&](WPARAM result, LPARAM lParam) {
        // Posted first: the dialog ignores its cancel until this is queued.
        ::PostMessage(job.mainWnd, WM_UPDATE_DONE, result, lParam);
        // Must stay the thread's last step, since from here StartDownload may join this thread and
        // begin another.
        downloading_.store(false);
    };
    if (job.servers.empty()) {
        // Nothing to fetch from: say so and close rather than leave both buttons dead.
        ::MessageBox(nullptr, "连接失败，稍后请你重新下载!", platform::ui::AppTitle().c_str(), MB_OK);
        done(kUpdateDoneClose, 0);
        return;
    }
    // Clamps the choice: with three servers, -1 gives 0 and 7 gives 2. The subtraction relies on
    // the empty list having been dealt with above, as 0 - 1 would wrap.
    const size_t index = std::min(static_cast<size_t>(std::max(job.serverIndex, 0)), job.servers.size() - 1);
    UpdateServerRecord server = job.servers[index];
    CHttpDownloader downloader;
    CString prefix;
    SplitAtFirstBackslash(server.address, prefix);
    if (downloader.Connect(server.address, server.port) != 0) {
        ::MessageBox(nullptr, "连接失败，稍后请你重新下载!", platform::ui::AppTitle().c_str(), MB_OK);
        downloader.Disconnect();
        done(kUpdateDoneClose, 0);
        return;
    }
    // The callback receives only a pointer to this local, so it has to live until the downloads
    // are over.
    ProgressRelay relay{job.dialog};
    downloader.SetProgressCallback(&RelayProgress, &relay);
    bool anyFailed = false;
    const bool handedOver = DownloadFiles(downloader, prefix, job.pending, job.dialog, &anyFailed);
    downloader.Disconnect();
    {
        std::lock_guard<std::mutex> g(listsLock_);
        // Cleared after failures too, so another attempt needs a new CheckUpdates to fill the
        // list.
        pending_.clear();
    }
    // Tested before anyFailed, so a failed Update.exe ends in the hand-over and not in "not
    // current".
    if (handedOver) {
        // The update program replaces the rest; an old Update.exe still does.
        StartUpdateProgram();
        done(kUpdateDoneClose, 0);
    } else if (anyFailed) {
        done(kUpdateDoneNotCurrent, job.mode);
    } else {
        done(kUpdateDoneCurrent, 0);
    }
}

void CUpdateManager::AddLoadError(LoadErrorRecord* record) {
    if (!record) return;
    std::lock_guard<std::mutex> g(loadErrorsLock_);
    loadErrors_.emplace_back(record);
}

LoadErrorRecord* CUpdateManager::GetFirstLoadError() {
    std::lock_guard<std::mutex> g(loadErrorsLock_);
    // The manager keeps ownership. The pointer stays good while records are added, since the
    // vector moves its unique_ptrs and not the records.
    return loadErrors_.empty() ? nullptr : loadErrors_.front().get();
}

size_t CUpdateManager::LoadErrorCount() {
    std::lock_guard<std::mutex> g(loadErrorsLock_);
    return loadErrors_.size();
}

void CUpdateManager::ReportLoadError() {
    LoadErrorRecord newest;
    {
        std::lock_guard<std::mutex> g(loadErrorsLock_);
        if (loadErrors_.empty() || !loadErrors_.back()) return;
        // Copied so the lock is free before the box and the sent close below, both of which block;
        // another thread can still add its failure meanwhile.
        newest = *loadErrors_.back();
    }
    ClientLog("library load failure: code %d, error %u (%s)", newest.code,
              static_cast<unsigned>(newest.lastError), platform::LastModuleError().c_str());
    if (newest.lastError != ERROR_MOD_NOT_FOUND) return;
    // The message comes before the close. A code without a text, such as 130, shows nothing, but
    // the window is closed all the same.
    ShowLoadError(newest.code);
    if (CWnd* main = AfxGetMainWnd()) ::SendMessage(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CUpdateManager::ShowLoadError(int code) {
    const UINT id = LoadErrorStringId(code);
    if (!id) return;
    char text[512] = {};
    if (!LoadString(nullptr, id, text, sizeof text)) {
        // Module names of the games and maps come with the catalogue's module
        // table; until a text is there the player still learns what failed.
        if (!IsGameModuleCode(code) && !IsMapModuleCode(code)) return;
        std::snprintf(
            text, sizeof text, "%s",
            IsGameModuleCode(code) ? "加载游戏模块失败，程序退出！" : "加载地图模块失败，程序退出！");
    }
    ::MessageBox(nullptr, text, platform::ui::AppTitle().c_str(), MB_OK);
}

CUpdateManager& TheUpdateManager() {
    // Made on the first call, and destroyed at exit, where the destructor waits for a running
    // download.
    static CUpdateManager manager;
    return manager;
}
