// The updater's own files and its autostart entry (see self_update.cpp for
// how the switch to a new program is made safe on Linux).
//
// Threads: the daemon's lock or the main thread; no state of their own.
#pragma once

#include <string>
#include <vector>

#include "updater/engine/runtime/result.h"
#include "updater/service/instance_guard.h"

namespace updater {

class UpdaterApp;

// A download whose detached signature is missing or does not verify.
inline constexpr HRESULT UPD_E_SIGNATURE = static_cast<HRESULT>(0x82050110u);

inline constexpr char kUpdaterProgram[] = "Vormi8Updater.exe";
inline constexpr char kUpdaterOld[] = "Vormi8Updater_old";
inline constexpr char kUpdaterBackup[] = "Vormi8Updater_bak";

// The ELF files (and unreadable files) in the program folder whose names
// start with "Vormi8Updater", sorted, as full paths with their own case.
HRESULT ListUpdaterFiles(const UpdaterApp& app, std::vector<std::string>* list);
std::string GetUpdaterConfigPath(const UpdaterApp& app);
// [Autorun] Enable of the per-user configuration, default 1.
bool IsAutorunEnabled(const UpdaterApp& app);
// 0 when the autostart entry already starts our Vormi8Updater.exe.
int RunValueNeedsWrite(const UpdaterApp& app);
HRESULT WriteRunValue(const UpdaterApp& app);

}  // namespace updater
