// A stand-in program for the crash reporter's tests: it installs the
// reporter as the client does and then crashes as its argument says, on a
// platform thread or on the main thread. Started again with the uploader's
// argument it is the uploader, as the client is.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "client/windows/crash_report.h"
#include "client/windows/crash_upload.h"
#include "platform/crash/uploader.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"

namespace {

__attribute__((noinline)) void CrashByNullWrite() {
    volatile int* target = nullptr;
    *target = 42;
}

// Recurses until the stack is gone (|limit| is never reached).
volatile int g_limit = 1 << 30;

__attribute__((noinline)) int OverflowTheStack(int depth) {
    volatile char ballast[512];
    ballast[0] = static_cast<char>(depth);
    if (depth >= g_limit) return 0;
    return OverflowTheStack(depth + 1) + ballast[0];
}

DWORD NullWriteThread(LPVOID) {
    CrashByNullWrite();
    return 0;
}

DWORD OverflowThread(LPVOID) {
    return static_cast<DWORD>(OverflowTheStack(0));
}

int RunOnThread(LPTHREAD_START_ROUTINE body) {
    HANDLE thread = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    if (!thread) return 4;
    WaitForSingleObject(thread, INFINITE);
    return 5;  // not reached: the thread crashes the process
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::crash::IsUploaderCall(argc, argv)) return RunCrashUploader(argc, argv);
    std::string error;
    if (!InstallCrashReporter(&error)) {
        std::fprintf(stderr, "crasher: %s\n", error.c_str());
        return 3;
    }
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "null-on-thread") return RunOnThread(NullWriteThread);
    if (what == "overflow-on-thread") return RunOnThread(OverflowThread);
    if (what == "null") CrashByNullWrite();
    if (what == "throw") throw std::runtime_error("nobody catches this");
    return 0;
}
