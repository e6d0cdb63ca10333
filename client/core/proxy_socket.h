// The game-server socket: an asynchronous socket that can also reach its
// destination through a proxy (SOCKS4, SOCKS4A, SOCKS5 with user name and
// password, HTTP CONNECT), or have a SOCKS proxy listen for one incoming
// connection (BIND). The proxy's handshake runs on the socket's own network
// events; while it runs, Send and Receive pass no application data.
//
// BIND: ListenViaProxy connects to the proxy and asks it to listen;
// OnProxyBound tells where (the peer is to connect there); when the peer
// has connected, OnAccept(0) is called and Accept hands the connection, the
// proxy's own, to the socket object given.
//
// Threads: a socket is used by the thread that created it only.
#pragma once

#include <cstdint>
#include <string>

#include "client/core/proxy_setting.h"
#include "platform/base/cstring.h"
#include "platform/net/async_socket.h"

// Proxy error codes kept in the socket.
enum ProxyErrorCode : int {
    kProxyErrorNone = 0,
    kProxyErrorStart = 1,      // the connection to the proxy could not be started
    kProxyErrorReply = 2,      // a request could not be sent, a reply was refused or lost
    kProxyErrorVersion = 3,    // SOCKS5 method reply of another version
    kProxyErrorMethod = 4,     // SOCKS5 proxy chose a method we do not offer
    kProxyErrorAuth = 5,       // SOCKS5 proxy refused the user name and password
    kProxyErrorNeedsAuth = 6,  // SOCKS5 proxy wants credentials we were not given
    kProxyErrorName = 7,       // the destination name cannot be carried (SOCKS4)
    kProxyErrorTooLong = 8,    // a user name, password or host name over 255 bytes
    kProxyErrorNoBind = 9,     // the proxy type cannot listen (HTTP, or no proxy)
};

// The conversation with the proxy as a pure state machine: it makes the
// requests and checks the replies; the socket only moves the bytes.
class CProxyHandshake {
public:
    // kBound: the first reply of a BIND, BoundAddress()/BoundPort() say
    // where the proxy listens; kDone after a BIND: the peer has connected.
    enum Result { kNeedMore, kBound, kDone, kFailed };
    enum class Command { kConnect, kBind };

    // Longest HTTP reply header taken before the reply counts as refused.
    static constexpr int kMaxHttpReply = 8192;

    // Prepares a CONNECT through |setting| to |address| (IPv4, network
    // order; 0 when only |name| is known) and |port| (host order), and puts
    // the first request into |request|. False, with Error() set, when the
    // request cannot be made.
    bool Begin(const ProxySetting& setting, uint32_t address, int port, const CString& name,
               std::string* request, Command command = Command::kConnect);
    // Bytes that may be read now without reading past the proxy's reply.
    int Wanted() const;
    // Takes |length| received bytes (at most Wanted()). A further request to
    // send is appended to |request|.
    Result Feed(const char* data, int length, std::string* request);
    void Reset();

    bool Active() const { return step_ != 0; }
    int Step() const { return step_; }
    int Error() const { return error_; }
    // Where a BIND listens, as the proxy reported it (network order; 0: the
    // proxy's own address, which only the socket knows). Port in host order.
    uint32_t BoundAddress() const { return boundAddress_; }
    int BoundPort() const { return boundPort_; }

private:
    Result Fail(int code);
    Result FeedSocks4();
    Result Socks5ReplyLength();
    void TakeBound(const unsigned char* address, const unsigned char* port);
    Result FeedSocks5(std::string* request);
    Result FeedHttp();
    void Socks5Request(std::string* request);

    ProxySetting setting_;
    uint32_t address_ = 0;
    int port_ = 0;
    CString name_;
    Command command_ = Command::kConnect;
    int step_ = 0;
    int error_ = 0;
    int expected_ = 0;  // reply length wanted at this step (SOCKS)
    std::string reply_;
    uint32_t boundAddress_ = 0;
    int boundPort_ = 0;
};

class CProxySocket : public CAsyncSocket {
public:
    // The operation in progress.
    enum { kOpNone = 0, kOpConnect = 1, kOpListen = 2 };

    CProxySocket() = default;
    ~CProxySocket() override = default;

    // The proxy later connections go through; type 0 connects directly.
    void SetProxy(const ProxySetting& setting) { m_Setting = setting; }
    const ProxySetting& Proxy() const { return m_Setting; }

    // FALSE with WSAEWOULDBLOCK while the connection (and, with a proxy, the
    // handshake that follows) is under way; any other FALSE is a failure.
    BOOL ConnectAddr(const SOCKADDR* address, int length);
    BOOL ConnectHost(LPCTSTR host, UINT port);
    // Has the SOCKS proxy listen for one connection from |peer| (IPv4,
    // network order). FALSE at once when the proxy cannot be reached or
    // cannot listen; otherwise TRUE, and the handshake runs on the events.
    BOOL ListenViaProxy(uint32_t peer);
    // A plain listen (backlog 5), without a proxy.
    BOOL Listen();
    // With a proxy: the connection the proxy accepted moves to |connected|
    // and this socket is left without one. Without: a plain accept.
    BOOL Accept(CAsyncSocket& connected, SOCKADDR* address = nullptr, int* length = nullptr) override;

    void Close() override;
    int Send(const void* buffer, int length, int flags = 0) override;
    int Receive(void* buffer, int length, int flags = 0) override;
    // Bytes ready to be received, or -1.
    int BytesAvailable();

    void OnConnect(int errorCode) override;
    void OnReceive(int errorCode) override;
    void OnSend(int errorCode) override;
    void OnClose(int errorCode) override;
    // A handshake failed (the socket is closed already): shows the message
    // box "Error! Could not connect through proxy!".
    virtual void OnProxyFailed(int operation);
    // The proxy listens for a BIND at |address| (network order) and |port|
    // (host order). Nothing to do here; an owner that tells its peer where
    // to connect overrides it.
    virtual void OnProxyBound(uint32_t address, int port);

    bool IsHandshaking() const { return m_nOperation != kOpNone; }
    int ProxyError() const { return m_nProxyError; }

private:
    BOOL StartProxyConnect();
    void Fail(int code);
    bool ReportBound();

    CString m_strDestName;
    int m_nOperation = kOpNone;
    int m_nDestPort = 0;       // host order
    uint32_t m_nDestAddr = 0;  // network order
    int m_nProxyError = kProxyErrorNone;
    ProxySetting m_Setting;
    CProxyHandshake m_Handshake;
};
