// Starts tinyproxy in the foreground on a free loopback port with a generated
// configuration in a temporary folder, and stops it again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/process.h"

namespace testing_support {

class TinyproxyFixture {
public:
    TinyproxyFixture();
    ~TinyproxyFixture();
    TinyproxyFixture(const TinyproxyFixture&) = delete;
    TinyproxyFixture& operator=(const TinyproxyFixture&) = delete;

    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }
    const std::string& Error() const { return error_; }

private:
    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    platform::Process process_;
};

}  // namespace testing_support
