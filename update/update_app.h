// The update program's flow: close every client started from this folder
// (waiting, bounded, until each is gone), read the two lists, find the
// client's own outdated files, fetch them through the update dialog, and
// start the client again without arguments. Update never replaces itself or
// a game's files.
//
// Threads: the program's only user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "update/update_lists.h"

inline constexpr char kClientFileName[] = "Quelmo.exe";
// How long the killed clients get to disappear before files are replaced.
inline constexpr unsigned kClientGoneTimeoutMs = 5000;

class CUpdateApp {
public:
    virtual ~CUpdateApp() = default;
    // The whole flow; always false (the program then ends).
    bool InitInstance();
    void UpdateAndRestart();
    // True when every client of |path| was ended and is gone.
    bool CloseRunningClient(const std::string& path);
    // True when the client is to be started again.
    bool UpdateClientFiles();

    const std::string& ProgramFolder() const { return folder_; }

protected:
    // Runs the update dialog over copies of both lists; IDOK or IDCANCEL.
    virtual int RunUpdateDialog(std::vector<UpdateFileRecord> pending,
                                std::vector<UpdateServerRecord> servers);

private:
    std::string folder_;
};

// The message for a failed start of |program| by its errno, with |missingText|
// (the "not found" message up to the site) for ENOENT.
std::string StartFailureText(int err, const char* missingText);
