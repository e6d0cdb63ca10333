// GetField, GetFieldRange and SplitString on arbitrary bytes: the first bytes
// choose the indices and the separator, the rest is the text. Checks the
// results against properties that hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/protocol/field_splitter.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Contains(const CString& text, const CString& part) {
    return part.IsEmpty() || text.view().find(part.view()) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int first = static_cast<int8_t>(data[0]);
    int last = static_cast<int8_t>(data[1]);
    int sepLength = data[2] % 3;  // 0, 1 or 2 bytes
    if (size < 3 + static_cast<size_t>(sepLength)) return 0;
    CString separator(std::string_view(reinterpret_cast<const char*>(data) + 3, sepLength));
    CString text(std::string_view(reinterpret_cast<const char*>(data) + 3 + sepLength, size - 3 - sepLength));
    CString copy(text);

    CString field = GetField(text, first, separator);
    Check(field.GetLength() <= text.GetLength());
    Check(Contains(text, field));
    if (first < 0) Check(field.IsEmpty());

    CString range = GetFieldRange(text, first, last, separator);
    Check(range.GetLength() <= text.GetLength());
    Check(Contains(text, range));

    CString out[kSplitStringSlots];
    SplitString(text, static_cast<char>(data[3 % size]), out);
    int total = 0;
    for (const CString& token : out) {
        total += token.GetLength();
        Check(Contains(text, token));
        Check(token.Find(static_cast<char>(data[3 % size])) < 0 || data[3 % size] == 0);
    }
    Check(total <= kSplitStringLimit);
    Check(text == copy);
    return 0;
}
