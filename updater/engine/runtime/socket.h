// The updater's TCP sockets on completion operations (platform/net): a
// connection base class with virtual events, a listener that keeps accepts
// outstanding and hands accepted sockets to a factory, the program-wide start
// of the socket layer, and the small address functions.
//
// Every outstanding operation carries a context block from the pools; a
// connection holds one reference on itself while any operation of its own is
// outstanding, so it lives until its last completion.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/net/completion_socket.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/pools.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"

namespace updater {

// An IPv4 address and port in host byte order.
using SocketAddress = platform::Ipv4Endpoint;
using SocketHandle = platform::CompletionSocketPtr;

// Send flags.
inline constexpr uint32_t SEND_NOTIFY = 0x01;      // call OnSent when the send has completed
inline constexpr uint32_t SEND_NO_COPY = 0x10;     // send the caller's buffer in place
inline constexpr uint32_t SEND_IN_CONTEXT = 0x20;  // the data lies in a context from AllocSendContext
inline constexpr uint32_t SEND_OWNED = 0x40;       // the connection frees the context on completion

// The header every operation's block starts with.
struct IoContext {
    HRESULT status;   // of the completed operation: 0 or the folded error
    uint32_t bytes;   // transferred
    void* owner;      // the socket object
    SizePool* pool;   // where the block came from; null for a heap block
    char* buffer;     // the operation's buffer
    uint32_t length;  // and its length
    uint32_t kind;
};

struct ReceiveContext : IoContext {
    int32_t highWater;     // the largest amount held after a completion in the current window
    uint32_t windowStart;  // GetTickCount at the window's start
    uint32_t kept;         // bytes kept in front of the write position
    uint32_t capacity;     // data capacity
};

struct SendContext : IoContext {
    uint32_t flags;
    int32_t user1;
    int32_t user2;
};

inline constexpr uint32_t kReceiveHeader = 56;  // data area of a receive context
inline constexpr uint32_t kSendHeader = 60;     // data area of a send context
inline constexpr uint32_t kFirstReceiveBlock = 8192;
static_assert(sizeof(ReceiveContext) <= kReceiveHeader);
static_assert(sizeof(SendContext) <= kSendHeader);

// A send context whose data area holds |length| bytes, for SEND_IN_CONTEXT
// (returns the data area, or null when out of memory). Free it with
// FreeSendContext unless it is sent with SEND_OWNED.
char* AllocSendContext(uint32_t length);
void FreeSendContext(char* data);

enum SocketState : int32_t {
    SOCKET_IDLE = 0,
    SOCKET_OPENING = 1,
    SOCKET_CONNECTING = 2,
    SOCKET_OPEN = 3,
    SOCKET_CLOSING = 4,
    SOCKET_CLOSED = 5,
};

class SocketConnection : public RefObject {
public:
    SocketConnection();

    virtual HRESULT Connect(const SocketAddress* remote, const SocketAddress* local);
    virtual HRESULT Close();
    virtual HRESULT Send(const void* data, int length, int32_t user1, int32_t user2, uint32_t flags);
    // Resumes receiving after OnData held the buffer: |buffer| is the data
    // pointer OnData was given, |kept| how many of its last bytes to keep.
    virtual HRESULT Receive(char* buffer, int kept);
    virtual bool OnAttach() { return true; }
    virtual bool OnConnected(HRESULT /*result*/) { return true; }
    // The connection ended: the failing result, or 0 when the peer closed in order.
    virtual void OnClosed(HRESULT /*reason*/) {}
    // |length| bytes are held from |data|: returns how many of the last bytes
    // to keep for the next call (0 consumes all), or a negative value to hold
    // the buffer until Receive.
    virtual int OnData(char* /*data*/, int /*length*/) { return 0; }
    virtual void OnSent(const char* /*data*/, int /*length*/, int32_t /*user1*/, int32_t /*user2*/,
                        uint32_t /*bytes*/) {}

    HRESULT ConnectTo(uint32_t ip, uint16_t port);
    // Adopts an accepted socket (from a listener's CreateConnection).
    HRESULT Attach(SocketHandle socket, const SocketAddress& local, const SocketAddress& remote);
    // The internal end of a connection; returns the previous state.
    int32_t Shutdown(bool toClosing);

