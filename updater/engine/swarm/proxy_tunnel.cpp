#include "updater/engine/swarm/proxy_tunnel.h"

#include <cstring>

#include "updater/engine/runtime/log.h"
#include "updater/engine/runtime/socket.h"

namespace updater {

size_t FormatProxyConnect(char* out, uint32_t ip, uint16_t port) {
    char endpoint[kEndpointTextSize];
    FormatEndpoint(endpoint, ip, port, false);
    int n = BoundedFormat(out, static_cast<int>(kProxyConnectSize), "CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n",
                          endpoint, endpoint);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

HRESULT ParseProxyReply(const char* data, size_t length, size_t* headerLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t n = length < kMaxProxyReply ? length : kMaxProxyReply;
    const size_t prefix = n < 5 ? n : 5;
    if (std::memcmp(p, "HTTP/", prefix) != 0) return UPD_E_MSG_PARSE;
    // The version, up to the first blank.
    size_t pos = prefix;
    while (pos < n && p[pos] != ' ') {
        if (p[pos] < 0x21 || p[pos] > 0x7E) return UPD_E_MSG_PARSE;
        ++pos;
    }
    if (pos == n) return length >= kMaxProxyReply ? UPD_E_MSG_PARSE : S_FALSE;
    // The status code, digits up to the next blank or the end of the line.
    size_t code = ++pos;
    int status = 0;
    while (pos < n && p[pos] >= '0' && p[pos] <= '9') {
        if (status < 1000) status = status * 10 + (p[pos] - '0');
        ++pos;
    }
    if (pos == n) return length >= kMaxProxyReply ? UPD_E_MSG_PARSE : S_FALSE;
    if (pos == code || (p[pos] != ' ' && p[pos] != '\r' && p[pos] != '\n')) return UPD_E_MSG_PARSE;
    if (status != 200) return UPD_E_PROXY_CONNECT;
    // The rest of the status line: no control characters but CR and LF.
    while (pos < n && p[pos] != '\n') {
        if ((p[pos] < 0x20 && p[pos] != '\r') || p[pos] == 0x7F) return UPD_E_MSG_PARSE;
        ++pos;
    }
    // Header lines until one of at most 2 bytes with its LF.
    while (pos < n) {
        size_t start = ++pos;
        while (pos < n && p[pos] != '\n') ++pos;
        if (pos == n) break;
        if (pos + 1 - start <= 2) {
            *headerLength = pos + 1;
            return S_OK;
        }
    }
    return length >= kMaxProxyReply ? UPD_E_MSG_PARSE : S_FALSE;
}

}  // namespace updater
