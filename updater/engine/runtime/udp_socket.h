// The datagram counterpart of SocketConnection: a UDP socket that keeps
// several receives outstanding, delivers each datagram to OnDatagram (cut to
// the receive room when longer) and sends datagrams of at most 1,464 bytes
// with the send flags of the TCP connection.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/net/completion_udp.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/socket.h"

namespace updater {

inline constexpr int kMaxDatagram = 1464;
inline constexpr uint32_t kUdpHeader = 80;  // data area of a UDP context
inline constexpr uint32_t kUdpReceiveBlock = kUdpHeader + kMaxDatagram;
inline constexpr HRESULT kCutDatagram = static_cast<HRESULT>(0x800700EA);

struct UdpContext : IoContext {
    uint32_t flags;
    int32_t user1;
    int32_t user2;
    int32_t addressLength;
    SocketAddress peer;  // the sender of a receive, the destination of a send
};
static_assert(sizeof(UdpContext) <= kUdpHeader);

// A UDP context whose data area holds |length| bytes, for SEND_IN_CONTEXT.
char* AllocUdpSendContext(uint32_t length);
void FreeUdpSendContext(char* data);

enum UdpState : int32_t { UDP_IDLE = 0, UDP_OPENING = 1, UDP_OPEN = 2, UDP_CLOSING = 3, UDP_ENDED = 4 };

class UdpSocket : public RefObject {
public:
    UdpSocket();

    // |receives| is clamped to 1..64.
    virtual HRESULT Open(const SocketAddress* local, int receives);
    virtual HRESULT Close();
    virtual HRESULT SendTo(const SocketAddress* to, const void* data, int length, int32_t user1,
                           int32_t user2, uint32_t flags);
    virtual void OnClosed(HRESULT /*reason*/) {}
    // Datagrams of one socket may arrive on several threads at once.
    virtual void OnDatagram(const SocketAddress& /*from*/, const char* /*data*/, int /*length*/) {}
    virtual void OnSent(const SocketAddress& /*to*/, const char* /*data*/, int /*length*/, int32_t /*user1*/,
                        int32_t /*user2*/, HRESULT /*status*/) {}

    // ICMP port-unreachable answers are never reported on this platform, so
    // both settings behave alike; kept for the callers' shape.
    HRESULT SetConnReset(bool enable);
    // Ends the socket once; OnClosed(reason) comes from the call that did it.
    void Fail(HRESULT reason);

    int32_t State() const { return state_.load(); }
    int32_t Pending() const { return pending_.load(); }
    SocketAddress LocalAddress() const { return local_; }
    // Receives outstanding on the socket now (for tests).
    int OutstandingReceives() const;

protected:
    ~UdpSocket() override;

private:
    static void OnReceiveDone(void* context, DWORD status, uint32_t bytes);
    static void OnSendDone(void* context, DWORD status, uint32_t bytes);
    void StartReceives(int count);
    void PostReceive(UdpContext* ctx);
    void SendCompleted(UdpContext* ctx);
    void AddPending();
    void DropPending();
    platform::CompletionUdpSocketPtr GetSocket();
    void CloseSocket();

    std::atomic<int32_t> state_{UDP_IDLE};
    SpinLock socketLock_;  // guards socket_ only
    platform::CompletionUdpSocketPtr socket_;
    std::atomic<int32_t> pending_{0};
    std::atomic<int32_t> receives_{0};
    SocketAddress local_{};
};

}  // namespace updater
