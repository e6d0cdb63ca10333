// The updater's text type: 8-bit text (CP936) in a heap block laid out as
// {int32 capacity; int32 length; capacity + 1 characters}, with a pointer to the
// characters. A null pointer is the empty string. Copies never share a block.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace updater {

class String {
public:
    String() = default;
    String(const char* text);  // NOLINT: converts like the C text it holds
    String(const char* text, int length);
    String(const String& other);
    String(String&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);
    String& operator+=(const char* text);
    String& operator+=(const String& other) {
        Append(other.Text(), other.Length());
        return *this;
    }

    // Room for at least n characters, keeping the text: the capacity doubles
    // up to 1 KiB and then grows by 1 KiB, or becomes n when that is more.
    void Reserve(int n);
    // Writable text of at least n characters; the caller sets the length after.
    char* GetBuffer(int n);
    // After writing into the buffer: stores n (-1: up to the first NUL).
    int SetLength(int n);

    // The source may lie inside this string's own text.
    void Assign(const char* text, int length);
    void Append(const char* text, int length);
    void AppendChar(char c) { Append(&c, 1); }
    // Sets the two spans one after the other; neither may lie inside this string.
    void Concat(const char* text1, int length1, const char* text2, int length2);
    // Arguments may point into this string's own text.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    String Left(int n) const;
    String Right(int n) const;

    bool IsEmpty() const { return Length() == 0; }
    int Length() const { return text_ ? Header()[1] : 0; }
    int Capacity() const { return text_ ? Header()[0] : 0; }
    // Never null: the empty string gives "".
    const char* Text() const { return text_ ? text_ : ""; }
    // Null for the empty string without a block, as the layout has it.
    const char* Raw() const { return text_; }
    char operator[](int i) const { return text_[i]; }

    bool operator==(const char* other) const;
    bool operator==(const String& other) const;

private:
    int32_t* Header() const { return reinterpret_cast<int32_t*>(text_ - 8); }
    void Grow(int n);  // reallocates to the growth rule for n

    char* text_ = nullptr;
};

String operator+(const String& a, const char* b);

}  // namespace updater
