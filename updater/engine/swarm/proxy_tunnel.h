// The HTTP CONNECT tunnel a peer connection opens through the engine's proxy:
// the request and the reading of the proxy's reply header.
//
// Where this differs from a plain reading of the design: the request carries
// the Host line HTTP/1.1 requires, and a reply header that does not end
// within kMaxProxyReply bytes is refused rather than read on.
//
// Threads: plain functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/result.h"

namespace updater {

inline constexpr size_t kMaxProxyReply = 1000;
inline constexpr size_t kProxyConnectSize = 96;

// "CONNECT a.b.c.d:p HTTP/1.1\r\nHost: a.b.c.d:p\r\n\r\n" for |ip|:|port|
// (host byte order); returns its length.
size_t FormatProxyConnect(char* out, uint32_t ip, uint16_t port);

// Reads the reply header in data[0, length) from its first byte: S_FALSE
// while it is incomplete (and shorter than kMaxProxyReply), S_OK with its
// length in *headerLength once the empty line is in, UPD_E_PROXY_CONNECT for a
// status other than 200, UPD_E_MSG_PARSE for a malformed or oversized header.
// Bytes after the header are the tunnel's.
HRESULT ParseProxyReply(const char* data, size_t length, size_t* headerLength);

}  // namespace updater
