// The program's crash reporter: the fault filter that writes the report of
// a crash beside the program and hands it to the uploader process.
//
// The report of a program file /g/Quelmo.exe crashing on 2 January 2007 at
// 03:04:05 local time is /g/Quelmo.exe_20070102030405.txt (mode 0600). It
// holds the walker's lines (platform/crash/stack_walker.h); the uploader
// adds the function names and sends it (client/windows/crash_upload.h).
//
// Where this differs from the plain reading of the design:
// - The filter makes async-signal-safe calls only: the program path and the
//   local time's offset from UTC are taken at install (a change of the
//   offset during the run, such as summer time, is not followed), the time
//   is formatted by hand, and the settings, the upload and the delete happen
//   in the uploader process.
// - reportPath holds PATH_MAX bytes, not 260.
//
// Threads: InstallCrashReporter at start-up, before other threads exist;
// OnUnhandledException on the faulting thread.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

#include "platform/crash/stack_walker.h"

// "_YYYYMMDDhhmmss.txt" and the terminating zero.
inline constexpr size_t kReportSuffixSize = 20;

class CReportWalker : public platform::crash::StackWalker {
public:
    // Fills reportPath from the program path and the current local time;
    // returns its length, 0 (reportPath empty) when there is no program path
    // or the name would not fit.
    size_t MakeReportName();
    // Copies reportPath into |buffer| (cut to |size| - 1 bytes).
    bool GetReportPath(char* buffer, size_t size) const;
    // Appends |text| to the report file (created 0600 when missing); each
    // call opens and closes the file.
    void AppendReportLine(const char* text);

    char reportPath[PATH_MAX] = {};

protected:
    void OnOutput(const char* text) override { AppendReportLine(text); }
};

// The fault filter: writes the report and hands its path to the uploader.
long OnUnhandledException(const platform::crash::CrashRecord* record);

// Prepares the report name, starts the uploader and installs the filter.
// False with |error| when the uploader cannot start (the filter is then
// still installed, and the report waits for the next start).
bool InstallCrashReporter(std::string* error);

// The parts of the report name, as InstallCrashReporter prepares them.
void PrepareReportName(const std::string& programPath, long utcOffsetSeconds);
// "YYYYMMDDhhmmss" of |utcSeconds| shifted by |offsetSeconds|, with a
// terminating zero; async-signal-safe.
void FormatReportStamp(long long utcSeconds, long offsetSeconds, char out[15]);
// True for "<programFile>_" followed by 14 digits and ".txt".
bool IsReportFileName(const std::string& programFile, const std::string& name);
