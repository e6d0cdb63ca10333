// The local hall server program answers a client's heartbeat and scripted words.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/process.h"
#include "testing/net_harness.h"
#include "testing/proxy_daemons.h"

namespace {

using testkit::NetHarness;

// Runs the real server program on a port it picks itself and talks to it through the client's
// network thread. The Login answer comes from the --reply option, while the Heartbeat answer is
// the program's own.
TEST(HallServerTest, AnswersHeartbeatAndScriptedReplies) {
    const char* bin = std::getenv("GH_BIN");
    ASSERT_NE(bin, nullptr);
    std::string program = std::string(bin) + "/hall_server";
    char folder[] = "/tmp/gh-hall-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string portFile = std::string(folder) + "/port";
    platform::Process server;
    ASSERT_TRUE(server.Spawn(
        program, {program, "--port", "0", "--port-file", portFile, "--reply", "Login={Login|1|77|0}"}));
    int port = 0;
    // Extraction fails while the port file is missing or still empty, so the poll simply tries
    // again.
    ASSERT_TRUE(NetHarness::WaitFor([&] {
        std::ifstream in(portFile);
        return static_cast<bool>(in >> port);
    }));
    ASSERT_GT(port, 0);
    {
        // The inner block destroys the harness, and with it the client side, before the server is
        // told to stop.
        NetHarness harness("127.0.0.1/" + std::to_string(port));
        harness.StartNetThread();
        harness.SendToServer("Login|0|0|player|pw");
        harness.SendToServer("Heartbeat|0|0|0");
        ASSERT_TRUE(NetHarness::WaitFor([&] { return harness.ProcessorLineCount() == 2; }));
        EXPECT_EQ(harness.ProcessorLines(),
                  (std::vector<std::string>{"{Login|1|77|0}", "{Heartbeat|1|0|0}"}));
    }
    ::kill(server.Id(), SIGTERM);
    EXPECT_TRUE(server.Wait(10000));
    // Code 0 means the server ended normally on SIGTERM instead of being killed by it.
    EXPECT_EQ(server.ExitCode(), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace
