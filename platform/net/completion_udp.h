// A datagram socket with completion operations, the counterpart of
// CompletionSocket: several receives may be outstanding at once, each send is
// one datagram, and Close completes every outstanding operation once with
// ERROR_OPERATION_ABORTED before the descriptor is freed. A datagram longer
// than the receive room is delivered cut to the room with the status
// ERROR_MORE_DATA, as the system the updater was written for reports it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/types.h"
#include "platform/net/completion_socket.h"

namespace platform {

class CompletionUdpSocket;
using CompletionUdpSocketPtr = std::shared_ptr<CompletionUdpSocket>;

class CompletionUdpSocket {
public:
    struct Impl;

    // A socket bound to |local| (0.0.0.0:0 for any); null with *error set.
    static CompletionUdpSocketPtr Create(const Ipv4Endpoint& local, DWORD* error);
    ~CompletionUdpSocket();
    CompletionUdpSocket(const CompletionUdpSocket&) = delete;
    CompletionUdpSocket& operator=(const CompletionUdpSocket&) = delete;

    // Starts one receive into |buffer|; |from| receives the sender and must
    // stay valid until |done|. 0 when started.
    DWORD ReceiveFrom(void* buffer, uint32_t room, Ipv4Endpoint* from, IoDone done, void* context);
    // Starts sending one datagram; the bytes stay the caller's until |done|.
    DWORD SendTo(const Ipv4Endpoint& to, const void* data, uint32_t length, IoDone done, void* context);
    void Close();
    Ipv4Endpoint LocalEndpoint() const;
    int Outstanding() const;

private:
    explicit CompletionUdpSocket(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
