// Reads "host:port" texts (proxy settings, the agent's proxy requests).
#pragma once

#include "updater/engine/runtime/socket.h"

namespace updater {

// {0, 0} for a null or empty text, a text without ':' or a port outside
// 1..65535 (digits up to the first non-digit). The host is resolved with
// ResolveHost, so a name blocks on the resolver: call it before taking any
// lock. An unresolvable host gives the address 0xFFFFFFFF.
SocketAddress ParseEndpoint(const char* text);

}  // namespace updater
