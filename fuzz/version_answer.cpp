// A version answer as it comes off the wire: the head parsed whole, then the
// body checked as VersionInfo. An accepted body has its header, whole entries
// and strictly falling keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "updater/engine/runtime/http_header.h"
#include "updater/service/version_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    updater::HttpHeader header;
    header.SetFlags(0);
    const char* p = reinterpret_cast<const char*>(data);
    int left = static_cast<int>(size);
    if (header.Feed(nullptr, &p, &left) != updater::S_OK || header.StatusCode() != 200) return 0;
    const auto* body = reinterpret_cast<const uint8_t*>(header.BodyStart());
    const auto length = static_cast<uint32_t>(header.ContentLength());
    if (updater::ValidateVersionInfo(body, length) != updater::S_OK) return 0;
    if (length < updater::kVersionInfoHeader || (length - updater::kVersionInfoHeader) % 12 != 0)
        std::abort();
    uint32_t previous = 0xFFFFFFFFu;
    for (uint32_t at = updater::kVersionInfoHeader; at < length; at += 12) {
        uint32_t key;
        std::memcpy(&key, body + at, 4);
        if (key >= previous) std::abort();
        previous = key;
    }
    if (updater::VersionSerial(body, length) == 0) std::abort();
    return 0;
}
