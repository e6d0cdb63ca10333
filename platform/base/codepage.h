// Code page 936 <-> Unicode conversion at the edges of the product (file
// names, drawing, the clipboard). Inside the product text stays CP936 bytes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True for a byte that starts a double-byte CP936 character (0x81-0xFE).
constexpr bool IsCp936LeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
// True for a byte that can end a double-byte character (0x40-0x7E, 0x80-0xFE):
// "\", "{", "|" and "}" can.
constexpr bool IsCp936TrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Joins text that arrives one byte at a time (WM_CHAR) into whole characters,
// so that a filter takes or refuses a double-byte character whole.
class Cp936CharJoiner {
public:
    // The character |byte| completes (one byte, or a lead byte and its
    // trail); empty while a lead byte waits. A lead byte that the next byte
    // cannot trail is dropped, and that byte stands on its own.
    std::string Take(unsigned char byte) {
        if (lead_ && IsCp936TrailByte(byte)) {
            const char both[2] = {static_cast<char>(lead_), static_cast<char>(byte)};
            lead_ = 0;
            return std::string(both, 2);
        }
        lead_ = 0;
        if (IsCp936LeadByte(byte)) {
            lead_ = byte;
            return {};
        }
        return std::string(1, static_cast<char>(byte));
    }
    void Reset() { lead_ = 0; }
    bool Waiting() const { return lead_ != 0; }

private:
    unsigned char lead_ = 0;
};

// Bytes that do not form a CP936 character become U+FFFD; never fails.
std::string Cp936ToUtf8(std::string_view cp936);
std::u32string Cp936ToUtf32(std::string_view cp936);
// Characters without a CP936 form become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp936(std::string_view utf8);

// A product path (CP936) as the operating system takes it (UTF-8).
inline std::string OsPath(std::string_view cp936) {
    return Cp936ToUtf8(cp936);
}

}  // namespace platform
