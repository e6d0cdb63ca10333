/*
 * Builds a 64-bit xorshift generator whose copies share one state, so a draw through one copy
 * advances them all; draws must not overlap between threads.
 */
#include "updater/engine/swarm/swarm_random.h"

#include <memory>

#include "platform/base/clock.h"

namespace updater {

SwarmRandom DefaultSwarmRandom() {
    auto state = std::make_shared<uint64_t>(0);
    *state = (GetTickCount64() * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(state.get()) ^ 1;
    return [state] {
        uint64_t x = *state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        *state = x;
        return static_cast<uint32_t>(x >> 32);
    };
}

}  // namespace updater
