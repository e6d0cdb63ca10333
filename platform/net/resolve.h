// Name resolution with a time bound. The plain lookup (ResolveHostIpv4) waits
// as long as the system's resolver takes; this one gives up after a given
// time, so that the thread asking is never held longer than that.
#pragma once

#include <cstdint>

namespace platform {

// The first IPv4 address of |name| (host order), waiting at most |timeoutMs|
// of real time. A dotted address converts at once. False when the name does
// not resolve in that time. The lookup runs on a thread of its own, which a
// lookup that outlasts the wait keeps until the resolver answers.
bool ResolveHostIpv4Within(const char* name, uint32_t* ip, uint32_t timeoutMs);

}  // namespace platform
