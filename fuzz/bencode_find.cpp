// The bencode scanner over arbitrary bytes: element lengths stay inside the
// input, every lookup answers with a value inside it of the kind it reports,
// list walks move forward and end, and nothing nests the stack past the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "updater/engine/swarm/bencode.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Each slash steps into a nested dictionary, so the last path asks for seven levels.
const char* const kPaths[] = {"info",       "info/pieces",    "info/piece length", "info/length",
                              "info/files", "announce",       "encoding",          "peers",
                              "interval",   "failure reason", "a/b/c/d/e/f/g"};

// A malformed answer makes no claim about value and length, so it returns early. Otherwise the
// span is measured again on its own and must give the same kind and exactly the same length, which
// catches a value cut short or one that takes in bytes after its end.
void CheckValue(const uint8_t* data, size_t size, int kind, const uint8_t* value, size_t length) {
    if (kind == updater::kBencodeMalformed) return;
    Check(kind >= updater::kBencodeInteger && kind <= updater::kBencodeDictionary);
    Check(value >= data && length > 0 && length <= size && value + length <= data + size);
    size_t again = 0;
    Check(updater::ElementLength(value, length, &again) == kind && again == length);
}

// Zero and negative results both end the walk, so a damaged list stops it just as a finished one
// does.
void WalkList(const uint8_t* value, size_t length) {
    size_t cursor = 0;
    for (int items = 0;; ++items) {
        size_t before = cursor;
        int64_t n = updater::BencodeNextItem(value, length, &cursor);
        if (n <= 0) break;
        Check(cursor > before && cursor <= length && static_cast<size_t>(n) <= cursor);
        // Each item moves the cursor by at least one byte and the cursor stops at length, so an
        // 8-byte list can reach index 7 at most.
        Check(items < static_cast<int>(length));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t total = 0;
    int kind = updater::ElementLength(data, size, &total);
    // Bytes after the first element are allowed, so total may be smaller than size.
    Check(kind == updater::kBencodeMalformed ? total == 0 : total > 0 && total <= size);
    for (const char* path : kPaths) {
        const uint8_t* value = nullptr;
        size_t length = 0;
        int k = updater::BencodeFind(data, size, path, &value, &length);
        CheckValue(data, size, k, value, length);
        if (k == updater::kBencodeList) WalkList(value, length);
        const char* text = nullptr;
        size_t textLength = 0;
        if (updater::BencodeGetString(data, size, path, &text, &textLength)) {
            Check(k == updater::kBencodeString);
            // The text is the tail of its element: in "4:spam" it starts 2 bytes in, and both end
            // at the same address.
            Check(reinterpret_cast<const uint8_t*>(text) + textLength == value + length);
        }
        int64_t v64 = -1;
        if (updater::BencodeGetInt64(data, size, path, &v64))
            Check(k == updater::kBencodeInteger && v64 >= 0);
        int32_t v32 = -1;
        // Comparing with the 64-bit read catches a number cut to fit: 4294967297 shortened to 1
        // would not match.
        if (updater::BencodeGetInt(data, size, path, &v32)) Check(v32 >= 0 && v32 == v64);
    }
    if (kind == updater::kBencodeList) WalkList(data, total);
    uint8_t digest[updater::kSha1Size];
    updater::BencodeInfoHash(data, size, digest);
    return 0;
}
