// The proxy handshake over arbitrary replies: the first byte picks the proxy
// type and whether credentials are offered, the rest is what the proxy says.
// The handshake never asks for more than the reply holds past its end, ends
// in done or failed with an error code, and never reads past what it wants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/core/proxy_socket.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ProxySetting setting;
    setting.type = 1 + data[0] % 4;
    setting.hasCredentials = (data[0] & 0x10) != 0;
    setting.host = "127.0.0.1";
    setting.port = 1080;
    setting.user = "user";
    setting.password = "password";
    size_t piece = data[1] % 16 + 1;
    data += 2;
    size -= 2;
    CProxyHandshake h;
    std::string request;
    bool byName = (size & 1) != 0 && setting.type != kProxySocks4;
    if (!h.Begin(setting, byName ? 0 : 0x0100007F, 80, "game.example", &request)) std::abort();
    size_t pos = 0;
    CProxyHandshake::Result r = CProxyHandshake::kNeedMore;
    while (pos < size && r == CProxyHandshake::kNeedMore) {
        int want = h.Wanted();
        Check(want > 0);
        size_t n = size - pos;
        if (n > piece) n = piece;
        if (n > static_cast<size_t>(want)) n = static_cast<size_t>(want);
        std::string more;
        r = h.Feed(reinterpret_cast<const char*>(data) + pos, static_cast<int>(n), &more);
        Check(more.size() < 600);
        pos += n;
    }
    if (r == CProxyHandshake::kFailed)
        Check(h.Error() >= kProxyErrorReply && h.Error() <= kProxyErrorNeedsAuth);
    if (r != CProxyHandshake::kNeedMore) Check(!h.Active() && h.Wanted() == 0);
    return 0;
}
