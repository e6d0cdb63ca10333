// The list.dll reader on arbitrary bytes: it must never read past the input,
// and whatever it accepts must write back to the same records and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/core/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ListFileContents contents;
    if (ParseListFile(bytes, &contents).status != ListReadStatus::kOk) return 0;
    std::string written;
    if (!EncodeListFile(contents, &written)) __builtin_trap();
    ListFileContents again;
    if (ParseListFile(written, &again).status != ListReadStatus::kOk) __builtin_trap();
    if (again.servers.size() != contents.servers.size() || again.rooms.size() != contents.rooms.size())
        __builtin_trap();
    // The writer cleans texts once; a second pass changes nothing.
    std::string rewritten;
    if (!EncodeListFile(again, &rewritten) || rewritten != written) __builtin_trap();
    std::string error;
    (void)ParseListDescription(bytes, &again, &error);
    return 0;
}
