/*
 * Checks the proxy handshake on two levels: the state machine alone, fed literal byte strings, and
 * the whole socket talking to a scripted proxy on loopback. The state machine cases call Begin
 * first, then pass replies to Feed in pieces no longer than Wanted() allows, and compare the
 * requests and results. In the connection cases the proxy runs on its own thread and picks a free
 * port, which is copied into the setting before SetProxy. The socket belongs to the thread that
 * created it, so Drive pumps its notifications on the test's thread until the handshake ends or a
 * deadline passes.
 */
#include "client/core/proxy_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/thread/message.h"

namespace {

using Result = CProxyHandshake::Result;

// Builds the string byte by byte, so zero bytes and values above 127 are kept; a conversion from a
// plain C string would stop at the first zero.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// The user name and password are filled in even without credentials, so hasCredentials alone
// decides whether they are offered. The port is only a placeholder where a real proxy runs: those
// tests overwrite it.
ProxySetting Setting(int type, bool credentials = false) {
    ProxySetting s;
    s.type = type;
    s.host = "127.0.0.1";
    s.port = 1080;
    s.user = "gamer";
    s.password = "s3cret";
    s.hasCredentials = credentials;
    return s;
}

uint32_t Addr(const char* dotted) {
    return inet_addr(dotted);
}

// SOCKS4 and HTTP name the destination in the first request. SOCKS5 only offers its methods there,
// so no address shows up yet: {5, 2, 2, 0} is version 5, two methods, user name and password (2)
// before none (0).
TEST(ProxyHandshakeTest, FirstRequests) {
    struct Case {
        int type;
        bool credentials;
        uint32_t address;
        const char* name;
        std::string want;
    };
    const Case cases[] = {
        {kProxySocks4, false, Addr("10.1.2.3"), "", Bytes({4, 1, 0, 80, 10, 1, 2, 3, 0})},
        {kProxySocks4a, false, 0, "game.invalid",
         Bytes({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "game.invalid" + '\0'},
        {kProxySocks5, false, Addr("10.1.2.3"), "", Bytes({5, 1, 0})},
        {kProxySocks5, true, Addr("10.1.2.3"), "", Bytes({5, 2, 2, 0})},
        {kProxyHttp, false, Addr("10.1.2.3"), "",
         "CONNECT 10.1.2.3:80 HTTP/1.1\r\nHost: 10.1.2.3:80\r\n\r\n"},
        {kProxyHttp, true, 0, "game.invalid",
         "CONNECT game.invalid:80 HTTP/1.1\r\nHost: game.invalid:80\r\n"
         "Proxy-Authorization: Basic Z2FtZXI6czNjcmV0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        CProxyHandshake h;
        std::string request;
        ASSERT_TRUE(h.Begin(Setting(c.type, c.credentials), c.address, 80, c.name, &request)) << c.type;
        EXPECT_EQ(request, c.want) << c.type;
        EXPECT_TRUE(h.Active());
    }
}

// One handshake object is used throughout, so each Begin must work, and set its own error, after
// an earlier one has failed.
TEST(ProxyHandshakeTest, RequestsThatCannotBeMade) {
    std::string request;
    CProxyHandshake h;
    EXPECT_FALSE(h.Begin(Setting(kProxySocks4), 0, 80, "game.invalid", &request));
    EXPECT_EQ(h.Error(), kProxyErrorName);
    // SOCKS5 stores the length of a name in one byte, so 255 is the limit and 256 could not be
    // expressed.
    EXPECT_FALSE(h.Begin(Setting(kProxySocks5), 0, 80, CString(std::string(256, 'n')), &request));
    EXPECT_EQ(h.Error(), kProxyErrorTooLong);
    // A line break in the name would end the request line early and add a header of its own, so
    // Begin has to refuse the name instead of copying it into the CONNECT text.
    EXPECT_FALSE(h.Begin(Setting(kProxyHttp), 0, 80, "evil\r\nX-Injected: 1", &request));
    EXPECT_EQ(h.Error(), kProxyErrorName);
    // The destination is a plain address here, which leaves the user name as the only thing that
    // can be too long.
    ProxySetting longUser = Setting(kProxySocks5, true);
    longUser.user = CString(std::string(256, 'u'));
    EXPECT_FALSE(h.Begin(longUser, Addr("10.1.2.3"), 80, "", &request));
    EXPECT_EQ(h.Error(), kProxyErrorTooLong);
    // 255 bytes are still carried.
    EXPECT_TRUE(h.Begin(Setting(kProxySocks5), 0, 80, CString(std::string(255, 'n')), &request));
}

// Feeds |reply| in pieces of at most what the handshake wants; returns the
// result of the last piece and collects the requests it made.
Result FeedAll(CProxyHandshake& h, const std::string& reply, std::string* requests, size_t piece = 1 << 20) {
    Result r = Result::kNeedMore;
    size_t pos = 0;
    // Stops at the first result other than kNeedMore, so bytes of the reply behind a failure, a
    // kBound or a kDone are not fed.
    while (pos < reply.size() && r == Result::kNeedMore) {
        // Wanted() is asked again for each piece because it changes as the reply comes in: a
        // SOCKS5 reply, for example, first wants 5 bytes and then the rest.
        size_t n = std::min({piece, reply.size() - pos, static_cast<size_t>(h.Wanted())});
        // Without this a handshake that wants nothing more would be fed empty pieces forever.
        if (n == 0) break;
        r = h.Feed(reply.data() + pos, static_cast<int>(n), requests);
        pos += n;
    }
    return r;
}

TEST(ProxyHandshakeTest, RepliesAndErrorCodes) {
    struct Case {
        const char* what;
        int type;
        bool credentials;
        std::string reply;
        Result want;
        int error;
    };
    std::string socks5Ok = Bytes({5, 0, 0, 1, 1, 2, 3, 4, 0, 80});
    // Several failures must be seen before the reply is complete: the refused SOCKS5 reply has
    // only its first five bytes, and the 407 has no blank line. The IPv6 reply is 4 + 16 + 2 = 22
    // bytes, given as four bytes and 18 fillers. The endless header is 17 + 9000 = 9017 bytes,
    // more than kMaxHttpReply (8192).
    const Case cases[] = {
        {"socks4 granted", kProxySocks4, false, Bytes({0, 90, 0, 80, 1, 2, 3, 4}), Result::kDone, 0},
        {"socks4 rejected", kProxySocks4, false, Bytes({0, 91, 0, 0, 0, 0, 0, 0}), Result::kFailed, 2},
        {"socks4 bad version", kProxySocks4a, false, Bytes({4, 90, 0, 0, 0, 0, 0, 0}), Result::kFailed, 2},
        {"socks5 no auth", kProxySocks5, false, Bytes({5, 0}) + socks5Ok, Result::kDone, 0},
        {"socks5 version", kProxySocks5, false, Bytes({4, 0}), Result::kFailed, 3},
        {"socks5 method 255", kProxySocks5, false, Bytes({5, 255}), Result::kFailed, 4},
        {"socks5 wants auth", kProxySocks5, false, Bytes({5, 2}), Result::kFailed, 6},
        {"socks5 auth ok", kProxySocks5, true, Bytes({5, 2, 1, 0}) + socks5Ok, Result::kDone, 0},
        {"socks5 auth refused", kProxySocks5, true, Bytes({5, 2, 1, 1}), Result::kFailed, 5},
        {"socks5 refused", kProxySocks5, false, Bytes({5, 0, 5, 5, 0, 1, 0}), Result::kFailed, 2},
        {"socks5 bad type", kProxySocks5, false, Bytes({5, 0, 5, 0, 0, 9, 0}), Result::kFailed, 2},
        {"socks5 ipv6", kProxySocks5, false, Bytes({5, 0, 5, 0, 0, 4}) + std::string(18, '\1'), Result::kDone,
         0},
        {"http ok", kProxyHttp, false, "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n", Result::kDone,
         0},
        {"http 407", kProxyHttp, false, "HTTP/1.0 407 Proxy Authentication Required\r\n", Result::kFailed, 2},
        {"http garbage", kProxyHttp, false, "HTTX", Result::kFailed, 2},
        {"http no space", kProxyHttp, false, "HTTP/1.1\r\n", Result::kFailed, 2},
        {"http endless", kProxyHttp, false, "HTTP/1.1 200 OK\r\n" + std::string(9000, 'h'), Result::kFailed,
         2},
    };
    for (const Case& c : cases) {
        // Single bytes show that a partial reply is kept between calls to Feed; the large size
        // leaves Wanted() as the only limit. Both must give the same result.
        for (size_t piece : {size_t{1}, size_t{1} << 20}) {
            CProxyHandshake h;
            std::string request;
            ASSERT_TRUE(h.Begin(Setting(c.type, c.credentials), Addr("10.1.2.3"), 80, "", &request));
            std::string more;
            EXPECT_EQ(FeedAll(h, c.reply, &more, piece), c.want) << c.what << " piece " << piece;
            EXPECT_EQ(h.Error(), c.error) << c.what;
            // Every case here ends in kDone or kFailed, so the handshake must be inactive by now,
            // while Error() can still be read.
            EXPECT_FALSE(h.Active() && c.want != Result::kNeedMore) << c.what;
        }
    }
}

TEST(ProxyHandshakeTest, Socks5FollowUpsAndReplyLengths) {
    CProxyHandshake h;
    std::string request;
    // Port 5000 is 0x1388, so both of its bytes are nonzero and differ; a swapped byte order would
    // show in the request below.
    ASSERT_TRUE(h.Begin(Setting(kProxySocks5, true), 0, 5000, "game.invalid", &request));
    std::string next;
    // The method reply is answered only once both bytes are in.
    EXPECT_EQ(h.Feed("\x05", 1, &next), Result::kNeedMore);
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(h.Feed("\x02", 1, &next), Result::kNeedMore);
    // The login message has a version of its own, 1, not 5; then come the user name and the
    // password, each behind its length.
    EXPECT_EQ(next, Bytes({1, 5}) + "gamer" + Bytes({6}) + "s3cret");
    // Feed appends to the string, so it is emptied to see the next request alone.
    next.clear();
    EXPECT_EQ(h.Feed(Bytes({1, 0}).data(), 2, &next), Result::kNeedMore);
    // Type 3 announces a name: the length 12, the name without a terminator, then the port with
    // its high byte first.
    EXPECT_EQ(next, Bytes({5, 1, 0, 3, 12}) + "game.invalid" + Bytes({0x13, 0x88}));
    // A name reply of length 200 is 207 bytes long, and no byte more is read.
    std::string reply = Bytes({5, 0, 0, 3, 200}) + std::string(202, 'x');
    // The fifth byte is the first one that tells how long a name reply is: 5 bytes read, 200 of
    // name and 2 of port make 207, which leaves 202 to want.
    EXPECT_EQ(h.Wanted(), 5);
    EXPECT_EQ(h.Feed(reply.data(), 5, &next), Result::kNeedMore);
    EXPECT_EQ(h.Wanted(), 202);
    EXPECT_EQ(h.Feed(reply.data() + 5, 202, &next), Result::kDone);
    EXPECT_EQ(h.Wanted(), 0);
}

// BIND: the request, the first reply (where the proxy listens) and the
// second (the peer has connected), for both SOCKS versions, in one piece
// and byte by byte.
TEST(ProxyHandshakeTest, BindRequestsAndTheirTwoReplies) {
    struct Case {
        const char* what;
        int type;
        std::string request;  // after the method choice for SOCKS5
        std::string first;
        uint32_t boundAddress;
        int boundPort;
        std::string second;
        Result want;
        int error;
    };
    const std::string socks5Method = Bytes({5, 0});
    // A BIND differs from a CONNECT in the command byte, 2, and is sent here with port 0. The port
    // in the first reply has its high byte first: 0x9C40 is 40000. The second SOCKS5 reply may be
    // of another length than the first, as with the name "peer" (5 + 4 + 2 = 11 bytes against 10),
    // so its length has to be worked out anew.
    const Case cases[] = {
        {"socks4", kProxySocks4, Bytes({4, 2, 0, 0, 10, 1, 2, 3, 0}),
         Bytes({0, 90, 0x9C, 0x40, 127, 0, 0, 2}), Addr("127.0.0.2"), 40000, Bytes({0, 90, 0, 0, 0, 0, 0, 0}),
         Result::kDone, 0},
        {"socks4a zero address", kProxySocks4a, Bytes({4, 2, 0, 0, 10, 1, 2, 3, 0}),
         Bytes({0, 90, 0, 81, 0, 0, 0, 0}), 0, 81, Bytes({0, 90, 0, 0, 0, 0, 0, 0}), Result::kDone, 0},
        {"socks4 second refused", kProxySocks4, Bytes({4, 2, 0, 0, 10, 1, 2, 3, 0}),
         Bytes({0, 90, 0, 81, 1, 2, 3, 4}), Addr("1.2.3.4"), 81, Bytes({0, 91, 0, 0, 0, 0, 0, 0}),
         Result::kFailed, 2},
        {"socks5", kProxySocks5, Bytes({5, 2, 0, 1, 10, 1, 2, 3, 0, 0}),
         Bytes({5, 0, 0, 1, 127, 0, 0, 3, 0x9C, 0x41}), Addr("127.0.0.3"), 40001,
         Bytes({5, 0, 0, 1, 10, 1, 2, 3, 0x30, 0x39}), Result::kDone, 0},
        {"socks5 name in the second", kProxySocks5, Bytes({5, 2, 0, 1, 10, 1, 2, 3, 0, 0}),
         Bytes({5, 0, 0, 1, 127, 0, 0, 3, 0, 82}), Addr("127.0.0.3"), 82,
         Bytes({5, 0, 0, 3, 4}) + "peer" + Bytes({0, 1}), Result::kDone, 0},
        {"socks5 second refused", kProxySocks5, Bytes({5, 2, 0, 1, 10, 1, 2, 3, 0, 0}),
         Bytes({5, 0, 0, 1, 127, 0, 0, 3, 0, 82}), Addr("127.0.0.3"), 82,
         Bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}), Result::kFailed, 2},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{1} << 20}) {
            CProxyHandshake h;
            std::string request;
            ASSERT_TRUE(
                h.Begin(Setting(c.type), Addr("10.1.2.3"), 0, "", &request, CProxyHandshake::Command::kBind));
            std::string more;
            // SOCKS5 settles the method first, and only the answer to that makes the handshake
            // produce the BIND request. It replaces the method offer in |request|, so the check
            // below serves both versions.
            if (c.type == kProxySocks5) {
                EXPECT_EQ(request, Bytes({5, 1, 0}));
                EXPECT_EQ(FeedAll(h, socks5Method, &more, piece), Result::kNeedMore) << c.what;
                request = more;
            }
            EXPECT_EQ(request, c.request) << c.what;
            EXPECT_EQ(FeedAll(h, c.first, &more, piece), Result::kBound) << c.what << " piece " << piece;
            EXPECT_EQ(h.BoundAddress(), c.boundAddress) << c.what;
            EXPECT_EQ(h.BoundPort(), c.boundPort) << c.what;
            // kBound is only half way: the handshake has to stay active to take the second reply.
            EXPECT_TRUE(h.Active());
            EXPECT_EQ(FeedAll(h, c.second, &more, piece), c.want) << c.what << " piece " << piece;
            EXPECT_EQ(h.Error(), c.error) << c.what;
            EXPECT_FALSE(h.Active()) << c.what;
        }
    }
    // An HTTP proxy cannot listen.
    CProxyHandshake h;
    std::string request;
    EXPECT_FALSE(
        h.Begin(Setting(kProxyHttp), Addr("10.1.2.3"), 0, "", &request, CProxyHandshake::Command::kBind));
    EXPECT_EQ(h.Error(), kProxyErrorNoBind);
}

