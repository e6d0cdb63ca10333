// Real proxy servers from the distribution, started on a free loopback port
// with a configuration in a temporary folder and stopped again: microsocks
// (SOCKS5), danted (SOCKS4 and SOCKS5, CONNECT and BIND on loopback) and
// tinyproxy (HTTP CONNECT).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/process.h"

namespace testkit {

class ProxyDaemon {
public:
    enum class Kind { kMicrosocks, kDante, kTinyproxy };

    explicit ProxyDaemon(Kind kind) : kind_(kind) {}
    ~ProxyDaemon() { Stop(); }
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    // With a user, the proxy asks for it (microsocks: SOCKS5 user and
    // password; tinyproxy: Basic credentials). False, with Error() saying
    // why, when the daemon is missing or does not come up.
    bool Start(const std::string& user = "", const std::string& password = "");
    void Stop();
    uint16_t Port() const { return port_; }
    const std::string& Error() const { return error_; }

private:
    Kind kind_;
    platform::Process process_;
    std::string folder_;
    uint16_t port_ = 0;
    std::string error_;
};

// A port on 127.0.0.1 that nobody listens on right now.
uint16_t FreeLoopbackPort();
// Waits (at most |realMs| of real time) until 127.0.0.1:|port| accepts;
// gives up early when |owner|, the process meant to listen there, has ended.
bool WaitUntilListening(uint16_t port, int realMs = 10000, platform::Process* owner = nullptr);

}  // namespace testkit
