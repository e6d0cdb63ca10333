// Processes: start a program with an argument vector (never through a
// shell), wait for it, read its exit code, list the running processes and end
// one. Paths are product text (CP936).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

// The exit code of a process or thread that still runs (GetExitCodeThread in
// platform/thread/thread.h reports it too).
inline constexpr DWORD STILL_ACTIVE = 259;

DWORD GetCurrentProcessId();

namespace platform {

struct SpawnOptions {
    std::string workingDir;   // "" keeps the caller's current folder
    bool searchPath = false;  // look the program up in PATH when it holds no '/'
};

// A started child process. Destroying an object whose child has not been
// waited for leaves the child running and lets a background reaper collect
// its exit so that no zombie stays behind.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts |program| with |argv| (argv[0] included; an empty vector passes
    // the program path as argv[0]). The child inherits no descriptor beyond
    // standard input, output and error. On failure *err holds the errno
    // (ENOENT missing, EACCES not executable, ENOEXEC not a program).
    bool Spawn(const std::string& program, const std::vector<std::string>& argv,
               const SpawnOptions& options = {}, int* err = nullptr);

    bool IsValid() const { return pid_ > 0; }
    pid_t Id() const { return pid_; }

    // Waits up to |timeoutMs| of the platform clock (INFINITE: no limit) for
    // the child to end; true when it has ended.
    bool Wait(DWORD timeoutMs);
    // STILL_ACTIVE while it runs; its exit status once it ended. A child
    // ended by a signal reports 128 + the signal number, except after
    // Terminate(), which makes it report the code given there.
    DWORD ExitCode();
    // Ends the child at once (SIGKILL).
    bool Terminate(DWORD exitCode, int* err = nullptr);

private:
    bool Reap(bool block);
    void Release();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
    bool terminated_ = false;
    DWORD terminateCode_ = 0;
};

struct ProcessEntry {
    pid_t pid = 0;
    uid_t uid = 0;
    // Full path of the main executable ("" when it cannot be read, as for
    // processes of other users).
    std::string exePath;
    // File name of the executable (from the path, else from the command line).
    std::string name;
};

// A snapshot of the running processes in ascending id order.
std::vector<ProcessEntry> ListProcesses();

// Ends the process |pid| at once (SIGKILL). Windows exit codes cannot be
// given to another process; the process reports the signal instead.
bool KillProcess(pid_t pid, int* err = nullptr);

// Id of the first process whose main executable is |exePath| (compared after
// resolving links; with |ignoreCase|, ASCII letter case is ignored), 0 when
// none runs.
pid_t FindProcessByPath(const std::string& exePath, bool ignoreCase = false);

// Ends every process of the calling user whose main executable is |exePath|,
// never the calling process itself. Returns the number of processes ended.
int KillProcessesByPath(const std::string& exePath);

// The effective user id of the calling process (for the same-user filters).
uid_t CurrentUserId();
// Ends the calling process at once, running no clean-up (TerminateProcess on
// itself). Exit statuses are 8 bits: others see the low byte of |exitCode|.
[[noreturn]] void TerminateCurrentProcess(DWORD exitCode);

// Ends |pid| only when it runs as user |uid|: EPERM for another user's
// process, ESRCH when it has gone. The check and the signal go through one
// process descriptor, so a pid reused in between is never hit.
bool KillProcessOfUser(pid_t pid, uid_t uid, int* err = nullptr);

// Waits up to |timeoutMs| of the platform clock until |pid| has ended (a
// process that ended but was not yet collected by its parent counts as
// ended); true when it has.
bool WaitForProcessGone(pid_t pid, DWORD timeoutMs);

// The outcome of one kill: 0, or the errno of its failure.
struct KillOutcome {
    pid_t pid = 0;
    int err = 0;
};

// KillProcessesByPath with the outcome of each process it tried, in id order.
std::vector<KillOutcome> KillProcessesByPathEach(const std::string& exePath);

}  // namespace platform
