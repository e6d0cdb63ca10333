/*
 * Implements a byte string whose searches, case changes and set trims walk CP936 text one
 * character at a time, so that a trail byte equal to an ASCII character such as '\' is not taken
 * for it. Indexes, counts and lengths are in bytes, and Mid, Left, Right, Insert and Delete cut at
 * whatever byte they are given. Scans begin at index 0 and step by Cp936CharLength or its inlined
 * twin CharLen; a search from a given index first aligns itself through IsCp936TrailAt. Null text
 * acts as empty, and indexes out of range are clamped or ignored.
 */
#include "platform/base/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/codepage.h"

namespace platform {
namespace {

constexpr bool IsTrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFE;
}

}  // namespace

// Gives 0 only at or past the end, so a loop that steps by the result must test pos first. A lead
// byte at the end, or before a byte that cannot trail it, counts as a character of one byte.
int Cp936CharLength(std::string_view s, size_t pos) {
    if (pos >= s.size()) return 0;
    if (IsCp936LeadByte(static_cast<unsigned char>(s[pos])) && pos + 1 < s.size() &&
        IsTrailByte(static_cast<unsigned char>(s[pos + 1])))
        return 2;
    return 1;
}

bool IsCp936TrailAt(std::string_view s, size_t pos) {
    if (pos == 0 || pos >= s.size()) return false;
    if (!IsTrailByte(static_cast<unsigned char>(s[pos]))) return false;
    // A byte outside the lead range always ends a character, so the run of
    // lead-range bytes before pos starts on a boundary and pairs up from there.
    size_t run = 0;
    while (run < pos && IsCp936LeadByte(static_cast<unsigned char>(s[pos - 1 - run]))) ++run;
    // For B0 A1 B0 A1, position 3 has a run of 3, so it is the second half of a pair; position 2
    // has a run of 2 and starts a character.
    return run % 2 == 1;
}

}  // namespace platform

