// The reply of the proxy a peer connection tunnels through, over arbitrary
// bytes: a complete header ends with its LF inside the bound, and feeding the
// reply a byte at a time reaches the same answer as feeding it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "updater/engine/swarm/proxy_tunnel.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t header = 0;
    HRESULT whole = updater::ParseProxyReply(text, size, &header);
    if (whole == updater::S_OK) {
        Check(header > 0 && header <= size && header <= updater::kMaxProxyReply && text[header - 1] == '\n');
    }
    // The first prefix that is not "more, please" gives the final answer.
    for (size_t n = 0; n <= size && n <= updater::kMaxProxyReply + 1; ++n) {
        size_t h = 0;
        HRESULT r = updater::ParseProxyReply(text, n, &h);
        if (r == updater::S_FALSE) continue;
        Check(r == whole);
        if (r == updater::S_OK) Check(h == header);
        break;
    }
    return 0;
}
