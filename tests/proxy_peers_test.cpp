// The game connection through real proxy servers on loopback: the network
// thread logs in to a scripted game server through each of them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "client/core/proxy_setting.h"
#include "client/core/proxy_socket.h"
#include "platform/thread/message.h"
#include "platform/ui/message_box.h"
#include "testing/net_harness.h"
#include "testing/proxy_daemons.h"
#include "testing/scripted_server.h"

namespace {

using testkit::NetHarness;
using testkit::ProxyDaemon;
using testkit::ScriptedServer;

// Takes game logins, and then a bare proxy socket, through microsocks, dante and tinyproxy on
// loopback. Each route pairs a daemon with a proxy type and an optional user; the harness's
// network thread logs in through it, and the line at the server and the reply are both compared.
// The refusal test does the same with a wrong password and expects that nothing reaches the
// server. The BIND tests use no harness: they handle socket messages on their own thread until the
// callbacks have set their flags.
struct Route {
    const char* name;
    ProxyDaemon::Kind daemon;
    int type;
    const char* user;  // "" for none
};

class ProxyPeersTest : public ::testing::TestWithParam<Route> {};

TEST_P(ProxyPeersTest, LoginGoesThroughAndTheReplyComesBack) {
    const Route& route = GetParam();
    ProxyDaemon daemon(route.daemon);
    // The daemon asks for a password only when the route names a user.
    ASSERT_TRUE(daemon.Start(route.user, *route.user ? "s3cret" : "")) << daemon.Error();

    ScriptedServer server;
    server.SetResponder([](const std::string& text) -> std::vector<std::string> {
        if (ScriptedServer::WordOf(text) == "Login") return {"{Login|1|77|0}"};
        return {};
    });
    ASSERT_TRUE(server.Start());
    NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
    auto* proxy = new ProxySetting;
    proxy->type = route.type;
    proxy->host = "127.0.0.1";
    proxy->port = daemon.Port();
    proxy->user = route.user;
    proxy->password = "s3cret";
    // The password is filled in for every route, so this flag is what tells a route with a user
    // from one without.
    proxy->hasCredentials = *route.user != '\0';
    harness.global().account.proxy = proxy;  // owned by the account part

    // The proxy has to be in the account part before this, since the thread reads it when it
    // connects.
    harness.StartNetThread();
    harness.SendToServer("Login|0|0|player|pw");
    ASSERT_TRUE(server.WaitForReceived(1)) << route.name;
    EXPECT_EQ(server.Received()[0], "{99999|Login|0|0|player|pw}");
    // The reply has to come back through the same proxy, so both directions are covered.
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.ProcessorLineCount() == 1; })) << route.name;
    EXPECT_EQ(harness.ProcessorLines()[0], "{Login|1|77|0}");
    EXPECT_EQ(harness.global().connState.load(), 2);
}

// The lambda turns the route's name into the test's name, where only letters, digits and
// underscores are allowed.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyPeersTest,
    ::testing::Values(Route{"microsocks", ProxyDaemon::Kind::kMicrosocks, kProxySocks5, ""},
                      Route{"microsocks_auth", ProxyDaemon::Kind::kMicrosocks, kProxySocks5, "gamer"},
                      Route{"dante_socks4", ProxyDaemon::Kind::kDante, kProxySocks4, ""},
                      Route{"dante_socks4a", ProxyDaemon::Kind::kDante, kProxySocks4a, ""},
                      Route{"dante_socks5", ProxyDaemon::Kind::kDante, kProxySocks5, ""},
                      Route{"tinyproxy_basic", ProxyDaemon::Kind::kTinyproxy, kProxyHttp, "gamer"}),
    [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

// Wrong credentials: the proxy refuses, the attempt fails like any failed
// connect and the login dialog hears of it; the player sees the proxy's
// message box for each attempt (the first connect makes two).
TEST(ProxyRefusalTest, WrongCredentialsEndInNoConnection) {
    // The boxes, daemon, server and harness are made anew for each kind, so the counts below start
    // from zero both times.
    for (auto [kind, type] : {std::pair{ProxyDaemon::Kind::kMicrosocks, int{kProxySocks5}},
                              std::pair{ProxyDaemon::Kind::kTinyproxy, int{kProxyHttp}}}) {
        platform::ui::RecordingMessageBoxes boxes;
        ProxyDaemon daemon(kind);
        ASSERT_TRUE(daemon.Start("gamer", "s3cret")) << daemon.Error();
        ScriptedServer server;
        ASSERT_TRUE(server.Start());
        NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
        auto* proxy = new ProxySetting;
        proxy->type = type;
        proxy->host = "127.0.0.1";
        proxy->port = daemon.Port();
        proxy->user = "gamer";
        proxy->password = "wrong";
        proxy->hasCredentials = true;
        harness.global().account.proxy = proxy;
        harness.StartNetThread();
        harness.SendToServer("Login|0|0|player|pw");
        // The login result comes at the end of the failed attempt, so the state, the server's
        // count and the boxes are looked at only after it.
        ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.LoginResult() == 6; })) << type;
        EXPECT_EQ(harness.global().connState.load(), 4);
        EXPECT_EQ(server.ReceivedCount(), 0u);
        ASSERT_EQ(boxes.Count(), 2u) << type;
        for (const platform::ui::MessageBoxRequest& box : boxes.Boxes()) {
            EXPECT_EQ(box.text, "Error! Could not connect through proxy!");
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        }
    }
}

