// The report uploader: a process of its own, started at start-up, that
// blocks on a pipe. The fault filter hands it the path of the report it has
// written (one write, async-signal-safe) and the faulting process ends at
// once; the uploader does the slow part (names for the addresses, the
// upload with time-outs) after it. When the program ends normally the pipe
// closes without a path and the uploader ends too.
//
// The uploader is the program itself, started again with kUploaderArgument:
// main() asks IsUploaderCall first thing and then runs RunUploaderLoop.
//
// Threads: StartUploader at start-up (before other threads: it forks);
// NotifyUploader from the fault filter; RunUploaderLoop in the uploader.
#pragma once

#include <functional>
#include <string>

namespace platform::crash {

inline constexpr const char* kUploaderArgument = "--crash-report-uploader";

// Starts |program| kUploaderArgument <pipe> detached from this process (it
// is not a child of it) and keeps the pipe's writing end. False with
// |error| set when it cannot start.
bool StartUploader(const std::string& program, std::string* error);
// Async-signal-safe: hands |path| to the uploader; nothing without one.
void NotifyUploader(const char* path);
// Closes the pipe (the uploader ends once it has done its work). Tests.
void StopUploader();

bool IsUploaderCall(int argc, char** argv);
// In the uploader: calls |upload| for every path the program hands over
// until the pipe closes, and returns the exit code.
int RunUploaderLoop(int argc, char** argv, const std::function<void(const std::string& path)>& upload);

}  // namespace platform::crash
