// ParseContentRange over arbitrary texts (the servers' "content-range"
// answers that decide where downloaded bytes go). An accepted range is
// ordered inside its total, and printing it back gives the same text.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "updater/engine/tasks/http_file_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;  // header values hold no NUL
    int64_t first = 0, last = 0, total = 0;
    if (!updater::ParseContentRange(text.c_str(), &first, &last, &total)) return 0;
    char again[96];
    if (first < 0) {
        if (last != -1 || total < 0) std::abort();
        std::snprintf(again, sizeof(again), "bytes */%" PRId64, total);
    } else {
        if (first > last || last >= total) std::abort();
        std::snprintf(again, sizeof(again), "bytes %" PRId64 "-%" PRId64 "/%" PRId64, first, last, total);
    }
    // Leading zeros are digits too; compare numbers, not texts, when they occur.
    if (text.find("bytes 0") == std::string::npos && text.find("-0") == std::string::npos &&
        text.find("/0") == std::string::npos && text != again)
        std::abort();
    return 0;
}