// BIND through dante: the proxy listens for the peer, says where, and the
// peer's connection becomes the socket's; bytes flow both ways.
class BindSocket : public CProxySocket {
public:
    // The address arrives in network byte order and the port in host order: the test below copies
    // the address as it is and passes the port through htons.
    void OnProxyBound(uint32_t a, int p) override {
        address = a;
        port = p;
        bound = true;
    }
    void OnAccept(int error) override {
        accepted = true;
        acceptError = error;
    }
    // Counted so that a wait can also end on a failure and need not run its full ten seconds.
    void OnProxyFailed(int) override { ++failures; }

    uint32_t address = 0;
    int port = 0;
    bool bound = false;
    bool accepted = false;
    // Starts at -1, so a later 0 can only have come from OnAccept.
    int acceptError = -1;
    int failures = 0;
};

// Runs this thread's socket notices until |done| or ten real seconds.
bool Pump(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    // The condition is tested before the clock, so a result that is already there counts even at
    // the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        // The filter takes socket notices only and leaves other messages in the queue. With none
        // waiting the loop sleeps a millisecond, so it does not spin.
        if (PeekMessage(&msg, nullptr, platform::kSocketNotifyMessage, platform::kSocketNotifyMessage,
                        PM_REMOVE))
            CAsyncSocket::DispatchNotification(msg.wParam, msg.lParam);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Received : public CAsyncSocket {
public:
    // TCP may deliver the bytes in several pieces, so each is appended; a result of zero or less
    // adds nothing.
    void OnReceive(int) override {
        char buf[64];
        int n = Receive(buf, sizeof buf);
        if (n > 0) data.append(buf, static_cast<size_t>(n));
    }
    std::string data;
};

class ProxyBindTest : public ::testing::TestWithParam<int> {};

// The order follows SOCKS BIND: the proxy first reports where it listens, a plain socket connects
// there as the peer, and a second report tells of that connection. Accept then passes the
// connection on to another socket object.
TEST_P(ProxyBindTest, ThePeersConnectionThroughDanteBecomesTheSockets) {
    ProxyDaemon dante(ProxyDaemon::Kind::kDante);
    ASSERT_TRUE(dante.Start()) << dante.Error();
    BindSocket s;
    ProxySetting setting;
    setting.type = GetParam();
    setting.host = "127.0.0.1";
    setting.port = dante.Port();
    s.SetProxy(setting);
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.ListenViaProxy(inet_addr("127.0.0.1")));
    ASSERT_TRUE(Pump([&] { return s.bound || s.failures > 0; }));
    ASSERT_EQ(s.failures, 0) << "error " << s.ProxyError();
    EXPECT_EQ(s.address, inet_addr("127.0.0.1"));
    ASSERT_GT(s.port, 0);
    // The first report is only half of a BIND; the handshake stays open until the peer has
    // connected, which the later check shows.
    EXPECT_TRUE(s.IsHandshaking());

    int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = s.address;
    where.sin_port = htons(static_cast<uint16_t>(s.port));
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    // The peer writes before Accept is called, so these bytes also test that nothing is lost when
    // the connection changes hands.
    ASSERT_EQ(::write(peer, "hello", 5), 5);
    ASSERT_TRUE(Pump([&] { return s.accepted || s.failures > 0; }));
    EXPECT_EQ(s.acceptError, 0);
    EXPECT_FALSE(s.IsHandshaking());

    Received conn;
    ASSERT_TRUE(s.Accept(conn));
    // There is one connection to the proxy, and Accept moves it to conn, so the listening object
    // is left without a socket.
    EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    ASSERT_TRUE(Pump([&] { return conn.data.size() >= 5; }));
    EXPECT_EQ(conn.data, "hello");
    EXPECT_EQ(conn.Send("world", 5), 5);
    char back[8] = {};
    timeval limit{10, 0};
    // A plain read would block for good if "world" were lost; with this limit it fails after ten
    // seconds.
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(::read(peer, back, 5), 5);
    EXPECT_EQ(std::string(back, 5), "world");
    ::close(peer);
    conn.Close();
}

// The same steps run for each SOCKS type, with the type itself as the parameter.
INSTANTIATE_TEST_SUITE_P(Socks, ProxyBindTest,
                         ::testing::Values(int{kProxySocks4}, int{kProxySocks4a}, int{kProxySocks5}),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == kProxySocks4    ? "socks4"
                                                : info.param == kProxySocks4a ? "socks4a"
                                                                              : "socks5");
                         });

}  // namespace
