/*
 * Offers sends, receives, connects and accepts that finish through a callback with a context
 * pointer. A call returning 0 has accepted the operation and its callback will follow; any other
 * value is the error, and no callback comes. Sends and receives first try the descriptor directly
 * and turn to the asio reactor when it would block. Each accepted operation is counted in
 * |outstanding|. Close only marks the socket, cancels the waiting work, and leaves closing the
 * descriptor to the last operation that finishes. Callbacks run without the mutex, so they may
 * call the socket again.
 */
#include "platform/net/completion_socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/base/error.h"
#include "platform/net/completion_util.h"
#include "platform/thread/pool.h"
#include "platform/thread/timer_queue.h"

namespace platform {

using asio::ip::tcp;

namespace {

tcp::endpoint ToAsio(const Ipv4Endpoint& e) {
    return tcp::endpoint(asio::ip::address_v4(e.ip), e.port);
}

Ipv4Endpoint FromAsio(const tcp::endpoint& e) {
    Ipv4Endpoint r;
    // An address that is not IPv4 leaves |ip| at its default.
    if (e.address().is_v4()) r.ip = e.address().to_v4().to_uint();
    r.port = e.port();
    return r;
}

}  // namespace

// Every call on the asio socket is made under |mutex|, so starting a receive on
// one thread and continuing a send from a completion on another never touch
// the socket object at the same time. Handlers keep the Impl alive.
struct CompletionSocket::Impl : std::enable_shared_from_this<CompletionSocket::Impl> {
    // Holds the caller's pointer, not a copy: the data must stay valid until the callback. |done|
    // counts the bytes already written.
    struct SendOp {
        const uint8_t* data;
        uint32_t length;
        uint32_t done;
        IoDone callback;
        void* context;
    };
    struct ReceiveOp {
        uint8_t* buffer = nullptr;
        uint32_t room = 0;
        IoDone callback = nullptr;
        void* context = nullptr;
    };

    explicit Impl(tcp::socket s) : socket(std::move(s)) {}

    mutable std::mutex mutex;
    tcp::socket socket;
    // Set once by Close and not cleared again; from then on new operations are refused.
    bool closed = false;
    bool receiving = false;
    bool connecting = false;
    bool timedOut = false;
    DWORD broken = 0;  // the error of a failed send: later sends fail with it
    // Operations accepted but not yet finished. While it is above zero the descriptor stays open,
    // even after Close.
    int outstanding = 0;
    TimerId connectTimer = 0;
    std::deque<SendOp> sends;  // the front one is being written
    ReceiveOp receive;         // valid while |receiving|
    Ipv4Endpoint local, remote;

    // Called under |mutex| after an operation finished.
    void FinishOne() {
        --outstanding;
        // Closing earlier would free the descriptor number while ReadNow may still be using it
        // without the lock, and the system could give that number to another file.
        if (closed && outstanding == 0) {
            asio::error_code ec;
            socket.close(ec);
        }
    }

