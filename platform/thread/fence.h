// Asymmetric fences for a handshake whose one side runs on every call and
// whose other side runs seldom. The frequent side costs a compiler barrier;
// the rare side makes every running thread of the process pass a full barrier
// (the kernel's process-wide barrier), which orders the frequent side's earlier
// stores before the rare side's later loads, as two full fences would.
//
// Where the kernel lacks that barrier, and in ThreadSanitizer builds (which
// cannot see it), AsymmetricFences() is false and both sides must use
// sequentially consistent operations instead.
#pragma once

#include <atomic>

namespace platform {

// Decided once, at the first call; never changes afterwards.
bool AsymmetricFences();

// The frequent side: between its own store and its following load.
inline void LightFence() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The rare side: between its own store and its following load. Only when
// AsymmetricFences() is true; a few microseconds.
void HeavyFence();

}  // namespace platform
