/*
 * Answers the kit's C calls from one process-wide KitState, whose mutex is held while its fields
 * are read or changed. The calls record what was asked for, and the two start calls also try to
 * run Launcher.exe. They release the mutex before StartLauncherProgram, which takes it again: the
 * mutex is not recursive, so holding it across that call would deadlock.
 */
#include "platform/maker/nubrakit.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/process.h"

namespace platform::maker {
namespace {

struct KitState {
    std::mutex mutex;
    NubraKitRecord record;
    std::string password;  // wiped when replaced and at exit
    bool dryRun = false;
    bool installCompleted = true;
    std::string installDir;
    ~KitState() {
        if (!password.empty()) sodium_memzero(password.data(), password.size());
    }
};

KitState& Kit() {
    static KitState k;
    return k;
}

void StartLauncherProgram(const char* why) {
    {
        std::lock_guard<std::mutex> g(Kit().mutex);
        if (Kit().dryRun) return;
    }
    const std::string launcher = MakeAppPath("Launcher.exe");
    // The callers return nothing, so a missing launcher shows up only on stderr.
    if (!FileExists(launcher)) {
        std::fprintf(stderr, "install kit: no %s to start for the %s\n", launcher.c_str(), why);
        return;
    }
    Process process;
    int err = 0;
    if (!process.Spawn(launcher, {launcher}, SpawnOptions{ProgramDir()}, &err))
        std::fprintf(stderr, "install kit: cannot start %s: %s\n", launcher.c_str(), std::strerror(err));
}

}  // namespace

NubraKitRecord NubraKitState() {
    std::lock_guard<std::mutex> g(Kit().mutex);
    return Kit().record;
}

// Clears the record and the password but leaves the dry-run and install-completed settings as they
// were.
void ResetNubraKitState() {
    std::lock_guard<std::mutex> g(Kit().mutex);
    Kit().record = NubraKitRecord{};
    if (!Kit().password.empty()) sodium_memzero(Kit().password.data(), Kit().password.size());
    Kit().password.clear();
}

void SetNubraKitDryRun(bool dryRun) {
    std::lock_guard<std::mutex> g(Kit().mutex);
    Kit().dryRun = dryRun;
}

void SetNubraKitInstallCompleted(bool completed) {
    std::lock_guard<std::mutex> g(Kit().mutex);
    Kit().installCompleted = completed;
}

}  // namespace platform::maker

using platform::maker::Kit;

extern "C" {

int _Nubra_IsInstallCompleted() {
    std::lock_guard<std::mutex> g(Kit().mutex);
    return Kit().installCompleted ? 1 : 0;
}

void _Nubra_Startup(int userId, int) {
    std::lock_guard<std::mutex> g(Kit().mutex);
    Kit().record.startupUserId = userId;
}

void _Nubra_StartDownloader() {
    {
        std::lock_guard<std::mutex> g(Kit().mutex);
        // Counted before the dry-run test, so a dry run still records the request.
        ++Kit().record.downloaderStarts;
    }
    platform::maker::StartLauncherProgram("downloader");
}

const char* _Nubra_GetInstallDir() {
    std::lock_guard<std::mutex> g(Kit().mutex);
    // The text is kept in the KitState so that the pointer outlives this call. The next call
    // assigns to the same string, so a caller that keeps the path should copy it.
    Kit().installDir = platform::ProgramDir();
    return Kit().installDir.c_str();
}

void _Nubra_StartLauncher() {
    {
        std::lock_guard<std::mutex> g(Kit().mutex);
        ++Kit().record.launcherStarts;
    }
    platform::maker::StartLauncherProgram("launcher");
}

void _Nubra_SetPassword(const char* userName, const char* password) {
    std::lock_guard<std::mutex> g(Kit().mutex);
    // The old bytes are wiped first, because the assignment may free or only partly overwrite
    // their buffer.
    if (!Kit().password.empty()) sodium_memzero(Kit().password.data(), Kit().password.size());
    Kit().password = password ? password : "";
    Kit().record.passwordUser = userName ? userName : "";
    // A null and an empty password both count as not given.
    Kit().record.passwordGiven = password && *password;
}

}  // extern "C"
