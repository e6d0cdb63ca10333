// The game connection through real proxy servers on loopback: the network
// thread logs in to a scripted game server through each of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/core/proxy_setting.h"
#include "platform/ui/message_box.h"
#include "testing/net_harness.h"
#include "testing/proxy_daemons.h"
#include "testing/scripted_server.h"

namespace {

using testkit::NetHarness;
using testkit::ProxyDaemon;
using testkit::ScriptedServer;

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
    proxy->hasCredentials = *route.user != '\0';
    harness.global().account.proxy = proxy;  // owned by the account part

    harness.StartNetThread();
    harness.SendToServer("Login|0|0|player|pw");
    ASSERT_TRUE(server.WaitForReceived(1)) << route.name;
    EXPECT_EQ(server.Received()[0], "{99999|Login|0|0|player|pw}");
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.ProcessorLineCount() == 1; })) << route.name;
    EXPECT_EQ(harness.ProcessorLines()[0], "{Login|1|77|0}");
    EXPECT_EQ(harness.global().connState.load(), 2);
}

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

}  // namespace
