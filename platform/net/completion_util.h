// Error mapping shared by the completion sockets.
#pragma once

#include <asio/error.hpp>
#include <system_error>

#include "platform/base/error.h"

namespace platform {

// The Windows number for an error of a call made now (what the socket
// functions return at once).
inline DWORD SocketStatus(const asio::error_code& ec) {
    if (!ec) return 0;
    if (ec.category() == asio::system_category()) return WindowsErrorFromErrno(ec.value(), ErrorKind::kSocket);
    return WSAEINVAL;
}

// The Windows number for the status of a finished operation.
inline DWORD CompletionStatus(const asio::error_code& ec) {
    if (!ec) return 0;
    if (ec == asio::error::eof) return WSAECONNRESET;
    if (ec.category() == asio::system_category()) return WindowsErrorFromErrno(ec.value(), ErrorKind::kCompletion);
    return WSAEINVAL;
}

}  // namespace platform
