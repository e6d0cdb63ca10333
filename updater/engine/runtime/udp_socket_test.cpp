/*
 * Drives a UdpSocket against a plain loopback datagram socket and checks what its callbacks
 * report. The probe turns each callback into a line of text in an event log, and the tests wait
 * for those lines because completions may arrive on other threads. The fixture builds both ends
 * before a test and afterwards closes the socket and waits for its pending operations.
 */
#include "updater/engine/runtime/udp_socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/event_log.h"
#include "testing/real_peer.h"

namespace updater {
namespace {

using testing_support::EventLog;
using testing_support::Hex;

constexpr uint32_t kLoopback = 0x7F000001;

class UdpProbe : public UdpSocket {
public:
    explicit UdpProbe(EventLog* log) : log_(log) {}
    void OnClosed(HRESULT reason) override { log_->Add("closed " + Hex(reason)); }
    void OnDatagram(const SocketAddress& from, const char* data, int length) override {
        // At most 8 bytes of the data are logged, so a long datagram stays a short line: 1,968
        // bytes of 'c' become "datagram 1968 cccccccc loopback".
        log_->Add("datagram " + std::to_string(length) + " " +
                  std::string(data, static_cast<size_t>(std::min(length, 8))) +
                  (from.ip == kLoopback ? " loopback" : " elsewhere"));
    }
    void OnSent(const SocketAddress&, const char*, int length, int32_t user1, int32_t,
                HRESULT status) override {
        log_->Add("sent " + std::to_string(user1) + " " + std::to_string(length) + " " + Hex(status));
    }

private:
    EventLog* log_;
};

class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        peer_ = testing_support::UdpLoopback(&peerPort_);
        ASSERT_GE(peer_, 0);
        socket_ = RefPtr<UdpProbe>::Adopt(new UdpProbe(&log_));
    }
    void TearDown() override {
        // The result is ignored: a test may have closed the socket already, and a second Close
        // returns S_FALSE.
        socket_->Close();
        // Completions still to come would write to the log.
        EXPECT_TRUE(log_.WaitUntil([&] { return socket_->Pending() == 0; }));
        close(peer_);
    }

    // Members are destroyed in reverse order, so the log outlives the fixture's reference to the
    // probe, which keeps a bare pointer to it.
    EventLog log_;
    RefPtr<UdpProbe> socket_;
    int peer_ = -1;
    uint16_t peerPort_ = 0;
};

TEST_F(UdpSocketTest, SendsDatagramsUpToTheLimit) {
    // Port 0 lets the system pick a free port.
    SocketAddress local{kLoopback, 0};
    ASSERT_EQ(socket_->Open(&local, 2), S_OK);
    EXPECT_EQ(socket_->Open(&local, 2), E_ACCESSDENIED);
    SocketAddress to{kLoopback, peerPort_};
    std::string big(1465, 'b');
    // One byte over kMaxDatagram is refused, not cut; cutting happens on the receive side only.
    EXPECT_EQ(socket_->SendTo(&to, big.data(), 1465, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(socket_->SendTo(nullptr, big.data(), 10, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(socket_->SendTo(&to, big.data(), 0, 0, 0, 0), S_FALSE);
    // The 5 is user1, which comes back through OnSent in the "sent 5" line below.
    ASSERT_EQ(socket_->SendTo(&to, big.data(), 1464, 5, 0, SEND_NOTIFY), S_OK);
    std::string got;
    ASSERT_TRUE(testing_support::ReceiveDatagram(peer_, &got, 5000));
    EXPECT_EQ(got.size(), 1464u);
    ASSERT_TRUE(log_.WaitFor("sent 5 1464 00000000"));
}

TEST_F(UdpSocketTest, ReceiveCountIsClampedAndCutDatagramsArriveCut) {
    SocketAddress local{kLoopback, 0};
    ASSERT_EQ(socket_->Open(&local, 100), S_OK);
    ASSERT_TRUE(log_.WaitUntil([&] { return socket_->OutstandingReceives() == 64; }));
    uint16_t port = socket_->LocalAddress().port;
    // 2,048 less the 80 bytes of kUdpHeader leaves 1,968 for data, so 3,000 bytes arrive cut.
    ASSERT_TRUE(testing_support::SendDatagram(peer_, port, std::string(3000, 'c')));
    ASSERT_TRUE(log_.WaitFor("datagram 1968 cccccccc loopback"));  // the room of a 2,048-byte block
    // A whole datagram after the cut one shows that receiving goes on.
    ASSERT_TRUE(testing_support::SendDatagram(peer_, port, "after"));
    ASSERT_TRUE(log_.WaitFor("datagram 5 after loopback"));
    EXPECT_EQ(socket_->State(), UDP_OPEN);

    RefPtr<UdpProbe> one = RefPtr<UdpProbe>::Adopt(new UdpProbe(&log_));
    ASSERT_EQ(one->Open(&local, 0), S_OK);
    ASSERT_TRUE(log_.WaitUntil([&] { return one->OutstandingReceives() == 1; }));
    one->Close();
    // TearDown waits for socket_ only, so this second probe has to be drained here.
    EXPECT_TRUE(log_.WaitUntil([&] { return one->Pending() == 0; }));
}

TEST_F(UdpSocketTest, CloseEndsOnceAndAFailedSendLeavesTheSocketOpen) {
    SocketAddress local{kLoopback, 0};
    ASSERT_EQ(socket_->Open(&local, 2), S_OK);
    // Broadcast without permission is refused by the system at once.
    SocketAddress broadcast{0xFFFFFFFF, 9};
    HRESULT hr = socket_->SendTo(&broadcast, "x", 1, 0, 0, 0);
    EXPECT_TRUE(Failed(hr)) << Hex(hr);
    EXPECT_EQ(socket_->State(), UDP_OPEN);
    ASSERT_TRUE(testing_support::SendDatagram(peer_, socket_->LocalAddress().port, "still"));
    ASSERT_TRUE(log_.WaitFor("datagram 5 still loopback"));

    EXPECT_EQ(socket_->Close(), S_OK);
    ASSERT_TRUE(log_.WaitFor("closed 800703E3"));
    EXPECT_EQ(socket_->Close(), S_FALSE);
    log_.WaitUntil([&] { return socket_->Pending() == 0; });
    EXPECT_EQ(socket_->Pending(), 0);
    EXPECT_EQ(socket_->State(), UDP_ENDED);
    // Counted once nothing is pending, so a late second report would be seen.
    EXPECT_EQ(log_.Count("closed 800703E3"), 1);
    EXPECT_EQ(socket_->SendTo(&local, "x", 1, 0, 0, 0), E_FAIL);
}

}  // namespace
}  // namespace updater
