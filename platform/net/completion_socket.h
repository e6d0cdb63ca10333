// Completion sockets: TCP streams and listeners whose operations are started
// now and report their end later, on a pool thread, through a plain function
// and a context pointer. They stand where overlapped sockets bound to a
// completion port stand on the system the updater was written for:
//
// - at most one receive is outstanding per socket;
// - a send completes whole or fails, and sends queued one after the other
//   leave the socket in the order they were given;
// - Close completes every outstanding or queued operation once with
//   ERROR_OPERATION_ABORTED and frees the descriptor only after the last of
//   them has completed, so a completion never meets a reused descriptor;
// - a connect gives up after 21 s of the platform clock (ERROR_SEM_TIMEOUT);
// - the send buffer size is left as the system sets it.
//
// Status values are Windows error numbers (0 = success). No completion runs
// inside the call that started the operation, and no lock of this layer is
// held while one runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/types.h"

namespace platform {

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// Called once per operation: |status| 0 or a Windows error, |bytes| moved.
using IoDone = void (*)(void* context, DWORD status, uint32_t bytes);

inline constexpr uint64_t kConnectTimeoutMs = 21000;

class CompletionSocket;
using CompletionSocketPtr = std::shared_ptr<CompletionSocket>;

class CompletionSocket {
public:
    struct Impl;

    // A new unbound, unconnected TCP socket; null with *error set on failure.
    static CompletionSocketPtr Create(DWORD* error);
    ~CompletionSocket();
    CompletionSocket(const CompletionSocket&) = delete;
    CompletionSocket& operator=(const CompletionSocket&) = delete;

    // Binds to |local| (0.0.0.0:0 for any). 0 or the socket error.
    DWORD Bind(const Ipv4Endpoint& local);
    // Starts a connect; 0 when started (|done| follows), else the error and
    // nothing follows.
    DWORD Connect(const Ipv4Endpoint& remote, IoDone done, void* context);
    // Starts sending |length| bytes, which stay the caller's until |done|.
    DWORD Send(const void* data, uint32_t length, IoDone done, void* context);
    // Starts one receive of at most |room| bytes; a second one while one is
    // outstanding is refused with WSAEALREADY. |bytes| 0 with status 0 is an
    // orderly close by the peer.
    DWORD Receive(void* buffer, uint32_t room, IoDone done, void* context);
    // Ends the socket: every outstanding operation completes with
    // ERROR_OPERATION_ABORTED; later calls fail with WSAENOTSOCK. Repeated
    // calls do nothing.
    void Close();
    bool IsClosed() const;

    Ipv4Endpoint LocalEndpoint() const;
    Ipv4Endpoint RemoteEndpoint() const;
    // Operations started and not yet completed (for tests).
    int Outstanding() const;

private:
    friend class CompletionListener;
    explicit CompletionSocket(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// Called once per accept: the accepted socket (null on failure).
using AcceptDone = void (*)(void* context, DWORD status, CompletionSocketPtr accepted);

class CompletionListener;
using CompletionListenerPtr = std::shared_ptr<CompletionListener>;

class CompletionListener {
public:
    struct Impl;

    // Binds to |local| and listens with |backlog|; null with *error set.
    static CompletionListenerPtr Create(const Ipv4Endpoint& local, int backlog, DWORD* error);
    ~CompletionListener();
    CompletionListener(const CompletionListener&) = delete;
    CompletionListener& operator=(const CompletionListener&) = delete;

    // Starts one accept; several may be outstanding. 0 when started.
    DWORD Accept(AcceptDone done, void* context);
    // Outstanding accepts complete with ERROR_OPERATION_ABORTED; the
    // descriptor is freed after the last of them.
    void Close();
    Ipv4Endpoint LocalEndpoint() const;
    int Outstanding() const;

private:
    explicit CompletionListener(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// Name resolution. Blocking, and it takes no lock: callers must not hold one
// that other connections need either.
// A dotted address ("a.b.c.d") is converted without asking the resolver.
bool ParseDottedIpv4(const char* text, uint32_t* ip);
// The first IPv4 address of |name|; false when it does not resolve.
bool ResolveHostIpv4(const char* name, uint32_t* ip);

// The IPv4 addresses of the machine's interfaces in the order the system
// lists them, without 0.0.0.0, 127.0.0.1 and 255.255.255.255.
std::vector<uint32_t> LocalIpv4Addresses();

}  // namespace platform
