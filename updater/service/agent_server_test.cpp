/*
 * Drives a real AgentServer over loopback sockets, with a fake daemon that records what it is
 * asked to do. The fixture starts a server on a free port for each test, and helpers build frames,
 * read replies and detect a close. The server works on other threads, so tests usually send a
 * client state frame and wait for its reply before looking at the recorded calls; frames of one
 * connection are handled in order. The last test feeds a fixed socket table to FindSocketUid() and
 * needs no server.
 */
#include "updater/service/agent_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "testing/real_peer.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

using testing_support::ConnectLoopback;
using testing_support::ReadExactly;
using testing_support::WriteAll;

// Records calls under m_, because the server makes them on its own threads while the test reads
// the list. It accepts a download only when the URL starts with a slash, which gives the tests a
// refusal on the daemon's side.
class FakeAgentDaemon : public RefObject, public IAgentDaemon {
public:
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void SetWatcher(AgentServer*, uint8_t busy) override { Note("watch " + std::to_string(busy)); }
    void ClearWatcher() override { Note("clear"); }
    void SetProxy(const char* text) override { Note(std::string("proxy ") + text); }
    HRESULT AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                              AgentServer*) override {
        Note(std::string("add ") + url + " " + target + " " + std::to_string(size) + (md5 ? " md5" : ""));
        return url[0] == '/' ? S_OK : UPD_E_URL;
    }
    HRESULT RemoveClientDownload(const char* url) override {
        Note(std::string("remove ") + url);
        return 1;
    }
    void CancelClientDownloads() override { Note("cancel"); }
    void FillStatusRecords(ByteBuffer& buffer) override { buffer.Append(std::string(56, 'r').data(), 56); }
    // One entry in the form OnTimer() expects: size 10 and received 4 as little-endian words, then
    // the encoded URL with its NUL.
    int32_t GetActiveItems(ByteBuffer& buffer) override {
        uint8_t sizes[8] = {10, 0, 0, 0, 4, 0, 0, 0};
        buffer.Append(sizes, 8);
        buffer.AppendText("/ps/a%20b");
        return 1;
    }
    String ProgramFolder() override { return String(folder.c_str()); }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }
    std::string folder;

private:
    void Note(const std::string& s) {
        std::lock_guard<std::mutex> g(m_);
        calls_.push_back(s);
    }
    std::mutex m_;
    std::vector<std::string> calls_;
};

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    WriteLe32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// The 12-byte header is length, type and argument, and the length counts the header too. A hello
// with its 4-byte payload is therefore 16 bytes.
std::string Frame(uint32_t type, const std::string& payload, uint32_t length = 0) {
    return Le32(length ? length : static_cast<uint32_t>(12 + payload.size())) + Le32(type) + Le32(0) +
           payload;
}

const std::string kHello = Frame(AGENT_MSG_HELLO, Le32(0));

struct Got {
    uint32_t type = 0;
    uint32_t argument = 0;
    std::string payload;
};

// The next frame of one of |types| (others are skipped); false on a close or time-out.
bool ReadFrame(int fd, Got* got, std::vector<uint32_t> types = {}) {
    // Skipping matters because the server's own timer sends progress frames in between those a
    // test asks for. Each read waits up to 5 seconds.
    for (;;) {
        std::string head;
        if (!ReadExactly(fd, 12, &head, 5000)) return false;
        const auto* h = reinterpret_cast<const uint8_t*>(head.data());
        got->type = ReadLe32(h + 4);
        got->argument = ReadLe32(h + 8);
        got->payload.clear();
        if (ReadLe32(h) > 12 && !ReadExactly(fd, ReadLe32(h) - 12, &got->payload, 5000)) return false;
        if (types.empty() || std::find(types.begin(), types.end(), got->type) != types.end()) return true;
    }
}

// True when the server closed the connection (reading what it still sends).
bool ClosedWithin(int fd, int ms) {
    char buf[4096];
    // Data still arriving is thrown away until recv reports the end or an error. |ms| limits each
    // single wait, not their sum.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
}

