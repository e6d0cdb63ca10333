// The client's one update manager, for the whole run: the update-list
// writers, the version check, the in-process download of a game's files (or
// of Update.exe) through the update-server dialog, the start of the update
// program, and the load-failure report that every loader of a library calls.
//
// Threads: the list writers run on the processor thread, the checks and
// StartDownload on the user-interface thread, the download on a thread of
// its own. files_, servers_, pending_ and mode_ are guarded by listsLock_;
// the download thread works on copies taken when it starts and talks to the
// dialog only through its window handle (gone windows ignore messages). The
// load-failure array is guarded by its own lock and reported on whichever
// thread failed to load (the scene thread included).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/update_manager_iface.h"
#include "platform/base/types.h"
#include "platform/ui/winuser.h"
#include "update/update_lists.h"
#include "update/version_reader.h"

class CHttpDownloader;
class CUpdateServerDlg;

// WM_UPDATE_DONE's wParam: the program closes, the game is current, or the
// game's download failed (lParam: the mode) and the lobby hears "not current".
inline constexpr WPARAM kUpdateDoneClose = 0;
inline constexpr WPARAM kUpdateDoneCurrent = 1;
inline constexpr WPARAM kUpdateDoneNotCurrent = 2;
// What the download thread sends its dialog (synchronously): progress in
// hundredths of a per cent, and a status text (LPARAM: const char*).
inline constexpr UINT WM_UPDATE_PROGRESS = WM_USER + 300;
inline constexpr UINT WM_UPDATE_STATUS = WM_USER + 301;

struct LoadErrorRecord {
    DWORD lastError = 0;  // 126: the library file (or one it needs) is missing
    int code = 0;         // the load-failure code of the library
};

inline constexpr int kLoadErrorHallHost = 102;

// The string-table id of a load-failure code's message; 0 when the code has none.
UINT LoadErrorStringId(int code);

class CUpdateManager : public IUpdateManager {
public:
    CUpdateManager();
    ~CUpdateManager() override;
    CUpdateManager(const CUpdateManager&) = delete;
    CUpdateManager& operator=(const CUpdateManager&) = delete;

    // --- update lists and checks
    void WriteUpdateList(const CString& list) override;
    void WriteUpdateServerList(const CString& list) override;
    int CheckUpdates(int gameNumber) override;
    int GetPendingCount() const override;
    bool StartUpdateProgram() override;

    // The result of the last check (0 nothing, 1 forced, 2 optional).
    int Mode() const;
    std::vector<UpdateFileRecord> Files() const;
    std::vector<UpdateFileRecord> Pending() const;
    std::vector<UpdateServerRecord> Servers() const;

    // --- in-process download (the update-server dialog's Start)
    // Fetches the pending files from server |serverIndex| (clamped to the
    // list) on the download thread; progress and status go to |dialog|,
    // WM_UPDATE_DONE to |mainWnd|. False while a download runs.
    bool StartDownload(HWND dialog, HWND mainWnd, int serverIndex);
    bool DownloadRunning() const { return downloading_.load(); }
    // Waits for the download thread (bounded by the downloads' time-outs).
    void WaitForDownload();

    // Tests give the program's own command line (default: /proc/self/cmdline).
    void SetCommandLineForTests(const std::string& commandLine);

    // --- load-failure report
    // Takes ownership of |record|.
    void AddLoadError(LoadErrorRecord* record);
    // The oldest record; null when none.
    LoadErrorRecord* GetFirstLoadError();
    // Decides on the newest record: a missing library (126) shows its message
    // and closes the main window (sent, so the caller waits for it); any other
    // error is only recorded. Every failure writes a log line.
    void ReportLoadError();
    void ShowLoadError(int code);

    size_t LoadErrorCount();

private:
    struct DownloadJob;
    void DownloadThread(DownloadJob job);
    // Fetches |pending| in order, going on after a failed file; *anyFailed
    // says whether one failed. True when a client file (owner 0) was among them.
    bool DownloadFiles(CHttpDownloader& downloader, const CString& prefix,
                       const std::vector<UpdateFileRecord>& pending, HWND dialog, bool* anyFailed);
    bool IsOutdated(const UpdateFileRecord& record, int* mode);
    std::string OwnCommandLine() const;
    void WriteList(const char* fileName, const CString& list, bool* written);

    mutable std::mutex listsLock_;
    std::vector<UpdateFileRecord> files_;
    std::vector<UpdateFileRecord> pending_;
    std::vector<UpdateServerRecord> servers_;
    int mode_ = 0;
    CVersionReader versionReader_;  // user-interface thread only
    std::string commandLineOverride_;
    bool commandLineOverridden_ = false;
    std::thread downloadThread_;
    std::atomic<bool> downloading_{false};

    std::mutex loadErrorsLock_;
    std::vector<std::unique_ptr<LoadErrorRecord>> loadErrors_;
};

// The program's one instance (made before the main dialog, gone at exit).
CUpdateManager& TheUpdateManager();
