// A blocking TCP client socket whose every step has a time limit: name
// resolution and connect (the connect time-out), each send and each receive
// (SO_SNDTIMEO, SO_RCVTIMEO). For work that may block its own thread but
// must end, such as the crash report upload.
//
// Threads: one owner thread per socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

struct SocketTimeouts {
    int connectMs = 10000;
    int sendMs = 30000;
    int receiveMs = 30000;
};

class BlockingSocket {
public:
    BlockingSocket() = default;
    ~BlockingSocket() { Close(); }
    BlockingSocket(const BlockingSocket&) = delete;
    BlockingSocket& operator=(const BlockingSocket&) = delete;

    // Resolves |host| (a name or a dotted IPv4 address) and connects to its
    // first IPv4 address that answers. False with |error| set otherwise.
    bool Connect(const std::string& host, uint16_t port, const SocketTimeouts& timeouts, std::string* error);
    // Sends all of |data|; false on an error or a send time-out.
    bool SendAll(const void* data, size_t size);
    // One receive: the count, 0 when the peer closed, -1 on an error or the
    // receive time-out.
    long Receive(void* buffer, size_t size);
    void Close();

    bool IsConnected() const { return fd_ >= 0; }
    // The connected address as "a.b.c.d" and its port.
    const std::string& PeerAddress() const { return peer_; }
    uint16_t PeerPort() const { return peerPort_; }

private:
    int fd_ = -1;
    std::string peer_;
    uint16_t peerPort_ = 0;
};

}  // namespace platform::net