// Runs each test against its own server, whose program folder is a temporary directory. TearDown()
// closes the test's sockets before it stops the server.
class AgentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WsaLibrary::Start(), S_OK);
        daemon_ = RefPtr<FakeAgentDaemon>::Adopt(new FakeAgentDaemon);
        daemon_->folder = dir_.Path();
        server_ = RefPtr<AgentServer>::Adopt(new AgentServer);
        ASSERT_EQ(server_->Start(daemon_.get()), S_OK);
        ASSERT_NE(server_->Port(), 0);
    }
    void TearDown() override {
        for (int fd : fds_) close(fd);
        server_->StopServer();
    }
    int Connect() {
        const int fd = ConnectLoopback(server_->Port());
        fds_.push_back(fd);
        return fd;
    }
    // Returns only after the reply, so this connection is already the server's client and an
    // earlier one has been dropped.
    int Hello() {
        const int fd = Connect();
        EXPECT_TRUE(WriteAll(fd, kHello));
        Got g;
        EXPECT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_HELLO_REPLY}));
        EXPECT_EQ(g.payload, Le32(1));
        return fd;
    }
    bool Called(const std::string& call) {
        const auto calls = daemon_->Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    TempDirForTest dir_;
    RefPtr<FakeAgentDaemon> daemon_;
    RefPtr<AgentServer> server_;
    std::vector<int> fds_;
};

TEST_F(AgentServerTest, FrameLengthsOutsideTheLimitsCloseTheConnection) {
    // A header alone takes 12 bytes, so 11 is one too short, and 10485761 is one above 10 MiB. No
    // payload is sent, so the refusal has to come from the length field.
    for (uint32_t length : {11u, 10485761u}) {
        const int fd = Hello();
        ASSERT_TRUE(WriteAll(fd, Le32(length) + Le32(4) + Le32(0)));
        EXPECT_TRUE(ClosedWithin(fd, 5000)) << length;
    }
}

TEST_F(AgentServerTest, TheLargestFrameIsTakenFromTheClient) {
    const int fd = Hello();
    // Leaving 12 bytes for the header makes the frame exactly kAgentMaxFrame long. The state reply
    // shows that the connection outlived it.
    ASSERT_TRUE(WriteAll(fd, Frame(AGENT_MSG_KEEPALIVE, std::string(kAgentMaxFrame - 12, 'k'))));
    ASSERT_TRUE(WriteAll(fd, Frame(AGENT_MSG_CLIENT_STATE, Le32(0))));
    Got g;
    EXPECT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_CLIENT_STATE_REPLY}));
}

TEST_F(AgentServerTest, TwoFramesInOneWriteAreBothHandledAndHalfAFrameWaits) {
    const int fd = Connect();
    // The state frame has 12 + 5 = 17 bytes. The first write carries the 16-byte hello and 7 bytes
    // of it, enough for the length field but not the frame; the other 10 follow after the hello
    // reply.
    const std::string state = Frame(AGENT_MSG_CLIENT_STATE, Le32(1) + '\1');
    ASSERT_TRUE(WriteAll(fd, kHello + state.substr(0, 7)));
    Got g;
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_HELLO_REPLY}));
    ASSERT_TRUE(WriteAll(fd, state.substr(7)));
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_CLIENT_STATE_REPLY}));
    EXPECT_TRUE(Called("watch 1"));
}

TEST_F(AgentServerTest, AStrangerMaySendOnlyItsHello) {
    // The first frame is 12 + 4 = 16 bytes, as long as a hello, so only its type gives it away;
    // the second, with 112 bytes, has the wrong length. Had the first been handled, the daemon
    // would have recorded "watch 0".
    for (const std::string& first :
         {Frame(AGENT_MSG_CLIENT_STATE, Le32(1)), Frame(AGENT_MSG_KEEPALIVE, std::string(100, 'x'))}) {
        const int fd = Connect();
        ASSERT_TRUE(WriteAll(fd, first));
        EXPECT_TRUE(ClosedWithin(fd, 5000));
    }
    EXPECT_FALSE(Called("watch 0"));
}

TEST_F(AgentServerTest, ASecondHelloDropsTheFirstClientAndItsDownloads) {
    const int first = Hello();
    const int second = Hello();
    EXPECT_TRUE(ClosedWithin(first, 5000));
    EXPECT_TRUE(Called("clear"));
    EXPECT_TRUE(Called("cancel"));
    // The count of 15 keeps the NUL after the 14 characters. This frame gets no reply, so the
    // state exchange that follows shows it has been handled.
    ASSERT_TRUE(WriteAll(second, Frame(AGENT_MSG_SET_PROXY, std::string("127.0.0.1:3128\0", 15))));
    ASSERT_TRUE(WriteAll(second, Frame(AGENT_MSG_CLIENT_STATE, Le32(0))));
    Got g;
    ASSERT_TRUE(ReadFrame(second, &g, {AGENT_MSG_CLIENT_STATE_REPLY}));
    EXPECT_TRUE(Called("proxy 127.0.0.1:3128"));
}

