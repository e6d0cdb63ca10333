/*
 * Small POSIX helpers for tests that talk to another program or socket over 127.0.0.1. One group
 * finds a program, a port and a temporary folder; the other opens TCP and UDP sockets and moves
 * data through them. The waits with a time limit go through Readable, which polls before a
 * blocking accept or recv. No state is kept between calls: descriptors and folders pass to the
 * caller, and failures come back as -1, false, 0 or an empty string.
 */
#include "testing/real_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace testing_support {

// Binds to port 0 so that the kernel picks a port, then closes the socket. The port is not
// reserved, so another process may take it before the caller does.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A fresh socket is used for each try, and the successful connection is closed at once, so the
// server sees one short client that sends nothing.
bool WaitForPort(uint16_t port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string FindProgram(const std::string& program) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended last, so PATH entries win; the system folders still get searched when PATH is unset
    // or lacks the sbin folders.
    path += ":/usr/sbin:/usr/bin:/sbin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string full = dir + "/" + program;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

std::string MakeTempFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters inside the string itself, so |pattern| then holds the real
    // name.
    if (!mkdtemp(pattern.data())) return "";
    return pattern;
}

// An empty path, as MakeTempFolder gives on failure, is ignored, and errors in removal are dropped
// instead of thrown.
void RemoveFolder(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

}  // namespace testing_support

#include <poll.h>

namespace testing_support {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Also true on a hang-up or socket error, since poll reports those unasked; the accept or recv
// that follows then returns the outcome. A failed poll counts as not readable.
bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// Shared by the TCP and UDP openers. |port| is written only on success, and the socket is closed
// on each failure after it was opened.
int BoundSocket(int type, uint16_t* port) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

int ListenLoopback(uint16_t* port) {
    int fd = BoundSocket(SOCK_STREAM, port);
    if (fd >= 0 && listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Gives -1 both on time-out and when the accept itself fails.
int AcceptWithin(int listenFd, int timeoutMs) {
    if (!Readable(listenFd, timeoutMs)) return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

int ConnectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // A send may take only part of the data, so the loop goes on from |done|. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the test
        // process.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The target is the total size of |out|, which is appended to: with 3 bytes already there and |n|
// 8, at most 5 are read. On failure the bytes read so far stay in |out|.
bool ReadExactly(int fd, size_t n, std::string* out, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (out->size() < n) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0 || !Readable(fd, left)) return false;
        // Capped at what is still wanted, so later bytes stay in the socket for the next call.
        ssize_t got = recv(fd, buf, std::min(sizeof(buf), n - out->size()), 0);
        if (got <= 0) return false;
        out->append(buf, static_cast<size_t>(got));
    }
    return true;
}

// Data that arrives before the close is read and thrown away. A receive error such as a reset
// counts as closed too. One deadline covers the whole wait, so a peer that keeps sending cannot
// extend it.
bool WaitForEof(int fd, int timeoutMs) {
    char buf[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0 || !Readable(fd, left)) return false;
        ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0) return true;
    }
}

int UdpLoopback(uint16_t* port) {
    return BoundSocket(SOCK_DGRAM, port);
}

bool ReceiveDatagram(int fd, std::string* out, int timeoutMs) {
    if (!Readable(fd, timeoutMs)) return false;
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short. An
    // empty one gives true and an empty |out|.
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n < 0) return false;
    out->assign(buf, static_cast<size_t>(n));
    return true;
}

bool SendDatagram(int fd, uint16_t port, const std::string& data) {
    sockaddr_in a = Loopback(port);
    return sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) ==
           static_cast<ssize_t>(data.size());
}

}  // namespace testing_support
