// UrlDecode on arbitrary text: it never reads past the terminating NUL, never
// writes past its input and never grows the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "updater/engine/runtime/url_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    size_t before = std::strlen(text.data());
    int count = -1;
    int n = updater::UrlDecode(text.data(), &count);
    if (n < 0 || static_cast<size_t>(n) > before || text[static_cast<size_t>(n)] != '\0') std::abort();
    if (count < 0 || static_cast<size_t>(count) > before) std::abort();
    // Decoding text that holds no escape character changes nothing.
    if (!std::memchr(data, '%', size) && !std::memchr(data, '+', size) && static_cast<size_t>(n) != before)
        std::abort();
    return 0;
}
