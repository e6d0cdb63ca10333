/*
 * Converts text between CP936 and Unicode through iconv, putting a replacement where a sequence
 * cannot be converted. Pure ASCII is returned without iconv, since its bytes mean the same on both
 * sides. Other text goes through a Converter that each thread keeps per direction; its Run loops
 * over the input and asks a skip function how far to move past a bad sequence.
 */
#include "platform/base/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One converter per direction and thread; iconv descriptors are not shareable.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts; on a byte that cannot be converted appends |bad| and skips
    // |skip| input bytes (1 for CP936 input, one UTF-8 sequence otherwise).
    template <typename Skip>
    std::string Run(std::string_view in, std::string_view bad, Skip skip) {
        // The descriptor is reused between calls, so any state left by an earlier text is cleared
        // first.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            // Text converted before the stop goes out first, which keeps the replacement in its
            // place.
            out.append(buf, dst - buf);
            if (r != static_cast<size_t>(-1)) continue;
            // buf is full; iconv has already moved src and left, so the loop goes on from there.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (cut-off sequence at the end)
            out.append(bad);
            size_t n = skip(reinterpret_cast<const unsigned char*>(src), left);
            src += n;
            left -= n;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

size_t SkipOne(const unsigned char*, size_t) { return 1; }

// Takes the lead byte and up to three continuation bytes, so F0 9F 98 80 becomes one '?', not
// four.
size_t SkipUtf8(const unsigned char* p, size_t left) {
    size_t n = 1;
    while (n < left && n < 4 && (p[n] & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view cp936) {
    if (IsAscii(cp936)) return std::string(cp936);
    thread_local Converter conv("UTF-8", "CP936");
    return conv.Run(cp936, "\xEF\xBF\xBD", SkipOne);
}

std::u32string Cp936ToUtf32(std::string_view cp936) {
    std::u32string out;
    out.reserve(cp936.size());
    if (IsAscii(cp936)) {
        for (unsigned char c : cp936) out.push_back(c);
        return out;
    }
    thread_local Converter conv("UTF-32LE", "CP936");
    // FD FF 00 00 is U+FFFD in little-endian order; the explicit length 4 keeps the zero bytes.
    std::string bytes = conv.Run(cp936, std::string_view("\xFD\xFF\x00\x00", 4), SkipOne);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        auto b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        out.push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24)));
    }
    return out;
}

std::string Utf8ToCp936(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    thread_local Converter conv("CP936", "UTF-8");
    return conv.Run(utf8, "?", SkipUtf8);
}

}  // namespace platform
