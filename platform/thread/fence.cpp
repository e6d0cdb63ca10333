/*
 * Wraps the Linux membarrier call: the first query registers the process and stores the answer for
 * good, and the heavy fence relies on that registration.
 */
#include "platform/thread/fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

#if defined(__SANITIZE_THREAD__)
#define PLATFORM_FENCE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_FENCE_TSAN 1
#endif
#endif

bool Register() {
#if defined(PLATFORM_FENCE_TSAN)
    return false;
#else
    // The query returns a bit mask of supported commands, or a negative value where the call is
    // missing.
    long commands = ::syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
    // The kernel refuses the private expedited barrier to a process that has not registered for
    // it.
    return ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#endif
}

}  // namespace

bool AsymmetricFences() {
    static const bool available = Register();
    return available;
}

void HeavyFence() {
    ::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

}  // namespace platform
