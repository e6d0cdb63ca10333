#include "client/core/net_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/core/inbound_queue.h"
#include "platform/base/clock.h"
#include "platform/net/async_socket.h"
#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

using testkit::NetHarness;
using testkit::ScriptedServer;

std::string Address(const ScriptedServer& server) {
    return "127.0.0.1/" + std::to_string(server.Port());
}

class NetThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        harness_ = std::make_unique<NetHarness>(Address(server_));
        StructGlobal& g = harness_->global();
        g.account.userId = 77;
        g.account.loginName = "player";
        g.account.password = "pw";
        g.roomState.roomId = 10412;
        auto* me = new StructUser;
        me->userId = 77;
        g.roomState.users.Add(me);
        g.roomState.me = me;
    }
    void TearDown() override {
        harness_.reset();
        server_.Stop();
    }

    // Starts the thread, sends the Login line and waits until it arrived.
    void ConnectWithLogin() {
        harness_->StartNetThread();
        harness_->SendToServer("Login|0|0|player|pw");
        ASSERT_TRUE(server_.WaitForReceived(1));
        ASSERT_TRUE(NetHarness::WaitFor([&] { return conn() == kConnConnected; }));
    }
    int conn() { return harness_->global().connState.load(); }
    // The dropped flag of the player's own room record.
    bool ownDropped() {
        StructGlobal& g = harness_->global();
        EnterCriticalSection(&g.csState);
        const bool dropped = g.roomState.FindUser(77)->dropped != 0;
        LeaveCriticalSection(&g.csState);
        return dropped;
    }

    platform::ScopedFakeClock clock_;
    ScriptedServer server_;
    std::unique_ptr<NetHarness> harness_;
};

TEST_F(NetThreadTest, ConnectsOnlyWhenALineWaitsAndSendsTheQueuedLogin) {
    server_.SetResponder([](const std::string& text) -> std::vector<std::string> {
        if (ScriptedServer::WordOf(text) == "Login") return {"{Login|1|77|0}", "{Heartbeat|1|0|0}"};
        return {};
    });
    harness_->StartNetThread();
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->global().netThreadId.load() != 0; }));
    EXPECT_EQ(server_.Accepted(), 0);
    EXPECT_EQ(conn(), kConnIdle);

    harness_->SendToServer("Login|0|0|player|pw");
    ASSERT_TRUE(server_.WaitForReceived(1));
    EXPECT_EQ(server_.Received()[0], "{99999|Login|0|0|player|pw}");
    EXPECT_EQ(server_.Accepted(), 1);
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->ProcessorLineCount() == 2; }));
    EXPECT_EQ(harness_->ProcessorLines(), (std::vector<std::string>{"{Login|1|77|0}", "{Heartbeat|1|0|0}"}));
    EXPECT_EQ(conn(), kConnConnected);

    // The heartbeat timer runs on the main window.
    clock_->Advance(CNetThread::kHeartbeatMs);
    EXPECT_TRUE(NetHarness::WaitFor([&] { return harness_->HeartbeatTicks() >= 1; }));
}

TEST_F(NetThreadTest, OrderlyCloseLeavesTheConnectionClosedUntilTheNextLine) {
    ConnectWithLogin();
    server_.CloseConnection(false);
    ASSERT_TRUE(NetHarness::WaitFor([&] { return conn() == kConnIdle; }));
    EXPECT_FALSE(KillTimer(harness_->mainWindow(), CNetThread::kHeartbeatTimer)) << "heartbeat still armed";
    EXPECT_TRUE(harness_->FlashLines().empty());

    // The next line starts a first connect: no Reconnect line.
    harness_->SendToServer("Heartbeat|0|0|0");
    ASSERT_TRUE(server_.WaitForReceived(2));
    EXPECT_EQ(server_.Accepted(), 2);
    EXPECT_EQ(server_.Received()[1], "{99999|Heartbeat|0|0|0}");

    // The lobby's drop request behaves the same way.
    ASSERT_TRUE(NetHarness::WaitFor([&] { return conn() == kConnConnected; }));
    PostThreadMessage(harness_->global().netThreadId, WM_SOCKET_NOTIFY, 1, FD_CLOSE);
    ASSERT_TRUE(server_.WaitForClosedByPeer(1));
    EXPECT_TRUE(NetHarness::WaitFor([&] { return conn() == kConnIdle; }));
}

