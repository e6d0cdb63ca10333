// Starts Debian's opentracker on a loopback port (the same number for HTTP
// and UDP) and stops it again. That build admits only whitelisted torrents:
// the info hashes given to Start are written into its whitelist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/process.h"

namespace testing_support {

class OpentrackerFixture {
public:
    OpentrackerFixture();
    ~OpentrackerFixture();
    OpentrackerFixture(const OpentrackerFixture&) = delete;
    OpentrackerFixture& operator=(const OpentrackerFixture&) = delete;

    // |infoHashes| are 20-byte values. False with Error() telling why.
    bool Start(const std::vector<std::string>& infoHashes);
    void Stop();
    uint16_t Port() const { return port_; }
    const std::string& Error() const { return error_; }

private:
    bool WaitForWhitelist(const std::string& hash);

    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    platform::Process process_;
};

}  // namespace testing_support
