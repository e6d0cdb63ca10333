// Names for the raw addresses of a crash report (see stack_walker.h for its
// lines): with the report's own module map, each pc and frame line becomes
// "#<n> <address> <function> (<file>:<line>) in <module>", using the debug
// information of the files on disk (libdw). Runs in the uploader, never in
// the faulting process.
//
// Limits: a report larger than kMaxReportBytes, or with more than
// kMaxModuleLines module map lines, is left as it is.
//
// Threads: any thread; no shared state.
#pragma once

#include <cstddef>
#include <string>

namespace platform::crash {

inline constexpr size_t kMaxReportBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxModuleLines = 8192;

// The report text with its addresses named. Text without address lines (a
// report symbolised before) comes back as it is.
std::string SymboliseReportText(const std::string& report);
// Rewrites the report file at |path| in place (mode 0600). False with
// |error| when it cannot be read or written; the file is then unchanged.
bool SymboliseReport(const std::string& path, std::string* error);

}  // namespace platform::crash
