/*
 * Checks the life of a shared block: shared while open, removed by the last Close, and zeroed when
 * a dead process left it behind. Two objects in one process stand in for two users of the block,
 * and a forked child plays the process that dies.
 */
#include "platform/base/shm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

std::string UniqueName() {
    // The process id keeps test runs at the same time apart.
    return "Global\\gh_test_state" + std::to_string(getpid());
}

TEST(SharedMemory, SecondOpenerSeesTheFirstOnesBlock) {
    const std::string name = UniqueName();
    SharedMemory a, b;
    bool existed = true;
    ASSERT_TRUE(a.Open(name, 60, SharedMemory::kCreateOrOpen, &existed));
    EXPECT_FALSE(existed);
    // Ten bytes are the nine letters and the NUL that the string comparison below needs.
    std::memcpy(a.Data(), "heartbeat", 10);
    ASSERT_TRUE(b.Open(name, 60, SharedMemory::kOpenExisting, &existed));
    EXPECT_TRUE(existed);
    EXPECT_STREQ(static_cast<const char*>(b.Data()), "heartbeat");

    // Owner-only, under a name of the user's own.
    struct stat st;
    const std::string file =
        "/dev/shm/gh-" + std::to_string(geteuid()) + "-gh_test_state" + std::to_string(getpid());
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SharedMemory big;
    int err = 0;
    // The block has 60 bytes and is in use, so a request for 4096 fails instead of growing it.
    EXPECT_FALSE(big.Open(name, 4096, SharedMemory::kCreateOrOpen, nullptr, &err));
    EXPECT_EQ(err, EINVAL);

    a.Close();
    b.Close();
    EXPECT_NE(stat(file.c_str(), &st), 0);  // gone with its last user
    SharedMemory none;
    EXPECT_FALSE(none.Open(name, 60, SharedMemory::kOpenExisting, nullptr, &err));
    EXPECT_EQ(err, ENOENT);
}

TEST(SharedMemory, BlockLeftByADeadProcessStartsAfresh) {
    const std::string name = UniqueName() + "_dead";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SharedMemory m;
        if (!m.Open(name, 60)) _exit(1);
        std::memset(m.Data(), 0xAB, 60);
        // _exit runs no destructors, so the name survives, while the kernel drops the child's
        // lock.
        _exit(0);  // no Close: the block stays behind
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    SharedMemory m;
    bool existed = true;
    ASSERT_TRUE(m.Open(name, 60, SharedMemory::kCreateOrOpen, &existed));
    EXPECT_FALSE(existed);
    const auto* p = static_cast<const unsigned char*>(m.Data());
    for (int i = 0; i < 60; ++i) ASSERT_EQ(p[i], 0) << i;
}

}  // namespace
}  // namespace platform
