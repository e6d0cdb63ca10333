/*
 * Measures bencoded elements in place and finds values by key path. ElementLength walks one
 * element with a fixed stack of container states, and FindKey uses it to step over the pairs of a
 * dictionary. BencodeFind calls FindKey for each path step, narrowing the byte range as it goes,
 * and the typed getters read their value from the range it returns. Results point into the
 * caller's input, so that input must outlive them.
 */
#include "updater/engine/swarm/bencode.h"

#include <cstring>
#include <limits>

namespace updater {
namespace {

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// An integer element at p[0] == 'i'; its length, or 0 when malformed.
size_t ScanInteger(const uint8_t* p, size_t remaining) {
    size_t pos = 1;
    // pos counts the 'i' too: at pos 65, 64 digits are read and one more stands here, which ends
    // the scan however long the run is.
    while (pos < remaining && IsDigit(p[pos])) {
        if (pos > kBencodeMaxDigits) return 0;
        ++pos;
    }
    // pos is compared with remaining before p[pos] is read, so the unterminated "i12" fails
    // without touching the byte behind it.
    if (pos - 1 > kBencodeMaxDigits || pos >= remaining || p[pos] != 'e') return 0;
    return pos + 1;
}

// A string element; its whole length, or 0 when malformed. The announced
// length is compared with what remains while its digits are read, so no digit
// count can overflow it.
size_t ScanString(const uint8_t* p, size_t remaining, size_t* headerLength = nullptr) {
    size_t pos = 0;
    size_t value = 0;
    while (pos < remaining && IsDigit(p[pos])) {
        if (pos == kBencodeMaxDigits) return 0;
        value = value * 10 + (p[pos] - '0');
        if (value > remaining) return 0;
        ++pos;
    }
    if (pos == 0 || pos >= remaining || p[pos] != ':') return 0;
    ++pos;
    // The check in the loop ignores the header. "5:abc" passes it with 5 bytes in all, but only 3
    // are left after the colon.
    if (value > remaining - pos) return 0;
    if (headerLength) *headerLength = pos;
    // At least 2, even for the empty string "0:", which leaves 0 free to mean malformed.
    return pos + value;
}

// Where a container on the scan stack stands.
enum class Slot : uint8_t { kListItem, kDictKey, kDictValue };

// One step of a lookup path: the component up to '/' or the end.
struct PathStep {
    // Points into the caller's path with no NUL at the component's end, so it must be used
    // together with length.
    const char* name;
    size_t length;
    const char* rest;  // after the '/', or null when this step is the last
};

PathStep SplitPath(const char* path) {
    const char* slash = std::strchr(path, '/');
    if (!slash) return {path, std::strlen(path), nullptr};
    return {path, static_cast<size_t>(slash - path), slash + 1};
}

// kMatched also covers a malformed pair, with the kind set to kBencodeMalformed, so BencodeFind
// stops there and does not try a later dictionary.
enum class Lookup { kAbsent, kMatched };

// Looks |step| up among the pairs of the dictionary element at p (its length
// is n, already checked by ElementLength). On a match, the value's place.
Lookup FindKey(const uint8_t* p, size_t n, const PathStep& step, const uint8_t** value, size_t* valueLength,
               int* kind) {
    size_t pos = 1;
    while (pos < n && p[pos] != 'e') {
        size_t header = 0;
        size_t keyLength = ScanString(p + pos, n - pos, &header);
        if (keyLength == 0) {
            *kind = kBencodeMalformed;
            return Lookup::kMatched;
        }
        const uint8_t* key = p + pos + header;
        size_t keyBytes = keyLength - header;
        pos += keyLength;
        size_t length = 0;
        int k = ElementLength(p + pos, n - pos, &length);
        if (k == kBencodeMalformed) {
            *kind = kBencodeMalformed;
            return Lookup::kMatched;
        }
        // Comparing lengths first keeps memcmp inside the key and stops "len" from matching
        // "length".
        if (keyBytes == step.length && std::memcmp(key, step.name, keyBytes) == 0) {
            *value = p + pos;
            *valueLength = length;
            *kind = k;
            return Lookup::kMatched;
        }
        pos += length;
    }
    return Lookup::kAbsent;
}

// Reads the digits of an integer element as a signed 64-bit value.
bool IntegerValue(const uint8_t* p, size_t n, int64_t* out) {
    int64_t v = 0;
    // Runs from after the 'i' to before the 'e'; for "ie" it makes no turn and the value is 0.
    for (size_t i = 1; i + 1 < n; ++i) {
        int d = p[i] - '0';
        // Tested before multiplying, so v never overflows. With v at 922337203685477580 a last
        // digit of 7 still fits and gives the maximum, while 8 is refused.
        if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

}  // namespace

int ElementLength(const void* data, size_t remaining, size_t* length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    *length = 0;
    // One slot per open container. Nesting in the input moves depth only, never the call stack.
    Slot stack[kBencodeMaxDepth];
    int depth = 0;
    int rootKind = kBencodeMalformed;
    size_t pos = 0;
    for (;;) {
        if (pos >= remaining) return kBencodeMalformed;
        uint8_t c = p[pos];
        if (depth > 0) {
            Slot& top = stack[depth - 1];
            // After a key an 'e' closes nothing: it falls through to the value scan and fails
            // there, which is how "d1:ae" is refused.
            if (top != Slot::kDictValue && c == 'e') {
                ++pos;
                if (--depth == 0) break;
                continue;
            }
            if (top == Slot::kDictKey) {
                size_t n = IsDigit(c) ? ScanString(p + pos, remaining - pos) : 0;
                if (n == 0) return kBencodeMalformed;
                pos += n;
                top = Slot::kDictValue;
                continue;
            }
            // The slot goes back to kDictKey before the value is scanned, so when that value is a
            // container its parent is already right once it closes.
            if (top == Slot::kDictValue) top = Slot::kDictKey;
        }
        if (c == 'l' || c == 'd') {
            if (depth == kBencodeMaxDepth) return kBencodeMalformed;
            stack[depth++] = c == 'l' ? Slot::kListItem : Slot::kDictKey;
            // Only the outermost container sets the kind that is returned.
            if (depth == 1) rootKind = c == 'l' ? kBencodeList : kBencodeDictionary;
            ++pos;
            continue;
        }
        // Any byte but 'i' goes to ScanString, which returns 0 when it is not a digit.
        size_t n = c == 'i' ? ScanInteger(p + pos, remaining - pos) : ScanString(p + pos, remaining - pos);
        if (n == 0) return kBencodeMalformed;
        pos += n;
        // A lone integer or string is the whole element, and bytes after it are not looked at:
        // "3:abcXYZ" measures 5.
        if (depth == 0) {
            rootKind = c == 'i' ? kBencodeInteger : kBencodeString;
            break;
        }
    }
    *length = pos;
    return rootKind;
}

int BencodeFind(const void* input, size_t length, const char* path, const uint8_t** value,
                size_t* valueLength) {
    const uint8_t* p = static_cast<const uint8_t*>(input);
    if (!p || !path) return kBencodeMalformed;
    PathStep step = SplitPath(path);
    const uint8_t* found = nullptr;
    size_t foundLength = 0;
    int kind = kBencodeMalformed;
    // The first step: every top-level dictionary in turn.
    size_t pos = 0;
    bool matched = false;
    while (pos < length) {
        size_t n = 0;
        int k = ElementLength(p + pos, length - pos, &n);
        // A malformed element has no length to skip by, so the search ends. The whole dictionary
        // is measured before its keys are compared, so a fault behind the wanted pair fails the
        // lookup too.
        if (k == kBencodeMalformed) return kBencodeMalformed;
        if (k == kBencodeDictionary &&
            FindKey(p + pos, n, step, &found, &foundLength, &kind) == Lookup::kMatched) {
            matched = true;
            break;
        }
        pos += n;
    }
    if (!matched) return kBencodeMalformed;
    // Later steps: inside the value just matched, nowhere else.
    while (step.rest && kind != kBencodeMalformed) {
        // The path goes on but the value has no keys, as with "announce/x" where "announce" is a
        // string.
        if (kind != kBencodeDictionary) return kBencodeMalformed;
        step = SplitPath(step.rest);
        const uint8_t* inner = found;
        size_t innerLength = foundLength;
        if (FindKey(inner, innerLength, step, &found, &foundLength, &kind) == Lookup::kAbsent)
            return kBencodeMalformed;
    }
    if (kind == kBencodeMalformed) return kBencodeMalformed;
    // The outputs are written on success only, and either pointer may be null.
    if (value) *value = found;
    if (valueLength) *valueLength = foundLength;
    return kind;
}

bool BencodeGetRaw(const void* input, size_t length, const char* path, const uint8_t** value,
                   size_t* valueLength) {
    return BencodeFind(input, length, path, value, valueLength) != kBencodeMalformed;
}

bool BencodeGetString(const void* input, size_t length, const char* path, const char** text,
                      size_t* textLength) {
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (BencodeFind(input, length, path, &v, &n) != kBencodeString) return false;
    size_t header = 0;
    // BencodeFind has already checked this string, so the scan only supplies the header length:
    // for "3:url" that is 2, leaving 3 bytes of text.
    ScanString(v, n, &header);
    *text = reinterpret_cast<const char*>(v + header);
    *textLength = n - header;
    return true;
}

bool BencodeGetInt64(const void* input, size_t length, const char* path, int64_t* value) {
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (BencodeFind(input, length, path, &v, &n) != kBencodeInteger) return false;
    return IntegerValue(v, n, value);
}

bool BencodeGetInt(const void* input, size_t length, const char* path, int32_t* value) {
    int64_t v = 0;
    // No lower bound is needed because the syntax has no minus sign.
    if (!BencodeGetInt64(input, length, path, &v) || v > std::numeric_limits<int32_t>::max()) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool BencodeInfoHash(const void* input, size_t length, uint8_t digest[kSha1Size]) {
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (!BencodeGetRaw(input, length, "info", &v, &n)) return false;
    // The bytes are hashed as they stand, so key order and leading zeros change the digest.
    Sha1Digest(v, n, digest);
    return true;
}

int64_t BencodeNextItem(const void* list, size_t length, size_t* cursor) {
    const uint8_t* p = static_cast<const uint8_t*>(list);
    // A cursor of 0 means the walk has not begun; the first call checks the 'l' and steps over it.
    if (*cursor == 0) {
        if (length == 0 || p[0] != 'l') return -1;
        *cursor = 1;
    }
    if (*cursor >= length) return -1;
    if (p[*cursor] == 'e') {
        ++*cursor;
        // The shortest element has 2 bytes, so 0 cannot be mistaken for an item's length.
        return 0;
    }
    size_t n = 0;
    // On a malformed item the cursor stays in front of it, and calling again gives -1 again.
    if (ElementLength(p + *cursor, length - *cursor, &n) == kBencodeMalformed) return -1;
    *cursor += n;
    return static_cast<int64_t>(n);
}

}  // namespace updater