TEST_F(AgentServerTest, AWatchingClientGetsStatusRecordsAndBatchProgressEachTick) {
    const int fd = Hello();
    // The payload has the watch word but no busy byte, which then counts as 0, hence "watch 0"
    // below.
    ASSERT_TRUE(WriteAll(fd, Frame(AGENT_MSG_CLIENT_STATE, Le32(1))));
    Got g;
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_CLIENT_STATE_REPLY}));
    EXPECT_TRUE(Called("watch 0"));
    // Called directly so that the test need not wait for the timer.
    server_->OnTimer();
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_TASK_STATUS}));
    EXPECT_EQ(g.payload, std::string(56, 'r'));
    // Expected are size 10, received 4, the seven characters of the URL and its NUL: 4 + 4 + 7 + 1
    // = 16 bytes.
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_BATCH_PROGRESS}));
    // The URL is shown decoded.
    EXPECT_EQ(g.payload, std::string("\x0a\0\0\0\x04\0\0\0/ps/a b\0", 16));
}

TEST_F(AgentServerTest, AClientThatOnlySaidHelloGetsProgressAndNoKeepAlive) {
    const int fd = Hello();
    server_->OnTimer();
    Got g;
    // This client has not asked to watch, so no status frame comes before the progress frame.
    ASSERT_TRUE(ReadFrame(fd, &g));
    EXPECT_EQ(g.type, AGENT_MSG_BATCH_PROGRESS);
    ASSERT_TRUE(WriteAll(fd, Frame(AGENT_MSG_CLIENT_STATE, Le32(0))));
    while (ReadFrame(fd, &g) && g.type != AGENT_MSG_CLIENT_STATE_REPLY)
        EXPECT_NE(g.type, AGENT_MSG_KEEPALIVE);
    EXPECT_EQ(g.type, AGENT_MSG_CLIENT_STATE_REPLY);
}

TEST_F(AgentServerTest, DownloadRequestsAreCheckedAndFailuresAnswered) {
    const std::string size = Le32(100) + Le32(0);
    const int fd = Hello();
    // A digest cut short is a broken frame.
    {
        // The flag byte 1 announces an MD5 digest of 16 bytes, but only 10 follow. This hello also
        // displaces |fd| as the client, and closing it leaves none, so a third connection serves
        // the cases below.
        const int bad = Hello();
        ASSERT_TRUE(WriteAll(bad, Frame(AGENT_MSG_ADD_DOWNLOAD, size + '\1' + std::string(10, 'm'))));
        EXPECT_TRUE(ClosedWithin(bad, 5000));
    }
    const int client = Hello();
    (void)fd;
    // Refusals come from two places: ps/file passes the folder check and is turned down by the
    // fake for its missing slash, while the next two targets lead outside the folder. The last two
    // are accepted, one with a relative and one with an absolute target.
    struct Case {
        std::string url, target;
        HRESULT answer;  // 55's result, or S_OK for none
        std::string call;
    } cases[] = {
        {"ps/file", "file", UPD_E_URL, "add ps/file " + dir_.Path() + "/file 100"},
        {"/ps/file", "../file", UPD_E_NO_PATH, ""},
        {"/ps/file", "/etc/passwd", UPD_E_NO_PATH, ""},
        {"/ps/a b", "sub/a", S_OK, "add /ps/a%20b " + dir_.Path() + "/sub/a 100"},
        {"/ps/c", dir_.Path() + "/c", S_OK, "add /ps/c " + dir_.Path() + "/c 100"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            WriteAll(client, Frame(AGENT_MSG_ADD_DOWNLOAD, size + '\0' + c.url + '\0' + c.target + '\0')));
        if (c.answer != S_OK) {
            Got g;
            ASSERT_TRUE(ReadFrame(client, &g, {AGENT_MSG_DOWNLOAD_DONE})) << c.url << " " << c.target;
            EXPECT_EQ(static_cast<HRESULT>(g.argument), c.answer) << c.target;
            EXPECT_EQ(g.payload, c.url + '\0');
        }
        // The connection stays: a state round trip still works.
        ASSERT_TRUE(WriteAll(client, Frame(AGENT_MSG_CLIENT_STATE, Le32(0))));
        Got g;
        ASSERT_TRUE(ReadFrame(client, &g, {AGENT_MSG_CLIENT_STATE_REPLY}));
        if (!c.call.empty()) {
            EXPECT_TRUE(Called(c.call)) << c.call;
        }
    }
    // Removal has to arrive at the same encoded URL as adding did. It is not answered, so a state
    // exchange follows here too.
    ASSERT_TRUE(WriteAll(client, Frame(AGENT_MSG_REMOVE_DOWNLOAD, std::string("/ps/a b\0", 8))));
    ASSERT_TRUE(WriteAll(client, Frame(AGENT_MSG_CLIENT_STATE, Le32(0))));
    Got g;
    ASSERT_TRUE(ReadFrame(client, &g, {AGENT_MSG_CLIENT_STATE_REPLY}));
    EXPECT_TRUE(Called("remove /ps/a%20b"));
}

