/*
 * Drives CAsyncSocket over real loopback TCP and checks which notices arrive, in what order and
 * with which error. Peer is the other end, served with plain blocking calls, while the socket
 * under test reports its progress as messages in the thread's queue. NextNotice takes these out
 * one at a time, so each test must consume them in the order they are posted: a connect gives
 * FD_CONNECT, then FD_WRITE, before any data is awaited. Further tests cover the unsent tail, the
 * hand-over of a handle between threads, and the IPv4 name and address helpers.
 */
#include "platform/net/async_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/error.h"
#include "platform/thread/message.h"
#include "platform/thread/thread.h"

namespace {

// A listening loopback socket of the test, served with blocking calls.
class Peer {
public:
    explicit Peer(int receiveBuffer = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before listen, because accepted connections take their receive buffer size from the
        // listening socket. With 0 the system default stays.
        if (receiveBuffer) setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in |sin| is still 0, so the system picks a free one; getsockname below reads
        // back which.
        bind(listener_, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
        listen(listener_, 4);
        socklen_t len = sizeof sin;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len);
        port_ = ntohs(sin.sin_port);
    }
    ~Peer() {
        // |conn_| is -1 when nothing was accepted or Close has already run, so the descriptor is
        // not closed twice.
        if (conn_ >= 0) close(conn_);
        close(listener_);
    }
    uint16_t Port() const { return port_; }
    // Blocks until a client connects. The kernel completes handshakes for the backlog by itself,
    // so the client may have connected before this call.
    void Accept() { conn_ = accept(listener_, nullptr, nullptr); }
    void Write(const std::string& s) {
        // A failed ASSERT leaves only this function: the test is marked as failed but its next
        // line still runs.
        ASSERT_EQ(write(conn_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    std::string ReadAll(size_t want) {
        std::string got;
        char buf[65536];
        // May return more than |want|, since one read takes up to 65536 bytes, or less when the
        // peer closes or the read fails.
        while (got.size() < want) {
            ssize_t n = read(conn_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void Close(bool reset) {
        if (reset) {
            // Lingering switched on with zero seconds makes close send a reset instead of the
            // orderly end of stream.
            linger l{1, 0};
            setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        close(conn_);
        conn_ = -1;
    }

private:
    int listener_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

// With all fields zero it means that no notice came: 0 is not the value of any FD_ event, so a
// comparison with an expected event fails.
struct Notice {
    SOCKET socket = 0;
    int event = 0;
    int error = 0;
};

// The next socket notice of this thread, waiting at most ten real seconds.
Notice NextNotice() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        // Lowest and highest message are the same, so other messages stay in the queue untouched.
        if (PeekMessage(&msg, nullptr, platform::kSocketNotifyMessage, platform::kSocketNotifyMessage,
                        PM_REMOVE))
            return {static_cast<SOCKET>(msg.wParam), WSAGETSELECTEVENT(msg.lParam),
                    WSAGETSELECTERROR(msg.lParam)};
        // PeekMessage returns at once on an empty queue; the short sleep keeps the wait from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sin;
}

TEST(AsyncSocketTest, RefusedConnectIsReportedWithItsError) {
    uint16_t port;
    {
        // Takes a free port and gives it up at the end of the block, so that nobody listens there
        // and the connect is refused.
        Peer gone;
        port = gone.Port();
    }
    CAsyncSocket s;
    ASSERT_TRUE(s.Create());
    EXPECT_GT(s.m_hSocket, 1u);
    sockaddr_in sin = Loopback(port);
    // A connect under way is reported as false with WSAEWOULDBLOCK. The refusal itself comes
    // later, in the FD_CONNECT notice.
    EXPECT_FALSE(s.Connect(reinterpret_cast<SOCKADDR*>(&sin), sizeof sin));
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
    Notice n = NextNotice();
    EXPECT_EQ(n.socket, s.m_hSocket);
    EXPECT_EQ(n.event, FD_CONNECT);
    EXPECT_EQ(n.error, static_cast<int>(WSAECONNREFUSED));
}

TEST(AsyncSocketTest, ConnectReadAndOrderlyClose) {
    Peer peer;
    CAsyncSocket s;
    ASSERT_TRUE(s.Create());
    ASSERT_FALSE(s.Connect("127.0.0.1", peer.Port()));
    peer.Accept();
    Notice n = NextNotice();
    EXPECT_EQ(n.event, FD_CONNECT);
    EXPECT_EQ(n.error, 0);
    EXPECT_EQ(NextNotice().event, FD_WRITE);

    peer.Write("hello");
    n = NextNotice();
    EXPECT_EQ(n.event, FD_READ);
    DWORD ready = 0;
    ASSERT_EQ(ioctlsocket(s.m_hSocket, FIONREAD, &ready), 0);
    EXPECT_EQ(ready, 5u);
    char buf[16];
    // Takes "hel" of the five bytes and leaves "lo", which must cause a second FD_READ without new
    // data from the peer.
    EXPECT_EQ(s.Receive(buf, 3), 3);
    // Data left after a receive is announced again.
    EXPECT_EQ(NextNotice().event, FD_READ);
    EXPECT_EQ(s.Receive(buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "lo");

    peer.Close(false);
    n = NextNotice();
    EXPECT_EQ(n.event, FD_CLOSE);
    EXPECT_EQ(n.error, 0);
    // Close sets m_hSocket to INVALID_SOCKET, so the old value is kept to show that a late notice
    // for it finds no socket.
    SOCKET old = s.m_hSocket;
    s.Close();
    EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    EXPECT_FALSE(CAsyncSocket::DispatchNotification(old, WSAMAKESELECTREPLY(FD_READ, 0)));
}

TEST(AsyncSocketTest, ResetIsACloseWithAnError) {
    Peer peer;
    CAsyncSocket s;
    ASSERT_TRUE(s.Create());
    s.Connect("127.0.0.1", peer.Port());
    peer.Accept();
    EXPECT_EQ(NextNotice().event, FD_CONNECT);
    EXPECT_EQ(NextNotice().event, FD_WRITE);
    peer.Close(true);
    Notice n = NextNotice();
    EXPECT_EQ(n.event, FD_CLOSE);
    EXPECT_EQ(n.error, static_cast<int>(WSAECONNRESET));
}

// A send that would block keeps its tail; nothing is written twice and
// nothing is lost once the peer reads again.
TEST(AsyncSocketTest, UnsentTailIsWrittenOnceWhenRoomComes) {
    // Small buffers on both ends make the sender run full after little data, as nobody reads yet.
    Peer peer(4096);
    CAsyncSocket s;
    ASSERT_TRUE(s.Create());
    int small = 4096;
    ASSERT_TRUE(s.SetSockOpt(SO_SNDBUF, &small, sizeof small));
    s.Connect("127.0.0.1", peer.Port());
    peer.Accept();
    EXPECT_EQ(NextNotice().event, FD_CONNECT);
    EXPECT_EQ(NextNotice().event, FD_WRITE);

    std::string sent;
    int chunk = 0;
    // The bound, 80 MB in all, ends the loop if Send never reports a full socket.
    for (; chunk < 10000; ++chunk) {
        std::string data(8000, static_cast<char>('a' + chunk % 26));
        // Makes each chunk distinct, so a lost, repeated or swapped one shows in the comparison:
        // chunk 27 is "27" followed by 7998 times 'b'.
        data.replace(0, std::to_string(chunk).size(), std::to_string(chunk));
        int r = s.Send(data.data(), static_cast<int>(data.size()));
        // The refused chunk is not added to |sent|: none of its bytes may reach the peer.
        if (r == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
            break;
        }
        // An accepted send counts as whole even if part of it is still held back; UnsentBytes
        // tells how much.
        EXPECT_EQ(r, static_cast<int>(data.size()));
        sent += data;
    }
    ASSERT_LT(chunk, 10000) << "the send never blocked";
    EXPECT_GT(s.UnsentBytes(), 0);

    std::string got;
    const size_t want = sent.size() + 5;  // the reader must not look at |sent| while it grows
    std::thread reader([&] { got = peer.ReadAll(want); });
    // Reading makes room, the held tail goes out, and FD_WRITE is expected only with nothing left
    // unsent. The end mark must then follow directly after the tail.
    Notice n = NextNotice();
    EXPECT_EQ(n.event, FD_WRITE);
    EXPECT_EQ(s.UnsentBytes(), 0);
    ASSERT_EQ(s.Send("!end!", 5), 5);
    sent += "!end!";
    // |got| belongs to the reader thread until this join.
    reader.join();
    EXPECT_EQ(got.size(), sent.size());
    // Compared as a bool, since EXPECT_EQ would print both long strings on a failure.
    EXPECT_TRUE(got == sent);
}

TEST(AsyncSocketTest, NoticesGoToTheCreatingThreadAndStopAtClose) {
    Peer peer;
    SOCKET handle = 0;
    std::atomic<bool> connected{false};
    std::thread t([&] {
        CAsyncSocket s;
        s.Create();
        // Written by the thread and read by the test after the join, so it needs no atomic.
        handle = s.m_hSocket;
        s.Connect("127.0.0.1", peer.Port());
        connected = NextNotice().event == FD_CONNECT;
        s.Close();
    });
    peer.Accept();
    t.join();
    EXPECT_TRUE(connected);
    EXPECT_EQ(CAsyncSocket::FromHandle(handle), nullptr);
    MSG msg;
    // The FD_WRITE that follows a connect must not turn up in this thread's queue either: it
    // neither created the socket nor connected it.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, platform::kSocketNotifyMessage, platform::kSocketNotifyMessage,
                             PM_REMOVE));
}

// A listening socket announces a waiting connection; the accepted one is a
// socket of its own, and a connection handed over with Detach and Attach
// sends its notices to the thread that attached it.
TEST(AsyncSocketTest, ListenAcceptAndHandOver) {
    CAsyncSocket listener;
    // Port 0 lets the system choose; GetSockName below finds the port for the client.
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
    CAsyncSocket notYet;
    EXPECT_FALSE(listener.Accept(notYet));  // not listening
    ASSERT_TRUE(listener.Listen());
    sockaddr_in local{};
    int length = sizeof local;
    ASSERT_TRUE(listener.GetSockName(reinterpret_cast<SOCKADDR*>(&local), &length));

    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where = Loopback(ntohs(local.sin_port));
    // Succeeds before anyone calls Accept, because the backlog completes the handshake.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    Notice n = NextNotice();
    EXPECT_EQ(n.socket, listener.m_hSocket);
    EXPECT_EQ(n.event, FD_ACCEPT);
    CAsyncSocket conn;
    sockaddr_in from{};
    int fromLength = sizeof from;
    ASSERT_TRUE(listener.Accept(conn, reinterpret_cast<SOCKADDR*>(&from), &fromLength));
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_NE(conn.m_hSocket, listener.m_hSocket);
    EXPECT_FALSE(listener.Accept(notYet));  // nobody else waits
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
    // An accepted connection starts with FD_WRITE: it was never connecting, so there is no
    // FD_CONNECT.
    n = NextNotice();
    EXPECT_EQ(n.socket, conn.m_hSocket);
    EXPECT_EQ(n.event, FD_WRITE);

    // The handle value outlives Detach, but no CAsyncSocket answers to it until the other thread
    // attaches it.
    const SOCKET handle = conn.Detach();
    EXPECT_EQ(conn.m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(CAsyncSocket::FromHandle(handle), nullptr);
    std::string got;
    std::thread other([&] {
        CAsyncSocket taken;
        ASSERT_TRUE(taken.Attach(handle));
        EXPECT_EQ(taken.m_hSocket, handle);
        // Sent only after Attach, so the notice for this data is due in this thread's queue.
        EXPECT_EQ(::write(client, "abc", 3), 3);
        // Event 0 means ten seconds without a notice and ends the loop. Others, such as FD_WRITE,
        // are skipped, and "abc" may arrive in several pieces.
        for (Notice m = NextNotice(); m.event != 0; m = NextNotice()) {
            if (m.event != FD_READ) continue;
            char buf[8];
            int r = taken.Receive(buf, sizeof buf);
            if (r > 0) got.append(buf, static_cast<size_t>(r));
            if (got.size() >= 3) break;
        }
        taken.Close();
    });
    other.join();
    EXPECT_EQ(got, "abc");
    CAsyncSocket again;
    EXPECT_FALSE(again.Attach(handle));  // attached once only
    ::close(client);
}

TEST(AsyncSocketTest, ResolvesDottedAndLocalNames) {
    in_addr a{};
    EXPECT_TRUE(platform::ResolveIPv4("127.0.0.1", &a));
    EXPECT_EQ(ntohl(a.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(platform::ResolveIPv4("localhost", &a));
    EXPECT_FALSE(platform::ResolveIPv4("", &a));
    // The top-level name "invalid" is reserved and does not exist in the public DNS.
    EXPECT_FALSE(platform::ResolveIPv4("no-such-host.invalid", &a));
}

TEST(AsyncSocketTest, ParsesAndFormatsDottedAddressesOnly) {
    // Only four full decimal parts count as dotted. Short forms such as "127.1", trailing
    // characters and host names are refused, and each accepted text must come back unchanged from
    // FormatIPv4.
    const struct {
        const char* text;
        bool dotted;
    } cases[] = {{"127.0.0.1", true},  {"10.0.0.4", true},   {"255.255.255.255", true}, {"0.0.0.0", true},
                 {"localhost", false}, {"", false},          {"127.1", false},          {"256.0.0.1", false},
                 {"1.2.3.4 ", false},  {"1.2.3.4/80", false}};
    for (const auto& c : cases) {
        in_addr a{};
        ASSERT_EQ(platform::ParseIPv4(c.text, &a), c.dotted) << c.text;
        if (c.dotted) {
            EXPECT_EQ(platform::FormatIPv4(a), c.text);
        }
    }
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(platform::FormatIPv4(loopback), "127.0.0.1");
    EXPECT_FALSE(platform::ParseIPv4(nullptr, &loopback));
}

}  // namespace