namespace {

using platform::Cp936CharLength;
using platform::IsCp936TrailAt;

// First character boundary at or after pos.
size_t AlignToChar(std::string_view s, size_t pos) {
    if (pos >= s.size()) return pos;
    return IsCp936TrailAt(s, pos) ? pos + 1 : pos;
}

// True when a match of |needle| at |pos| ends on a character boundary of |s|.
bool EndsOnBoundary(std::string_view s, size_t pos, std::string_view needle) {
    size_t end = pos + needle.size();
    if (end >= s.size() || needle.empty()) return true;
    // The matched bytes parse alike in both texts; only a lone lead byte at the
    // end of the needle can pair with the byte that follows in |s|.
    size_t last = 0;
    // With needle 61 B0 and text 61 B0 A1, last is 1 and the text has a two-byte character there,
    // so the match is refused.
    for (size_t j = 0; j < needle.size(); j += Cp936CharLength(needle, j)) last = j;
    if (needle.size() - last != 1) return true;
    return Cp936CharLength(s, pos + last) == 1;
}

// Byte length of the character at s[i] (i < s.size()), inlined for the scans.
inline size_t CharLen(std::string_view s, size_t i) {
    // Must give the same lengths as Cp936CharLength, or searches and the other scans would
    // disagree on boundaries.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x81 || c == 0xFF || i + 1 >= s.size()) return 1;
    unsigned char t = static_cast<unsigned char>(s[i + 1]);
    return (t >= 0x40 && t <= 0xFE) ? 2 : 1;
}

// Byte position of the first match of |needle| at or after |start|, or npos.
size_t FindChars(std::string_view s, std::string_view needle, size_t start) {
    if (start > s.size()) return std::string_view::npos;
    if (needle.empty()) return start;
    size_t i = AlignToChar(s, start);
    if (needle.size() == 1) {
        // A one-byte needle matches a character of one byte (a lone lead byte
        // included), never either half of a two-byte character.
        const char ch = needle[0];
        for (size_t n = s.size(); i < n;) {
            size_t len = CharLen(s, i);
            if (len == 1 && s[i] == ch) return i;
            i += len;
        }
        return std::string_view::npos;
    }
    while (i + needle.size() <= s.size()) {
        if (s[i] == needle[0] && s.compare(i, needle.size(), needle) == 0 && EndsOnBoundary(s, i, needle))
            return i;
        i += CharLen(s, i);
    }
    return std::string_view::npos;
}

// True when the character s[pos, pos+len) is one of the characters of |set|.
bool InSet(std::string_view s, size_t pos, int len, std::string_view set) {
    // Compares whole characters of equal length, so a trail byte inside set never matches a
    // one-byte character of s.
    for (size_t j = 0; j < set.size();) {
        int n = Cp936CharLength(set, j);
        if (n == len && set.compare(j, n, s.substr(pos, len)) == 0) return true;
        j += n;
    }
    return false;
}

bool IsSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view SafeView(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

}  // namespace

// ---------------------------------------------------------------------------
// construction and access

CString::CString(const char* s, int length) {
    if (s && length > 0) s_.assign(s, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
    if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* s) {
    s_ = s ? s : "";
    return *this;
}

CString& CString::operator=(char ch) {
    s_.assign(1, ch);
    return *this;
}

CString& CString::operator=(std::string_view s) {
    s_.assign(s);
    return *this;
}

char CString::GetAt(int index) const {
    if (index < 0 || index >= GetLength()) return 0;
    return s_[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch) {
    if (index < 0 || index >= GetLength()) return;
    s_[static_cast<size_t>(index)] = ch;
}

// ---------------------------------------------------------------------------
// concatenation

CString& CString::operator+=(const CString& s) {
    s_ += s.s_;
    return *this;
}

CString& CString::operator+=(const char* s) {
    s_ += SafeView(s);
    return *this;
}

CString& CString::operator+=(char ch) {
    s_.push_back(ch);
    return *this;
}

CString& CString::operator+=(std::string_view s) {
    s_ += s;
    return *this;
}

void CString::Append(const char* s, int length) {
    if (s && length > 0) s_.append(s, static_cast<size_t>(length));
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(char a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

// ---------------------------------------------------------------------------
// comparison

int CString::Compare(std::string_view s) const {
    int c = std::string_view(s_).compare(s);  // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Walks both strings a character at a time. Letters fold to lower case, so "_" (5F) sorts before
// "Z", which compares as 7A. A one-byte character equal to the first byte of a two-byte one sorts
// before it, and a string that runs out first sorts before the longer one.
int CString::CompareNoCase(std::string_view s) const {
    std::string_view a(s_);
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < s.size()) {
        int na = Cp936CharLength(a, i);
        int nb = Cp936CharLength(s, j);
        // A single byte folds; a two-byte character compares as its bytes.
        for (int k = 0; k < std::max(na, nb); ++k) {
            if (k >= na) return -1;
            if (k >= nb) return 1;
            unsigned char ca = static_cast<unsigned char>(na == 1 ? FoldAscii(a[i]) : a[i + k]);
            unsigned char cb = static_cast<unsigned char>(nb == 1 ? FoldAscii(s[j]) : s[j + k]);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        i += na;
        j += nb;
    }
    if (i < a.size()) return 1;
    if (j < s.size()) return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// extraction

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first >= GetLength()) return CString();
    // Comparing count with what is left, not first + count with the length, avoids int overflow
    // for a huge count.
    int avail = GetLength() - first;
    if (count > avail) count = avail;
    return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    if (count >= GetLength()) return *this;
    return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    if (count >= GetLength()) return *this;
    return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char* set) const {
    std::string_view st = SafeView(set);
    size_t i = 0;
    while (i < s_.size()) {
        int n = Cp936CharLength(s_, i);
        if (!InSet(s_, i, n, st)) break;
        i += n;
    }
    // i is on a character boundary here, so Left cannot split a pair; it is 0 when the first
    // character is not in the set.
    return Left(static_cast<int>(i));
}

CString CString::SpanExcluding(const char* set) const {
    std::string_view st = SafeView(set);
    size_t i = 0;
    while (i < s_.size()) {
        int n = Cp936CharLength(s_, i);
        if (InSet(s_, i, n, st)) break;
        i += n;
    }
    return Left(static_cast<int>(i));
}

// ---------------------------------------------------------------------------
// search

int CString::Find(char ch, int start) const {
    return FindView(std::string_view(&ch, 1), start);
}

int CString::Find(const char* sub, int start) const {
    return FindView(SafeView(sub), start);
}

int CString::FindView(std::string_view sub, int start) const {
    if (start < 0) start = 0;
    // start may lie inside a two-byte character; a search for non-empty text then begins at the
    // next one. A start beyond the end gives -1.
    size_t p = FindChars(s_, sub, static_cast<size_t>(start));
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

// Scans from the front although the last match is wanted: read backwards, a byte 5C could be '\'
// or the second half of a character, and only the bytes before it tell which.
int CString::ReverseFind(char ch) const {
    int found = -1;
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        if (n == 1 && s_[i] == ch) found = static_cast<int>(i);
        i += n;
    }
    return found;
}

int CString::FindOneOf(const char* set) const {
    std::string_view st = SafeView(set);
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        if (InSet(s_, i, n, st)) return static_cast<int>(i);
        i += n;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// changes

int CString::Replace(char from, char to) {
    int count = 0;
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        if (n == 1 && s_[i] == from) {
            // One byte replaces one byte, so positions hold, and n, taken before the write, still
            // gives the right step.
            s_[i] = to;
            ++count;
        }
        i += n;
    }
    return count;
}

int CString::Replace(const char* from, const char* to) {
    return Replace(SafeView(from), SafeView(to));
}

int CString::Replace(std::string_view from, std::string_view to) {
    // An empty from would match at pos forever without moving it.
    if (from.empty()) return 0;
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (;;) {
        size_t p = FindChars(s_, from, pos);
        if (p == std::string_view::npos) break;
        // Copies the stretch before the match, then to; pos moves past the match in s_, so
        // inserted text is not searched again. Replacing "a" with "aa" in "bab" gives "baab" and a
        // count of 1.
        out.append(s_, pos, p - pos);
        out.append(to);
        pos = p + from.size();
        ++count;
    }
    if (count == 0) return 0;
    out.append(s_, pos, std::string::npos);
    // s_ stays unchanged until here, so from and to may point into it.
    s_.swap(out);
    return count;
}

int CString::Remove(char ch) {
    std::string out;
    out.reserve(s_.size());
    int count = 0;
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        if (n == 1 && s_[i] == ch)
            ++count;
        else
            out.append(s_, i, static_cast<size_t>(n));
        i += n;
    }
    s_.swap(out);
    return count;
}

int CString::Insert(int index, char ch) {
    index = std::clamp(index, 0, GetLength());
    s_.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    index = std::clamp(index, 0, GetLength());
    s_.insert(static_cast<size_t>(index), SafeView(s));
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength()) {
        // Limits count to what is left: Delete(3, 10) on five bytes removes two and returns 3.
        int n = std::min(count, GetLength() - index);
        s_.erase(static_cast<size_t>(index), static_cast<size_t>(n));
    }
    return GetLength();
}

CString& CString::MakeUpper() {
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        // Only one-byte a to z change; a trail byte in 61 to 7A belongs to a character with n == 2
        // and is left alone.
        if (n == 1 && s_[i] >= 'a' && s_[i] <= 'z') s_[i] = static_cast<char>(s_[i] - 'a' + 'A');
        i += n;
    }
    return *this;
}

CString& CString::MakeLower() {
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        if (n == 1) s_[i] = FoldAscii(s_[i]);
        i += n;
    }
    return *this;
}

CString& CString::MakeReverse() {
    std::string out(s_.size(), '\0');
    size_t end = s_.size();
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        // out is filled from its end, with the bytes of a character kept in order: 61 B0 A1 puts
        // 61 at 2, then B0 A1 at 0, giving B0 A1 61.
        end -= n;
        out.replace(end, n, s_, i, n);
        i += n;
    }
    s_.swap(out);
    return *this;
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(char ch) {
    return TrimRight(ch).TrimLeft(ch);
}
CString& CString::Trim(const char* set) {
    return TrimRight(set).TrimLeft(set);
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpaceByte(s_[i])) ++i;  // white space never is a trail byte
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(char ch) {
    char set[2] = {ch, 0};
    // A zero ch would end the set at once, so nothing is trimmed.
    return ch ? TrimLeft(set) : *this;
}

CString& CString::TrimLeft(const char* set) {
    std::string_view st = SafeView(set);
    size_t i = 0;
    while (i < s_.size()) {
        int n = Cp936CharLength(s_, i);
        if (!InSet(s_, i, n, st)) break;
        i += n;
    }
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    // Can go backwards byte by byte, since white space lies below 40, the lowest trail byte;
    // TrimRight(set) has no such guarantee and scans from the front.
    size_t end = s_.size();
    while (end > 0 && IsSpaceByte(s_[end - 1])) --end;
    s_.resize(end);
    return *this;
}

CString& CString::TrimRight(char ch) {
    char set[2] = {ch, 0};
    return ch ? TrimRight(set) : *this;
}

CString& CString::TrimRight(const char* set) {
    std::string_view st = SafeView(set);
    size_t keep = 0;  // end of the last character not in the set
    for (size_t i = 0; i < s_.size();) {
        int n = Cp936CharLength(s_, i);
        // For "a-b--" and the set "-", keep becomes 1, then 3, and stays there; a string made only
        // of set characters ends with 0.
        if (!InSet(s_, i, n, st)) keep = i + n;
        i += n;
    }
    s_.resize(keep);
    return *this;
}

// ---------------------------------------------------------------------------
// formatting

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    // Clears before formatting, so an argument must not point into this string.
    s_.clear();
    AppendFormatV(format, args);
}

