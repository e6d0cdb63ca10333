/*
 * Opens a TCP connection through a SOCKS4, SOCKS4a, SOCKS5 or HTTP CONNECT proxy, or directly when
 * the type is kProxyNone. CProxyHandshake does no I/O: Begin writes the first request, Wanted
 * tells how many reply bytes may be read, and Feed takes them and may write the next request.
 * CProxySocket drives it from socket notifications: a connect or listen call records the
 * destination and sets m_nOperation, OnConnect sends the first request, and OnReceive feeds the
 * replies. While m_nOperation is not kOpNone, Send and Receive answer WSAEWOULDBLOCK, so the
 * owner's data cannot mix with the handshake.
 */
#include "client/core/proxy_socket.h"

#include <cstring>
#include <vector>

#include "client/core/client_log.h"
#include "client/core/frame_codec.h"
#include "platform/base/error.h"
#include "platform/ui/winuser.h"

namespace {

constexpr char kFailureText[] = "Error! Could not connect through proxy!";

// A name the proxy can be given: not empty, at most 255 bytes, nothing that
// could end or split a request (controls, spaces).
bool CarriableName(const CString& name) {
    if (name.IsEmpty() || name.GetLength() > 255) return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        // Where plain char is signed, bytes from 0x80 up would be negative and fail the test
        // below; the cast lets them through.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Writes the port high byte first, as the SOCKS requests need it: 8080 (0x1F90) goes out as 0x1F,
// 0x90. The port is given in host order.
void PutPort(std::string* out, int port) {
    out->push_back(static_cast<char>((port >> 8) & 0xFF));
    out->push_back(static_cast<char>(port & 0xFF));
}

// The value is already in network order, so its bytes are copied as they lie in memory, without a
// swap.
void PutAddress(std::string* out, uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    out->append(reinterpret_cast<const char*>(b), 4);
}

std::string DottedAddress(uint32_t networkOrder) {
    in_addr a{};
    a.s_addr = networkOrder;
    return platform::FormatIPv4(a);
}

}  // namespace

// ---------------------------------------------------------------------------
// CProxyHandshake

bool CProxyHandshake::Begin(const ProxySetting& setting, uint32_t address, int port, const CString& name,
                            std::string* request, Command command) {
    // Clears what an earlier handshake left. Until step_ is set at the end, a refused Begin leaves
    // Wanted at 0 and makes Feed fail.
    Reset();
    command_ = command;
    setting_ = setting;
    address_ = address;
    port_ = port;
    name_ = name;
    request->clear();
    // Address 0 means that the proxy must resolve the name, so only then does the name have to be
    // fit to send.
    if (address == 0 && !CarriableName(name)) {
        error_ = name.GetLength() > 255 ? kProxyErrorTooLong : kProxyErrorName;
        return false;
    }
    // SOCKS5 sends each of these lengths in one byte, hence 255; the limit is applied to the other
    // types too.
    if (setting.hasCredentials && (setting.user.GetLength() > 255 || setting.password.GetLength() > 255)) {
        error_ = kProxyErrorTooLong;
        return false;
    }
    if (command == Command::kBind && setting.type != kProxySocks4 && setting.type != kProxySocks4a &&
        setting.type != kProxySocks5) {
        error_ = kProxyErrorNoBind;
        return false;
    }
    const char socksCommand = command == Command::kBind ? 2 : 1;
    switch (setting.type) {
        case kProxySocks4:
        case kProxySocks4a:
            // A plain SOCKS4 request has no field for a name; only the 4a form has one.
            if (address == 0 && setting.type == kProxySocks4) {
                error_ = kProxyErrorName;
                return false;
            }
            request->push_back(4);
            request->push_back(socksCommand);
            PutPort(request, port);
            if (address != 0) {
                PutAddress(request, address);
                request->push_back(0);  // empty user id
            } else {
                // SOCKS4a marks a request by name with an address of three zero bytes and a
                // nonzero one. The empty user id follows, then the name, both ended by 0. The
                // length is passed explicitly because the literal starts with zero bytes.
                request->append("\0\0\0\1", 4);
                request->push_back(0);
                request->append(name.str());
                request->push_back(0);
            }
            expected_ = 8;
            break;
        case kProxySocks5:
            // The bytes are the version, the number of methods and the methods: 2 is user name and
            // password, 0 is no authentication. With credentials both are offered and the proxy
            // picks one.
            if (setting.hasCredentials)
                request->append("\x05\x02\x02\x00", 4);
            else
                request->append("\x05\x01\x00", 3);
            expected_ = 2;
            break;
        case kProxyHttp: {
            std::string host = address != 0 ? DottedAddress(address) : name.str();
            std::string target = host + ":" + std::to_string(port);
            *request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
            if (setting.hasCredentials) {
                std::string pair = setting.user.str() + ":" + setting.password.str();
                // Base64 makes 4 characters of every 3 bytes begun, and the buffer has one byte
                // more: a 9-byte pair gives 12 characters in a buffer of 13. Only the n characters
                // reported back are used.
                std::vector<char> coded(4 * ((pair.size() + 2) / 3) + 1);
                int n = Base64Encode(reinterpret_cast<const unsigned char*>(pair.data()), coded.data(),
                                     static_cast<int>(pair.size()));
                *request += "Proxy-Authorization: Basic " +
                            std::string(coded.data(), static_cast<size_t>(n)) + "\r\n";
            }
            *request += "\r\n";
            // expected_ stays 0 here: an HTTP reply has no length known beforehand, and its end is
            // found by the blank line.
            break;
        }
        default:
            error_ = kProxyErrorStart;
            return false;
    }
    step_ = 1;
    return true;
}

// Returns to the idle state, also after success. The bound address and port are lost with it, so
// they must be read when kBound is returned, before the second reply.
void CProxyHandshake::Reset() {
    boundAddress_ = 0;
    boundPort_ = 0;
    step_ = 0;
    error_ = kProxyErrorNone;
    expected_ = 0;
    reply_.clear();
}

// How many bytes can be read without passing the end of the current reply. Whatever follows the
// handshake stays in the socket for the owner.
int CProxyHandshake::Wanted() const {
    if (step_ == 0) return 0;
    if (setting_.type != kProxyHttp) return expected_ - static_cast<int>(reply_.size());
    // Never read past the blank line that ends the reply header.
    size_t n = reply_.size();
    // The number is what is still missing of "\r\n\r\n", given how the reply ends now. After a
    // single "\r" the header cannot end in fewer than 3 more bytes. The longest ending is tested
    // first: "\r\n\r" also ends in "\r", and asking for 3 there would read 2 bytes too many.
    int want = 4;
    if (n >= 3 && reply_.compare(n - 3, 3, "\r\n\r") == 0)
        want = 1;
    else if (n >= 2 && reply_.compare(n - 2, 2, "\r\n") == 0)
        want = 2;
    else if (n >= 1 && reply_[n - 1] == '\r')
        want = 3;
    return want;
}

// Ends the handshake but, unlike Reset, keeps error_ for the caller to fetch after kFailed.
CProxyHandshake::Result CProxyHandshake::Fail(int code) {
    error_ = code;
    step_ = 0;
    reply_.clear();
    return kFailed;
}

CProxyHandshake::Result CProxyHandshake::Feed(const char* data, int length, std::string* request) {
    if (step_ == 0) return Fail(kProxyErrorReply);  // nothing was asked
    if (length <= 0) return kNeedMore;
    // Bytes beyond Wanted are dropped without notice, so a caller must read no more than that at a
    // time.
    int take = std::min(length, Wanted());
    reply_.append(data, static_cast<size_t>(take));
    switch (setting_.type) {
        case kProxySocks4:
        case kProxySocks4a:
            return FeedSocks4();
        case kProxySocks5:
            return FeedSocks5(request);
        default:
            return FeedHttp();
    }
}

// The address stays in network order while the port is turned to host order: 0x1F, 0x90 becomes
// 8080.
void CProxyHandshake::TakeBound(const unsigned char* address, const unsigned char* port) {
    std::memcpy(&boundAddress_, address, 4);
    boundPort_ = (port[0] << 8) | port[1];
}

// SOCKS4 replies are 8 bytes: 0, 90, port, address. A BIND gets two: where
// the proxy listens, then that the peer has connected.
CProxyHandshake::Result CProxyHandshake::FeedSocks4() {
    if (static_cast<int>(reply_.size()) < expected_) return kNeedMore;
    // 90 is the code for a granted request; any other code is a refusal.
    if (reply_[0] != 0 || static_cast<unsigned char>(reply_[1]) != 90) return Fail(kProxyErrorReply);
    const auto* r = reinterpret_cast<const unsigned char*>(reply_.data());
    // The first reply to a BIND moves to step 2 and empties reply_. expected_ remains 8, so the
    // second reply passes the same checks and then ends the handshake.
    if (command_ == Command::kBind && step_ == 1) {
        TakeBound(r + 4, r + 2);
        step_ = 2;
        reply_.clear();
        return kBound;
    }
    Reset();
    return kDone;
}

// Writes the CONNECT or BIND request, either straight after the method choice or after the login.
// The fields are version, command, a reserved 0, the address type (1 for IPv4, 3 for a name with a
// length byte), the address and the port.
void CProxyHandshake::Socks5Request(std::string* request) {
    request->push_back(5);
    request->push_back(command_ == Command::kBind ? 2 : 1);
    request->push_back(0);
    if (address_ != 0) {
        request->push_back(1);
        PutAddress(request, address_);
    } else {
        request->push_back(3);
        request->push_back(static_cast<char>(name_.GetLength()));
        request->append(name_.str());
    }
    PutPort(request, port_);
    // Step 3 is set whether or not there was a login, so in SOCKS5 step 2 means just the login;
    // CProxySocket relies on this to choose its error code. Five bytes are enough to work out the
    // length of the reply.
    step_ = 3;
    expected_ = 5;
    reply_.clear();
}

CProxyHandshake::Result CProxyHandshake::FeedSocks5(std::string* request) {
    if (static_cast<int>(reply_.size()) < expected_) return kNeedMore;
    const auto* r = reinterpret_cast<const unsigned char*>(reply_.data());
    switch (step_) {
        case 1:  // method choice
            if (r[0] != 5) return Fail(kProxyErrorVersion);
            if (r[1] == 0) {
                Socks5Request(request);
                return kNeedMore;
            }
            // Only 0 and 2 can have been offered, so any other answer, such as 255 for "none
            // acceptable", ends the attempt.
            if (r[1] != 2) return Fail(kProxyErrorMethod);
            if (!setting_.hasCredentials) return Fail(kProxyErrorNeedsAuth);
            // The login message has its own version number, 1, not 5. Begin has checked that both
            // lengths fit in a byte.
            request->push_back(1);
            request->push_back(static_cast<char>(setting_.user.GetLength()));
            request->append(setting_.user.str());
            request->push_back(static_cast<char>(setting_.password.GetLength()));
            request->append(setting_.password.str());
            step_ = 2;
            expected_ = 2;
            reply_.clear();
            return kNeedMore;
        case 2:  // user name and password
            if (r[1] != 0) return Fail(kProxyErrorAuth);
            Socks5Request(request);
            return kNeedMore;
        default: {  // the reply to the request (step 3), a BIND's second reply (step 4)
            // 5 means that the full length is not known yet. The lengths set by Socks5ReplyLength
            // are at least 7, so the header is examined once per reply.
            if (expected_ == 5) {
                Result r5 = Socks5ReplyLength();
                if (r5 != kNeedMore || static_cast<int>(reply_.size()) < expected_) return r5;
            }
            if (command_ == Command::kBind && step_ == 3) {
                // Only an IPv4 address can be reported on; 0 stands for the proxy's own.
                if (r[3] == 1) TakeBound(r + 4, r + 8);
                // The second reply is measured from its first 5 bytes again; step 4 makes it end
                // the handshake instead of reporting another address.
                step_ = 4;
                expected_ = 5;
                reply_.clear();
                return kBound;
            }
            Reset();
            return kDone;
        }
    }
}

// The first 5 bytes of a request reply give its length.
CProxyHandshake::Result CProxyHandshake::Socks5ReplyLength() {
    const auto* r = reinterpret_cast<const unsigned char*>(reply_.data());
    if (r[0] != 5 || r[1] != 0) return Fail(kProxyErrorReply);
    switch (r[3]) {
        case 1:
            // 4 bytes of header, 4 of address and 2 of port.
            expected_ = 10;
            break;
        case 3:
            // 4 bytes of header, the length byte, the name and 2 bytes of port: a name of 11 bytes
            // gives 18.
            expected_ = 7 + r[4];
            break;
        case 4:
            // 4 bytes of header, 16 of IPv6 address and 2 of port.
            expected_ = 22;
            break;
        default:
            return Fail(kProxyErrorReply);
    }
    return kNeedMore;
}

// Runs after every small read and checks as much as has arrived, so a reply that is not HTTP or
// not a success fails before its header is complete.
CProxyHandshake::Result CProxyHandshake::FeedHttp() {
    static constexpr char kPrefix[] = "HTTP/";
    size_t common = std::min(reply_.size(), sizeof kPrefix - 1);
    if (reply_.compare(0, common, kPrefix, common) != 0) return Fail(kProxyErrorReply);
    size_t lineEnd = reply_.find("\r\n");
    if (lineEnd != std::string::npos) {
        // The status code must start with 2: "HTTP/1.1 200 OK" passes, a 407 fails. The space is
        // searched in the whole reply, so one that lies beyond the first line does not count.
        size_t space = reply_.find(' ');
        if (space == std::string::npos || space > lineEnd || space + 1 >= reply_.size() ||
            reply_[space + 1] != '2')
            return Fail(kProxyErrorReply);
    }
    if (reply_.size() >= 4 && reply_.compare(reply_.size() - 4, 4, "\r\n\r\n") == 0) {
        Reset();
        return kDone;
    }
    // Bounds a header that does not end. The test comes after the one for the blank line, so a
    // header that ends exactly at the limit is still accepted.
    if (reply_.size() >= static_cast<size_t>(kMaxHttpReply)) return Fail(kProxyErrorReply);
    return kNeedMore;
}

// ---------------------------------------------------------------------------
// CProxySocket

BOOL CProxySocket::StartProxyConnect() {
    // FALSE covers both a connect under way and a failed one. Callers therefore ignore the result
    // and look at m_nProxyError, which is set only for the failure.
    if (CAsyncSocket::Connect(m_Setting.host, static_cast<UINT>(m_Setting.port))) return TRUE;
    if (GetLastError() == WSAEWOULDBLOCK) return FALSE;
    m_nProxyError = kProxyErrorStart;
    return FALSE;
}

// Through a proxy this returns FALSE even when all goes well: WSAEWOULDBLOCK then means that the
// attempt is under way, as with a direct non-blocking connect. Even if the proxy is reached at
// once, the handshake is still to come.
BOOL CProxySocket::ConnectAddr(const SOCKADDR* address, int length) {
    m_nProxyError = kProxyErrorNone;
    if (m_Setting.type == kProxyNone) return ConnectHelper(address, length);
    if (!address || length < static_cast<int>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) {
        SetLastError(WSAEAFNOSUPPORT);
        return FALSE;
    }
    const auto* sin = reinterpret_cast<const sockaddr_in*>(address);
    if (m_Setting.hasCredentials &&
        (m_Setting.user.GetLength() > 255 || m_Setting.password.GetLength() > 255)) {
        m_nProxyError = kProxyErrorTooLong;
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    StartProxyConnect();
    if (m_nProxyError != kProxyErrorNone) return FALSE;
    m_nDestAddr = sin->sin_addr.s_addr;
    m_nDestPort = ntohs(sin->sin_port);
    m_strDestName.Empty();
    m_nOperation = kOpConnect;
    m_Handshake.Reset();
    SetLastError(WSAEWOULDBLOCK);
    return FALSE;
}

// Resolves the name locally first and gives the proxy the address. Only a name that cannot be
// resolved here is passed on for the proxy to resolve, which plain SOCKS4 cannot do.
BOOL CProxySocket::ConnectHost(LPCTSTR host, UINT port) {
    m_nProxyError = kProxyErrorNone;
    if (m_Setting.type == kProxyNone) return CAsyncSocket::Connect(host, port);
    CString name(host ? host : "");
    in_addr address{};
    if (platform::ResolveIPv4(name, &address)) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        sin.sin_addr = address;
        BOOL ok = ConnectAddr(reinterpret_cast<SOCKADDR*>(&sin), sizeof sin);
        // ConnectAddr empties m_strDestName, so the name is stored after it.
        if (ok || GetLastError() == WSAEWOULDBLOCK) m_strDestName = name;
        return ok;
    }
    if (m_Setting.type == kProxySocks4 || !CarriableName(name)) {
        m_nProxyError = name.GetLength() > 255 ? kProxyErrorTooLong : kProxyErrorName;
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    StartProxyConnect();
    if (m_nProxyError != kProxyErrorNone) return FALSE;
    m_nDestPort = static_cast<int>(port);
    // Address 0 makes Begin send the name.
    m_nDestAddr = 0;
    m_strDestName = name;
    m_nOperation = kOpConnect;
    m_Handshake.Reset();
    SetLastError(WSAEWOULDBLOCK);
    return FALSE;
}

// Asks the proxy to wait for a connection from peer. TRUE only means that the connection to the
// proxy was started: OnProxyBound later reports where the proxy listens, and OnAccept that the
// peer has arrived.
BOOL CProxySocket::ListenViaProxy(uint32_t peer) {
    m_nProxyError = kProxyErrorNone;
    if (m_Setting.type != kProxySocks4 && m_Setting.type != kProxySocks4a && m_Setting.type != kProxySocks5) {
        m_nProxyError = kProxyErrorNoBind;
        SetLastError(WSAEINVAL);
        return FALSE;
    }
    StartProxyConnect();
    if (m_nProxyError != kProxyErrorNone) return FALSE;
    m_nDestPort = 0;
    m_nDestAddr = peer;
    m_strDestName.Empty();
    m_nOperation = kOpListen;
    m_Handshake.Reset();
    return TRUE;
}

BOOL CProxySocket::Listen() {
    m_nProxyError = kProxyErrorNone;
    return CAsyncSocket::Listen(5);
}

BOOL CProxySocket::Accept(CAsyncSocket& connected, SOCKADDR* address, int* length) {
    if (m_Setting.type == kProxyNone) return CAsyncSocket::Accept(connected, address, length);
    // Through a proxy the connection to the proxy is the accepted one.
    if (m_nOperation != kOpNone || m_hSocket == INVALID_SOCKET) {
        SetLastError(WSAEWOULDBLOCK);
        return FALSE;
    }
    // The handle moves over to connected; address and length are not filled in on this path.
    return connected.Attach(Detach(), FD_ALL_EVENTS);
}

// Does nothing without an open socket. It leaves m_nProxyError alone, so the code set by Fail is
// still there for OnProxyFailed.
void CProxySocket::Close() {
    if (m_hSocket == INVALID_SOCKET) return;
    m_Handshake.Reset();
    m_nOperation = kOpNone;
    ShutDown(SD_SEND);
    CAsyncSocket::Close();
}

// The handshake's own requests go through CAsyncSocket::Send, past the check that holds back the
// owner's data.
int CProxySocket::Send(const void* buffer, int length, int flags) {
    m_nProxyError = kProxyErrorNone;
    if (m_nOperation != kOpNone) {
        SetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    if (length < 1) return 0;
    // The layer below takes a buffer whole or not at all.
    return CAsyncSocket::Send(buffer, length, flags);
}

int CProxySocket::Receive(void* buffer, int length, int flags) {
    m_nProxyError = kProxyErrorNone;
    if (m_nOperation != kOpNone) {
        SetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return CAsyncSocket::Receive(buffer, length, flags);
}

// Counts the bytes waiting in the socket, or returns -1 on failure. Unlike Receive it is not held
// back during a handshake, so reply bytes of the proxy are counted too.
int CProxySocket::BytesAvailable() {
    DWORD count = 0;
    if (!IOCtl(static_cast<long>(FIONREAD), &count)) return -1;
    return static_cast<int>(count);
}

void CProxySocket::Fail(int code) {
    m_nProxyError = code;
    // Close clears m_nOperation, so it is saved first for the report. The owner is told last, when
    // the socket is already closed.
    int operation = m_nOperation;
    Close();
    OnProxyFailed(operation);
}

void CProxySocket::OnConnect(int errorCode) {
    m_nProxyError = kProxyErrorNone;
    CAsyncSocket::OnConnect(errorCode);
    // The proxy itself was not reached: the operation is dropped without a call to OnProxyFailed.
    if (errorCode != 0) {
        m_Handshake.Reset();
        m_nOperation = kOpNone;
        return;
    }
    // Nothing to do for a direct connection, or when the request has already been sent.
    if (m_nOperation == kOpNone || m_Handshake.Active()) return;
    std::string request;
    const auto command =
        m_nOperation == kOpListen ? CProxyHandshake::Command::kBind : CProxyHandshake::Command::kConnect;
    if (!m_Handshake.Begin(m_Setting, m_nDestAddr, m_nDestPort, m_strDestName, &request, command)) {
        Fail(m_Handshake.Error());
        return;
    }
    if (CAsyncSocket::Send(request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size()))
        Fail(kProxyErrorReply);
}

void CProxySocket::OnReceive(int errorCode) {
    CAsyncSocket::OnReceive(errorCode);
    if (m_nOperation == kOpNone) return;
    if (!m_Handshake.Active()) {
        Fail(kProxyErrorReply);  // data before any request
        return;
    }
    char chunk[512];
    for (;;) {
        // Wanted is at least 1 while a handshake runs, so a read of 0 bytes below means that the
        // proxy closed the connection.
        int want = std::min(m_Handshake.Wanted(), static_cast<int>(sizeof chunk));
        int n = CAsyncSocket::Receive(chunk, want);
        if (n == SOCKET_ERROR && GetLastError() == WSAEWOULDBLOCK) return;  // the rest comes later
        if (n <= 0) {
            // A proxy may hang up instead of refusing a password, so a close during the SOCKS5
            // login counts as a failed login. The type is tested because step 2 of SOCKS4 is the
            // wait for a BIND's second reply.
            Fail(m_Handshake.Step() == 2 && m_Setting.type == kProxySocks5 ? kProxyErrorAuth
                                                                           : kProxyErrorReply);
            return;
        }
        std::string request;
        CProxyHandshake::Result r = m_Handshake.Feed(chunk, n, &request);
        if (r == CProxyHandshake::kFailed) {
            Fail(m_Handshake.Error());
            return;
        }
        if (!request.empty() && CAsyncSocket::Send(request.data(), static_cast<int>(request.size())) !=
                                    static_cast<int>(request.size())) {
            Fail(kProxyErrorReply);
            return;
        }
        if (r == CProxyHandshake::kBound) {
            // On false the socket was closed or replaced during the report, and this loop must not
            // read from it. Otherwise it goes on to the second reply.
            if (!ReportBound()) return;
            continue;
        }
        if (r == CProxyHandshake::kDone) {
            // m_nOperation is cleared before OnAccept because Accept refuses while it is set; what
            // kind of operation it was must be noted first.
            const bool accepted = m_nOperation == kOpListen;
            m_nOperation = kOpNone;
            // The owner may take the connection away in OnAccept: nothing after it.
            if (accepted) OnAccept(0);
            return;
        }
    }
}

// Where the proxy listens; 0.0.0.0 stands for the proxy's own address.
bool CProxySocket::ReportBound() {
    uint32_t address = m_Handshake.BoundAddress();
    if (address == 0) {
        sockaddr_in proxy{};
        int length = sizeof proxy;
        // The peer of this socket is the proxy, so its address is the one to report.
        if (!GetPeerName(reinterpret_cast<SOCKADDR*>(&proxy), &length)) {
            Fail(kProxyErrorReply);
            return false;
        }
        address = proxy.sin_addr.s_addr;
    }
    // OnProxyBound may run the owner's code, which can close or reopen the socket. Comparing the
    // handle and the operation afterwards shows whether this BIND is still the current one.
    const SOCKET self = m_hSocket;
    OnProxyBound(address, m_Handshake.BoundPort());
    return m_hSocket == self && m_nOperation == kOpListen;  // the owner may have closed it
}

void CProxySocket::OnProxyBound(uint32_t, int) {}

void CProxySocket::OnSend(int errorCode) {
    CAsyncSocket::OnSend(errorCode);
}

void CProxySocket::OnClose(int errorCode) {
    CAsyncSocket::OnClose(errorCode);
    // The proxy hung up before its reply was complete.
    if (m_nOperation != kOpNone)
        Fail(m_Handshake.Step() == 2 && m_Setting.type == kProxySocks5 ? kProxyErrorAuth : kProxyErrorReply);
}

// Reached through Fail, with the socket already closed. The log line names the proxy but not the
// user or password. The message box holds up the calling thread until it is dismissed.
void CProxySocket::OnProxyFailed(int operation) {
    ClientLog("proxy %s:%d (type %d): %s failed with error %d", m_Setting.host.GetString(), m_Setting.port,
              m_Setting.type, operation == kOpListen ? "BIND" : "CONNECT", m_nProxyError);
    // Caption: the program's title.
    MessageBox(nullptr, kFailureText, nullptr, MB_OK | MB_ICONEXCLAMATION);
}