TEST_F(NetThreadTest, ResetReconnectsWithTheReconnectLineFirstAndDropsTheOutageQueue) {
    ConnectWithLogin();
    harness_->global().lobbyFlash = reinterpret_cast<CFlashMovie*>(1);  // a registered movie
    server_.SetRefusing(true);
    server_.CloseConnection(true);

    // The first reconnect try is refused; the thread pauses between tries.
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->net().WaitingToRetry(); }));
    EXPECT_EQ(harness_->FlashLines(), std::vector<std::string>{"{DropLine|3|77|1}"});
    EXPECT_TRUE(ownDropped());
    harness_->SendToServer("RoomChat|0|77|during the outage");
    ASSERT_TRUE(server_.SetRefusing(false));
    clock_->Advance(CNetThread::kReconnectPauseMs);

    ASSERT_TRUE(server_.WaitForReceived(2));
    EXPECT_EQ(server_.Received()[1], "{10412|Reconnect|0|77|player|pw|10412|10000}");
    EXPECT_TRUE(NetHarness::WaitFor([&] { return conn() == kConnConnected; }));
    EXPECT_FALSE(ownDropped());
    harness_->SendToServer("RoomChat|0|77|after");
    ASSERT_TRUE(server_.WaitForReceived(3));
    EXPECT_EQ(server_.Received()[2], "{10412|RoomChat|0|77|after}");
    EXPECT_EQ(server_.ReceivedCount(), 3u);
    EXPECT_TRUE(NetHarness::WaitFor([&] { return harness_->FlashWakeUps() >= 1; }));
}

// Ending the program while the server is away: the reconnect tries stop at
// once, nothing is reported, and the thread ends with the connection idle.
TEST_F(NetThreadTest, StopDuringReconnectTriesReturnsAtOnce) {
    ConnectWithLogin();
    server_.SetRefusing(true);
    server_.CloseConnection(true);
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->net().WaitingToRetry(); }));

    auto stopped = std::async(std::launch::async, [&] { harness_->net().Stop(); });
    const bool prompt = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!prompt) {  // let the tries run out so that the test ends
        clock_->SetAutoAdvance(true);
        clock_->Advance(CNetThread::kReconnectPauseMs);
    }
    stopped.wait();
    EXPECT_TRUE(prompt) << "Stop waited for the reconnect tries";
    EXPECT_EQ(conn(), kConnIdle);
    EXPECT_EQ(harness_->LoginResult(), -1);
}

// A proxy that takes the connection and never answers: the attempt waits
// for it, and ending the thread ends the attempt without a second one and
// without telling the login dialog of a failure.
TEST_F(NetThreadTest, StopWhileAProxyNeverAnswersEndsTheAttemptSilently) {
    ScriptedServer silent;  // reads the proxy greeting and says nothing
    ASSERT_TRUE(silent.Start());
    auto* proxy = new ProxySetting;
    proxy->type = kProxySocks5;
    proxy->host = "127.0.0.1";
    proxy->port = silent.Port();
    harness_->global().account.proxy = proxy;  // owned by the account part
    harness_->StartNetThread();
    harness_->SendToServer("Login|0|0|player|pw");
    ASSERT_TRUE(silent.WaitForAccepted(1));
    ASSERT_TRUE(NetHarness::WaitFor([&] { return conn() == kConnConnecting; }));

    auto stopped = std::async(std::launch::async, [&] { harness_->net().Stop(); });
    const bool prompt = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!prompt) clock_->SetAutoAdvance(true);
    stopped.wait();
    EXPECT_TRUE(prompt);
    EXPECT_EQ(silent.Accepted(), 1);
    EXPECT_EQ(conn(), kConnIdle);
    EXPECT_EQ(harness_->LoginResult(), -1);
    silent.Stop();
}

