/*
 * Turns a "host:port" text into an address and port, and gives an empty Endpoint when the colon or
 * a usable port is missing.
 */
#include "updater/service/endpoint.h"

#include <cstring>
#include <string>

#include "updater/engine/runtime/socket.h"

namespace updater {

Endpoint ParseEndpoint(const char* text) {
    if (!text || !*text) return {};
    const char* colon = std::strchr(text, ':');
    if (!colon) return {};
    uint32_t port = 0;
    for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p) {
        port = port * 10 + static_cast<uint32_t>(*p - '0');
        // Tested after each digit, so a long run of digits cannot overflow the 32-bit value.
        if (port > 65535) return {};
    }
    if (port == 0) return {};
    const std::string host(text, static_cast<size_t>(colon - text));
    return Endpoint{ResolveHost(host.c_str()), static_cast<uint16_t>(port)};
}

}  // namespace updater
