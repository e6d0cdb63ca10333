/*
 * Reports one fault as a run of short texts sent through the virtual OnOutput. Each line is built
 * in a fresh SafeText on the stack, and the module map is copied through a stack buffer in pieces.
 * Prepare has to run before the first fault, because ShowCallstack relies on backtrace having its
 * unwinder loaded.
 */
#include "platform/crash/stack_walker.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/crash/safe_text.h"

namespace platform::crash {

namespace {

// Zero stands for an unknown address: ShowCallstack then prints no pc line and starts at the first
// frame.
uintptr_t FaultingPc(const void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

}  // namespace

void StackWalker::Prepare() {
    void* frames[2];
    backtrace(frames, 2);
}

void StackWalker::ShowCallstack(const CrashRecord& record) {
    SafeText fault;
    if (record.fromTerminate) {
        fault.Add("fault: std::terminate (uncaught exception)\n");
    } else {
        fault.Add("fault: ")
            .Add(SignalName(record.signal))
            .Add(" (")
            .AddDec(record.signal)
            .Add(") code ")
            .AddDec(record.code)
            .Add(" address ")
            .AddHex(reinterpret_cast<uintptr_t>(record.address))
            .Add("\n");
    }
    OnOutput(fault.c_str());
    SafeText thread;
    thread.Add("thread: ").AddDec(static_cast<long long>(syscall(SYS_gettid))).Add("\n");
    OnOutput(thread.c_str());

    const uintptr_t pc = FaultingPc(record.context);
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // The frames of the handler come first; the faulting one is the pc.
    int first = 0;
    if (pc != 0) {
        SafeText line;
        line.Add("pc: ").AddHex(pc).Add("\n");
        OnOutput(line.c_str());
        // The frame equal to pc ends the handler's own part and is already printed as the pc line,
        // so a match at index 3 starts the output at index 4. Without a match first stays 0 and
        // the handler's frames are printed too.
        for (int i = 0; i < count; ++i)
            if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
                first = i + 1;
                break;
            }
    }
    for (int i = first; i < count; ++i) {
        SafeText line;
        line.Add("frame: ").AddHex(reinterpret_cast<uintptr_t>(frames[i])).Add("\n");
        OnOutput(line.c_str());
    }

    OnOutput("modules:\n");
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[1024];
        for (;;) {
            // One byte is kept back for the terminating zero that OnOutput's C string needs. A
            // chunk can end in the middle of a map line, so the pieces only make sense joined as
            // they come.
            const ssize_t n = read(fd, chunk, sizeof(chunk) - 1);
            if (n <= 0) break;
            chunk[n] = '\0';
            OnOutput(chunk);
        }
        close(fd);
    }
    OnOutput("end\n");
}

}  // namespace platform::crash