TEST_F(NetThreadTest, FailedFirstConnectKeepsFiftyLinesAndReportsNoConnection) {
    server_.SetRefusing(true);
    harness_->global().lobbyFlash = reinterpret_cast<CFlashMovie*>(1);
    harness_->StartNetThread();
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->global().netThreadId.load() != 0; }));
    {
        StructGlobal& g = harness_->global();
        EnterCriticalSection(&g.csOutbound);
        for (int i = 0; i <= 60; ++i) g.outbound.PushBack(CString(("Line|0|" + std::to_string(i)).c_str()));
        g.outbound.PushBack("");
        LeaveCriticalSection(&g.csOutbound);
    }
    PostThreadMessage(harness_->global().netThreadId, WM_SOCKET_NOTIFY, 0, FD_WRITE);

    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->LoginResult() == 6; }));
    EXPECT_EQ(conn(), kConnFailed);
    std::vector<std::string> queue = harness_->OutboundLines();
    ASSERT_EQ(queue.size(), 51u);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(queue[static_cast<size_t>(i)], "Line|0|" + std::to_string(i));
    EXPECT_FALSE(harness_->links().loginText.empty());
    EXPECT_EQ(harness_->FlashLines(), std::vector<std::string>{"{Login|2|0|NetBusy}"});

    // The next send request tries again from the start and gets through.
    server_.SetRefusing(false);
    PostThreadMessage(harness_->global().netThreadId, WM_SOCKET_NOTIFY, 0, FD_WRITE);
    ASSERT_TRUE(server_.WaitForReceived(51));
    EXPECT_EQ(ScriptedServer::LineOf(server_.Received()[0]), "Line|0|0");
    EXPECT_EQ(ScriptedServer::LineOf(server_.Received()[50]), "Line|0|50");
}

// A server that reads slowly through a small receive window: the sends
// block, and still every frame arrives exactly once, in order.
// A processor that falls behind: once the inbound queue is full the thread
// leaves the server's lines in the connection, and when the processor has
// caught up they all arrive, in order and once each.
TEST_F(NetThreadTest, FullInboundQueueStopsReadingUntilTheProcessorCatchesUp) {
    ConnectWithLogin();
    harness_->HoldProcessor(true);
    const size_t kLines = 3 * kInboundHighWater;
    std::string bytes;
    for (size_t i = 0; i < kLines; ++i)
        bytes += EncodeFrame(CString(("{RoomChat|1|" + std::to_string(i) + "}").c_str())).str();
    std::thread sender([&] { server_.SendRaw(bytes); });
    struct Release {
        NetHarness& harness;
        std::thread& sender;
        ~Release() {
            harness.HoldProcessor(false);
            sender.join();
        }
    } release{*harness_, sender};

    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->net().ReadingPaused(); }));
    const size_t held = harness_->InboundCount();
    EXPECT_GE(held, kInboundHighWater);
    // At most one receive buffer's frames past the mark.
    EXPECT_LE(held, kInboundHighWater + kReceiveBufferSize / kFrameOverhead);
    EXPECT_EQ(harness_->ProcessorLineCount(), 0u);

    harness_->HoldProcessor(false);
    ASSERT_TRUE(NetHarness::WaitFor([&] { return harness_->ProcessorLineCount() == kLines; }, 60000));
    const std::vector<std::string> got = harness_->ProcessorLines();
    ASSERT_EQ(got.size(), kLines);
    for (size_t i = 0; i < kLines; ++i) ASSERT_EQ(got[i], "{RoomChat|1|" + std::to_string(i) + "}");
    EXPECT_FALSE(harness_->net().ReadingPaused());
    EXPECT_EQ(harness_->InboundCount(), 0u);
    EXPECT_EQ(conn(), kConnConnected);
}