TEST_F(AgentServerTest, PushesReachTheClientAndDoneBeforeIsSentAsSuccess) {
    // The hello must come first: it empties the push queue, and pushes made without a client are
    // dropped. The frames are then read in the order they were pushed.
    const int fd = Hello();
    server_->PushDownloadDone("/ps/x", UPD_E_DONE_BEFORE);
    server_->PushPackageDone(0x01020304, S_OK);
    server_->PushNotice(UPD_E_NO_CLIENT_VERSION);
    Got g;
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_DOWNLOAD_DONE}));
    EXPECT_EQ(g.argument, 0u);
    EXPECT_EQ(g.payload, std::string("/ps/x\0", 6));
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_PACKAGE_DONE}));
    EXPECT_EQ(g.payload, Le32(0x01020304));
    ASSERT_TRUE(ReadFrame(fd, &g, {AGENT_MSG_NOTICE}));
    EXPECT_EQ(static_cast<HRESULT>(g.argument), UPD_E_NO_CLIENT_VERSION);
}

TEST_F(AgentServerTest, AConnectionOfAnotherUserIsClosedBeforeAnyReply) {
    // Moving the accepted uid away from our own makes this process the other user, so no root is
    // needed. It is set before connecting because the check happens when the connection is
    // accepted.
    server_->SetAllowedUid(static_cast<int64_t>(geteuid()) + 1);
    const int fd = Connect();
    ASSERT_TRUE(WriteAll(fd, kHello));
    EXPECT_TRUE(ClosedWithin(fd, 5000));
    EXPECT_FALSE(server_->HasClient());
}

TEST_F(AgentServerTest, AClientRunAsNobodyIsClosedBeforeAnyReply) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
    // The hello, then everything the server answers, as uid 65534.
    const std::string command =
        "timeout 10 setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "
        "'exec 3<>/dev/tcp/127.0.0.1/" +
        std::to_string(server_->Port()) +
        " && printf \\x10\\0\\0\\0\\x01\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0 >&3 "
        "&& cat <&3 | wc -c'";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[64] = {};
    const size_t n = fread(out, 1, sizeof out - 1, p);
    const int status = pclose(p);
    // cat reads until the server closes, so a connection kept open would run into timeout and give
    // a nonzero status. wc prints the number of bytes received; 0 means that nothing was answered.
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(std::string(out, n), "0\n");
    EXPECT_FALSE(server_->HasClient());
    // The same client as ourselves is served.
    Hello();
}

TEST(AgentPeerUid, TheUidIsTakenFromThePeersOwnSocketLine) {
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1\n"
        "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 2\n"
        "   2: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 3\n";
    const SocketAddress server{0x7F000001, 0x1F90};
    const SocketAddress peer{0x7F000001, 0xC350};
    // Rows 1 and 2 are the two ends of one connection between ports 50000 and 8080. The peer's own
    // end is row 1 with uid 1000; swapped arguments would match row 2 and give 0, the uid on the
    // server's side.
    EXPECT_EQ(FindSocketUid(table, peer, server), 1000);
    EXPECT_EQ(FindSocketUid(table, SocketAddress{0x7F000001, 1}, server), -1);
    EXPECT_EQ(FindSocketUid("", peer, server), -1);
}

}  // namespace
}  // namespace updater
