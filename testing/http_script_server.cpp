/*
 * Plays scripted TCP conversations for tests. The accept thread gives each new connection the next
 * script in the order added and starts a worker that runs its steps. Workers record requests and
 * closed connections, and the waiting methods watch these through one mutex and one condition
 * variable. A script must be added before its connection is accepted; a connection that finds none
 * is only read until it ends. Shutdown wakes all threads, joins them and only then closes the
 * sockets.
 */
#include "testing/http_script_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testing_support {

namespace {

// The Content-Length of a request head (0 when it has none; at most 64 MiB).
size_t BodyLength(const std::string& head) {
    // Field names may come in any case, so the search runs on a lowered copy. It has the same
    // length as |head|, so positions found in it hold for both.
    std::string lower;
    for (char c : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the text searched for, line break and colon included. strtoul skips the
    // space that follows, so "Content-Length: 12" gives 12.
    const size_t value = at + 17;
    return std::min<size_t>(std::strtoul(head.c_str() + value, nullptr, 10), 64u << 20);
}

bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE that would end the test program.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Port 0 lets the system pick a free port, so servers in parallel tests don't collide.
HttpScriptServer::HttpScriptServer() : HttpScriptServer(INADDR_LOOPBACK, 0) {}

HttpScriptServer::HttpScriptServer(uint32_t address, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int on = 1;
    // Lets a fixed port be bound again while connections of an earlier server on it are still
    // winding down.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe(wakeFd_) != 0) {
        close(fd);
        return;
    }
    listenFd_ = fd;
    // getsockname has filled in the port actually bound, which matters when 0 was asked for.
    port_ = ntohs(a.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpScriptServer::~HttpScriptServer() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
        // Ends a recv that a worker is blocked in but keeps the descriptor open, so its number
        // can't be reused while that worker still runs.
        for (int fd : fds_)
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    // Wakes the accept thread, whose poll has no timeout and watches this pipe.
    if (wakeFd_[1] >= 0) (void)!write(wakeFd_[1], "x", 1);
    // Joined before the workers because this thread adds to |workers_|; afterwards the list no
    // longer changes. The mutex must be free here, since workers take it before they end.
    if (acceptThread_.joinable()) acceptThread_.join();
    for (std::thread& t : workers_) t.join();
    for (int fd : fds_)
        if (fd >= 0) close(fd);
    if (listenFd_ >= 0) close(listenFd_);
    if (wakeFd_[0] >= 0) close(wakeFd_[0]);
    if (wakeFd_[1] >= 0) close(wakeFd_[1]);
}

void HttpScriptServer::AddConnection(std::vector<ScriptStep> steps) {
    std::lock_guard<std::mutex> g(mutex_);
    scripts_.push_back(std::move(steps));
}

void HttpScriptServer::Release() {
    std::lock_guard<std::mutex> g(mutex_);
    // Counted rather than signalled once, so a release that comes before a connection reaches its
    // hold is not lost.
    ++releases_;
    cv_.notify_all();
}

std::vector<std::string> HttpScriptServer::Requests() {
    std::lock_guard<std::mutex> g(mutex_);
    return requests_;
}

int HttpScriptServer::Accepted() {
    std::lock_guard<std::mutex> g(mutex_);
    return accepted_;
}

bool HttpScriptServer::WaitForRequests(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> g(mutex_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

bool HttpScriptServer::WaitForAccepted(int count, int timeoutMs) {
    std::unique_lock<std::mutex> g(mutex_);
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
}

bool HttpScriptServer::WaitForPeerClose(int index, int timeoutMs) {
    std::unique_lock<std::mutex> g(mutex_);
    // |index| counts accepted connections from 0; one not yet accepted is simply waited for. The
    // flag is also set after the script's own closing step, since that ends the reading too.
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                        [&] { return index < static_cast<int>(peerClosed_.size()) && peerClosed_[index]; });
}

void HttpScriptServer::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(mutex_);
        // The destructor may have gone through |fds_| before this socket was added. A worker
        // started now would never be woken, and the join would hang.
        if (stopping_) {
            close(fd);
            return;
        }
        // The index is also the socket's place in |fds_| and |peerClosed_|; all three grow
        // together under the lock.
        int index = accepted_++;
        std::vector<ScriptStep> steps;
        if (!scripts_.empty()) {
            steps = std::move(scripts_.front());
            scripts_.pop_front();
        }
        fds_.push_back(fd);
        peerClosed_.push_back(false);
        workers_.emplace_back(
            [this, index, fd, steps = std::move(steps)]() mutable { Serve(index, fd, std::move(steps)); });
        cv_.notify_all();
    }
}

void HttpScriptServer::Serve(int index, int fd, std::vector<ScriptStep> steps) {
    std::string pending;  // bytes read beyond the last request
    char buf[4096];
    bool closed = false;
    // Counted per connection, while |releases_| is shared: two releases let every connection pass
    // its first two holds, and a third hold waits.
    int released = 0;
    for (const ScriptStep& step : steps) {
        if (step.kind == ScriptStep::kReadRequest || step.kind == ScriptStep::kReadRequestWithBody) {
            size_t end;
            // Looks in |pending| before reading, so when one recv brings two requests, the second
            // step finds its request without waiting.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                pending.append(buf, static_cast<size_t>(n));
            }
            // A peer that closes in the middle of a request ends the script, and the partial
            // request is not recorded.
            if (closed) break;
            size_t total = end + 4;
            if (step.kind == ScriptStep::kReadRequestWithBody) {
                // The head and its blank line come first: a head of 100 bytes in all with a length
                // of 5 gives 105.
                total += BodyLength(pending.substr(0, end + 4));
                while (pending.size() < total) {
                    ssize_t n = recv(fd, buf, sizeof(buf), 0);
                    if (n <= 0) {
                        closed = true;
                        break;
                    }
                    pending.append(buf, static_cast<size_t>(n));
                }
                if (closed) break;
            }
            std::lock_guard<std::mutex> g(mutex_);
            requests_.push_back(pending.substr(0, total));
            // Later bytes stay for the next step. A body that arrives under plain kReadRequest
            // stays as well and would become the start of the next request, so such requests need
            // kReadRequestWithBody.
            pending.erase(0, total);
            cv_.notify_all();
        } else if (step.kind == ScriptStep::kSend) {
            if (!SendAll(fd, step.data)) break;
        } else if (step.kind == ScriptStep::kHold) {
            std::unique_lock<std::mutex> g(mutex_);
            cv_.wait(g, [&] { return stopping_ || releases_ > released; });
            ++released;  // each hold takes one release
            if (stopping_) break;
        } else {
            // The peer sees the end at once, while the descriptor stays open until the destructor
            // closes it.
            shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    // Wait for the peer to close (or the server to stop).
    while (!closed) {
        // Whatever arrives after the script has ended is dropped and does not appear in
        // Requests().
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
    }
    std::lock_guard<std::mutex> g(mutex_);
    peerClosed_[index] = true;
    cv_.notify_all();
}

}  // namespace testing_support
