// Proxy and host texts of the form "host:port" as the service keeps them,
// read by the engine's ParseEndpoint.
#pragma once

#include "updater/engine/runtime/parse_endpoint.h"

namespace updater {

// An IPv4 address and port in host byte order; address 0 or 0xFFFFFFFF
// means none.
using Endpoint = SocketAddress;

inline bool HasAddress(const Endpoint& e) {
    return e.ip != 0 && e.ip != 0xFFFFFFFFu;
}

}  // namespace updater
