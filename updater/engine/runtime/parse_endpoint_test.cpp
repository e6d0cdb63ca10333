#include "updater/engine/runtime/parse_endpoint.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(ParseEndpointTest, ReadsHostAndPortAndRefusesTheRest) {
    WsaLibrary::Start();
    struct Case {
        const char* text;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:8080", 0x7F000001, 8080},
        {"127.0.0.1:8080x", 0x7F000001, 8080},
        {"10.1.2.3:65535", 0x0A010203, 65535},
        {"127.0.0.1", 0, 0},
        {"127.0.0.1:0", 0, 0},
        {"127.0.0.1:70000", 0, 0},
        {"127.0.0.1:99999999999999999999", 0, 0},
        {"127.0.0.1:x", 0, 0},
        {":80", 0xFFFFFFFF, 80},
        {"", 0, 0},
        {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SocketAddress a = ParseEndpoint(c.text);
        // Streaming a null char pointer is undefined, so the null case prints a substitute.
        EXPECT_EQ(a.ip, c.ip) << (c.text ? c.text : "(null)");
        EXPECT_EQ(a.port, c.port) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
}  // namespace updater
