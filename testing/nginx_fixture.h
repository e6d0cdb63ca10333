// Starts nginx on a free loopback port with a generated configuration in a
// temporary folder (one process, in the foreground) and stops it again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/process.h"

namespace testing_support {

class NginxFixture {
public:
    NginxFixture();
    ~NginxFixture();
    NginxFixture(const NginxFixture&) = delete;
    NginxFixture& operator=(const NginxFixture&) = delete;

    // The folder the server serves; put files here before or after Start.
    const std::string& Root() const { return root_; }
    // Lines added inside the server block (locations with extra headers).
    void AddServerConfig(const std::string& lines) { extra_ += lines; }
    // False with Error() telling why (nginx missing, did not start).
    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }
    const std::string& Error() const { return error_; }

private:
    std::string dir_;
    std::string root_;
    std::string extra_;
    std::string error_;
    uint16_t port_ = 0;
    platform::Process process_;
};

}  // namespace testing_support
