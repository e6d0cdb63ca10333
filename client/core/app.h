// The application object of Quelmo and its start-up: launcher hand-off,
// machine address, program folder, crash filter, single-instance rules,
// screen size and server list, then the hidden main dialog. The decisions
// of the start-up are plain functions below so that they can be checked on
// their own.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/client_log.h"
#include "client/core/global.h"
#include "platform/base/cstring.h"
#include "platform/base/instance.h"
#include "platform/base/machine.h"
#include "platform/base/process.h"
#include "platform/base/types.h"

// The machine's adapter address as "%02X-%02X-%02X-%02X-%02X-%02X", empty
// when no adapter qualifies. Written once at start-up.
extern CString g_strMacAddress;
// The program folder, without a trailing separator. Written once at start-up.
extern CString g_strAppDir;

// Every file and library beside the program is reached through these: the
// path of |relative| in the program folder (one leading separator optional).
CString MakeAppPath(const char* relative);
// Makes the program folder current (so a module's own libraries resolve from
// there) and loads MakeAppPath(relative); null on failure, nothing reported.
HMODULE LoadGameDll(const char* relative);

// --- start-up decisions

inline constexpr const char* kLauncherWord = "launcherCall";
inline constexpr const char* kInstanceMutexName = "GameClient";
inline constexpr const char* kNewClientExe = "新Vormi游戏.exe";
inline constexpr const char* kNewClientRunningText = "新版Vormi游戏正在运行。";

// True when the launcher must be started instead: the [OLDUPDATE] SWITCH is
// 0 and the command line (program path included) does not hold the word
// "launcherCall" (case-sensitive).
bool NeedsLauncherHandOff(int switchValue, std::string_view commandLine);
// 800 only for the exact text "800"; anything else is 1024.
int ScreenWidthFromSetting(std::string_view value);
// The last adapter whose address does not begin with the byte 00, as text;
// empty when none qualifies.
CString ChooseMacAddress(const std::vector<platform::AdapterAddress>& adapters);
// Fills |out| (at least 18 bytes) with the address text; leaves it as it was
// when no adapter qualifies.
void GetMacAddress(char* out);
// True when the snapshot holds a process whose file name is the newer
// client's, byte for byte.
bool IsNewClientRunning(const std::vector<platform::ProcessEntry>& snapshot);
bool IsNewClientRunning();
// Ends the other running copies of the program at |exePath|: same executable
// path, same user, never the calling process. Returns how many were ended.
int KillRunningCopy(const std::string& exePath);

class CGameClientApp {
public:
    enum ExitCode : int {
        kExitNormal = 0,
        kExitLauncher = 1,  // the launcher was started in our place
    };

    // Prepares |global| for the start: empty queues, no windows, threads or
    // connection yet.
    explicit CGameClientApp(StructGlobal& global);
    CGameClientApp(const CGameClientApp&) = delete;
    CGameClientApp& operator=(const CGameClientApp&) = delete;
    virtual ~CGameClientApp();

    // The process's arguments, argv[0] included.
    void SetCommandLine(std::vector<std::string> args);
    const std::string& CommandLine() const { return commandLine_; }

    // The start-up sequence. Always FALSE: the main dialog's modal loop is
    // the program's user-interface loop, and when it returns the program
    // ends (ExitCode() tells how).
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    int GetExitCode() const { return exitCode_; }

    StructGlobal& Global() { return global_; }

    // Steps of the sequence.
    // Takes the "GameClient" lock for the life of the process; false when
    // another copy holds it or the lock cannot be made.
    bool CheckSingleInstance();
    void ReadScreenSize();
    bool LoadServerList();
    bool HoldsInstanceLock() const { return instance_ != nullptr; }

    // Zero-based selection of the login dialog's server box (-1: none);
    // written by the login dialog, read by the network thread.
    std::atomic<int> SelectedServerIndex{-1};

protected:
    // A message the player must see (OK button, the application title).
    virtual void ShowMessage(const CString& text);
    // Runs the hidden main dialog modally; returns when it has ended.
    virtual void RunMainDialog();
    // Installs the crash filter as the process's unhandled-fault handler.
    virtual void InstallCrashFilter();
    // Starts the launcher beside the program; false when it did not start.
    virtual bool StartLauncher();

    void SetInstanceName(std::string name) { instanceName_ = std::move(name); }
    // The executable whose other copies the single-instance rules end
    // (empty: this program's own).
    void SetRunningCopyPath(std::string path) { runningCopyPath_ = std::move(path); }

private:
    // False when the program must end (a newer client runs).
    bool ApplySingleInstanceRules();
    void TakeOverInstanceLock();
    void ReleaseInstanceLock();

    StructGlobal& global_;
    std::string commandLine_;
    std::string instanceName_ = kInstanceMutexName;
    std::string runningCopyPath_;
    platform::NamedMutex* instance_ = nullptr;
    int exitCode_ = kExitNormal;
};

// The application object of the running program (null before it is made).
CGameClientApp* GetClientApp();