    // Called under |mutex|. The front send is written at once where the
    // socket takes it, and its completion follows on this thread (RunNext)
    // rather than through the reactor; a socket that is full goes back to
    // the reactor's own write.
    void WriteFront() {
        SendOp& op = sends.front();
        auto self = shared_from_this();
        ssize_t n;
        do {
            // MSG_DONTWAIT keeps the call from blocking with the mutex held, and MSG_NOSIGNAL
            // gives EPIPE instead of a SIGPIPE.
            n = ::send(socket.native_handle(), op.data + op.done, op.length - op.done,
                       MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n > 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            asio::error_code ec;
            if (n < 0) ec = asio::error_code(errno, asio::system_category());
            size_t written = n > 0 ? static_cast<size_t>(n) : 0;
            // OnWritten takes the mutex that is held here, so it can't be called directly. Errors
            // go the same way as written bytes.
            RunNext([self, ec, written] { self->OnWritten(ec, written); });
            return;
        }
        // A full socket: the rest waits for the reactor's write notice.
        socket.async_write_some(
            asio::buffer(op.data + op.done, op.length - op.done),
            OnPool([self](const asio::error_code& ec, size_t n) { self->OnWritten(ec, n); }));
    }

    // A receive reads the descriptor itself first, without a lock: the
    // descriptor stays open while the receive is outstanding, and only one
    // is. Data already there completes at once (through RunNext, so that on a
    // pool thread the completion follows on the same thread without waking
    // another one, and never inside Receive); only an empty socket goes back
    // to the reactor.
    void ReadNow(int fd) {
        ReceiveOp op;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A copy taken under the lock, so that the loop below reads no shared fields.
            op = receive;
        }
        for (;;) {
            ssize_t n = ::recv(fd, op.buffer, op.room, MSG_DONTWAIT);
            // A count of 0 is the peer's orderly close and is reported as success with no bytes.
            // The reactor path below turns its eof into the same result.
            if (n >= 0) {
                DeferReceiveDone(0, static_cast<uint32_t>(n));
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                DeferReceiveDone(CompletionStatus(asio::error_code(errno, asio::system_category())), 0);
                return;
            }
            break;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Close may have run since the read above, and its cancel can't reach a read that has not
        // started. Without this test that read could wait with nobody left to end it.
        if (closed) {
            lock.unlock();
            DeferReceiveDone(ERROR_OPERATION_ABORTED, 0);
            return;
        }
        // The reactor's own read: it tries once more under its lock, so data
        // that arrived since the read above is never waited for.
        auto self = shared_from_this();
        socket.async_read_some(asio::buffer(op.buffer, op.room),
                               OnPool([self](const asio::error_code& ec, size_t n) {
                                   if (ec == asio::error::eof) {
                                       self->ReceiveDone(0, 0);
                                   } else {
                                       self->ReceiveDone(CompletionStatus(ec), static_cast<uint32_t>(n));
                                   }
                               }));
    }

    void DeferReceiveDone(DWORD status, uint32_t n) {
        auto self = shared_from_this();
        RunNext([self, status, n] { self->ReceiveDone(status, n); });
    }

    void ReceiveDone(DWORD status, uint32_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // Cleared before the callback, so that the callback can start the next receive.
        receiving = false;
        if (closed) {
            // After Close the result is aborted with no bytes, even if data had already been read
            // into the buffer.
            status = ERROR_OPERATION_ABORTED;
            n = 0;
        }
        // Copied because a new Receive may overwrite |receive| as soon as the lock is released.
        ReceiveOp op = receive;
        FinishOne();
        lock.unlock();
        op.callback(op.context, status, n);
    }

    void OnWritten(const asio::error_code& ec, size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        SendOp& op = sends.front();
        // Adds up partial writes: of 10000 bytes with 4096 taken, |done| becomes 4096 and
        // WriteFront goes on with the other 5904. The callback comes once, for the whole send.
        op.done += static_cast<uint32_t>(n);
        if (!ec && !closed && op.done < op.length) {
            WriteFront();
            return;
        }
        // Copied before pop_front, which destroys what |op| refers to.
        SendOp finished = op;
        sends.pop_front();
        DWORD status = closed ? ERROR_OPERATION_ABORTED : CompletionStatus(ec);
        // Keeps the first error. A stream with a gap is of no use to the peer, so later sends fail
        // with this error instead of going out.
        if (status != 0 && !closed && broken == 0) broken = status;
        std::deque<SendOp> failed;
        if (broken != 0 || closed) {
            failed.swap(sends);  // the rest can never be sent now
        } else if (!sends.empty()) {
            // The next send starts only now that the one before is complete, which keeps the bytes
            // in the order of the Send calls.
            WriteFront();
        }
        DWORD failStatus = closed ? ERROR_OPERATION_ABORTED : broken;
        FinishOne();
        // FinishOne counted the finished send; the failed ones each took a count in Send and give
        // it back here.
        outstanding -= static_cast<int>(failed.size());
        if (closed && outstanding == 0 && socket.is_open()) {
            asio::error_code ignored;
            socket.close(ignored);
        }
        lock.unlock();
        // The callbacks run in the order of the Send calls, the finished one first with the bytes
        // it got out, then the failed ones with 0.
        finished.callback(finished.context, status, finished.done);
        for (const SendOp& f : failed) f.callback(f.context, failStatus, 0);
    }
};

CompletionSocket::CompletionSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

CompletionSocket::~CompletionSocket() {
    // Ends the work but does not wait for it: handlers hold the Impl, so callbacks may still come
    // after this object is gone.
    Close();
}

CompletionSocketPtr CompletionSocket::Create(DWORD* error) {
    tcp::socket s(IoContext());
    asio::error_code ec;
    s.open(tcp::v4(), ec);
    if (ec) {
        if (error) *error = SocketStatus(ec);
        return nullptr;
    }
    return CompletionSocketPtr(new CompletionSocket(std::make_shared<Impl>(std::move(s))));
}

DWORD CompletionSocket::Bind(const Ipv4Endpoint& local) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->closed) return WSAENOTSOCK;
    asio::error_code ec;
    impl_->socket.bind(ToAsio(local), ec);
    if (ec) return SocketStatus(ec);
    // Read back from the socket, because binding to port 0 lets the system choose the port.
    impl_->local = FromAsio(impl_->socket.local_endpoint(ec));
    return 0;
}

