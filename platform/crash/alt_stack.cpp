/*
 * Maps an alternate signal stack for the calling thread and ties it to a thread-local holder. The
 * holder is filled only after sigaltstack has accepted the mapping, so its destructor releases
 * just what was mapped here. A failure on the way leaves the thread as it was and is not reported.
 */
#include "platform/crash/alt_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform::crash {

namespace {

size_t WantedSize() {
    const long system = sysconf(_SC_SIGSTKSZ);
    // sysconf gives -1 when it has no value; cast to size_t that would win the max, so it counts
    // as 0.
    return std::max(kAltStackSize, system > 0 ? static_cast<size_t>(system) : size_t{0});
}

// The stack this thread installed; switched off and unmapped at thread exit.
struct ThreadAltStack {
    void* memory = nullptr;
    size_t size = 0;

    ~ThreadAltStack() {
        if (!memory) return;
        stack_t current{};
        // Another stack may have been set since, and that one must stay on. Ours is switched off
        // before the unmapping, so that no signal lands on freed memory.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, size);
    }
};

thread_local ThreadAltStack t_altStack;

}  // namespace

void InstallThreadAltStack() {
    if (t_altStack.memory) return;
    const size_t wanted = WantedSize();
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= wanted)
        return;  // one that serves already (the sanitizer's, or the caller's own)
    void* memory =
        mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = wanted;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, wanted);
        return;
    }
    t_altStack.memory = memory;
    t_altStack.size = wanted;
}

}  // namespace platform::crash
