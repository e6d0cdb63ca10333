// The process's unhandled-fault filter, in the shape of the Windows one: one
// filter for the whole process, called on the thread that faulted. Faults
// are SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (taken on the thread's
// alternate stack, so a stack overflow is caught too) and std::terminate.
//
// Where this differs from Windows: the filter runs inside a signal handler,
// so it may make async-signal-safe calls only (no allocation, no stdio, no
// locks, no settings files). Whatever it returns, the process then ends by
// the fault's own signal (the default action), as the system would end it.
// Only the first fault is filtered: a second fault, or std::terminate while
// the filter runs, takes the default action at once; an uncaught exception
// is filtered once although it ends by SIGABRT.
//
// Threads: SetUnhandledExceptionFilter from any thread (start-up calls it
// before other threads exist); the filter runs on the faulting thread.
#pragma once

#include <cstdint>

namespace platform::crash {

struct CrashRecord {
    int signal = 0;                 // the fault's signal (SIGABRT for std::terminate)
    int code = 0;                   // si_code
    const void* address = nullptr;  // si_addr: the address that faulted
    const void* context = nullptr;  // the thread's ucontext_t; null for std::terminate
    bool fromTerminate = false;     // std::terminate (an uncaught exception)
};

}  // namespace platform::crash

using LPTOP_LEVEL_EXCEPTION_FILTER = long (*)(const platform::crash::CrashRecord* record);
inline constexpr long EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr long EXCEPTION_EXECUTE_HANDLER = 1;

// Installs |filter| (null: none) and returns the one before. The first call
// installs the signal handlers and the terminate handler, loads the stack
// walker's unwinder and gives the calling thread its alternate stack.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

namespace platform::crash {

// The name of a fault signal ("SIGSEGV"), "signal" for any other.
const char* SignalName(int signal);

}  // namespace platform::crash
