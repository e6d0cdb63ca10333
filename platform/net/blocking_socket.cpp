/*
 * Implements a client TCP connection on blocking calls with time limits. Connect resolves the
 * host, tries its IPv4 addresses in turn through ConnectWithin and keeps the first that answers,
 * with the send and receive limits set on it. SendAll and Receive then work on that descriptor and
 * fail at once while there is none. |fd_| is the whole connection state: -1 means not connected.
 */
#include "platform/net/blocking_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

// Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us. For the socket
// time-outs a zero value means no limit.
timeval ToTimeval(int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Connects |fd| to |address| within |ms|; errno tells why not.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int ms) {
    // A blocking connect has no limit of its own, so the socket is made non-blocking and poll does
    // the waiting.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, address, length);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = poll(&p, 1, ms);
        if (rc == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (rc < 0) return false;
        int soError = 0;
        socklen_t soLength = sizeof(soError);
        // poll also wakes for a failed connect, so being writable proves nothing; SO_ERROR holds
        // the real result.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength);
        if (soError != 0) {
            errno = soError;
            return false;
        }
        rc = 0;
    }
    // SendAll and Receive need a blocking socket again. The failures above skip this, as the
    // caller closes |fd| then.
    fcntl(fd, F_SETFL, flags);
    return rc == 0;
}

}  // namespace

bool BlockingSocket::Connect(const std::string& host, uint16_t port, const SocketTimeouts& timeouts,
                             std::string* error) {
    // Drops an earlier connection first; the end of this function judges success by |fd_| alone.
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        if (error) *error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    std::string why = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // The limit holds for each address: two silent ones at 10000 ms take 20 seconds. |why|
        // keeps the last failure.
        if (!ConnectWithin(fd, a->ai_addr, a->ai_addrlen, timeouts.connectMs)) {
            why = std::strerror(errno);
            close(fd);
            continue;
        }
        const timeval send = ToTimeval(timeouts.sendMs);
        const timeval receive = ToTimeval(timeouts.receiveMs);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
        // The hints ask for AF_INET only, so the cast fits each address found.
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        peer_ = text;
        peerPort_ = ntohs(in->sin_port);
        fd_ = fd;
        break;
    }
    freeaddrinfo(found);
    if (fd_ < 0 && error) *error = "cannot connect to " + host + ":" + service + ": " + why;
    return fd_ >= 0;
}

bool BlockingSocket::SendAll(const void* data, size_t size) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A time-out ends here too. Part of the data may have gone out by then, and the caller is
        // not told how much.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long BlockingSocket::Receive(void* buffer, size_t size) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t n = recv(fd_, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

void BlockingSocket::Close() {
    if (fd_ >= 0) close(fd_);
    // Makes a second Close, or the destructor after one, do nothing. The peer address and port
    // keep their last values.
    fd_ = -1;
}

}  // namespace platform::net
