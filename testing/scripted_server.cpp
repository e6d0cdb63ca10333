/*
 * A TCP server for tests that logs the texts clients send and answers them from callbacks. One
 * thread accepts connections, and each connection has its own reader thread that splits the input
 * into texts, logs them, asks a responder and sends the framed answers. Test threads can meanwhile
 * send, pause reading, close connections or wait for counts. mutex_ guards the lists, counters,
 * flags and callbacks, and changed_ signals their changes; each connection's writeMutex keeps
 * whole messages from mixing on its socket.
 */
#include "testing/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "client/core/frame_codec.h"

namespace testkit {

// Held by shared_ptr, so a sender or reader that took it from the list keeps the object alive
// after it is erased there. |open| turns false only when this server closes the connection, which
// tells that apart from a close by the peer.
struct ScriptedServer::Connection {
    int id = 0;
    int fd = -1;
    std::mutex writeMutex;
    bool open = true;
    std::thread reader;
};

ScriptedServer::ScriptedServer() = default;

ScriptedServer::~ScriptedServer() {
    Stop();
}

bool ScriptedServer::OpenListener() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen because accepted sockets inherit the size from the listener. A small
    // buffer makes a client's sends block sooner while reading is paused.
    if (receiveBuffer_ > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port_);
    if (inet_pton(AF_INET, address_.c_str(), &sin.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    // Keeps the port the kernel chose when 0 was asked for, so that reopening after
    // SetRefusing(true) listens on the same one.
    port_ = ntohs(sin.sin_port);
    listener_ = fd;
    acceptThread_ = std::thread([this, fd] { AcceptLoop(fd); });
    return true;
}

bool ScriptedServer::Start(uint16_t port, const std::string& address) {
    address_ = address;
    port_ = port;
    return OpenListener();
}

// Refusing closes only the listener; connections already accepted go on. Both directions do
// nothing when already in the wanted state.
bool ScriptedServer::SetRefusing(bool refusing) {
    if (refusing) {
        if (listener_ < 0) return true;
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown makes the blocked accept return with an error, which ends the thread. The
        // descriptor is closed only after the join, so its number cannot be reused while the
        // thread still accepts on it.
        acceptThread_.join();
        ::close(listener_);
        listener_ = -1;
        return true;
    }
    return listener_ >= 0 || OpenListener();
}

void ScriptedServer::Stop() {
    // Comes first so that the accept thread is gone and no connection can be added after the list
    // is copied.
    SetRefusing(true);
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        paused_ = false;
        conns = connections_;
    }
    // Wakes readers held by a pause, which would otherwise never reach their exit and block the
    // joins below. The joins run without mutex_, because an ending reader needs it.
    changed_.notify_all();
    for (auto& c : conns) {
        ::shutdown(c->fd, SHUT_RDWR);
        if (c->reader.joinable()) c->reader.join();
        ::close(c->fd);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.clear();
}

void ScriptedServer::AcceptLoop(int listener) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Both errors are passing: an interrupted call, or a client that left before it was
            // accepted. Other errors, including that from the listener's shutdown, end the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto conn = std::make_shared<Connection>();
        conn->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        // The lock is held until the thread is stored in |reader|, so nobody finds a connection in
        // the list half set up. Ids are the running count, so the first connection is 1.
        connections_.push_back(conn);
        ++accepted_;
        conn->id = accepted_;
        conn->reader = std::thread([this, conn] { ReadLoop(conn); });
        changed_.notify_all();
    }
}

void ScriptedServer::ReadLoop(std::shared_ptr<Connection> conn) {
    auto buffer = std::make_unique<ReceiveBuffer>();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A pause takes effect before the next read. A read already waiting still delivers one
            // more chunk.
            changed_.wait(lock, [this] { return !paused_ || stopping_; });
            if (stopping_) break;
        }
        ssize_t n = ::read(conn->fd, buffer->WritePos(), static_cast<size_t>(buffer->FreeCount()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer->held += static_cast<int>(n);
        std::vector<std::string> texts;
        ScanReceiveBuffer(*buffer, [&texts](const CString& line) { texts.push_back(line.str()); });
        for (const std::string& text : texts) {
            Responder responder;
            SessionResponder session;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Logged before it is answered, so a test woken by WaitForReceived may run before
                // the answer has been sent.
                received_.push_back(text);
                // The callbacks are copied and then run without mutex_, so they may call methods
                // such as Received() or SendTo() without locking up.
                responder = responder_;
                session = sessionResponder_;
            }
            changed_.notify_all();
            if (!responder && !session) continue;
            std::string out;
            // A session responder takes precedence over the plain one. All answers to one text are
            // joined into a single send.
            for (const std::string& answer : session ? session(conn->id, text) : responder(text))
                out += EncodeFrame(CString(answer)).str();
            std::lock_guard<std::mutex> lock(conn->writeMutex);
            if (conn->open && !out.empty()) (void)!::send(conn->fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }
    std::function<void(int)> closed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts only closes that came from the other side: CloseConnection clears |open| first,
        // and Stop sets stopping_.
        if (conn->open && !stopping_) ++closedByPeer_;
        closed = closedHandler_;
    }
    changed_.notify_all();
    // Runs on the reader thread for whichever side ended the connection, including during Stop.
    // The handler must not call Stop, which joins this very thread.
    if (closed) closed(conn->id);
}

