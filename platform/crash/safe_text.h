// Text built with async-signal-safe means only: a fixed buffer on the stack,
// digits formatted by hand, no locale, no allocation. For the fault handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::crash {

class SafeText {
public:
    static constexpr size_t kCapacity = 512;

    SafeText& Add(const char* text);
    SafeText& AddDec(long long value);
    // Zero-padded to |width| digits.
    SafeText& AddDecPadded(unsigned long long value, int width);
    // "0x" and 16 hex digits.
    SafeText& AddHex(uintptr_t value);
    const char* c_str() const { return buffer_; }
    size_t size() const { return length_; }
    bool Truncated() const { return truncated_; }

private:
    void Put(char c);

    char buffer_[kCapacity + 1] = {};
    size_t length_ = 0;
    bool truncated_ = false;
};

}  // namespace platform::crash