TEST(ProxyHandshakeTest, HttpNeverReadsPastTheBlankLine) {
    CProxyHandshake h;
    std::string request;
    ASSERT_TRUE(h.Begin(Setting(kProxyHttp), Addr("10.1.2.3"), 80, "", &request));
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n{00004YWJj}";
    size_t pos = 0;
    Result r = Result::kNeedMore;
    while (r == Result::kNeedMore) {
        // Feeds exactly what is wanted, though more is at hand. The header is 19 bytes long
        // including the blank line, so |pos| must end at 19 with the destination's 11 bytes
        // untouched; reading those would lose them for the application.
        int n = h.Wanted();
        r = h.Feed(reply.data() + pos, n, &request);
        pos += static_cast<size_t>(n);
    }
    EXPECT_EQ(r, Result::kDone);
    EXPECT_EQ(reply.substr(pos), "{00004YWJj}");
}

// ---------------------------------------------------------------------------
// The socket against a scripted proxy on loopback.

class ScriptedProxy {
public:
    struct Exchange {
        std::string expect;  // request bytes the client must send
        std::string reply;
    };

    // The socket is bound to port 0, so the system picks a free port, and getsockname tells which.
    // It listens before the constructor returns, so a client can connect even if the thread has
    // not reached accept yet.
    ScriptedProxy(std::vector<Exchange> script, bool bytewise, std::string afterwards)
        : script_(std::move(script)), bytewise_(bytewise), afterwards_(std::move(afterwards)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
        ::listen(listener_, 1);
        socklen_t len = sizeof sin;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len);
        port_ = ntohs(sin.sin_port);
        // Started last, when the listener and all members that Run uses are ready.
        thread_ = std::thread([this] { Run(); });
    }
    // The shutdown wakes a thread still waiting in accept because no client came; otherwise join
    // would hang. The descriptor is closed only after the join, when the thread no longer uses it.
    ~ScriptedProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    const std::vector<std::string>& Requests() const { return requests_; }
    const std::string& Echoed() const { return echoed_; }