void ScriptedServer::SetSessionResponder(SessionResponder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionResponder_ = std::move(responder);
}

void ScriptedServer::SetClosedHandler(std::function<void(int connection)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    closedHandler_ = std::move(handler);
}

// Gives false for an unknown id, a connection closed by this server, or a failed send. It blocks
// while the peer does not read, as the whole frame is written under writeMutex.
bool ScriptedServer::SendTo(int connection, const std::string& text) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& c : connections_)
            if (c->id == connection && c->open) conn = c;
    }
    if (!conn) return false;
    const std::string bytes = EncodeFrame(CString(text)).str();
    std::lock_guard<std::mutex> lock(conn->writeMutex);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(conn->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ScriptedServer::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void ScriptedServer::PauseReading(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    changed_.notify_all();
}

bool ScriptedServer::Send(const std::string& text) {
    return SendRaw(EncodeFrame(CString(text)).str());
}

// Goes to the newest open connection and adds no framing, so a test can send partial or malformed
// frames.
bool ScriptedServer::SendRaw(const std::string& bytes) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
            if ((*it)->open) {
                conn = *it;
                break;
            }
    }
    if (!conn) return false;
    std::lock_guard<std::mutex> lock(conn->writeMutex);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(conn->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes the newest open connection and returns once its reader has ended, so it must not be
// called from that reader's callbacks.
void ScriptedServer::CloseConnection(bool reset) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
            if ((*it)->open) {
                conn = *it;
                break;
            }
        if (!conn) return;
        // Cleared before the shutdown, so that the reader does not count this as a close by the
        // peer.
        conn->open = false;
    }
    {
        std::lock_guard<std::mutex> lock(conn->writeMutex);
        if (reset) {
            // Linger on with a time of zero makes close send a reset instead of the normal end of
            // stream.
            linger l{1, 0};
            setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::shutdown(conn->fd, SHUT_RD);  // wakes the reader; a reset follows at close
        } else {
            ::shutdown(conn->fd, SHUT_RDWR);
        }
    }
    // Joined before the close, so the reader never reads from a descriptor number that has been
    // given to another socket.
    if (conn->reader.joinable()) conn->reader.join();
    ::close(conn->fd);
    conn->fd = -1;
    std::lock_guard<std::mutex> lock2(mutex_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (*it == conn) {
            connections_.erase(it);
            break;
        }
}

std::vector<std::string> ScriptedServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t ScriptedServer::ReceivedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

int ScriptedServer::Accepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

// |done| runs with mutex_ held, so it has to read the fields directly; calling Received() or
// Accepted() in it would lock up. It is tested again after each notification and once more at the
// time-out.
bool ScriptedServer::WaitFor(const std::function<bool()>& done, int realMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(realMs), done);
}

bool ScriptedServer::WaitForReceived(size_t count, int realMs) const {
    return WaitFor([&] { return received_.size() >= count; }, realMs);
}

bool ScriptedServer::WaitForAccepted(int count, int realMs) const {
    return WaitFor([&] { return accepted_ >= count; }, realMs);
}

bool ScriptedServer::WaitForClosedByPeer(int count, int realMs) const {
    return WaitFor([&] { return closedByPeer_ >= count; }, realMs);
}

// Strips the braces and the first field: "{5|login|bob}" gives "login|bob". A text without a bar
// is kept whole, so "{ping}" gives "ping".
std::string ScriptedServer::LineOf(const std::string& text) {
    std::string s = text;
    if (!s.empty() && s.front() == '{') s.erase(0, 1);
    if (!s.empty() && s.back() == '}') s.pop_back();
    size_t bar = s.find('|');
    return bar == std::string::npos ? s : s.substr(bar + 1);
}

// The first field of that line: "{5|login|bob}" gives "login". With no further bar, find returns
// npos and the whole line is the word.
std::string ScriptedServer::WordOf(const std::string& text) {
    std::string line = LineOf(text);
    return line.substr(0, line.find('|'));
}

}  // namespace testkit
