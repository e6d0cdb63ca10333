// ScanReceiveBuffer over arbitrary bytes, fed in pieces the first byte
// chooses: every line handed on is non-empty and NUL-free, the buffer never
// stays full, and what it keeps is a tail of what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/core/frame_codec.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = data[0] % 64 + 1;
    ++data;
    --size;
    static auto* buffer = new ReceiveBuffer;
    buffer->Reset();
    size_t pos = 0;
    while (pos < size) {
        size_t n = size - pos;
        if (n > piece) n = piece;
        if (n > static_cast<size_t>(buffer->FreeCount())) n = static_cast<size_t>(buffer->FreeCount());
        Check(n > 0);
        memcpy(buffer->WritePos(), data + pos, n);
        buffer->held += static_cast<int>(n);
        pos += n;
        ScanReceiveBuffer(*buffer, [](const CString& line) {
            Check(!line.IsEmpty());
            Check(memchr(line.GetString(), 0, static_cast<size_t>(line.GetLength())) == nullptr);
            Check(line.GetLength() < kReceiveBufferSize);
        });
        Check(buffer->held >= 0 && buffer->held < kReceiveBufferSize);
        if (buffer->held > 0) {
            Check(buffer->data[0] == '{');
            Check(memcmp(buffer->data, data + pos - static_cast<size_t>(buffer->held),
                         static_cast<size_t>(buffer->held)) == 0);
        }
    }
    return 0;
}
