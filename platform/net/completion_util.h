// Error mapping shared by the completion sockets.
#pragma once

#include <asio/error.hpp>
#include <system_error>
#include <utility>

#include "platform/base/error.h"
#include "platform/thread/pool.h"

namespace platform {

// The Windows number for an error of a call made now (what the socket
// functions return at once).
inline DWORD SocketStatus(const asio::error_code& ec) {
    if (!ec) return 0;
    if (ec.category() == asio::system_category())
        return WindowsErrorFromErrno(ec.value(), ErrorKind::kSocket);
    return WSAEINVAL;
}

// The Windows number for the status of a finished operation.
inline DWORD CompletionStatus(const asio::error_code& ec) {
    if (!ec) return 0;
    if (ec == asio::error::eof) return WSAECONNRESET;
    if (ec.category() == asio::system_category())
        return WindowsErrorFromErrno(ec.value(), ErrorKind::kCompletion);
    return WSAEINVAL;
}

// A handler started on a pool thread (from another completion, typically the
// next receive of a stream) continues that thread's work: asio then runs it
// on the same thread instead of waking another one for every completion.
template <class F>
struct PoolHandler {
    F f;
    bool continuation;
    template <class... A>
    void operator()(A&&... args) {
        NextScope scope;  // what the handler starts next runs on this thread
        f(std::forward<A>(args)...);
    }
    friend bool asio_handler_is_continuation(PoolHandler* h) { return h->continuation; }
};

template <class F>
PoolHandler<F> OnPool(F f) {
    return {std::move(f), IsPoolThread()};
}

}  // namespace platform
