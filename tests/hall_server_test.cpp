// The local hall server program answers a client's heartbeat and scripted words.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "platform/base/process.h"
#include "testing/net_harness.h"
#include "testing/proxy_daemons.h"

namespace {

using testkit::NetHarness;

TEST(HallServerTest, AnswersHeartbeatAndScriptedReplies) {
    const char* bin = std::getenv("GH_BIN");
    ASSERT_NE(bin, nullptr);
    std::string program = std::string(bin) + "/hall_server";
    uint16_t port = testkit::FreeLoopbackPort();
    platform::Process server;
    ASSERT_TRUE(server.Spawn(program, {program, "--port", std::to_string(port), "--reply", "Login={Login|1|77|0}"}));
    ASSERT_TRUE(testkit::WaitUntilListening(port));
    {
        NetHarness harness("127.0.0.1/" + std::to_string(port));
        harness.StartNetThread();
        harness.SendToServer("Login|0|0|player|pw");
        harness.SendToServer("Heartbeat|0|0|0");
        ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.ProcessorLineCount() == 2; }));
        EXPECT_EQ(harness.ProcessorLines(), (std::vector<std::string>{"{Login|1|77|0}", "{Heartbeat|1|0|0}"}));
    }
    ::kill(server.Id(), SIGTERM);
    EXPECT_TRUE(server.Wait(10000));
    EXPECT_EQ(server.ExitCode(), 0u);
}

}  // namespace
