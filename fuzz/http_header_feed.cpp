// HttpHeader::Feed over arbitrary bytes split at arbitrary points: the first
// byte chooses the flags, the next ones the piece sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/engine/runtime/http_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    updater::HttpHeader h;
    uint8_t mode = data[0];
    h.SetFlags((mode & 1 ? updater::HTTP_STREAM_BODY : 0) | (mode & 2 ? updater::HTTP_PARSE_FORM : 0) |
               (mode & 4 ? updater::HTTP_PARSE_COOKIES : 0));
    size_t step = (data[1] % 64) + 1;
    data += 2;
    size -= 2;
    std::string waiting;
    for (size_t at = 0; at < size; at += step) {
        waiting.append(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
        const char* p = waiting.data();
        int left = static_cast<int>(waiting.size());
        while (left > 0) {
            HRESULT r = h.Feed(nullptr, &p, &left);
            if (r == updater::S_FALSE) break;
            if (updater::Failed(r)) return 0;
            (void)h.StatusCode();
            (void)h.CloseAfterResponse();
        }
        waiting.erase(0, waiting.size() - static_cast<size_t>(left));
        if (waiting.size() > 65536) return 0;  // a head that never ends
    }
    return 0;
}
