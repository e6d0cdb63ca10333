/*
 * Implements CAsyncSocket on non-blocking kernel sockets, with asio used mainly to wait for
 * readiness on the pool threads. Each open socket has a SocketCore, shared between the object and
 * its waiting handlers; a handler locks the core, updates its flags and posts a notice to the
 * owner thread, where DispatchNotification finds the object by handle and calls its On... member.
 * Reading and accepting work in turns: one notice is posted, and the next Receive or Accept arms
 * the next wait. The registry mutex and a core's mutex are never held together, so they need no
 * locking order.
 */
#include "platform/net/async_socket.h"

#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/error.h"
#include "platform/thread/message.h"
#include "platform/thread/pool.h"
#include "platform/thread/thread.h"

// Socket errors and general errors share one per-thread value, so a code set with SetLastError in
// this file is what the caller reads here.
int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}
void WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

namespace platform {

// The part of a socket that the pool threads reach: everything in it is used
// under |mutex|, and it outlives the CAsyncSocket until the last waiting
// handler has run.
struct SocketCore {
    explicit SocketCore(asio::io_context& io) : socket(io) {}

    std::mutex mutex;
    asio::ip::tcp::socket socket;
    SOCKET id = INVALID_SOCKET;
    // Read under the mutex at the moment a notice is posted, so after Attach even a wait armed
    // earlier reports to the new thread.
    DWORD owner = 0;
    // Mask of the FD_ events the owner wants; Notify drops the others, but the flags below change
    // all the same.
    long events = 0;
    // Set once, by Close. Handlers that run later see it and leave without touching the socket or
    // posting.
    bool closed = false;
    // Set when a connect succeeds or by Accept, and not cleared when the peer goes away; Send and
    // Receive then report what the kernel says.
    bool connected = false;
    bool readWaiting = false;   // a wait for readability is outstanding
    bool readNotified = false;  // FD_READ posted; the next Receive re-arms
    // Once set, ArmRead starts no further wait and a failed write in ArmWrite posts no FD_CLOSE of
    // its own.
    bool closeNotified = false;
    bool writeWaiting = false;
    bool listening = false;
    bool acceptWaiting = false;   // a wait for a connection is outstanding
    bool acceptNotified = false;  // FD_ACCEPT posted; the next Accept re-arms
    std::string tail;             // accepted by Send, not yet written
    // Index in |tail| of the first byte not yet written. FlushTail resets it together with the
    // tail, so an empty tail means that nothing is pending.
    size_t tailPos = 0;
};

namespace {

// The atomic increment gives each socket its own number whichever thread creates it, with no lock
// taken.
std::atomic<SOCKET> g_nextHandle{0x100};

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<SOCKET, CAsyncSocket*>& Registry() {
    // Allocated once and not freed, so a socket object destroyed during static destruction can
    // still remove its entry.
    static auto* r = new std::unordered_map<SOCKET, CAsyncSocket*>;
    return *r;
}
// Sockets between Detach and Attach (guarded by the registry mutex).
std::unordered_map<SOCKET, std::shared_ptr<SocketCore>>& Detached() {
    static auto* d = new std::unordered_map<SOCKET, std::shared_ptr<SocketCore>>;
    return *d;
}

// Turns an asio error into the Windows code carried in a notice. Only system-category values are
// errno numbers and can be mapped as such; end of file counts as a reset, and errors of other
// categories become WSAECONNABORTED.
DWORD SocketError(const asio::error_code& ec) {
    if (!ec) return 0;
    if (ec == asio::error::eof) return WSAECONNRESET;
    if (ec.category() == asio::system_category())
        return WindowsErrorFromErrno(ec.value(), ErrorKind::kSocket);
    return WSAECONNABORTED;
}

// Callers hold the core's mutex, which keeps |closed|, |events| and |owner| consistent while the
// notice is built. The error is cut to 16 bits because it travels in the high word of lParam.
void Notify(SocketCore& core, long event, DWORD error) {
    if (core.closed || !(core.events & event)) return;
    PostThreadMessage(core.owner, kSocketNotifyMessage, core.id,
                      WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

void ArmRead(const std::shared_ptr<SocketCore>& core);
void ArmWrite(const std::shared_ptr<SocketCore>& core);

// Called with the mutex held when the socket has become readable: tells data
// from an orderly close and from a reset by peeking at one byte.
void OnReadable(SocketCore& core, const std::shared_ptr<SocketCore>& self) {
    char byte;
    // MSG_PEEK leaves the byte in the kernel for the owner's Receive. A result of 0 comes only
    // when no data is left, so an orderly close is reported after the owner has read what arrived
    // before it.
    ssize_t n = ::recv(core.socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        core.readNotified = true;
        Notify(core, FD_READ, 0);
    } else if (n == 0) {
        core.closeNotified = true;
        Notify(core, FD_CLOSE, 0);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // The wake-up brought nothing to read, so wait again without telling the owner. This works
        // because the handler cleared |readWaiting| before calling here.
        ArmRead(self);
    } else {
        core.closeNotified = true;
        Notify(core, FD_CLOSE, WindowsErrorFromErrno(errno, ErrorKind::kSocket));
    }
}

// Call with the mutex held; it does nothing when a wait is already out or a notice is unanswered,
// so callers need not check first. Without the |readNotified| test, unread data would keep the
// socket readable and fill the owner's queue with FD_READ.
void ArmRead(const std::shared_ptr<SocketCore>& core) {
    if (core->readWaiting || core->readNotified || core->closeNotified || core->closed || !core->connected)
        return;
    core->readWaiting = true;
    // The lambda's copy of |core| keeps it alive until the handler has run, even if the
    // CAsyncSocket is gone by then. asio does not run the handler inside async_wait, so arming
    // with the mutex held cannot deadlock.
    core->socket.async_wait(asio::socket_base::wait_read, [core](const asio::error_code& ec) {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->readWaiting = false;
        // Close cancels outstanding waits, which then end with operation_aborted; that is not a
        // connection failure and must not reach the owner as FD_CLOSE.
        if (core->closed || ec == asio::error::operation_aborted) return;
        if (ec) {
            core->closeNotified = true;
            Notify(*core, FD_CLOSE, SocketError(ec));
            return;
        }
        OnReadable(*core, core);
    });
}

// The accepting twin of ArmRead: a listening socket becomes readable when a connection waits in
// its queue. A failed wait is also reported as FD_ACCEPT, with the error code in the notice.
void ArmAccept(const std::shared_ptr<SocketCore>& core) {
    if (core->acceptWaiting || core->acceptNotified || core->closed || !core->listening) return;
    core->acceptWaiting = true;
    core->socket.async_wait(asio::socket_base::wait_read, [core](const asio::error_code& ec) {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->acceptWaiting = false;
        if (core->closed || ec == asio::error::operation_aborted) return;
        core->acceptNotified = true;
        Notify(*core, FD_ACCEPT, SocketError(ec));
    });
}

// Writes as much of the tail as the kernel takes. False on a hard error.
bool FlushTail(SocketCore& core, int* err) {
    while (core.tailPos < core.tail.size()) {
        // MSG_NOSIGNAL makes a write to a broken connection fail with EPIPE instead of raising
        // SIGPIPE, which would by default end the process.
        ssize_t n = ::send(core.socket.native_handle(), core.tail.data() + core.tailPos,
                           core.tail.size() - core.tailPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // True here means no error, not that all is written; callers look at |tail| to tell
            // the two apart.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            *err = errno;
            // The tail is kept on a hard error, so the next Send tries it again and fails before
            // taking new data.
            return false;
        }
        core.tailPos += static_cast<size_t>(n);
    }
    core.tail.clear();
    core.tailPos = 0;
    return true;
}

// Waits for room in the kernel's send buffer and then flushes the tail. Needs the mutex held; a
// second call while a wait is out changes nothing, so Send may call it freely.
void ArmWrite(const std::shared_ptr<SocketCore>& core) {
    if (core->writeWaiting || core->closed) return;
    core->writeWaiting = true;
    core->socket.async_wait(asio::socket_base::wait_write, [core](const asio::error_code& ec) {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->writeWaiting = false;
        if (core->closed || ec == asio::error::operation_aborted) return;
        int err = 0;
        if (ec || !FlushTail(*core, &err)) {
            if (!core->closeNotified) {
                core->closeNotified = true;
                Notify(*core, FD_CLOSE,
                       ec ? SocketError(ec) : WindowsErrorFromErrno(err, ErrorKind::kSocket));
            }
            return;
        }
        // FD_WRITE is held back until the tail is empty. With a tail of 5000 bytes of which the
        // kernel takes 3000, |tailPos| becomes 3000 and another wait starts; when the other 2000
        // are gone, the notice is posted.
        if (!core->tail.empty())
            ArmWrite(core);
        else
            Notify(*core, FD_WRITE, 0);
    });
}

}  // namespace

bool ParseIPv4(const char* text, in_addr* address) {
    return text != nullptr && inet_pton(AF_INET, text, address) == 1;
}

std::string FormatIPv4(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool ResolveIPv4(const char* host, in_addr* address) {
    if (!host || !*host) return false;
    // Dotted addresses are settled here without the resolver, which may block the calling thread
    // for as long as a lookup takes.
    if (ParseIPv4(host, address)) return true;
    addrinfo hints{};
    // Restricting the lookup to AF_INET is what makes the cast to sockaddr_in below valid. When a
    // name has several addresses, the first one returned is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace platform

// Finds the object through the registry, so a closed or detached handle gives WSAENOTSOCK.
int ioctlsocket(SOCKET s, long command, DWORD* argument) {
    CAsyncSocket* socket = CAsyncSocket::FromHandle(s);
    if (!socket) {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    return socket->IOCtl(command, argument) ? 0 : SOCKET_ERROR;
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    // The qualified call makes plain that a Close overridden in a derived class does not run here:
    // that part of the object is already destroyed.
    if (core_) CAsyncSocket::Close();
}

BOOL CAsyncSocket::Create(UINT port, int type, long events, LPCTSTR address) {
    if (core_) {
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    if (type != SOCK_STREAM) {
        SetLastError(WSAEPROTONOSUPPORT);
        return FALSE;
    }
    // The core stays local until everything has succeeded. On an early return its last reference
    // goes, which closes the descriptor and leaves this object unopened and free for another
    // Create.
    auto core = std::make_shared<platform::SocketCore>(platform::IoContext());
    asio::error_code ec;
    core->socket.open(asio::ip::tcp::v4(), ec);
    if (!ec) core->socket.non_blocking(true, ec);
    // Either a port or an address is enough to bind: a port alone binds on every local interface,
    // an address with port 0 lets the kernel pick the port.
    if (!ec && (port != 0 || (address && *address))) {
        in_addr local{};
        local.s_addr = htonl(INADDR_ANY);
        if (address && *address && inet_pton(AF_INET, address, &local) != 1) {
            SetLastError(WSAEINVAL);
            return FALSE;
        }
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        sin.sin_addr = local;
        if (::bind(core->socket.native_handle(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
            ec.assign(errno, asio::system_category());
    }
    if (ec) {
        SetLastError(platform::SocketError(ec));
        return FALSE;
    }
    // No lock on the core is needed while filling it in: no wait is armed yet, so no pool thread
    // can reach it.
    core->id = platform::g_nextHandle.fetch_add(1);
    core->owner = GetCurrentThreadId();
    core->events = events;
    core_ = std::move(core);
    m_hSocket = core_->id;
    std::lock_guard<std::mutex> lock(platform::RegistryMutex());
    platform::Registry()[m_hSocket] = this;
    return TRUE;
}

// Resolves before any core lock is taken, so a slow lookup does not hold up handlers of this
// socket.
BOOL CAsyncSocket::Connect(LPCTSTR host, UINT port) {
    in_addr address{};
    if (!platform::ResolveIPv4(host, &address)) {
        SetLastError(WSAHOST_NOT_FOUND);
        return FALSE;
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    sin.sin_addr = address;
    return Connect(reinterpret_cast<const SOCKADDR*>(&sin), sizeof sin);
}

BOOL CAsyncSocket::Connect(const SOCKADDR* address, int length) {
    return ConnectHelper(address, length);
}

// Starts the connection and returns FALSE in every case; WSAEWOULDBLOCK is the code that means it
// is under way, any other that it was not started.
BOOL CAsyncSocket::ConnectHelper(const SOCKADDR* address, int length) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) {
        SetLastError(WSAEAFNOSUPPORT);
        return FALSE;
    }
    const auto* sin = reinterpret_cast<const sockaddr_in*>(address);
    // asio takes the address and port in host byte order, while sockaddr_in holds them in network
    // order.
    asio::ip::tcp::endpoint peer(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)), ntohs(sin->sin_port));
    std::shared_ptr<platform::SocketCore> core = core_;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->connected) {
        SetLastError(WSAEISCONN);
        return FALSE;
    }
    core->socket.async_connect(peer, [core](const asio::error_code& ec) {
        std::lock_guard<std::mutex> inner(core->mutex);
        if (core->closed || ec == asio::error::operation_aborted) return;
        if (ec) {
            platform::Notify(*core, FD_CONNECT, platform::SocketError(ec));
            return;
        }
        // Set before ArmRead, which refuses to wait on an unconnected socket. Posting FD_CONNECT
        // first keeps it ahead of FD_WRITE and of any FD_READ in the owner's queue.
        core->connected = true;
        platform::Notify(*core, FD_CONNECT, 0);
        platform::Notify(*core, FD_WRITE, 0);
        platform::ArmRead(core);
    });
    SetLastError(WSAEWOULDBLOCK);
    return FALSE;
}

BOOL CAsyncSocket::Listen(int backlog) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->connected) {
        SetLastError(WSAEISCONN);
        return FALSE;
    }
    if (::listen(core_->socket.native_handle(), backlog) != 0) {
        SetLastError(platform::WindowsErrorFromErrno(errno, platform::ErrorKind::kSocket));
        return FALSE;
    }
    core_->listening = true;
    platform::ArmAccept(core_);
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected, SOCKADDR* address, int* length) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    // A socket already open in |connected| would be replaced while the registry still held its
    // handle, so it is refused.
    if (connected.core_) {
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    auto core = std::make_shared<platform::SocketCore>(platform::IoContext());
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (!core_->listening) {
            SetLastError(WSAEINVAL);
            return FALSE;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd;
        do {
            fd = ::accept4(core_->socket.native_handle(), reinterpret_cast<sockaddr*>(&peer), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        // Saved at once because ArmAccept makes calls that may change errno.
        int err = errno;
        // Re-armed even when accept4 failed, or later connections would go unreported. If more are
        // still queued, the new wait finishes at once and another FD_ACCEPT follows.
        core_->acceptNotified = false;
        platform::ArmAccept(core_);
        if (fd < 0) {
            SetLastError(platform::WindowsErrorFromErrno(err, platform::ErrorKind::kSocket));
            return FALSE;
        }
        asio::error_code ec;
        // On success asio owns the descriptor and closes it with the core; on failure it is still
        // ours and has to be closed here.
        core->socket.assign(asio::ip::tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            SetLastError(platform::SocketError(ec));
            return FALSE;
        }
        if (address && length) {
            // Copies no more than the caller has room for: a buffer of 8 bytes gets the first 8 of
            // the 16-byte address, and |length| comes back as 8.
            socklen_t copy = std::min<socklen_t>(len, static_cast<socklen_t>(*length));
            std::memcpy(address, &peer, copy);
            *length = static_cast<int>(copy);
        }
        core->events = core_->events;
    }
    core->id = platform::g_nextHandle.fetch_add(1);
    core->owner = GetCurrentThreadId();
    core->connected = true;
    connected.core_ = core;
    connected.m_hSocket = core->id;
    {
        std::lock_guard<std::mutex> lock(platform::RegistryMutex());
        platform::Registry()[connected.m_hSocket] = &connected;
    }
    // From here the socket behaves like one that has just connected: FD_WRITE says it may send,
    // and ArmRead picks up data that arrived before the accept.
    std::lock_guard<std::mutex> lock(core->mutex);
    platform::Notify(*core, FD_WRITE, 0);
    platform::ArmRead(core);
    return TRUE;
}

// The core stays open and its waits go on, so an unsent tail is still written meanwhile. Notices
// posted before Attach carry a handle the registry does not know, and DispatchNotification turns
// them down.
SOCKET CAsyncSocket::Detach() {
    if (!core_) return INVALID_SOCKET;
    SOCKET handle = m_hSocket;
    {
        std::lock_guard<std::mutex> lock(platform::RegistryMutex());
        platform::Registry().erase(handle);
        platform::Detached()[handle] = core_;
    }
    core_.reset();
    m_hSocket = INVALID_SOCKET;
    return handle;
}

BOOL CAsyncSocket::Attach(SOCKET handle, long events) {
    if (core_) {
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    std::shared_ptr<platform::SocketCore> core;
    {
        std::lock_guard<std::mutex> lock(platform::RegistryMutex());
        auto it = platform::Detached().find(handle);
        if (it == platform::Detached().end()) {
            SetLastError(WSAENOTSOCK);
            return FALSE;
        }
        // Leaving the detached map and entering the registry happen under one lock, so two threads
        // attaching the same handle cannot both get it.
        core = std::move(it->second);
        platform::Detached().erase(it);
        platform::Registry()[handle] = this;
    }
    core_ = core;
    m_hSocket = handle;
    std::lock_guard<std::mutex> lock(core->mutex);
    core->owner = GetCurrentThreadId();
    core->events = events;
    // The new owner hears of what is waiting as if it had just connected.
    core->readNotified = false;
    // If a wait from before Detach is still out, ArmRead adds none; that wait reports to the new
    // owner when it ends.
    if (core->connected) {
        platform::Notify(*core, FD_WRITE, 0);
        platform::ArmRead(core);
    }
    if (core->listening) {
        core->acceptNotified = false;
        platform::ArmAccept(core);
    }
    return TRUE;
}

// Unregisters first so that queued notices no longer find the object, then marks the core closed
// under its mutex so that handlers stay quiet. The tail is not flushed; UnsentBytes tells
// beforehand whether any is left. Calling it again does nothing.
void CAsyncSocket::Close() {
    if (!core_) return;
    {
        std::lock_guard<std::mutex> lock(platform::RegistryMutex());
        platform::Registry().erase(m_hSocket);
    }
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->closed = true;
        asio::error_code ec;
        core_->socket.close(ec);
    }
    core_.reset();
    m_hSocket = INVALID_SOCKET;
}

int CAsyncSocket::Send(const void* buffer, int length, int flags) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->connected) {
        SetLastError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    int err = 0;
    // Older bytes go out first, since new ones written ahead of the tail would break the order of
    // the stream.
    if (!platform::FlushTail(*core_, &err)) {
        SetLastError(platform::WindowsErrorFromErrno(err, platform::ErrorKind::kSocket));
        return SOCKET_ERROR;
    }
    if (!core_->tail.empty()) {
        // Makes sure that FD_WRITE will follow this refusal, so the caller knows when to try
        // again.
        platform::ArmWrite(core_);
        SetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (length <= 0) return 0;
    const char* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < static_cast<size_t>(length)) {
        ssize_t n = ::send(core_->socket.native_handle(), bytes + done, static_cast<size_t>(length) - done,
                           (flags & ~MSG_DONTWAIT) | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (done == 0) {
                SetLastError(platform::WindowsErrorFromErrno(errno, platform::ErrorKind::kSocket));
                return SOCKET_ERROR;
            }
            break;  // the error shows again with the tail
        }
        done += static_cast<size_t>(n);
    }
    // The rest becomes the tail and the whole length is reported as sent. For 10000 bytes of which
    // the kernel takes 6000, the tail holds 4000, UnsentBytes returns 4000 and Send returns 10000.
    if (done < static_cast<size_t>(length)) {
        core_->tail.assign(bytes + done, static_cast<size_t>(length) - done);
        core_->tailPos = 0;
        platform::ArmWrite(core_);
    }
    return length;
}

int CAsyncSocket::Receive(void* buffer, int length, int flags) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->connected) {
        SetLastError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    ssize_t n;
    do {
        n = ::recv(core_->socket.native_handle(), buffer, static_cast<size_t>(length > 0 ? length : 0),
                   flags | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    // Any Receive, even a failed one, answers the last FD_READ and arms the next wait. If 3000
    // bytes are waiting and 1000 are read, the socket is still readable and a further FD_READ
    // follows for the rest.
    core_->readNotified = false;
    platform::ArmRead(core_);
    if (n < 0) {
        SetLastError(platform::WindowsErrorFromErrno(err, platform::ErrorKind::kSocket));
        return SOCKET_ERROR;
    }
    // Zero from the kernel, the peer's orderly close, is passed on as it is and is not an error.
    return static_cast<int>(n);
}

BOOL CAsyncSocket::IOCtl(long command, DWORD* argument) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (command != static_cast<long>(FIONREAD) || !argument) {
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(core_->mutex);
    int count = 0;
    if (::ioctl(core_->socket.native_handle(), FIONREAD, &count) != 0) {
        SetLastError(platform::WindowsErrorFromErrno(errno, platform::ErrorKind::kSocket));
        return FALSE;
    }
    *argument = static_cast<DWORD>(count);
    // An owner that asks for the count and skips Receive on 0 would otherwise hear nothing more,
    // because |readNotified| would stay set. The new wait also finds a close, which shows a count
    // of 0 as well.
    if (count == 0) {
        // Nothing to read after all: look again.
        core_->readNotified = false;
        platform::ArmRead(core_);
    }
    return TRUE;
}

BOOL CAsyncSocket::ShutDown(int how) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(core_->mutex);
    // Anything other than SD_RECEIVE and SD_BOTH shuts down the sending side.
    int mode = how == SD_RECEIVE ? SHUT_RD : how == SD_BOTH ? SHUT_RDWR : SHUT_WR;
    if (::shutdown(core_->socket.native_handle(), mode) != 0) {
        SetLastError(platform::WindowsErrorFromErrno(errno, platform::ErrorKind::kSocket));
        return FALSE;
    }
    return TRUE;
}

namespace {

// getpeername / getsockname with the Windows result convention.
template <typename Query>
BOOL QueryName(int fd, Query query, SOCKADDR* address, int* length) {
    // The kernel wants a socklen_t, so the caller's int is copied in and, on success only, out
    // again.
    socklen_t len = static_cast<socklen_t>(*length);
    if (query(fd, address, &len) != 0) {
        SetLastError(platform::WindowsErrorFromErrno(errno, platform::ErrorKind::kSocket));
        return FALSE;
    }
    *length = static_cast<int>(len);
    return TRUE;
}

}  // namespace

BOOL CAsyncSocket::GetPeerName(SOCKADDR* address, int* length) {
    if (!core_ || !length) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    return QueryName(core_->socket.native_handle(), ::getpeername, address, length);
}

// After a Create or Listen that left the port open, this is how to learn which one the kernel
// chose.
BOOL CAsyncSocket::GetSockName(SOCKADDR* address, int* length) {
    if (!core_ || !length) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    return QueryName(core_->socket.native_handle(), ::getsockname, address, length);
}

BOOL CAsyncSocket::SetSockOpt(int option, const void* value, int length, int level) {
    if (!core_) {
        SetLastError(WSAENOTSOCK);
        return FALSE;
    }
    // Option and level go to the kernel untranslated, so callers pass the constants of the
    // system's own headers.
    if (::setsockopt(core_->socket.native_handle(), level, option, value, static_cast<socklen_t>(length)) !=
        0) {
        SetLastError(platform::WindowsErrorFromErrno(errno, platform::ErrorKind::kSocket));
        return FALSE;
    }
    return TRUE;
}

int CAsyncSocket::UnsentBytes() const {
    if (!core_) return 0;
    std::lock_guard<std::mutex> lock(core_->mutex);
    // Counts from |tailPos|, as bytes already written stay at the front of the string until the
    // whole tail is done.
    return static_cast<int>(core_->tail.size() - core_->tailPos);
}

// The defaults ignore their events. An FD_READ left unanswered is not repeated until Receive, an
// IOCtl that finds nothing, or Attach arms the wait again.
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

// The registry does not own the objects; the pointer is good only while the socket's owner keeps
// it alive and open.
CAsyncSocket* CAsyncSocket::FromHandle(SOCKET handle) {
    std::lock_guard<std::mutex> lock(platform::RegistryMutex());
    auto it = platform::Registry().find(handle);
    return it == platform::Registry().end() ? nullptr : it->second;
}

BOOL CAsyncSocket::DispatchNotification(WPARAM wParam, LPARAM lParam) {
    CAsyncSocket* socket = FromHandle(static_cast<SOCKET>(wParam));
    // The owner test catches notices still queued in the old thread after the handle was attached
    // in another one; the callbacks must run on the present owner only.
    if (!socket || socket->core_->owner != GetCurrentThreadId()) return FALSE;
    int error = WSAGETSELECTERROR(lParam);
    switch (WSAGETSELECTEVENT(lParam)) {
        case FD_READ:
            socket->OnReceive(error);
            break;
        case FD_WRITE:
            socket->OnSend(error);
            break;
        case FD_OOB:
            socket->OnOutOfBandData(error);
            break;
        case FD_ACCEPT:
            socket->OnAccept(error);
            break;
        case FD_CONNECT:
            socket->OnConnect(error);
            break;
        case FD_CLOSE:
            socket->OnClose(error);
            break;
        default:
            return FALSE;
    }
    // |socket| is not touched after its callback, so a handler may close or even delete the
    // object.
    return TRUE;
}
