/*
 * Leads fatal signals and std::terminate to one process-wide filter and then ends the process by
 * the default action. OnFault and OnTerminate claim the same flag, which is never cleared, so the
 * filter is entered once in the life of the process. The filter pointer is atomic, because a fault
 * may read it while another thread replaces it.
 */
#include "platform/crash/fault_handler.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/crash/alt_stack.h"
#include "platform/crash/stack_walker.h"

namespace {

using platform::crash::CrashRecord;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Set by the first fault: later ones take the default action.
std::atomic<bool> g_handling{false};

void ResumeDefault(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void RunFilter(const CrashRecord& record) {
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load()) filter(&record);
}

void OnFault(int sig, siginfo_t* info, void* context) {
    // exchange returns the old value, so of two threads that fault together just one sees false
    // and runs the filter.
    if (!g_handling.exchange(true)) {
        CrashRecord record;
        record.signal = sig;
        record.code = info ? info->si_code : 0;
        record.address = info ? info->si_addr : nullptr;
        record.context = context;
        RunFilter(record);
    }
    // The signal stays blocked until the handler returns; then it ends the
    // process with the default action (a fault of the code would recur anyway).
    ResumeDefault(sig);
    raise(sig);
}

void OnTerminate() {
    if (!g_handling.exchange(true)) {
        CrashRecord record;
        record.signal = SIGABRT;
        record.fromTerminate = true;
        RunFilter(record);
    }
    // With the default action back, abort ends the process directly instead of entering OnFault.
    ResumeDefault(SIGABRT);
    std::abort();
}

void InstallHandlers() {
    // The unwinder and this thread's stack are made ready before any handler goes in, so the first
    // fault finds both.
    platform::crash::StackWalker::Prepare();
    platform::crash::InstallThreadAltStack();
    for (int sig : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow the normal
        // one has no room for it.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    std::set_terminate(OnTerminate);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    static std::once_flag once;
    // The handlers go in before the filter is stored; a fault in between finds null and simply
    // takes the default action.
    std::call_once(once, InstallHandlers);
    return g_filter.exchange(filter);
}

namespace platform::crash {

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

}  // namespace platform::crash
