// A scripted HTTP server on loopback for tests. Each accepted connection runs
// the next script in the order the scripts were added: read a request, send
// bytes (split heads, wrong totals, pipelined answers), hold until the test
// releases it, or close. Every request read is recorded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ScriptStep {
    enum Kind { kReadRequest, kReadRequestWithBody, kSend, kHold, kClose };
    Kind kind;
    std::string data;
};

inline ScriptStep ReadRequest() {
    return {ScriptStep::kReadRequest, {}};
}
// A request and the body its Content-Length announces, recorded together.
inline ScriptStep ReadRequestWithBody() {
    return {ScriptStep::kReadRequestWithBody, {}};
}
inline ScriptStep SendBytes(std::string bytes) {
    return {ScriptStep::kSend, std::move(bytes)};
}
// Waits for the next Release() of the test (or the server's end); each hold
// of a connection takes one release.
inline ScriptStep Hold() {
    return {ScriptStep::kHold, {}};
}
inline ScriptStep CloseConnection() {
    return {ScriptStep::kClose, {}};
}

class HttpScriptServer {
public:
    HttpScriptServer();  // listens on 127.0.0.1 at a free port
    // Listens on |address| (host order, e.g. 0x7F000005 for 127.0.0.5) at
    // |port| (0: a free one); Ok() is false when that cannot be bound.
    HttpScriptServer(uint32_t address, uint16_t port);
    ~HttpScriptServer();
    HttpScriptServer(const HttpScriptServer&) = delete;
    HttpScriptServer& operator=(const HttpScriptServer&) = delete;

    uint16_t Port() const { return port_; }
    bool Ok() const { return listenFd_ >= 0; }

    // The script of the next connection to be accepted. A connection whose
    // script is done waits for the peer to close.
    void AddConnection(std::vector<ScriptStep> steps);
    void Release();

    std::vector<std::string> Requests();
    int Accepted();
    // Bounded waits in real time.
    bool WaitForRequests(size_t count, int timeoutMs = 5000);
    bool WaitForAccepted(int count, int timeoutMs = 5000);
    // True once the peer of the connection with this index closed its side.
    bool WaitForPeerClose(int index, int timeoutMs = 5000);

private:
    void AcceptLoop();
    void Serve(int index, int fd, std::vector<ScriptStep> steps);

    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::vector<std::thread> workers_;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<ScriptStep>> scripts_;
    std::vector<std::string> requests_;
    std::vector<bool> peerClosed_;
    std::vector<int> fds_;
    int accepted_ = 0;
    int releases_ = 0;
    bool stopping_ = false;
};

}  // namespace testing_support
