// The random source of a download's decisions (random start of a piece scan,
// a random candidate, a random bucket, the 3-in-4 tie break). Tests inject a
// fixed sequence; the default is a small generator seeded per download.
#pragma once

#include <cstdint>
#include <functional>

namespace updater {

using SwarmRandom = std::function<uint32_t()>;

// A xorshift generator seeded from the clock and the address of its state.
SwarmRandom DefaultSwarmRandom();

}  // namespace updater