DWORD CompletionSocket::Connect(const Ipv4Endpoint& remote, IoDone done, void* context) {
    Impl* impl = impl_.get();
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->closed) return WSAENOTSOCK;
    if (impl->connecting) return WSAEALREADY;
    impl->connecting = true;
    impl->remote = remote;
    ++impl->outstanding;
    // The timer holds a weak pointer, so a timer still pending does not keep the Impl alive.
    std::weak_ptr<Impl> weak = impl_;
    impl->connectTimer = CreatePoolTimer(kConnectTimeoutMs, 0, [weak] {
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> g(self->mutex);
            // The connect may have finished just before the timer fired; cancelling then would hit
            // sends and receives of the open connection.
            if (self->connecting && !self->closed) {
                self->timedOut = true;
                asio::error_code ec;
                self->socket.cancel(ec);
            }
        }
    });
    // The handler holds a strong reference, so the Impl outlives the connect even if the
    // CompletionSocket is destroyed.
    auto self = impl_;
    impl->socket.async_connect(ToAsio(remote), [self, done, context](const asio::error_code& ec) {
        std::unique_lock<std::mutex> lock(self->mutex);
        self->connecting = false;
        TimerId timer = std::exchange(self->connectTimer, 0);
        DWORD status;
        // Tested first, because the timer's cancel reaches this handler as an aborted operation
        // and would hide that the time ran out.
        if (self->timedOut)
            status = ERROR_SEM_TIMEOUT;
        else if (self->closed)
            status = ERROR_OPERATION_ABORTED;
        else
            status = CompletionStatus(ec);
        if (status == 0) {
            asio::error_code e2;
            // The system picks the local address and port during the connect, so they are known
            // only now.
            self->local = FromAsio(self->socket.local_endpoint(e2));
        }
        self->FinishOne();
        lock.unlock();
        // Deleted after the unlock, since the timer's own callback takes the same mutex.
        if (timer) DeletePoolTimer(timer, false);
        done(context, status, 0);
    });
    return 0;
}

DWORD CompletionSocket::Send(const void* data, uint32_t length, IoDone done, void* context) {
    Impl* impl = impl_.get();
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->closed) return WSAENOTSOCK;
    if (impl->broken) return impl->broken;
    impl->sends.push_back({static_cast<const uint8_t*>(data), length, 0, done, context});
    ++impl->outstanding;
    // With more than one in the queue a write is already under way, and OnWritten will get to this
    // one. Two writes at once could mix their bytes.
    if (impl->sends.size() == 1) impl->WriteFront();
    return 0;
}

DWORD CompletionSocket::Receive(void* buffer, uint32_t room, IoDone done, void* context) {
    Impl* impl = impl_.get();
    int fd;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->closed) return WSAENOTSOCK;
        // One receive at a time: there is a single |receive| slot, and ReadNow relies on being
        // alone.
        if (impl->receiving) return WSAEALREADY;
        impl->receiving = true;
        ++impl->outstanding;
        impl->receive = {static_cast<uint8_t*>(buffer), room, done, context};
        // Stays valid after the unlock because the count raised above keeps the descriptor open.
        fd = impl->socket.native_handle();
    }
    if (room == 0) {
        // recv would read an empty room as the peer's close: complete it empty.
        impl->DeferReceiveDone(0, 0);
        return 0;
    }
    impl->ReadNow(fd);
    return 0;
}

void CompletionSocket::Close() {
    Impl* impl = impl_.get();
    std::deque<Impl::SendOp> queued;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->closed) return;
        impl->closed = true;
        asio::error_code ec;
        // Ends waiting reactor operations; their handlers still run, see |closed| and report the
        // abort.
        impl->socket.cancel(ec);
        // Sends behind the one being written never reached the socket: they
        // complete as aborted from the pool, not inside this call.
        if (impl->sends.size() > 1) queued.assign(impl->sends.begin() + 1, impl->sends.end());
        // The front send stays, because OnWritten still has to find it there when its write ends.
        if (!impl->sends.empty()) impl->sends.resize(1);
        // A queued send implies a front one that is counted as well, so the two are equal only
        // when both are 0: nothing is under way and the socket can close now.
        if (impl->outstanding == static_cast<int>(queued.size())) impl->socket.close(ec);
    }
    if (queued.empty()) return;
    auto self = impl_;
    asio::post(IoContext(), [self, queued = std::move(queued)] {
        for (const Impl::SendOp& op : queued) op.callback(op.context, ERROR_OPERATION_ABORTED, 0);
        std::lock_guard<std::mutex> lock(self->mutex);
        // With three queued sends this takes off two and FinishOne the third, which also closes
        // the socket if nothing else is left. Until then their count keeps it open during the
        // callbacks.
        self->outstanding -= static_cast<int>(queued.size()) - 1;
        self->FinishOne();
    });
}

