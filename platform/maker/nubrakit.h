// The maker's install kit, as the product calls it: whether the installation
// is complete, the install folder, and the starts of the launcher and the
// downloader. Our installation is always complete and lives in the program
// folder; the launcher and the downloader are Launcher.exe beside the
// program, started with an argument vector when it is there.
//
// The password hand-over is bound by name (kNubraSetPasswordExport). The
// kit's own decorated name cannot be bound on ELF, so the export has the
// plain name. It keeps the password in memory for this run only, never on
// disk or in a log.
#pragma once

#include <string>

extern "C" {
int _Nubra_IsInstallCompleted();
void _Nubra_Startup(int userId, int reserved);
void _Nubra_StartDownloader();
// The install folder, without a trailing separator.
const char* _Nubra_GetInstallDir();
void _Nubra_StartLauncher();
void _Nubra_SetPassword(const char* userName, const char* password);
}

namespace platform::maker {

// The library that exports the kit's by-name calls (it is this platform
// library), relative to the program folder.
inline constexpr const char* kNubraKitModule = "libplatform.so";
inline constexpr const char* kNubraSetPasswordExport = "_Nubra_SetPassword";

// What the kit was asked, for tests: the user id of the last start-up, how
// often the launcher and the downloader were asked for, and whether a
// password for |userName| was handed over (its text is not kept readable).
struct NubraKitRecord {
    int startupUserId = -1;
    int launcherStarts = 0;
    int downloaderStarts = 0;
    std::string passwordUser;
    bool passwordGiven = false;
};
NubraKitRecord NubraKitState();
void ResetNubraKitState();
// Tests keep the launcher from starting (it is only counted), and can make
// the installation look incomplete.
void SetNubraKitDryRun(bool dryRun);
void SetNubraKitInstallCompleted(bool completed);

}  // namespace platform::maker
