#include "platform/net/resolve.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/net/completion_socket.h"

namespace platform {
namespace {

// One lookup, shared by the asking thread and the thread that runs it; the
// last of the two to let go frees it.
struct Lookup {
    std::string name;
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    bool found = false;
    uint32_t ip = 0;
};

}  // namespace

bool ResolveHostIpv4Within(const char* name, uint32_t* ip, uint32_t timeoutMs) {
    if (!name || !*name || !ip) return false;
    if (ParseDottedIpv4(name, ip)) return true;
    auto lookup = std::make_shared<Lookup>();
    lookup->name = name;
    try {
        // A thread of its own: a resolver that hangs holds only this thread.
        std::thread([lookup] {
            uint32_t found = 0;
            bool ok = ResolveHostIpv4(lookup->name.c_str(), &found);
            std::lock_guard<std::mutex> g(lookup->mutex);
            lookup->ended = true;
            lookup->found = ok;
            lookup->ip = found;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> lk(lookup->mutex);
    if (!lookup->done.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return lookup->ended; }))
        return false;
    if (lookup->found) *ip = lookup->ip;
    return lookup->found;
}

}  // namespace platform
