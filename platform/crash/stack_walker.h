// The call-stack walker of the fault filter. It writes, through OnOutput and
// with async-signal-safe calls only, what a report needs to be read later:
// the fault, the thread, the raw return addresses of the faulting thread and
// the process's module map. Turning addresses into function names, files
// and lines is left to SymboliseReport (platform/crash/symbolise.h), which
// runs in another process after the fault.
//
// Output, one text per line (module map texts are chunks of its lines):
//   fault: <signal name> (<signal>) code <si_code> address <hex>
//   fault: std::terminate (uncaught exception)
//   thread: <kernel thread id>
//   pc: <hex>                 the faulting instruction, when known
//   frame: <hex>              each return address, innermost first
//   modules:
//   <copy of /proc/self/maps>
//   end
//
// Threads: ShowCallstack runs on the thread whose stack it walks.
#pragma once

#include "platform/crash/fault_handler.h"

namespace platform::crash {

class StackWalker {
public:
    static constexpr int kMaxFrames = 64;

    virtual ~StackWalker() = default;

    // Loads the unwinder before any fault (its first use may allocate).
    static void Prepare();

    // Walks the calling thread's stack for |record|.
    void ShowCallstack(const CrashRecord& record);

protected:
    virtual void OnOutput(const char* text) = 0;
};

}  // namespace platform::crash
