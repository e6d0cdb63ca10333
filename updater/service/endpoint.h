// Proxy and host texts of the form "host:port" as the service keeps them.
#pragma once

#include <cstdint>

namespace updater {

// An IPv4 address and port in host byte order; address 0 or 0xFFFFFFFF
// means none.
struct Endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
};

inline bool HasAddress(const Endpoint& e) {
    return e.ip != 0 && e.ip != 0xFFFFFFFFu;
}

// {0, 0} for null or empty text, text without ':', or a port (the decimal
// digits after the first ':', up to the first other character) outside
// 1..65535. Otherwise the host before ':' through ResolveHost, which gives
// 0xFFFFFFFF for a name that does not resolve (and for an empty host).
// Blocks on the resolver for a host name: never call it under a lock.
Endpoint ParseEndpoint(const char* text);

}  // namespace updater
