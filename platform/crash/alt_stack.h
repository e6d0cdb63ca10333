// Alternate signal stacks. sigaltstack applies to the calling thread only,
// so every thread the platform starts gives itself one (a stack overflow is
// then still reported); the memory is released when the thread ends.
//
// Threads: each call concerns the calling thread only.
#pragma once

#include <cstddef>

namespace platform::crash {

// The least size of an alternate stack the fault handler runs on.
inline constexpr size_t kAltStackSize = 128 * 1024;

// Gives the calling thread an alternate signal stack of at least
// kAltStackSize unless it has one that large already. Idempotent.
void InstallThreadAltStack();

}  // namespace platform::crash
