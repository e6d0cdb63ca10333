#include "client/core/lobby_relay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/core/global.h"
#include "platform/base/clock.h"
#include "platform/net/async_socket.h"
#include "platform/thread/message.h"
#include "platform/thread/thread.h"

namespace {

class LobbyRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ = std::make_unique<StructGlobal>();
        g_->account.userId = 77;
        g_->roomState.roomId = 10412;
        g_->netThreadId = GetCurrentThreadId();
        relay().Reset();
        Drain();
    }

    CLobbyRelay& relay() { return g_->relay; }
    // Sends |line| the way the network thread does; returns the text written.
    CString Send(const CString& line) {
        CString text = relay().WrapOutgoing(line);
        if (!text.IsEmpty()) relay().OnSent(line);
        return text;
    }
    int Drain() {
        int writes = 0;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == platform::kSocketNotifyMessage && msg.lParam == FD_WRITE) ++writes;
        return writes;
    }

    platform::ScopedFakeClock clock_;
    std::unique_ptr<StructGlobal> g_;
};

TEST_F(LobbyRelayTest, RoutingPrefixes) {
    EXPECT_EQ(Send("Heartbeat|0|0|0"), "{99999|Heartbeat|0|0|0}");
    EXPECT_EQ(Send("Login|0|0|name|pw"), "{99999|Login|0|0|name|pw}");
    EXPECT_EQ(Send("Check|0|77"), "{88888|Check|0|77}");
    EXPECT_EQ(Send("ExitServer|0|77|104"), "{104|ExitServer|0|77|104}");
    EXPECT_EQ(Send("ExitServer|0"), "{|ExitServer|0}");
    EXPECT_EQ(Send("RoomChat|0|77|hi"), "{10412|RoomChat|0|77|hi}");
}

TEST_F(LobbyRelayTest, WalkingRequestsWaitForTheEchoAndOnlyTheNewestGoes) {
    EXPECT_EQ(Send("Move|0|77|1|2"), "{10412|Move|0|77|1|2}");
    EXPECT_EQ(relay().AwaitedWord(), "Move");
    EXPECT_TRUE(Send("Move|0|77|3|4").IsEmpty());
    EXPECT_TRUE(Send("BookSeat|0|77|5|6").IsEmpty());
    EXPECT_TRUE(Send("Move|0|77|7|8").IsEmpty());
    EXPECT_EQ(g_->relayQueue.GetCount(), 3u);

    // Another user's Move is no echo of ours.
    relay().OnRoomLine("Move|1|55|1|2");
    EXPECT_EQ(g_->relayQueue.GetCount(), 3u);
    EXPECT_EQ(Drain(), 0);

    relay().OnRoomLine("Move|1|77|1|2");
    EXPECT_EQ(relay().AwaitedWord(), "NoPacket");
    EXPECT_TRUE(g_->relayQueue.IsEmpty());
    ASSERT_EQ(g_->outbound.GetCount(), 1u);
    EXPECT_EQ(g_->outbound.Lines()[0], "Move|0|77|7|8");
    EXPECT_EQ(Drain(), 1);
}

TEST_F(LobbyRelayTest, TooManyHeldRequestsAreDiscardedAndTheNextOneGoes) {
    Send("Move|0|77|0|0");
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Send("Move|0|77|1|1").IsEmpty());
    EXPECT_EQ(Send("Move|0|77|9|9"), "{10412|Move|0|77|9|9}");
    EXPECT_TRUE(g_->relayQueue.IsEmpty());
}

TEST_F(LobbyRelayTest, HeldRequestsGoWhenTheWaitEndsWithoutAnEcho) {
    // A non-move request of mine ends the wait and voids what was held.
    Send("Move|0|77|1|1");
    Send("Move|0|77|2|2");
    EXPECT_EQ(Send("RoomChat|0|77|hi"), "{10412|RoomChat|0|77|hi}");
    EXPECT_EQ(relay().AwaitedWord(), "NoPacket");
    EXPECT_TRUE(g_->relayQueue.IsEmpty());

    // A refusal of the awaited request.
    Send("BookSeat|0|77|1|1");
    Send("Move|0|77|2|2");
    relay().OnRoomLine("BookSeat|2|SeatTaken");
    EXPECT_EQ(relay().AwaitedWord(), "NoPacket");
    EXPECT_TRUE(g_->relayQueue.IsEmpty());
    EXPECT_TRUE(g_->outbound.IsEmpty());

    // A drop or a new connection.
    Send("Move|0|77|1|1");
    Send("Move|0|77|2|2");
    relay().Reset();
    EXPECT_TRUE(g_->relayQueue.IsEmpty());
    EXPECT_EQ(Send("Move|0|77|3|3"), "{10412|Move|0|77|3|3}");

    // No echo for a few seconds.
    EXPECT_TRUE(Send("Move|0|77|4|4").IsEmpty());
    clock_->Advance(CLobbyRelay::kEchoWaitMs);
    EXPECT_EQ(Send("Move|0|77|5|5"), "{10412|Move|0|77|5|5}");
    EXPECT_EQ(g_->relayQueue.GetCount(), 0u);
}

// A SitDown right after a SitDown is not sent, whether or not the first was
// echoed; a StandUp, a Move or a refusal in between lets it go.
TEST_F(LobbyRelayTest, SitDownAfterSitDownIsNotSentUnlessTheFirstWasRefused) {
    struct Step {
        const char* action;  // "send" or "server"
        const char* line;
        bool sent;  // for "send": whether a text goes out
    } steps[] = {
        {"send", "SitDown|0|77|1|2", true},
        {"send", "SitDown|0|77|1|2", false},
        {"server", "SitDown|1|77|1|2", false},
        {"send", "SitDown|0|77|1|2", false},  // echoed, still the last sent word
        {"send", "StandUp|0|77|1|2", true},
        {"server", "StandUp|1|77|1|2", false},
        {"send", "SitDown|0|77|3|0", true},
        {"server", "SitDown|2|77|0|0|BeenSeated", false},
        {"send", "SitDown|0|77|3|1", true},  // refused: the player tries again
        {"send", "SitDown|0|77|3|1", false},
        {"server", "SitDown|1|77|3|1", false},
        {"send", "Move|0|77|5|5", true},
        {"server", "Move|1|77|5|5", false},
        {"send", "SitDown|0|77|4|0", true},
    };
    int i = 0;
    for (const Step& s : steps) {
        if (std::string(s.action) == "server") {
            relay().OnRoomLine(s.line);
        } else {
            EXPECT_EQ(!Send(s.line).IsEmpty(), s.sent) << "step " << i << ": " << s.line;
        }
        ++i;
    }
    // No echo, however long: the second SitDown still does not go.
    clock_->Advance(CLobbyRelay::kEchoWaitMs);
    EXPECT_TRUE(Send("SitDown|0|77|4|0").IsEmpty());
}

TEST_F(LobbyRelayTest, OtherUsersLinesLeaveTheWordsAlone) {
    Send("Move|0|77|1|1");
    relay().OnSent("RoomChat|0|55|hi");
    EXPECT_EQ(relay().AwaitedWord(), "Move");
    // Field 2 far past the integer range does not wrap onto my id.
    relay().OnSent("RoomChat|0|18446744073709551693|hi");
    EXPECT_EQ(relay().AwaitedWord(), "Move");
}

}  // namespace
