// Code page 936 <-> Unicode conversion at the edges of the product (file
// names, drawing, the clipboard). Inside the product text stays CP936 bytes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True for a byte that starts a double-byte CP936 character (0x81-0xFE).
constexpr bool IsCp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Bytes that do not form a CP936 character become U+FFFD; never fails.
std::string Cp936ToUtf8(std::string_view cp936);
std::u32string Cp936ToUtf32(std::string_view cp936);
// Characters without a CP936 form become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp936(std::string_view utf8);

// A product path (CP936) as the operating system takes it (UTF-8).
inline std::string OsPath(std::string_view cp936) { return Cp936ToUtf8(cp936); }

}  // namespace platform
