// The service's dealings with other processes and files: end one, find one by
// its program path, check a program's version record, start one, digest a
// file. Results are the updater's codes.
//
// On Linux a process cannot be given another one's exit code: an ended
// process shows SIGKILL. Kills are limited to processes of the calling user,
// so a service run as root never ends another user's programs.
//
// Threads: no state; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "updater/engine/runtime/result.h"

namespace updater {

// The name the updater's version record gives itself.
inline constexpr char kUpdaterInternalName[] = "Vormi8Updater";
// The largest program file FileMd5 digests for the self-update check: 10 MiB,
// more in sanitizer builds, whose programs are larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int64_t kSelfImageLimit = 67108864;
#else
inline constexpr int64_t kSelfImageLimit = 10485760;
#endif

// 0, or the folded error (ESRCH gone, EPERM another user's process). |code|
// is what the product would have given the process; it cannot be delivered.
HRESULT KillProcess(pid_t pid, uint32_t code);
// The first process whose main executable has |path|, ignoring ASCII case;
// 0 when none runs.
pid_t FindProcessByPath(const char* path);
// 0 when the version record of |path| names the updater (ignoring case);
// E_FAIL when it names another program or an empty name; the folded error of
// the reader otherwise (no file, not our ELF file, no record or no name).
HRESULT CheckInternalName(const char* path);
// Starts |path| with the path as its only argument (no shell, nothing
// inherited), after CheckInternalName when |check| is set.
HRESULT StartProgram(const char* path, bool check);
// The MD5 of the file; out holds the MD5 of empty data on every failure.
// A file above |limit| gives UPD_E_FILE_TOO_LARGE; a file that changes size
// while it is read gives UPD_E_IN_PAGE.
HRESULT FileMd5(const char* path, uint8_t out[16], int64_t limit);

}  // namespace updater
