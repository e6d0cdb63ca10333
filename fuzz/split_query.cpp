// SplitQuery on arbitrary text: every item points inside the text and its
// recorded value length is what decoding gave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "updater/engine/runtime/url_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* begin = text.data();
    const char* end = begin + text.size();
    updater::NameValueList list;
    updater::SplitQuery(list, text.data());
    for (int i = 0; i < list.Count(); ++i) {
        const auto& item = list[i];
        if (item.name < begin || item.name >= end || item.value < begin || item.value >= end) std::abort();
        if (item.extra < 0 || item.value + item.extra >= end || item.value[item.extra] != '\0') std::abort();
        if (std::strlen(item.value) > static_cast<size_t>(item.extra)) std::abort();
    }
    return 0;
}
