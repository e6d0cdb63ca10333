// Percent coding of URL query parts. Texts are 8-bit; decoding works in place.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/name_value_list.h"

namespace updater {

// Splits a writable "name=value&name=value" text in place into |list|: names
// and values are decoded, items with an empty name are dropped, and each item's
// extra is its decoded value length.
void SplitQuery(NameValueList& list, char* text);

// Decodes in place ('+' is a blank, "%XY" a byte) and returns the new length.
// A '%' with fewer than two characters after it ends the text. |decoded|, when
// given, receives the number of escapes and '+' characters decoded.
int UrlDecode(char* text, int* decoded = nullptr);

// The byte itself, or '%' and two upper-case digits for controls, the blank,
// '#', '%', '&', '+', '/', '=', '?' and bytes from 0x7F. Returns the length
// (1 or 3) written to |out| (which gets a NUL after it).
int PercentEncodeByte(uint8_t byte, char out[4]);

// Append the encoding to |buffer| and return the number of bytes appended.
uint32_t UrlEncodeBytes(ByteBuffer& buffer, const void* data, uint32_t length);
// With keepSlash a '/' is copied unchanged. A null text appends nothing.
uint32_t UrlEncode(ByteBuffer& buffer, const char* text, bool keepSlash);

}  // namespace updater
