/*
 * Splits a text at its first colon and checks the port before resolving the host, so a bad port
 * costs no lookup.
 */
#include "updater/engine/runtime/parse_endpoint.h"

#include <cstring>
#include <string>

namespace updater {

SocketAddress ParseEndpoint(const char* text) {
    SocketAddress none{};
    if (!text || !*text) return none;
    const char* colon = std::strchr(text, ':');
    if (!colon) return none;
    uint32_t port = 0;
    for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p) {
        port = port * 10 + static_cast<uint32_t>(*p - '0');
        if (port > 65535) return none;  // also keeps long digit runs from overflowing
    }
    if (port == 0) return none;
    // The host may be empty: ":80" hands "" to ResolveHost.
    std::string host(text, static_cast<size_t>(colon - text));
    SocketAddress a{};
    a.ip = ResolveHost(host.c_str());
    a.port = static_cast<uint16_t>(port);
    return a;
}

}  // namespace updater
