/*
 * Starts, watches and ends processes through POSIX calls and /proc. A Process holds one child:
 * Spawn() stores its pid and a pid descriptor, Wait() and ExitCode() collect its status through
 * Reap(), and Release() hands an uncollected child to a detached thread. The functions that list
 * processes or match them by path work on a snapshot from ScanProc(). Timeouts are measured on the
 * platform clock, while the waiting itself uses short slices of real time. A Process has no lock,
 * so calls on one object must not overlap.
 */
#include "platform/base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/path.h"

extern char** environ;

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

namespace platform {

uid_t CurrentUserId() {
    return ::geteuid();
}

// _exit() skips atexit handlers, static destructors and the flushing of stdio buffers, so
// unflushed output is lost. A code of 259 is seen by the parent as 3.
void TerminateCurrentProcess(DWORD exitCode) {
    ::_exit(static_cast<int>(exitCode & 0xFF));
}

namespace {

// A result of -1 is normal where the headers or the kernel lack pidfd_open, or when the process
// has gone. Callers must be ready to work with the bare pid.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

std::string ReadLink(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // A link text that fills the buffer may have been cut and counts as unreadable. readlink()
    // adds no NUL, so the length is passed on.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One process as the operating system names it (UTF-8 paths).
struct OsProcess {
    pid_t pid;
    uid_t uid;
    std::string exe;
    std::string name;
};

std::vector<OsProcess> ScanProc() {
    std::vector<OsProcess> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are numbers throughout are processes: "self" gives 0, and a name with
        // other characters after its digits leaves *end short of the NUL.
        if (pid <= 0 || *end != '\0') continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0) continue;  // ended meanwhile
        // The owner of /proc/<pid> is normally the effective user of the process, which is why
        // callers compare it with geteuid().
        OsProcess p{static_cast<pid_t>(pid), st.st_uid, ReadLink(dir + "/exe"), {}};
        if (!p.exe.empty()) {
            p.name = BaseName(p.exe);
        } else {
            // The arguments in cmdline are separated by NULs, so the text before the first one is
            // argv[0]. Kernel threads have an empty cmdline; their name comes from comm, which
            // ends in a newline.
            std::string cmdline;
            if (ReadWholeFile(dir + "/cmdline", cmdline) && !cmdline.empty()) {
                p.name = BaseName(cmdline.substr(0, cmdline.find('\0')));
            } else if (ReadWholeFile(dir + "/comm", cmdline)) {
                while (!cmdline.empty() && cmdline.back() == '\n') cmdline.pop_back();
                p.name = cmdline;
            }
        }
        out.push_back(std::move(p));
    }
    ::closedir(d);
    // readdir() promises no order. The sort gives callers ascending ids and makes
    // FindProcessByPath() return the lowest match.
    std::sort(out.begin(), out.end(), [](const OsProcess& a, const OsProcess& b) { return a.pid < b.pid; });
    return out;
}

// The OS path a process's /proc/<pid>/exe link would show for |exePath|.
std::string ResolvedExe(const std::string& exePath) {
    std::string os = OsPath(ToSlashes(exePath));
    char* r = ::realpath(os.c_str(), nullptr);
    // A path that cannot be resolved, such as a missing file, is compared as it was given.
    if (!r) return os;
    std::string s(r);
    ::free(r);
    return s;
}

bool SamePath(const std::string& a, const std::string& b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    // Only A to Z are folded, by adding 32; the bytes of multi-byte UTF-8 characters must match
    // exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
               return fold(x) == fold(y);
           });
}

}  // namespace

Process::~Process() {
    Release();
}

void Process::Release() {
    // Reap(false) collects a child that has already ended, so a thread is started only for one
    // that still runs.
    if (pid_ > 0 && !exited_ && !Reap(false)) {
        pid_t pid = pid_;
        // The thread takes a copy of the pid, because this object is reset below and may be
        // destroyed long before the child ends.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = -1;
    pidfd_ = -1;
}

// The members already have their initial values here, so the Release() inside the assignment finds
// no child to let go.
Process::Process(Process&& other) noexcept {
    *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far must be let go before its pid and descriptor are overwritten, or
        // the descriptor would leak and the child would stay a zombie.
        Release();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        exited_ = other.exited_;
        exitCode_ = other.exitCode_;
        terminated_ = other.terminated_;
        terminateCode_ = other.terminateCode_;
        // The source gives up the pid and descriptor, otherwise two objects would wait for one
        // child and close the same descriptor.
        other.pid_ = -1;
        other.pidfd_ = -1;
        other.exited_ = false;
    }
    return *this;
}

