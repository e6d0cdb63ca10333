// The client's one update manager, for the whole run: the update-list
// writers, the version check and the start of the update program (the
// in-process updater fills these; until then nothing counts as outdated),
// and the load-failure report that every loader of a library calls.
//
// Threads: the update members run on the processor thread (list writers) and
// the user-interface thread (checks); the load-failure array is guarded by
// its own lock and reported on whichever thread failed to load (the scene
// thread included).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/update_manager_iface.h"
#include "platform/base/types.h"

struct LoadErrorRecord {
    DWORD lastError = 0;  // 126: the library file (or one it needs) is missing
    int code = 0;         // the load-failure code of the library
};

inline constexpr int kLoadErrorHallHost = 102;

// The string-table id of a load-failure code's message; 0 when the code has none.
UINT LoadErrorStringId(int code);

class CUpdateManager : public IUpdateManager {
public:
    CUpdateManager() = default;
    ~CUpdateManager() override;
    CUpdateManager(const CUpdateManager&) = delete;
    CUpdateManager& operator=(const CUpdateManager&) = delete;

    // --- update lists and checks
    void WriteUpdateList(const CString& list) override;
    void WriteUpdateServerList(const CString& list) override;
    int CheckUpdates(int gameNumber) override;
    int GetPendingCount() const override { return 0; }
    bool StartUpdateProgram() override;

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
    std::mutex loadErrorsLock_;
    std::vector<std::unique_ptr<LoadErrorRecord>> loadErrors_;
};

// The program's one instance (made before the main dialog, gone at exit).
CUpdateManager& TheUpdateManager();
