/*
 * Implements an owned text buffer that grows by realloc. Assign and Append do the copying for
 * constructors, operators and formatting, and Grow allocates the block; text_ points 8 bytes into
 * it, just past capacity and length. A source inside the own text is carried across a move of the
 * block as an offset. Running out of memory or range ends the program, so callers get no error to
 * check.
 */
#include "updater/engine/runtime/string.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace updater {
namespace {

[[noreturn]] void OutOfMemory() {
    std::fputs("updater: out of memory while growing a string\n", stderr);
    std::abort();
}

int Measure(const char* text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

// True when |p| lies within the |length| characters at |text| or right after them.
bool Inside(const char* p, const char* text, int length) {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(text);
    return text && a >= b && a <= b + static_cast<uintptr_t>(length);
}

}  // namespace

String::String(const char* text) {
    Assign(text, Measure(text));
}

String::String(const char* text, int length) {
    Assign(text, length);
}

String::String(const String& other) {
    Assign(other.text_, other.Length());
}

String::~String() {
    if (text_) std::free(text_ - 8);
    text_ = nullptr;
}

String& String::operator=(const String& other) {
    if (this != &other) Assign(other.text_, other.Length());
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        if (text_) std::free(text_ - 8);
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

String& String::operator=(const char* text) {
    Assign(text, Measure(text));
    return *this;
}

String& String::operator+=(const char* text) {
    Append(text, Measure(text));
    return *this;
}

void String::Grow(int n) {
    int64_t cap = Capacity();
    // From 1024 the capacity doubles to 2048, from 2000 it becomes 3024, and a larger n wins over
    // both. A first block gets exactly n, as 0 doubles to 0.
    int64_t next = cap <= 1024 ? cap * 2 : cap + 1024;
    if (next < n) next = n;
    if (next > INT32_MAX - 16) OutOfMemory();
    // Read before realloc: the old pointer is dead afterwards, and a first block has no valid
    // header yet.
    int length = Length();
    char* block =
        static_cast<char*>(std::realloc(text_ ? text_ - 8 : nullptr, static_cast<size_t>(next) + 9));
    if (!block) OutOfMemory();
    text_ = block + 8;
    Header()[0] = static_cast<int32_t>(next);
    Header()[1] = length;
    text_[length] = '\0';
    // This NUL at the very end stops the strlen in SetLength(-1) even when a caller filled the
    // whole capacity.
    text_[next] = '\0';
}

void String::Reserve(int n) {
    if (n > Capacity()) Grow(n);
}

char* String::GetBuffer(int n) {
    // The null test matters for n = 0, which exceeds no capacity but still has to return a block.
    if (n > Capacity() || !text_) Grow(n);
    return text_;
}

int String::SetLength(int n) {
    if (n < 0) n = text_ ? static_cast<int>(std::strlen(text_)) : 0;
    if (n > Capacity() || !text_) Grow(n);
    Header()[1] = n;
    text_[n] = '\0';
    return n;
}

void String::Assign(const char* text, int length) {
    if (length <= 0 || !text) {
        if (text_) {
            Header()[1] = 0;
            text_[0] = '\0';
        }
        return;
    }
    // A source inside the own text is found again at its distance after growing.
    bool inside = Inside(text, text_, Length());
    ptrdiff_t distance = inside ? text - text_ : 0;
    if (length > Capacity() || !text_) Grow(length);
    const char* src = inside ? text_ + distance : text;
    // memmove, because source and target can overlap; Grow keeps the old characters, so the offset
    // still finds them.
    std::memmove(text_, src, static_cast<size_t>(length));
    Header()[1] = length;
    text_[length] = '\0';
}

void String::Append(const char* text, int length) {
    if (length <= 0 || !text) return;
    // Appending "abcdef" to itself at capacity 6: distance 0, old 6, total 12, so the block grows
    // to 12 and the first 6 characters are copied to offset 6.
    bool inside = Inside(text, text_, Length());
    ptrdiff_t distance = inside ? text - text_ : 0;
    int old = Length();
    int64_t total = static_cast<int64_t>(old) + length;
    if (total > INT32_MAX - 16) OutOfMemory();
    if (total > Capacity() || !text_) Grow(static_cast<int>(total));
    const char* src = inside ? text_ + distance : text;
    std::memmove(text_ + old, src, static_cast<size_t>(length));
    Header()[1] = static_cast<int32_t>(total);
    text_[total] = '\0';
}

void String::Concat(const char* text1, int length1, const char* text2, int length2) {
    if (length1 < 0 || !text1) length1 = 0;
    if (length2 < 0 || !text2) length2 = 0;
    Assign(text1, length1);
    Append(text2, length2);
}

void String::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void String::AppendFormatV(const char* format, va_list args) {
    if (!format) return;
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real pass.
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return;
    // Formatted aside first: an argument may point into this text, which
    // growing frees and formatting in place overwrites.
    char small[256];
    char* aside = n < static_cast<int>(sizeof(small))
                      ? small
                      : static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!aside) OutOfMemory();
    std::vsnprintf(aside, static_cast<size_t>(n) + 1, format, args);
    Append(aside, n);
    if (aside != small) std::free(aside);
}

String String::Left(int n) const {
    if (n <= 0) return String();
    if (n >= Length()) return *this;
    return String(text_, n);
}

String String::Right(int n) const {
    if (n <= 0) return String();
    if (n >= Length()) return *this;
    return String(text_ + Length() - n, n);
}

bool String::operator==(const char* other) const {
    int n = Measure(other);
    // n == 0 is settled before memcmp, as text_ may be null then; a null other equals the empty
    // string.
    return n == Length() && (n == 0 || std::memcmp(text_, other, static_cast<size_t>(n)) == 0);
}

bool String::operator==(const String& other) const {
    return other.Length() == Length() && (Length() == 0 || std::memcmp(text_, other.text_, Length()) == 0);
}

String operator+(const String& a, const char* b) {
    String s;
    // a.Raw() may be null, which Concat takes as empty; b may point into a, since s has its own
    // block.
    s.Concat(a.Raw(), a.Length(), b, b ? static_cast<int>(std::strlen(b)) : 0);
    return s;
}

}  // namespace updater