bool Process::Spawn(const std::string& program, const std::vector<std::string>& argv,
                    const SpawnOptions& options, int* err) {
    // pid_ stays set after the child has ended, so an object that has started a child refuses
    // another until its state is moved out or replaced.
    if (pid_ > 0) {
        if (err) *err = EBUSY;
        return false;
    }
    const std::string path = OsPath(ToSlashes(program));
    std::vector<std::string> args;
    if (argv.empty()) {
        args.push_back(path);
    } else {
        for (const std::string& a : argv) args.push_back(OsPath(a));
    }
    std::vector<char*> cargs;
    // These pointers refer to the strings in args, which must stay unchanged until the spawn call
    // has returned. The null entry marks the end of the vector.
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir;
    if (!options.workingDir.empty()) {
        dir = OsPath(ToSlashes(options.workingDir));
        // The child changes folder before it executes the program, so a relative |program|
        // containing a slash is looked up from the new folder.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise carry over from the caller. The child starts
    // with an empty mask and default actions.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = options.searchPath ? ::posix_spawnp(&pid, path.c_str(), &actions, &attr, cargs.data(), environ)
                                : ::posix_spawn(&pid, path.c_str(), &actions, &attr, cargs.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The posix_spawn functions return the error number itself, so errno is not read.
    if (rc != 0) {
        if (err) *err = rc;
        return false;
    }
    pid_ = pid;
    // A child that has ended keeps its pid until it is waited for, so the descriptor refers to
    // this child even when it exits at once.
    pidfd_ = OpenPidFd(pid);
    exited_ = false;
    exitCode_ = STILL_ACTIVE;
    terminated_ = false;
    return true;
}

// Collects the child's status and records it. Once exited_ is set, later calls answer from the
// stored result, because the pid may by then belong to another process.
bool Process::Reap(bool block) {
    if (pid_ <= 0) return false;
    if (exited_) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Zero comes back only with WNOHANG and means that the child still runs.
    if (r == 0) return false;
    exited_ = true;
    if (r < 0) {
        exitCode_ = 0;  // collected elsewhere; nothing more is known
    } else if (WIFEXITED(status)) {
        exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        // SIGKILL is signal 9, so a kill from elsewhere reports 128 + 9 = 137, while one after
        // Terminate() reports the stored code. A child that exits by itself before the signal
        // lands keeps its own status.
        exitCode_ = (terminated_ && WTERMSIG(status) == SIGKILL) ? terminateCode_
                                                                 : static_cast<DWORD>(128 + WTERMSIG(status));
    }
    return true;
}

bool Process::Wait(DWORD timeoutMs) {
    if (pid_ <= 0) return false;
    Clock& clock = GetClock();
    // INFINITE becomes the largest 64-bit time, which the clock does not reach in practice, so the
    // loop needs no separate case for it.
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : clock.NowMs() + timeoutMs;
    for (;;) {
        // Looking at the child before the clock lets a timeout of 0 still report one that has
        // ended.
        if (Reap(false)) return true;
        uint64_t now = clock.NowMs();
        if (now >= deadline) return false;
        // Real time passes in slices, so that a fake clock's deadline is
        // noticed soon after it is reached.
        int slice = static_cast<int>(std::min<uint64_t>(deadline - now, 50));
        if (pidfd_ >= 0) {
            // The descriptor becomes readable when the child ends, which cuts the slice of up to
            // 50 ms short. Without a descriptor the loop sleeps 5 ms at most between checks.
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, slice);
        } else {
            timespec ts{0, std::min(slice, 5) * 1000000L};
            ::nanosleep(&ts, nullptr);
        }
    }
}

// Does not wait, so a call right after Terminate() may still return STILL_ACTIVE. Without a child
// the result is 0.
DWORD Process::ExitCode() {
    if (pid_ <= 0) return 0;
    Reap(false);
    return exited_ ? exitCode_ : STILL_ACTIVE;
}

bool Process::Terminate(DWORD exitCode, int* err) {
    if (pid_ <= 0) {
        if (err) *err = ESRCH;
        return false;
    }
    if (exited_) return true;
    // The flag and code are stored before the signal is sent, for Reap() to use when it collects
    // the status. This call does not wait for the end; Wait() does.
    terminated_ = true;
    terminateCode_ = exitCode;
    if (::kill(pid_, SIGKILL) != 0) {
        if (err) *err = errno;
        return false;
    }
    return true;
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> out;
    for (OsProcess& p : ScanProc()) {
        out.push_back(ProcessEntry{p.pid, p.uid, Utf8ToCp936(p.exe), Utf8ToCp936(p.name)});
    }
    return out;
}

bool KillProcess(pid_t pid, int* err) {
    // kill() reads 0 and negative ids as groups of processes, and -1 would reach all those the
    // caller may signal, so they are refused here.
    if (pid <= 0) {
        if (err) *err = EINVAL;
        return false;
    }
    if (::kill(pid, SIGKILL) != 0) {
        if (err) *err = errno;
        return false;
    }
    return true;
}

pid_t FindProcessByPath(const std::string& exePath, bool ignoreCase) {
    const std::string target = ResolvedExe(exePath);
    for (const OsProcess& p : ScanProc()) {
        // Entries without a readable path are passed over, so they cannot match an empty target.
        if (!p.exe.empty() && SamePath(p.exe, target, ignoreCase)) return p.pid;
    }
    return 0;
}

int KillProcessesByPath(const std::string& exePath) {
    const std::string target = ResolvedExe(exePath);
    const pid_t self = ::getpid();
    const uid_t me = ::geteuid();
    int count = 0;
    for (const OsProcess& p : ScanProc()) {
        if (p.pid == self || p.uid != me || p.exe != target) continue;
        // Counts the signals that were accepted; a process counted here may still be ending when
        // the function returns.
        if (::kill(p.pid, SIGKILL) == 0) ++count;
    }
    return count;
}

namespace {

// 'Z' (or 'X') in /proc/<pid>/stat: ended, only its exit status is left.
bool IsEndedOrGone(pid_t pid) {
    std::string stat;
    // A stat file that cannot be read is taken to mean that the process has gone.
    if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
    // The name in parentheses may hold spaces and parentheses of its own, so the last ')' is the
    // one that counts. In "42 (a) b) S 1" the state S stands two bytes after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

bool KillProcessOfUser(pid_t pid, uid_t uid, int* err) {
    auto fail = [&](int e) {
        if (err) *err = e;
        return false;
    };
    if (pid <= 0) return fail(EINVAL);
    // Opened before the owner is read, so that if the process ends and its pid is reused after
    // this point, a signal through the descriptor fails with ESRCH.
    const int fd = OpenPidFd(pid);
    struct stat st;
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) {
        if (fd >= 0) ::close(fd);
        return fail(ESRCH);
    }
    if (st.st_uid != uid) {
        if (fd >= 0) ::close(fd);
        return fail(EPERM);
    }
    long r;
#ifdef SYS_pidfd_send_signal
    if (fd >= 0) {
        r = ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    } else {
        r = ::kill(pid, SIGKILL);
    }
#else
    r = ::kill(pid, SIGKILL);
#endif
    // close() may change errno, so the result of the signal call is saved first.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (r != 0) return fail(e);
    return true;
}

// |pid| need not be a child of this process, which rules out waitpid(), so the state is polled
// from /proc. It is read before the clock, and a timeout of 0 makes a single check.
bool WaitForProcessGone(pid_t pid, DWORD timeoutMs) {
    if (pid <= 0) return true;
    Clock& clock = GetClock();
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : clock.NowMs() + timeoutMs;
    for (;;) {
        if (IsEndedOrGone(pid)) return true;
        if (clock.NowMs() >= deadline) return false;
        // Short real-time slices: a fake clock's deadline is noticed soon.
        timespec ts{0, 2 * 1000000L};
        ::nanosleep(&ts, nullptr);
    }
}

std::vector<KillOutcome> KillProcessesByPathEach(const std::string& exePath) {
    const std::string target = ResolvedExe(exePath);
    const pid_t self = ::getpid();
    const uid_t me = ::geteuid();
    std::vector<KillOutcome> out;
    for (const OsProcess& p : ScanProc()) {
        if (p.pid == self || p.uid != me || p.exe != target) continue;
        int err = 0;
        KillOutcome k{p.pid, 0};
        // The snapshot may be out of date by now, so the owner is checked again for each process.
        // One that ended in the meantime is still listed, with ESRCH as its outcome.
        if (!KillProcessOfUser(p.pid, me, &err)) k.err = err;
        out.push_back(k);
    }
    return out;
}

}  // namespace platform
