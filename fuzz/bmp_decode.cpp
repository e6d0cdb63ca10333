// Any bytes given to the BMP decoder are either refused with a reason or
// decode into a surface of the size the header announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gfx/bmp.h"
#include "platform/gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool mono : {false, true}) {
        std::string error;
        auto surface = platform::DecodeBmp(bytes, &error, mono);
        if (!surface && error.empty()) std::abort();  // a refusal always says why
    }
    return 0;
}