    int32_t State() const { return state_.load(); }
    int32_t Pending() const { return pending_.load(); }
    SocketAddress LocalAddress() const { return local_; }
    SocketAddress RemoteAddress() const { return remote_; }
    // The data capacity of the receive buffer now in use (0 when none).
    uint32_t ReceiveCapacity() const { return receiveCapacity_.load(); }

protected:
    ~SocketConnection() override;

private:
    static void OnConnectDone(void* context, DWORD status, uint32_t bytes);
    static void OnReceiveDone(void* context, DWORD status, uint32_t bytes);
    static void OnSendDone(void* context, DWORD status, uint32_t bytes);

    void StartConnect(ReceiveContext* ctx);
    void ConnectCompleted(ReceiveContext* ctx);
    void IssueReceive(ReceiveContext* ctx);
    void ReceiveCompleted(ReceiveContext* ctx);
    void SendCompleted(SendContext* ctx);
    // Fails the connection from a receive path and frees |ctx|.
    void EndReceive(ReceiveContext* ctx, HRESULT reason);
    ReceiveContext* PrepareReceive(ReceiveContext* ctx, uint32_t held, uint32_t kept);
    ReceiveContext* AllocReceive(uint32_t capacity);
    void FreeReceive(ReceiveContext* ctx);

    void AddPending();
    void DropPending();  // may release the last reference
    SocketHandle TakeSocket();
    SocketHandle GetSocket();
    void CloseSocket();

    std::atomic<int32_t> state_{SOCKET_IDLE};
    SpinLock socketLock_;  // guards socket_ only
    SocketHandle socket_;
    std::atomic<int32_t> pending_{0};
    SocketAddress local_{};
    SocketAddress remote_{};
    std::atomic<uint32_t> receiveCapacity_{0};
};

enum ListenerState : int32_t {
    LISTENER_IDLE = 0,
    LISTENER_STARTING = 1,
    LISTENER_LISTENING = 2,
    LISTENER_STOPPING = 3,
};

class SocketListener : public RefObject {
public:
    SocketListener();

    virtual HRESULT Start(const SocketAddress* address, int backlog);
    // Closes the listening socket and returns to idle (0); with |wait| first
    // waits until no accept is outstanding. E_ACCESSDENIED while starting.
    virtual HRESULT Stop(bool wait);
    // Makes the connection object for an accepted socket and attaches it
    // (true), or refuses the socket (false).
    virtual bool CreateConnection(SocketHandle socket, const SocketAddress& local,
                                  const SocketAddress& remote) = 0;

    HRESULT Listen(uint32_t ip, uint16_t port, int backlog);
    // |address| null or empty for any.
    HRESULT Listen(const char* address, uint16_t port, int backlog);

    int32_t State() const { return state_.load(); }
    SocketAddress Address() const { return address_; }
    int32_t AcceptTarget() const { return target_; }
    int32_t Outstanding() const { return outstanding_.load(); }
    int32_t Accepted() const { return accepted_.load(); }
    int32_t Refused() const { return refused_.load(); }

protected:
    ~SocketListener() override;

private:
    static void OnAcceptDone(void* context, DWORD status, platform::CompletionSocketPtr accepted);
    HRESULT PostAccept(IoContext* ctx);
    void ReleaseAccept(IoContext* ctx);
    platform::CompletionListenerPtr GetListener();

    CriticalSection lock_;
    SizePool* pool_ = nullptr;
    std::atomic<int32_t> state_{LISTENER_IDLE};
    SpinLock listenerLock_;  // guards listener_ only
    platform::CompletionListenerPtr listener_;
    SocketAddress address_{};
    int32_t target_ = 0;
    std::atomic<int32_t> outstanding_{0};
    std::atomic<int32_t> accepted_{0};
    std::atomic<int32_t> refused_{0};
};

// The program-wide start of the socket layer (the pool series).
class WsaLibrary {
public:
    static HRESULT Start();
    static int32_t StartCount();
};

inline constexpr int kEndpointTextSize = 22;  // "255.255.255.255:65535" and its NUL
// "%u.%u.%u.%u:%u", or each number with three digits and the port with five.
char* FormatEndpoint(char* buffer, uint32_t ip, uint16_t port, bool padded);
char* FormatIpAddress(char* buffer, uint32_t ip, bool padded);
// Null, empty or unresolved -> 0xFFFFFFFF. Blocks on the resolver for a name
// that is not a dotted address: never call it under a lock other connections need.
uint32_t ResolveHost(const char* text);
// The machine's IPv4 addresses without 0.0.0.0, 127.0.0.1 and 255.255.255.255;
// at most |capacity| are stored and counted, all are counted with a null array.
int GetLocalAddresses(uint32_t* array, int capacity);
uint32_t GetFirstLocalAddress();

}  // namespace updater