bool CompletionSocket::IsClosed() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->closed;
}

Ipv4Endpoint CompletionSocket::LocalEndpoint() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->local;
}

Ipv4Endpoint CompletionSocket::RemoteEndpoint() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->remote;
}

int CompletionSocket::Outstanding() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->outstanding;
}

// ---------------------------------------------------------------------------

struct CompletionListener::Impl : std::enable_shared_from_this<CompletionListener::Impl> {
    // Follows the same scheme as the socket: |mutex| guards the acceptor, and |outstanding| counts
    // the accepts still waiting.
    explicit Impl(tcp::acceptor a) : acceptor(std::move(a)) {}
    mutable std::mutex mutex;
    tcp::acceptor acceptor;
    bool closed = false;
    int outstanding = 0;
    Ipv4Endpoint local;
};

CompletionListener::CompletionListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

CompletionListener::~CompletionListener() {
    Close();
}

CompletionListenerPtr CompletionListener::Create(const Ipv4Endpoint& local, int backlog, DWORD* error) {
    tcp::acceptor a(IoContext());
    asio::error_code ec;
    a.open(tcp::v4(), ec);
    // Each step runs only if the one before succeeded, so |ec| holds the first error.
    if (!ec) a.bind(ToAsio(local), ec);
    if (!ec) a.listen(backlog, ec);
    if (ec) {
        if (error) *error = SocketStatus(ec);
        return nullptr;
    }
    auto impl = std::make_shared<Impl>(std::move(a));
    // Gives the port the system chose when |local| asked for port 0.
    impl->local = FromAsio(impl->acceptor.local_endpoint(ec));
    return CompletionListenerPtr(new CompletionListener(std::move(impl)));
}

DWORD CompletionListener::Accept(AcceptDone done, void* context) {
    Impl* impl = impl_.get();
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (impl->closed) return WSAENOTSOCK;
    // Several accepts may wait at the same time; each takes one connection and calls its own
    // |done| once.
    ++impl->outstanding;
    auto self = impl_;
    impl->acceptor.async_accept([self, done, context](const asio::error_code& ec, tcp::socket s) {
        std::unique_lock<std::mutex> lock(self->mutex);
        // A connection that arrives after Close is reported as aborted, and its socket |s| is
        // closed as the handler ends.
        DWORD status = self->closed ? ERROR_OPERATION_ABORTED : CompletionStatus(ec);
        if (--self->outstanding == 0 && self->closed) {
            asio::error_code e2;
            self->acceptor.close(e2);
        }
        lock.unlock();
        CompletionSocketPtr accepted;
        if (status == 0) {
            asio::error_code e2;
            auto impl = std::make_shared<CompletionSocket::Impl>(std::move(s));
            impl->local = FromAsio(impl->socket.local_endpoint(e2));
            impl->remote = FromAsio(impl->socket.remote_endpoint(e2));
            accepted = CompletionSocketPtr(new CompletionSocket(std::move(impl)));
        }
        // The callback receives ownership of the new socket, or a null pointer when |status| is
        // not 0.
        done(context, status, std::move(accepted));
    });
    return 0;
}

void CompletionListener::Close() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->closed) return;
    impl_->closed = true;
    asio::error_code ec;
    impl_->acceptor.cancel(ec);
    // With accepts still waiting, the last of their handlers closes the acceptor instead.
    if (impl_->outstanding == 0) impl_->acceptor.close(ec);
}

Ipv4Endpoint CompletionListener::LocalEndpoint() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->local;
}

int CompletionListener::Outstanding() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->outstanding;
}

// ---------------------------------------------------------------------------

bool ParseDottedIpv4(const char* text, uint32_t* ip) {
    if (!text) return false;
    in_addr a;
    // Takes only the full dotted form and leaves |*ip| alone on failure. The result is in host
    // byte order.
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    *ip = ntohl(a.s_addr);
    return true;
}

bool ResolveHostIpv4(const char* name, uint32_t* ip) {
    if (!name || !*name) return false;
    // A dotted address needs no resolver, so it can't wait on the network; getaddrinfo below may
    // block the calling thread.
    if (ParseDottedIpv4(name, ip)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver would list each address once for every type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* p = list; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
            *ip = ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

std::vector<uint32_t> LocalIpv4Addresses() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        // An interface without an address has a null |ifa_addr|, which must be tested before its
        // family is read.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        if (ip == 0 || ip == 0x7F000001u || ip == 0xFFFFFFFFu) continue;
        out.push_back(ip);
    }
    freeifaddrs(list);
    return out;
}

}  // namespace platform
