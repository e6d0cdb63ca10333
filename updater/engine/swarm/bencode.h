// A scanner over bencoded bytes that reads in place: no tree is built and
// nothing is allocated; every lookup rescans its input and answers with a
// pointer into it and a length.
//
// Accepted syntax (narrower than the published one):
//   integer     'i', 0 to 64 decimal digits, 'e' ("ie" is 0, leading zeros are
//               fine, a minus sign is not)
//   string      1 to 64 decimal digits, ':', that many bytes, all inside the input
//   list        'l', elements, 'e'
//   dictionary  'd', pairs of a string key and any value, 'e' (keys need be
//               neither sorted nor unique; the first match of a key wins)
//
// Where this differs from a plain reading of the format:
//   - Scanning is iterative and nesting deeper than kBencodeMaxDepth lists and
//     dictionaries is malformed, so outside data never drives the stack.
//   - Every step of a lookup path is confined to the value its key matched,
//     and the first match of a key decides: a key missing inside "info" is not
//     taken from bytes after it, which the info hash would not cover.
//   - Integers are converted only when they fit their type; the 64 digits the
//     syntax allows are checked, never overflowed.
//
// Threads: plain functions over the caller's bytes; no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/digest.h"

namespace updater {

// Element kinds as the scanner returns them.
inline constexpr int kBencodeMalformed = -1;  // also "not found"
inline constexpr int kBencodeInteger = 0;
inline constexpr int kBencodeString = 1;
inline constexpr int kBencodeList = 2;
inline constexpr int kBencodeDictionary = 3;

// Lists and dictionaries nested deeper than this are malformed.
inline constexpr int kBencodeMaxDepth = 64;
// Digits of an integer or of a string length.
inline constexpr int kBencodeMaxDigits = 64;

// The kind of the element that starts at |data| and its whole length in bytes
// (in *length, 0 when malformed). Never reads past |remaining| bytes.
int ElementLength(const void* data, size_t remaining, size_t* length);

// The value at a slash-separated key path ("info/piece length"): its kind, its
// first byte and its length. The first step is looked up in every top-level
// dictionary of the input in turn, each later step only inside the value the
// step before matched. kBencodeMalformed when absent or malformed.
int BencodeFind(const void* input, size_t length, const char* path, const uint8_t** value,
                size_t* valueLength);
// True when BencodeFind finds anything.
bool BencodeGetRaw(const void* input, size_t length, const char* path, const uint8_t** value,
                   size_t* valueLength);
// True when the value is a string; *text points at the bytes after ':'.
bool BencodeGetString(const void* input, size_t length, const char* path, const char** text,
                      size_t* textLength);
// True when the value is an integer that fits a signed 64-bit value.
bool BencodeGetInt64(const void* input, size_t length, const char* path, int64_t* value);
// True when the value is an integer that fits a signed 32-bit value (a larger
// one is refused rather than cut).
bool BencodeGetInt(const void* input, size_t length, const char* path, int32_t* value);
// SHA-1 of the raw "info" value, from its first byte to its last; false when
// there is none.
bool BencodeInfoHash(const void* input, size_t length, uint8_t digest[kSha1Size]);

// Walks a list value. With *cursor 0 the value must start with 'l'. Returns the
// length of the next item and moves *cursor past it (the item starts at
// *cursor minus the result); 0 at the list's 'e' (the cursor then moves past
// it); -1 when malformed or at the end of the input.
int64_t BencodeNextItem(const void* list, size_t length, size_t* cursor);

}  // namespace updater
