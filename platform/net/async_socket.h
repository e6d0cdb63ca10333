// The asynchronous socket of the class library: a non-blocking IPv4 socket
// whose network events are posted to the thread that created it as
// WM_SOCKET_NOTIFY thread messages, wParam the socket's handle and lParam the
// event in the low word with the error code in the high word. The events run
// on the process's io_context (the pool threads), never on the owner.
//
// Where this differs from the system it replaces:
// - Notices go to the creating thread's queue, not to a hidden window; the
//   owner reads them with GetMessage and hands them on itself (or with
//   CAsyncSocket::DispatchNotification).
// - A handle is a number of this layer, never 0 or 1 and never given out
//   again, so a notice left queued from a closed socket is recognisable.
// - Send never writes part of a buffer and reports failure: what the kernel
//   does not take is kept as the socket's unsent tail and written as soon as
//   there is room, after which FD_WRITE is posted. While a tail is kept, Send
//   takes nothing new and fails with WSAEWOULDBLOCK. So a caller that resends
//   only after a failure never writes the same bytes twice.
// - Connect by name resolves on the calling thread, holding no lock.
// - Detach keeps the connection open for a later Attach (by any thread,
//   which becomes the owner); a handle detached and never attached again is
//   closed when the process ends.
#pragma once

#include "platform/net/notify_codes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>  // FIONREAD
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/base/types.h"

using SOCKET = UINT_PTR;
using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using LPSOCKADDR = sockaddr*;

inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

constexpr WORD WSAGETSELECTEVENT(LPARAM l) {
    return LOWORD(static_cast<uintptr_t>(l));
}
constexpr WORD WSAGETSELECTERROR(LPARAM l) {
    return HIWORD(static_cast<uintptr_t>(l));
}
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
    return MAKELPARAM(event, error);
}

int WSAGetLastError();
void WSASetLastError(int error);
// FIONREAD only.
int ioctlsocket(SOCKET s, long command, DWORD* argument);

namespace platform {

// The thread message that carries socket notices (the class library's own
// WM_SOCKET_NOTIFY).
inline constexpr UINT kSocketNotifyMessage = 0x373;

// The IPv4 address of |host| (dotted, or a name looked up with the system
// resolver) in network order; false when it has none.
bool ResolveIPv4(const char* host, in_addr* address);
// The address of a dotted "a.b.c.d" and of nothing else, in network order;
// false for any other text. No name is looked up, so it may run under a lock.
bool ParseIPv4(const char* text, in_addr* address);
// "a.b.c.d" of an address in network order.
std::string FormatIPv4(in_addr address);

struct SocketCore;

}  // namespace platform

class CAsyncSocket {
public:
    CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    // Opens a stream socket whose events in |events| are posted to the calling
    // thread; binds it when a port or an address is given.
    BOOL Create(UINT port = 0, int type = SOCK_STREAM, long events = FD_ALL_EVENTS,
                LPCTSTR address = nullptr);
    // Both return FALSE with WSAEWOULDBLOCK while the connection is under way;
    // FD_CONNECT then tells how it ended, followed by FD_WRITE on success.
    BOOL Connect(LPCTSTR host, UINT port);
    BOOL Connect(const SOCKADDR* address, int length);
    // Listens on the address the socket was created with (any port when none
    // was given); FD_ACCEPT tells of each waiting connection.
    BOOL Listen(int backlog = 5);
    // Takes a waiting connection into |connected| (not yet created), which
    // gets this socket's events and the calling thread as its owner.
    // WSAEWOULDBLOCK when none waits.
    virtual BOOL Accept(CAsyncSocket& connected, SOCKADDR* address = nullptr, int* length = nullptr);
    // Hands the open socket over: this object is left without one and the
    // returned handle is given to another object with Attach.
    SOCKET Detach();
    // Takes over a handle given up with Detach; its events in |events| go
    // to the calling thread from now on.
    BOOL Attach(SOCKET handle, long events = FD_ALL_EVENTS);
    virtual void Close();
    virtual int Send(const void* buffer, int length, int flags = 0);
    virtual int Receive(void* buffer, int length, int flags = 0);
    BOOL IOCtl(long command, DWORD* argument);
    BOOL ShutDown(int how = SD_SEND);
    BOOL GetPeerName(SOCKADDR* address, int* length);
    BOOL GetSockName(SOCKADDR* address, int* length);
    BOOL SetSockOpt(int option, const void* value, int length, int level = SOL_SOCKET);
    // Bytes accepted by Send and not yet written to the kernel.
    int UnsentBytes() const;

    virtual void OnReceive(int errorCode);
    virtual void OnSend(int errorCode);
    virtual void OnOutOfBandData(int errorCode);
    virtual void OnAccept(int errorCode);
    virtual void OnConnect(int errorCode);
    virtual void OnClose(int errorCode);

    // The open socket with |handle|, or null.
    static CAsyncSocket* FromHandle(SOCKET handle);
    // On the owner thread: calls the On... member of the socket a notice
    // names; FALSE when no open socket of this thread has that handle (a
    // stale notice).
    static BOOL DispatchNotification(WPARAM wParam, LPARAM lParam);

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    virtual BOOL ConnectHelper(const SOCKADDR* address, int length);

private:
    std::shared_ptr<platform::SocketCore> core_;
};
