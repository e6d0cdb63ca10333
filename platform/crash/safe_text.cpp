/*
 * Builds text by hand in a fixed buffer, without allocation or library formatting; the Add methods
 * write through Put, which alone checks the capacity.
 */
#include "platform/crash/safe_text.h"

namespace platform::crash {

void SafeText::Put(char c) {
    if (length_ >= kCapacity) {
        truncated_ = true;
        return;
    }
    buffer_[length_++] = c;
    // The text stays terminated after each character; at full length this NUL lies at index
    // kCapacity.
    buffer_[length_] = '\0';
}

SafeText& SafeText::Add(const char* text) {
    if (!text) return *this;
    while (*text) Put(*text++);
    return *this;
}

SafeText& SafeText::AddDecPadded(unsigned long long value, int width) {
    char digits[24];
    int n = 0;
    do {
        // Digits come out lowest first and are written backwards below; the do loop gives 0 its
        // one digit.
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 24);
    for (int i = n; i < width; ++i) Put('0');
    while (n > 0) Put(digits[--n]);
    return *this;
}

SafeText& SafeText::AddDec(long long value) {
    if (value < 0) {
        Put('-');
        // Adding 1 before negating keeps the least value in range: -42 becomes 41, then 42.
        return AddDecPadded(static_cast<unsigned long long>(-(value + 1)) + 1, 1);
    }
    return AddDecPadded(static_cast<unsigned long long>(value), 1);
}

SafeText& SafeText::AddHex(uintptr_t value) {
    static const char kDigits[] = "0123456789abcdef";
    Put('0');
    Put('x');
    for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4)
        Put(kDigits[(value >> shift) & 0xf]);
    return *this;
}

}  // namespace platform::crash
