// Shared by the two files of PeerConnection: small helpers and constants.
#pragma once

#include <cstdint>

#include "platform/base/clock.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/swarm/peer_connection.h"

namespace updater {
namespace peer_connection_internal {

inline constexpr int32_t kHandshakeSend = -1;  // user1 of the handshake write
// Blocks handed back at once when requests are withdrawn: more than the
// request queue ever holds (FillRequestQueue keeps it below kMaxRequestDepth).
inline constexpr int kReleaseBatch = kMaxRequestDepth * 2;

inline bool IsOwnCode(HRESULT hr) {
    return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x82050000u;
}

inline uint64_t NowMs() {
    return GetTickCount64();
}

// Time since |then|; 0 when another thread stamped it after |now| was read.
inline uint64_t Elapsed(uint64_t now, uint64_t then) {
    return now > then ? now - then : 0;
}

}  // namespace peer_connection_internal
}  // namespace updater
