// The update list readers on arbitrary bytes: the container reader never
// reads past its input and what it accepts encodes back to a file it reads
// the same way; the record parsers stay within their bound and never put a
// record separator into a field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "update/update_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CString text;
    if (!DecodeListFile(bytes, &text)) {
        // Not a list file: the text parsers still take the bytes as they are.
        text = CString(bytes.c_str());
    } else {
        CString again;
        if (!DecodeListFile(EncodeListFile(text), &again) || !(again == text)) __builtin_trap();
    }
    const auto files = ParseUpdateFileList(text);
    const auto servers = ParseUpdateServerList(text);
    if (files.size() > kMaxListRecords || servers.size() != files.size()) __builtin_trap();
    for (const UpdateFileRecord& r : files) {
        if (r.folder.Find('*') >= 0 || r.fileName.Find('*') >= 0) __builtin_trap();
        std::string local;
        (void)LocalPathOfRecord(r, &local);
    }
    return 0;
}
