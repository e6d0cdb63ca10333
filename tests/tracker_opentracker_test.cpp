// The announce formats against a standard tracker: opentracker on loopback,
// over HTTP (the strictly encoded query) and UDP (connect, then announce with
// the tracker's connection id).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/opentracker_fixture.h"
#include "testing/real_peer.h"
#include "updater/engine/runtime/udp_socket.h"
#include "updater/engine/swarm/http_tracker.h"
#include "updater/engine/swarm/udp_tracker.h"

namespace updater {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Bytes a loose encoder would send raw ('[', '\\', '{', ...) and a blank.
const std::string kHash = std::string("[\\]^`{|}\" <>", 12) + std::string("\x00\xff\x7f~._-09", 8);
// Never given to the tracker's Start, which makes it the torrent the tracker must refuse.
const std::string kOtherHash(20, '\x42');

// Both copies take kSha1Size bytes, so |hash| and |peerId| need at least 20 each; the ids below
// are 8 + 12 characters. With 1000 bytes left the peer counts as incomplete, which the HTTP test
// relies on.
AnnounceData Data(const std::string& hash, const char* peerId) {
    AnnounceData d;
    std::memcpy(d.infoHash, hash.data(), kSha1Size);
    std::memcpy(d.peerId, peerId, kSha1Size);
    d.left = 1000;
    return d;
}

// One GET on a fresh connection; the body of the answer.
std::string HttpAnnounce(uint16_t port, const AnnounceParams& params) {
    char path[kAnnouncePathSize];
    // An empty string stands for every failure before the request is sent; the callers notice it
    // when they parse the body.
    if (BuildHttpAnnouncePath(params, path, sizeof(path)) < 0) return "";
    int fd = testing_support::ConnectLoopback(port);
    if (fd < 0) return "";
    std::string request =
        std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    testing_support::WriteAll(fd, request);
    // Up to the head's end, then the Content-Length bytes.
    std::string all, chunk;
    // The head is read one byte at a time so that no byte of the body is taken with it; the exact
    // read below needs the body untouched. The 4096 limit ends the loop if no blank line ever
    // comes.
    while (all.find("\r\n\r\n") == std::string::npos && all.size() < 4096) {
        chunk.clear();
        if (!testing_support::ReadExactly(fd, 1, &chunk, 5000)) break;
        all += chunk;
    }
    // The name is matched exactly as written here. Without the header the body stays empty.
    size_t at = all.find("Content-Length: ");
    std::string body;
    if (at != std::string::npos) {
        // 16 is the length of "Content-Length: ". stoul stops at the first character that is no
        // digit, so the rest of the head behind the number does no harm.
        size_t length = std::stoul(all.substr(at + 16));
        testing_support::ReadExactly(fd, length, &body, 5000);
    }
    close(fd);
    return body;
}

class OpentrackerTest : public ::testing::Test {
protected:
    // gtest makes a new fixture for each test, so each starts its own tracker with an empty swarm
    // and kHash as its one allowed torrent.
    void SetUp() override {
        WsaLibrary::Start();
        if (!tracker_.Start({kHash})) GTEST_SKIP() << tracker_.Error();
    }
    testing_support::OpentrackerFixture tracker_;
};

TEST_F(OpentrackerTest, HttpAnnouncesFindTheTorrentAndReturnCompactPeers) {
    AnnounceData first = Data(kHash, "-QX0100-aaaaaaaaaaaa");
    AnnounceParams p1{&first, RandomU32(), AnnounceEvent::kStarted, 0, 40001};
    HttpAnnounceReply reply;
    std::string body = HttpAnnounce(tracker_.Port(), p1);
    // The first announce only has to parse; its peer is what the second reply is searched for.
    ASSERT_EQ(ParseHttpAnnounceReply(body.data(), body.size(), &reply), S_OK) << body;

    AnnounceData second = Data(kHash, "-QX0100-bbbbbbbbbbbb");
    AnnounceParams p2{&second, RandomU32(), AnnounceEvent::kStarted, 0, 40002};
    body = HttpAnnounce(tracker_.Port(), p2);
    ASSERT_EQ(ParseHttpAnnounceReply(body.data(), body.size(), &reply), S_OK) << body;
    EXPECT_GT(reply.interval, 0);
    // Exact because the swarm started empty: the first and the second peer, each with 1000 bytes
    // left.
    EXPECT_EQ(reply.incomplete, 2);
    bool sawFirst = false;
    for (const TrackerPeer& peer : reply.peers) {
        // The reply may also list the asking peer itself, so the loop searches for the first peer
        // instead of expecting it at a fixed place.
        sawFirst = sawFirst || (ntohl(peer.ip) == kLoopback && ntohs(peer.port) == 40001);
    }
    EXPECT_TRUE(sawFirst);

    // A torrent outside the whitelist: the tracker's failure reason.
    AnnounceData other = Data(kOtherHash, "-QX0100-cccccccccccc");
    AnnounceParams p3{&other, 1, AnnounceEvent::kStarted, 0, 40003};
    body = HttpAnnounce(tracker_.Port(), p3);
    // The tracker refuses inside a normal reply body, so the refusal shows up as the parser's
    // result, with the tracker's own words left in failureReason.
    EXPECT_EQ(ParseHttpAnnounceReply(body.data(), body.size(), &reply), UPD_E_HTTP_UNEXPECTED);
    EXPECT_NE(std::string(reply.failureReason).find("not authorized"), std::string::npos);
}

// Collects UDP replies as text lines for the test to search. It lives on the test's stack, so
// Release only counts; the count must be back at 1 before the object goes out of scope.
class Sink : public IUdpTrackerSink {
public:
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    // Turns a reply into one line, such as "reply 17 40011 40019". The text is built before the
    // lock is taken, which keeps the lock short while HeardPeer polls.
    void OnUdpAnnounceReply(uint32_t rowKey, const SocketAddress&, const UdpTrackerReply& reply) override {
        std::string line = "reply " + std::to_string(rowKey);
        for (const TrackerPeer& p : reply.peers) line += " " + std::to_string(ntohs(p.port));
        std::lock_guard<std::mutex> g(mutex);
        lines.push_back(line);
    }
    // A reply for |row| that names |port| among its peers.
    bool HeardPeer(uint32_t row, uint16_t port) {
        // The blanks keep numbers whole: "reply 1 " does not match a line for row 17, and " 4001 "
        // does not match port 40011. The search adds a blank to the line so that its last port can
        // match too.
        std::string head = "reply " + std::to_string(row) + " ";
        std::string item = " " + std::to_string(port);
        // 2500 rounds of 2 ms, about 5 s, with the lock released during each sleep.
        for (int i = 0; i < 2500; ++i) {
            {
                std::lock_guard<std::mutex> g(mutex);
                for (const std::string& e : lines) {
                    if (e.rfind(head, 0) == 0 && (e + " ").find(item + " ") != std::string::npos) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<LONG> refs{1};
};

TEST_F(OpentrackerTest, UdpAnnouncesConnectFirstAndGetPeers) {
    AnnounceData seeder = Data(kHash, "-QX0100-ssssssssssss");
    AnnounceParams p{&seeder, 5, AnnounceEvent::kStarted, 0, 40011};
    // The tracker may list a new peer a moment later: wait until a plain
    // announce sees it, so the UDP reply has it for certain.
    AnnounceData probe = Data(kHash, "-QX0100-pppppppppppp");
    AnnounceParams pp{&probe, 6, AnnounceEvent::kStarted, 0, 40019};
    bool listed = false;
    for (int i = 0; i < 50 && !listed; ++i) {
        // The peer to be found is announced again in each round before the probe looks for it.
        HttpAnnounce(tracker_.Port(), p);
        std::string body = HttpAnnounce(tracker_.Port(), pp);
        HttpAnnounceReply seen;
        // A round whose answer fails to parse counts as "not listed" and is simply repeated.
        if (Succeeded(ParseHttpAnnounceReply(body.data(), body.size(), &seen))) {
            for (const TrackerPeer& peer : seen.peers) listed = listed || ntohs(peer.port) == 40011;
        }
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(listed);

    // Declared before the socket, so it is destroyed after it.
    Sink sink;
    auto socket = RefPtr<UdpTracker>::Adopt(new UdpTracker(&sink));
    ASSERT_EQ(socket->Start(kLoopback), S_OK);
    SocketAddress to{kLoopback, tracker_.Port()};
    UdpAnnounceFields fields;
    fields.data = Data(kHash, "-QX0100-uuuuuuuuuuuu");
    fields.event = AnnounceEvent::kStarted;
    fields.key = RandomU32();
    fields.listenPort = 40012;
    // S_OK covers only the start of the announce. The result comes later through the sink under
    // the same row key, 17, and the connection id is looked for only after that.
    ASSERT_EQ(socket->Announce(17, to, fields), S_OK);
    EXPECT_TRUE(sink.HeardPeer(17, 40011));
    EXPECT_TRUE(socket->HasConnectionId(to));

    // The cached id serves the next announce alone.
    fields.event = AnnounceEvent::kNone;
    // A new row key keeps this answer apart from the lines already stored for row 17.
    ASSERT_EQ(socket->Announce(18, to, fields), S_OK);
    EXPECT_TRUE(sink.HeardPeer(18, 40011));

    socket->Detach();
    socket->Close();
    // Waits up to about 5 s for outstanding operations to finish before the last reference is
    // dropped.
    for (int i = 0; i < 2500 && socket->Pending() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(socket->Pending(), 0);
    socket.Reset();
    // The tracker must have given back its reference by now, as the sink is about to leave the
    // stack.
    EXPECT_EQ(sink.refs.load(), 1);
}

}  // namespace
}  // namespace updater