TEST(NetThreadSlowReaderTest, EveryFrameArrivesOnce) {
    platform::ScopedFakeClock clock;
    ScriptedServer server;
    server.SetReceiveBuffer(4096);
    ASSERT_TRUE(server.Start());
    NetHarness harness(Address(server));
    harness.global().roomState.roomId = 10412;
    harness.StartNetThread();
    harness.SendToServer("Login|0|0|player|pw");
    ASSERT_TRUE(server.WaitForReceived(1));
    server.PauseReading(true);

    const int kLines = 2000;
    std::string filler(5900, 'z');
    for (int i = 0; i < kLines; ++i)
        harness.SendToServer(CString(("RoomChat|0|0|" + std::to_string(i) + "|" + filler).c_str()));
    // Let the sender run into the full window.
    size_t last = SIZE_MAX;
    NetHarness::WaitFor([&] {
        size_t now = harness.OutboundCount();
        bool settled = now == last && now > 0;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return settled;
    });
    EXPECT_GT(harness.OutboundCount(), 0u) << "the window never filled";
    server.PauseReading(false);

    ASSERT_TRUE(server.WaitForReceived(kLines + 1, 60000));
    std::vector<std::string> got = server.Received();
    ASSERT_EQ(got.size(), static_cast<size_t>(kLines + 1));
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(got[static_cast<size_t>(i + 1)],
                  "{10412|RoomChat|0|0|" + std::to_string(i) + "|" + filler + "}");
    }
    server.Stop();
}

// The first connect reads the room id and the server lists of the record
// the thread holds: a room chosen in the lobby goes to its server's entry,
// anything else to the list's entry the login dialog chose.
TEST(NetThreadServerPickTest, ReadsTheRoomAndTheServersOfItsRecord) {
    const struct {
        const char* what;
        int roomId;
        bool roomServerListed;
        bool toRoomServer;
    } cases[] = {
        {"a room chosen in the lobby", 10412, true, true},
        {"a room whose server is not listed", 10412, false, false},
        {"no room", 0, true, false},
        {"an id below the rooms", 9999, true, false},
    };
    for (const auto& c : cases) {
        platform::ScopedFakeClock clock;
        ScriptedServer listed;
        ScriptedServer roomServer;
        ASSERT_TRUE(listed.Start());
        ASSERT_TRUE(roomServer.Start());
        NetHarness harness(Address(listed));
        StructGlobal& g = harness.global();
        if (c.roomServerListed) {
            auto* entry = new ServerEntry;
            entry->id = 104;
            entry->address = Address(roomServer).c_str();
            g.gameKinds.serverEntries.Add(entry);
        }
        g.roomState.roomId = c.roomId;
        harness.StartNetThread();
        harness.SendToServer("Heartbeat|0|0|0");
        ScriptedServer& expected = c.toRoomServer ? roomServer : listed;
        ASSERT_TRUE(expected.WaitForReceived(1)) << c.what;
        EXPECT_EQ(expected.Received()[0], "{99999|Heartbeat|0|0|0}") << c.what;
        EXPECT_EQ((c.toRoomServer ? listed : roomServer).ReceivedCount(), 0u) << c.what;
    }
}

// The port of a server entry is read like every number of the server's:
// one past the int range is refused, not wrapped onto a small port.
TEST(NetThreadServerPickTest, APortOutsideItsRangeIsRefused) {
    platform::ScopedFakeClock clock;
    ScriptedServer server;
    ASSERT_TRUE(server.Start());
    const long long port = server.Port();
    const struct {
        std::string port;
        bool connects;
    } cases[] = {
        {std::to_string(port), true},
        {" " + std::to_string(port), true},
        {std::to_string(port + 4294967296LL), false},
        {std::to_string(port - 4294967296LL), false},
        {"0", false},
        {"65536", false},
    };
    size_t received = 0;
    for (const auto& c : cases) {
        NetHarness harness("127.0.0.1/" + c.port);
        harness.StartNetThread();
        harness.SendToServer("Heartbeat|0|0|0");
        if (c.connects) {
            EXPECT_TRUE(server.WaitForReceived(++received)) << c.port;
        } else {
            EXPECT_TRUE(NetHarness::WaitFor([&] { return harness.LoginResult() == 6; })) << c.port;
            EXPECT_EQ(server.ReceivedCount(), received) << c.port;
        }
        harness.net().Stop();
        server.CloseConnection(false);
    }
}

}  // namespace
