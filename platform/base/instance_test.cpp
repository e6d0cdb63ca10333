#include "platform/base/instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/path.h"

namespace platform {
namespace {

std::string UniqueName(const char* what) {
    return std::string("gh-test-") + what + "-" + std::to_string(getpid());
}

TEST(InstanceLock, SecondHolderSeesAlreadyExistsUntilTheFirstProcessEnds) {
    const std::string name = UniqueName("client");
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        platform::NamedMutex* m = CreateInstanceMutex(name.c_str());
        char result = (m && GetLastError() == ERROR_SUCCESS) ? 'y' : 'n';
        (void)!write(fromChild[1], &result, 1);
        char c;
        (void)!read(toChild[0], &c, 1);
        _exit(0);  // ends holding the lock, as a killed client would
    }
    char result = 0;
    ASSERT_EQ(read(fromChild[0], &result, 1), 1);
    ASSERT_EQ(result, 'y');

    platform::NamedMutex* second = CreateInstanceMutex(("Global\\" + name).c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(second->Held());
    CloseInstanceMutex(second);

    close(toChild[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    platform::NamedMutex* third = CreateInstanceMutex(name.c_str());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(third->Held());
    EXPECT_EQ(third->FilePath().rfind(UserRuntimeDir() + "/", 0), 0u);
    ::unlink(third->FilePath().c_str());
    CloseInstanceMutex(third);
    close(toChild[0]);
    close(fromChild[0]);
    close(fromChild[1]);
}

TEST(InstanceLock, WaitForTheLockUsesThePlatformClock) {
    const std::string name = UniqueName("updater");
    NamedMutex owner, other;
    ASSERT_TRUE(owner.Open(name));
    ASSERT_TRUE(other.Open(name));
    ASSERT_TRUE(owner.Lock(0));
    EXPECT_FALSE(other.Lock(0));
    {
        ScopedFakeClock clock;
        const uint64_t start = clock->NowMs();
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            EXPECT_FALSE(other.Lock(3000));
            done = true;
        });
        while (!done) {
            clock->Advance(10);
            std::this_thread::yield();
        }
        waiter.join();
        EXPECT_GE(clock->NowMs() - start, 3000u);
    }
    owner.Unlock();
    EXPECT_TRUE(other.Lock(0));
    EXPECT_TRUE(other.Held());
    ::unlink(owner.FilePath().c_str());
}

TEST(InstanceLock, NamesCannotLeaveTheRuntimeFolder) {
    platform::NamedMutex* m = CreateInstanceMutex("../../etc/evil");
    ASSERT_NE(m, nullptr);
    const std::string dir = UserRuntimeDir();
    EXPECT_EQ(m->FilePath().substr(0, dir.size() + 1), dir + "/");
    EXPECT_EQ(m->FilePath().find('/', dir.size() + 1), std::string::npos);
    ::unlink(m->FilePath().c_str());
    CloseInstanceMutex(m);
    EXPECT_EQ(CreateInstanceMutex(""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace platform
