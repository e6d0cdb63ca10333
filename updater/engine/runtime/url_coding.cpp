/*
 * Converts URL query text both ways: it decodes escapes inside the caller's buffer and appends
 * encoded bytes to a ByteBuffer. SplitQuery cuts at '&' and '=' before it decodes, so an escaped
 * separator stays part of its name or value. Both encoders go through PercentEncodeByte, apart
 * from a slash the caller wants kept.
 */
#include "updater/engine/runtime/url_coding.h"

#include <cstring>

namespace updater {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool NeedsEscape(uint8_t b) {
    if (b <= 0x20 || b >= 0x7F) return true;
    switch (b) {
        case '#':
        case '%':
        case '&':
        case '+':
        case '/':
        case '=':
        case '?':
            return true;
        default:
            return false;
    }
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

int UrlDecode(char* text, int* decoded) {
    int count = 0;
    if (!text) {
        if (decoded) *decoded = 0;
        return 0;
    }
    // Each turn writes one byte for one or three read, so out never overtakes in.
    char* out = text;
    const char* in = text;
    while (*in) {
        char c = *in;
        if (c == '+') {
            *out++ = ' ';
            ++in;
            ++count;
        } else if (c == '%') {
            // in[2] is read only when in[1] is not the terminator.
            if (in[1] == '\0' || in[2] == '\0') break;  // a cut escape is dropped
            int hi = HexValue(in[1]);
            int lo = HexValue(in[2]);
            // A bad low digit gives 0xFF whatever the high one is; a bad high digit counts as 15,
            // so "%z1" gives 0xF1.
            int byte = lo < 0 ? 0xFF : ((hi < 0 ? 15 : hi) << 4) | lo;
            *out++ = static_cast<char>(byte);
            in += 3;
            ++count;
        } else {
            *out++ = c;
            ++in;
        }
    }
    *out = '\0';
    if (decoded) *decoded = count;
    // Callers need this length because "%00" puts a NUL inside the text.
    return static_cast<int>(out - text);
}

void SplitQuery(NameValueList& list, char* text) {
    if (!text) return;
    char* item = text;
    for (;;) {
        char* amp = std::strchr(item, '&');
        char* next = nullptr;
        if (amp) {
            *amp = '\0';
            next = amp + 1;
        }
        char* value;
        if (char* eq = std::strchr(item, '=')) {
            *eq = '\0';
            value = eq + 1;
        } else {
            // Without '=' the value is the item's own terminator, an empty text that can still be
            // decoded in place.
            value = item + std::strlen(item);
        }
        // A name such as "%4" also decodes to nothing and drops its item.
        if (UrlDecode(item) > 0) {
            int length = UrlDecode(value);
            list.Add(item, value, length);
        }
        if (!next) break;
        item = next;
    }
}

int PercentEncodeByte(uint8_t byte, char out[4]) {
    if (!NeedsEscape(byte)) {
        out[0] = static_cast<char>(byte);
        out[1] = '\0';
        return 1;
    }
    out[0] = '%';
    out[1] = kHex[byte >> 4];
    out[2] = kHex[byte & 15];
    out[3] = '\0';
    return 3;
}

uint32_t UrlEncodeBytes(ByteBuffer& buffer, const void* data, uint32_t length) {
    uint32_t before = buffer.Size();
    const auto* p = static_cast<const uint8_t*>(data);
    char enc[4];
    for (uint32_t i = 0; i < length; ++i) {
        int n = PercentEncodeByte(p[i], enc);
        // When Append fails the loop ends, and the result counts only what was added.
        if (!buffer.Append(enc, static_cast<uint32_t>(n))) break;
    }
    return buffer.Size() - before;
}

uint32_t UrlEncode(ByteBuffer& buffer, const char* text, bool keepSlash) {
    if (!text) return 0;
    uint32_t before = buffer.Size();
    char enc[4];
    for (const char* p = text; *p; ++p) {
        // A kept slash leaves enc without a NUL, which is fine because Append is given the length.
        int n =
            (keepSlash && *p == '/') ? (enc[0] = '/', 1) : PercentEncodeByte(static_cast<uint8_t>(*p), enc);
        if (!buffer.Append(enc, static_cast<uint32_t>(n))) break;
    }
    return buffer.Size() - before;
}

}  // namespace updater