private:
    void Run() {
        int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        // With this limit a client that falls silent makes read fail after five seconds, so the
        // thread ends and can be joined.
        timeval tv{5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (const Exchange& e : script_) {
            std::string got(e.expect.size(), '\0');
            size_t n = 0;
            // TCP may deliver one request in several parts, so reading goes on until the expected
            // length is there, or the client closes or times out.
            while (n < got.size()) {
                ssize_t r = ::read(c, got.data() + n, got.size() - n);
                if (r <= 0) break;
                n += static_cast<size_t>(r);
            }
            requests_.push_back(got.substr(0, n));
            // A short or different request gets no reply and ends the script, so a wrong request
            // shows up as a handshake that does not succeed.
            if (n < got.size() || got != e.expect) break;
            // The destination's first bytes go out in the same write as the last reply, so a
            // client that reads past the reply would swallow them.
            std::string out = e.reply + (&e == &script_.back() ? afterwards_ : "");
            // The pause after each byte makes it likely that the client sees the reply in
            // single-byte pieces; what follows the last reply is still sent in one write.
            if (bytewise_) {
                for (char ch : e.reply) {
                    ::write(c, &ch, 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (&e == &script_.back()) ::write(c, afterwards_.data(), afterwards_.size());
            } else {
                ::write(c, out.data(), out.size());
            }
        }
        // Waiting for one message keeps the connection open while the client reads. Scripts with
        // nothing to send afterwards close at once, which is how a proxy hanging up in the middle
        // of a reply is played.
        if (!afterwards_.empty()) {
            char buf[256];
            ssize_t r = ::read(c, buf, sizeof buf);
            if (r > 0) echoed_.assign(buf, static_cast<size_t>(r));
        }
        ::close(c);
    }

    std::vector<Exchange> script_;
    bool bytewise_;
    std::string afterwards_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> requests_;
    std::string echoed_;
};

// Counts failures in place of the message box, which would hold up an unattended test.
class RecordingSocket : public CProxySocket {
public:
    void OnProxyFailed(int) override { ++failures; }
    int failures = 0;
};

// Runs the socket's notices on this thread until the handshake ended (or
// failed) and |want| bytes of application data were received.
std::string Drive(RecordingSocket& s, size_t want) {
    std::string data;
    // Set by a successful FD_CONNECT, so the loop cannot take a socket that is not connected yet
    // for one whose handshake is over.
    bool connected = false;
    // A handshake that gets stuck ends the loop here, and the caller's checks then fail instead of
    // the test hanging.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (std::chrono::steady_clock::now() < until && s.failures == 0 && s.m_hSocket != INVALID_SOCKET) {
        if (connected && !s.IsHandshaking() && data.size() >= want) break;
        if (!PeekMessage(&msg, nullptr, platform::kSocketNotifyMessage, platform::kSocketNotifyMessage,
                         PM_REMOVE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The queue belongs to the thread, not to one socket, so notices for other handles can
        // turn up in it; they are dropped.
        if (msg.wParam != s.m_hSocket) continue;
        int event = WSAGETSELECTEVENT(msg.lParam);
        if (event == FD_CONNECT) connected = WSAGETSELECTERROR(msg.lParam) == 0;
        // Noted before the dispatch, which may end the handshake. The FD_READ that brings the
        // proxy's last byte thus counts as the handshake's own, and application data is read only
        // on a later FD_READ.
        bool wasHandshaking = s.IsHandshaking();
        CAsyncSocket::DispatchNotification(msg.wParam, msg.lParam);
        if (event == FD_READ && !wasHandshaking) {
            char buf[256];
            int n = s.Receive(buf, sizeof buf);
            if (n > 0) data.append(buf, static_cast<size_t>(n));
        }
    }
    return data;
}

TEST(ProxySocketTest, Socks5WithCredentialsRepliesOneByteAtATime) {
    std::string dest = Bytes({5, 1, 0, 1, 10, 9, 8, 7, 0x1F, 0x90});
    // Three exchanges: the method choice, the login, and the CONNECT with its granted reply. The
    // proxy is declared before the socket, so the socket is destroyed first.
    ScriptedProxy proxy({{Bytes({5, 2, 2, 0}), Bytes({5, 2})},
                         {Bytes({1, 5}) + "gamer" + Bytes({6}) + "s3cret", Bytes({1, 0})},
                         {dest, Bytes({5, 0, 0, 1, 127, 0, 0, 1, 4, 0})}},
                        true, "{00004YWJj}");
    RecordingSocket s;
    ProxySetting setting = Setting(kProxySocks5, true);
    // Must come before SetProxy, which takes a copy of the setting.
    setting.port = proxy.Port();
    s.SetProxy(setting);
    ASSERT_TRUE(s.Create());
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(8080);
    sin.sin_addr.s_addr = inet_addr("10.9.8.7");
    EXPECT_FALSE(s.ConnectAddr(reinterpret_cast<SOCKADDR*>(&sin), sizeof sin));
    EXPECT_EQ(GetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(s.IsHandshaking());
    char probe[4];
    // Both calls must fail while the handshake runs. Had the "x" gone out, the proxy would have
    // found it in place of part of a request and ended the script.
    EXPECT_EQ(s.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(s.Receive(probe, 4), SOCKET_ERROR);
    // The destination's first bytes follow the proxy's reply at once; the
    // handshake must leave them for the application.
    EXPECT_EQ(Drive(s, 11), "{00004YWJj}");
    EXPECT_EQ(s.failures, 0);
    EXPECT_EQ(s.ProxyError(), 0);
    // Once the handshake is over, Send passes data again; this also ends the proxy's last read.
    EXPECT_EQ(s.Send("ping", 4), 4);
    s.Close();
}

// Each script is one request and one reply, after which the proxy closes the connection. The
// result of ConnectAddr is not checked, as the failures looked for here arrive later through the
// events.
TEST(ProxySocketTest, HandshakeFailuresCloseTheSocketAndReportOnce) {
    struct Case {
        int type;
        bool credentials;
        ScriptedProxy::Exchange exchange;
        int error;
    };
    const Case cases[] = {
        {kProxySocks5, false, {Bytes({5, 1, 0}), Bytes({4, 0})}, 3},
        {kProxySocks5, false, {Bytes({5, 1, 0}), Bytes({5, 255})}, 4},
        {kProxySocks5, false, {Bytes({5, 1, 0}), Bytes({5, 2})}, 6},
        {kProxySocks4,
         false,
         {Bytes({4, 1, 0x1F, 0x90, 10, 9, 8, 7, 0}), Bytes({0, 91, 0, 0, 0, 0, 0, 0})},
         2},
        {kProxyHttp,
         false,
         {"CONNECT 10.9.8.7:8080 HTTP/1.1\r\nHost: 10.9.8.7:8080\r\n\r\n", "HTTP/1.1 403 No\r\n"},
         2},
        // The proxy hangs up half way through its reply.
        {kProxySocks5, false, {Bytes({5, 1, 0}), Bytes({5})}, 2},
    };
    for (const Case& c : cases) {
        ScriptedProxy proxy({c.exchange}, true, "");
        RecordingSocket s;
        ProxySetting setting = Setting(c.type, c.credentials);
        setting.port = proxy.Port();
        s.SetProxy(setting);
        ASSERT_TRUE(s.Create());
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(8080);
        sin.sin_addr.s_addr = inet_addr("10.9.8.7");
        s.ConnectAddr(reinterpret_cast<SOCKADDR*>(&sin), sizeof sin);
        Drive(s, 0);
        EXPECT_EQ(s.failures, 1) << "error " << c.error;
        // The code has to outlive the closing of the socket, since an owner can ask for it only
        // after OnProxyFailed.
        EXPECT_EQ(s.ProxyError(), c.error);
        EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    }
}

// Names under .invalid are reserved never to resolve, and SOCKS4 can carry only an address. The
// call itself fails, so OnProxyFailed must stay silent, and no proxy needs to run.
TEST(ProxySocketTest, Socks4CannotCarryANameThatDoesNotResolve) {
    RecordingSocket s;
    s.SetProxy(Setting(kProxySocks4));
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.ConnectHost("no-such-host.invalid", 80));
    EXPECT_EQ(s.ProxyError(), kProxyErrorName);
    EXPECT_EQ(GetLastError(), WSAEINVAL);
    EXPECT_EQ(s.failures, 0);
}

// The setting has a host and a port for both types, so the type alone causes the refusal. It comes
// at once from the call, leaves no operation in progress and does not reach OnProxyFailed.
TEST(ProxySocketTest, OnlyASocksProxyCanListen) {
    for (int type : {int{kProxyNone}, int{kProxyHttp}}) {
        RecordingSocket s;
        s.SetProxy(Setting(type));
        ASSERT_TRUE(s.Create());
        EXPECT_FALSE(s.ListenViaProxy(Addr("127.0.0.1"))) << type;
        EXPECT_EQ(s.ProxyError(), kProxyErrorNoBind);
        EXPECT_EQ(GetLastError(), WSAEINVAL);
        EXPECT_FALSE(s.IsHandshaking());
        EXPECT_EQ(s.failures, 0);
    }
}

}  // namespace
