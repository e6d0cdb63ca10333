#include "platform/net/resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/net/completion_socket.h"

namespace platform {
namespace {

// One asynchronous lookup, shared by the waiting thread and the resolver's
// completion notice; the last of the two frees it.
struct Lookup {
    std::atomic<int> refs{2};
    std::string name;
    addrinfo hints{};
    gaicb request{};
    gaicb* list[1] = {&request};
    sigevent notice{};
};

void Drop(Lookup* l) {
    if (l->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (l->request.ar_result) freeaddrinfo(l->request.ar_result);
    delete l;
}

void OnDone(sigval value) {
    Drop(static_cast<Lookup*>(value.sival_ptr));
}

}  // namespace

bool ResolveHostIpv4Within(const char* name, uint32_t* ip, uint32_t timeoutMs) {
    if (!name || !*name || !ip) return false;
    if (ParseDottedIpv4(name, ip)) return true;
    auto* l = new Lookup;
    l->name = name;
    l->hints.ai_family = AF_INET;
    l->hints.ai_socktype = SOCK_STREAM;
    l->request.ar_name = l->name.c_str();
    l->request.ar_request = &l->hints;
    l->notice.sigev_notify = SIGEV_THREAD;
    l->notice.sigev_notify_function = OnDone;
    l->notice.sigev_value.sival_ptr = l;
    if (getaddrinfo_a(GAI_NOWAIT, l->list, 1, &l->notice) != 0) {
        delete l;  // never queued: no notice will come
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = gai_error(&l->request);
    while (status == EAI_INPROGRESS) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) break;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        gai_suspend(l->list, 1, &wait);  // returns early on completion, a signal or the time
        status = gai_error(&l->request);
    }
    bool found = false;
    if (status == 0) {
        for (addrinfo* p = l->request.ar_result; p; p = p->ai_next) {
            if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
                *ip = ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
                found = true;
                break;
            }
        }
    } else if (status == EAI_INPROGRESS && gai_cancel(&l->request) == EAI_CANCELED) {
        Drop(l);  // taken off the queue before it started: its notice never comes
    }
    Drop(l);
    return found;
}

}  // namespace platform