void CString::AppendFormatV(const char* format, va_list args) {
    if (!format) return;
    va_list measure;
    // vsnprintf uses up the list it is given, so measuring works on a copy and leaves args for the
    // second pass.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Negative is an error and 0 is empty output; both leave the text already held as it was.
    if (n <= 0) return;
    size_t old = s_.size();
    // One byte extra for the terminating zero that vsnprintf writes, dropped again below. With 3
    // bytes present and "42" to add, the size goes to 6 and then to 5.
    s_.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(s_.data() + old, static_cast<size_t>(n) + 1, format, args);
    s_.resize(old + static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// buffer access

char* CString::GetBuffer(int minLength) {
    // The added bytes are zeros and count in the length until ReleaseBuffer cuts it. A smaller
    // minLength does not shorten the string.
    if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
    return s_.data();
}

char* CString::GetBufferSetLength(int length) {
    s_.resize(static_cast<size_t>(std::max(length, 0)));
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    // A negative newLength keeps the text up to its first zero byte: after GetBuffer(100) on an
    // empty string and writing "abc" with its zero, the length becomes 3. A newLength beyond the
    // size changes nothing.
    if (newLength < 0)
        s_.resize(strnlen(s_.c_str(), s_.size()));
    else if (static_cast<size_t>(newLength) < s_.size())
        s_.resize(static_cast<size_t>(newLength));
}
