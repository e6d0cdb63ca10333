#include "platform/net/resolve.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ResolveWithin, DottedAtOnceNamesFromTheHostsFile) {
    uint32_t ip = 0;
    EXPECT_TRUE(ResolveHostIpv4Within("10.1.2.3", &ip, 0));
    EXPECT_EQ(ip, 0x0A010203u);
    ip = 0;
    ASSERT_TRUE(ResolveHostIpv4Within("localhost", &ip, 10000));
    EXPECT_EQ(ip, 0x7F000001u);
    EXPECT_FALSE(ResolveHostIpv4Within("", &ip, 1000));
    EXPECT_FALSE(ResolveHostIpv4Within(nullptr, &ip, 1000));
}

// No time at all: the lookup is given up and ends on its own thread; under
// the address sanitizer nothing leaks or is freed twice.
TEST(ResolveWithin, AWaitOfNothingGivesUp) {
    for (int i = 0; i < 20; ++i) {
        uint32_t ip = 0;
        bool found = ResolveHostIpv4Within("localhost", &ip, 0);
        if (found) {
            EXPECT_EQ(ip, 0x7F000001u);
        }
    }
}

}  // namespace
}  // namespace platform
