/*
 * Runs datagram receives and sends on an asio socket and reports the end of each through the
 * caller's function. ReceiveFrom and SendTo refuse a closed socket, count the operation and start
 * it; its handler settles the status under the mutex, calls FinishOne, and releases the mutex
 * before it calls out. Handlers share ownership of Impl, so the state outlives the wrapper object
 * while operations are pending. Close cancels, and the descriptor is closed by whichever comes
 * last, Close itself or the final FinishOne.
 */
#include "platform/net/completion_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <mutex>

#include "platform/net/completion_util.h"
#include "platform/thread/pool.h"

namespace platform {

using asio::ip::udp;

// Receives wait for readability and read with recvmsg themselves, which tells
// a cut datagram apart from a whole one (asio does not). As with the TCP
// socket, every call on the asio object is made under |mutex|.
struct CompletionUdpSocket::Impl : std::enable_shared_from_this<CompletionUdpSocket::Impl> {
    // The arguments of one receive, copied into its handler so that several can wait
    // independently. The pointers must stay valid until done is called.
    struct Receive {
        void* buffer;
        uint32_t room;
        Ipv4Endpoint* from;
        IoDone done;
        void* context;
    };

    explicit Impl(udp::socket s) : socket(std::move(s)) {}

    mutable std::mutex mutex;
    udp::socket socket;
    bool closed = false;
    // Drops just before done is called, so zero does not mean that the last callback has returned.
    int outstanding = 0;
    Ipv4Endpoint local;

    // Needs the mutex held, and runs once for each increment of outstanding. If Close finds two
    // operations pending, the first to finish takes the count from 2 to 1 and leaves the
    // descriptor open; the second closes it.
    void FinishOne() {
        if (--outstanding == 0 && closed) {
            asio::error_code ec;
            socket.close(ec);
        }
    }

    // Under |mutex|.
    void Wait(const Receive& r) {
        auto self = shared_from_this();
        socket.async_wait(udp::socket::wait_read,
                          OnPool([self, r](const asio::error_code& ec) { self->OnReadable(ec, r); }));
    }

    void OnReadable(const asio::error_code& ec, const Receive& r) {
        std::unique_lock<std::mutex> lock(mutex);
        DWORD status = 0;
        uint32_t bytes = 0;
        // Tested before ec: a wait that had already succeeded when Close ran must still report the
        // abort and read nothing.
        if (closed) {
            status = ERROR_OPERATION_ABORTED;
        } else if (ec) {
            status = CompletionStatus(ec);
        } else {
            sockaddr_in sender{};
            iovec iov{r.buffer, r.room};
            msghdr msg{};
            msg.msg_name = &sender;
            msg.msg_namelen = sizeof(sender);
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            // One datagram can wake several waiting receives. A blocking read would then hang the
            // losers while they hold the mutex.
            ssize_t n = recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // The operation is still the same one, so it stays counted and FinishOne is not
                // called.
                Wait(r);  // another receive took the datagram
                return;
            }
            if (n < 0) {
                status = WindowsErrorFromErrno(errno, ErrorKind::kCompletion);
            } else {
                bytes = static_cast<uint32_t>(n);
                // bytes is what was copied, not the datagram's length: 100 bytes arriving for a
                // room of 64 report ERROR_MORE_DATA with 64. The sender is filled in here too.
                if (msg.msg_flags & MSG_TRUNC) status = ERROR_MORE_DATA;
                r.from->ip = ntohl(sender.sin_addr.s_addr);
                r.from->port = ntohs(sender.sin_port);
            }
        }
        FinishOne();
        // The mutex is not recursive, so it must be free before done, which may start the next
        // receive on this socket.
        lock.unlock();
        r.done(r.context, status, bytes);
    }
};

CompletionUdpSocket::CompletionUdpSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Does not wait for pending operations. Their callbacks can run after this returns, so the
// contexts must live until then.
CompletionUdpSocket::~CompletionUdpSocket() {
    Close();
}

CompletionUdpSocketPtr CompletionUdpSocket::Create(const Ipv4Endpoint& local, DWORD* error) {
    udp::socket s(IoContext());
    asio::error_code ec;
    s.open(udp::v4(), ec);
    if (!ec) s.bind(udp::endpoint(asio::ip::address_v4(local.ip), local.port), ec);
    if (!ec) s.non_blocking(true, ec);
    if (ec) {
        if (error) *error = SocketStatus(ec);
        return nullptr;
    }
    auto impl = std::make_shared<Impl>(std::move(s));
    // Read back after the bind to learn the port the system chose when 0 was asked for, and kept
    // so that LocalEndpoint still answers after the close.
    udp::endpoint bound = impl->socket.local_endpoint(ec);
    impl->local.ip = bound.address().to_v4().to_uint();
    impl->local.port = bound.port();
    return CompletionUdpSocketPtr(new CompletionUdpSocket(std::move(impl)));
}

DWORD CompletionUdpSocket::ReceiveFrom(void* buffer, uint32_t room, Ipv4Endpoint* from, IoDone done,
                                       void* context) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->closed) return WSAENOTSOCK;
    ++impl_->outstanding;
    impl_->Wait({buffer, room, from, done, context});
    return 0;
}

DWORD CompletionUdpSocket::SendTo(const Ipv4Endpoint& to, const void* data, uint32_t length, IoDone done,
                                  void* context) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->closed) return WSAENOTSOCK;
    // A datagram is tried at once, so that a send the system refuses fails in
    // this call and leaves the socket alone; only a full send buffer waits.
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = htonl(to.ip);
    dest.sin_port = htons(to.port);
    ssize_t n = sendto(impl_->socket.native_handle(), data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&dest), sizeof(dest));
    // Returns before the operation is counted, so done is never called for a refused send.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return WindowsErrorFromErrno(errno, ErrorKind::kSocket);
    ++impl_->outstanding;
    auto self = impl_;
    if (n >= 0) {
        // The datagram has already gone out, but done must not run inside this call, so the
        // completion is posted. It reports success even if Close comes in between.
        asio::post(IoContext(), [self, done, context, n] {
            {
                std::lock_guard<std::mutex> g(self->mutex);
                self->FinishOne();
            }
            done(context, 0, static_cast<uint32_t>(n));
        });
        return 0;
    }
    // Reached only with a full send buffer. The caller's bytes are not copied here, so they must
    // remain until done.
    impl_->socket.async_send_to(
        asio::buffer(data, length), udp::endpoint(asio::ip::address_v4(to.ip), to.port),
        [self, done, context](const asio::error_code& ec, size_t sent) {
            std::unique_lock<std::mutex> g(self->mutex);
            DWORD status = self->closed ? ERROR_OPERATION_ABORTED : CompletionStatus(ec);
            self->FinishOne();
            g.unlock();
            done(context, status, static_cast<uint32_t>(sent));
        });
    return 0;
}

void CompletionUdpSocket::Close() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->closed) return;
    impl_->closed = true;
    asio::error_code ec;
    // The cancelled handlers need the mutex, so they see closed already set.
    impl_->socket.cancel(ec);
    // With nothing outstanding, no FinishOne will follow to close the descriptor.
    if (impl_->outstanding == 0) impl_->socket.close(ec);
}

Ipv4Endpoint CompletionUdpSocket::LocalEndpoint() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->local;
}

int CompletionUdpSocket::Outstanding() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->outstanding;
}

}  // namespace platform
