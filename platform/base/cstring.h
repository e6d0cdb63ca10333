// CString: the product's text string. It holds code page 936 bytes (single
// bytes and two-byte characters whose lead byte is 0x81-0xFE and whose trail
// byte is 0x40-0xFE); positions and lengths are byte counts.
//
// Searches (Find, ReverseFind, FindOneOf, Replace, Remove, the Span and Trim
// families) work by characters: a match never starts on the trail byte of a
// two-byte character and never ends between its two bytes. Case changes touch
// ASCII letters only. Embedded NUL bytes are kept; comparisons look at every
// byte. Positions and counts out of range are clamped, never undefined.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace platform {

// Byte length (1 or 2) of the character that starts at s[pos]; a lead byte
// without a valid trail byte after it counts as a character of its own.
int Cp936CharLength(std::string_view s, size_t pos);
// True when s[pos] is the trail byte of a two-byte character, judged from the
// start of the text. pos == s.size() is a boundary (false).
bool IsCp936TrailAt(std::string_view s, size_t pos);

}  // namespace platform

class CString {
public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}  // NOLINT(google-explicit-constructor)
    CString(const unsigned char* s) : CString(reinterpret_cast<const char*>(s)) {}  // NOLINT
    CString(const char* s, int length);
    explicit CString(char ch, int repeat = 1);
    CString(std::string_view s) : s_(s) {}          // NOLINT(google-explicit-constructor)
    CString(const std::string& s) : s_(s) {}        // NOLINT(google-explicit-constructor)
    CString(std::string&& s) : s_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* s);
    CString& operator=(char ch);
    CString& operator=(std::string_view s);

    // --- access
    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // Out-of-range positions read as 0 and are ignored when written.
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }
    operator const char*() const { return s_.c_str(); }  // NOLINT(google-explicit-constructor)
    const char* GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    std::string_view view() const { return s_; }

    // --- concatenation
    CString& operator+=(const CString& s);
    CString& operator+=(const char* s);
    CString& operator+=(char ch);
    CString& operator+=(std::string_view s);
    void Append(const char* s, int length);
    void Append(std::string_view s) { s_.append(s); }
    void AppendChar(char ch) { s_.push_back(ch); }

    // --- comparison: byte order (unsigned); NoCase folds ASCII letters only.
    int Compare(const CString& s) const { return Compare(s.view()); }
    int Compare(const char* s) const { return Compare(std::string_view(s ? s : "")); }
    int Compare(std::string_view s) const;
    int CompareNoCase(const CString& s) const { return CompareNoCase(s.view()); }
    int CompareNoCase(const char* s) const { return CompareNoCase(std::string_view(s ? s : "")); }
    int CompareNoCase(std::string_view s) const;

    // --- extraction (clamped to the text)
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    // The leading run of characters that are (not) in |set|.
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    // --- search: -1 when nothing is found; a start past the end finds nothing.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int Find(const CString& sub, int start = 0) const { return FindView(sub.view(), start); }
    int FindView(std::string_view sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

    // --- changes; counts and positions are clamped
    int Replace(char from, char to);                          // number replaced
    int Replace(const char* from, const char* to);            // number replaced
    int Replace(std::string_view from, std::string_view to);  // number replaced
    int Remove(char ch);                                      // number removed
    int Insert(int index, char ch);                           // new length
    int Insert(int index, const char* s);                     // new length
    int Delete(int index, int count = 1);                     // new length
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();  // by characters: two-byte characters stay whole
    // Whitespace is space, tab, CR, LF, VT and FF.
    CString& Trim();
    CString& Trim(char ch);
    CString& Trim(const char* set);
    CString& TrimLeft();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* set);
    CString& TrimRight();
    CString& TrimRight(char ch);
    CString& TrimRight(const char* set);

    // --- formatting (printf rules; arguments are checked by the compiler)
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // --- direct buffer access. GetBuffer gives room for at least minLength
    // bytes plus a NUL, holding the current text; ReleaseBuffer(-1) then takes
    // the length up to the first NUL, ReleaseBuffer(n) takes n bytes (clamped).
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

private:
    std::string s_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

inline bool operator==(const CString& a, const CString& b) {
    return a.view() == b.view();
}
inline bool operator==(const CString& a, const char* b) {
    return a.Compare(b) == 0;
}
inline bool operator==(const char* a, const CString& b) {
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
inline bool operator!=(const CString& a, const char* b) {
    return !(a == b);
}
inline bool operator!=(const char* a, const CString& b) {
    return !(a == b);
}
inline bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}
inline bool operator<(const CString& a, const char* b) {
    return a.Compare(b) < 0;
}
inline bool operator<(const char* a, const CString& b) {
    return b.Compare(a) > 0;
}
inline bool operator>(const CString& a, const CString& b) {
    return a.Compare(b) > 0;
}
inline bool operator>(const CString& a, const char* b) {
    return a.Compare(b) > 0;
}
inline bool operator>(const char* a, const CString& b) {
    return b.Compare(a) < 0;
}
inline bool operator<=(const CString& a, const CString& b) {
    return a.Compare(b) <= 0;
}
inline bool operator<=(const CString& a, const char* b) {
    return a.Compare(b) <= 0;
}
inline bool operator<=(const char* a, const CString& b) {
    return b.Compare(a) >= 0;
}
inline bool operator>=(const CString& a, const CString& b) {
    return a.Compare(b) >= 0;
}
inline bool operator>=(const CString& a, const char* b) {
    return a.Compare(b) >= 0;
}
inline bool operator>=(const char* a, const CString& b) {
    return b.Compare(a) <= 0;
}

template <>
struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};
