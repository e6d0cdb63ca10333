#include "shared/protocol/field_splitter.h"

#include "platform/base/codepage.h"

namespace {

// One leading separator is skipped when the first byte alone is the whole
// separator (only possible for a one-byte separator).
int StartPosition(const CString& source, const CString& separator) {
    return (separator.GetLength() == 1 && source.GetLength() > 0 && source[0] == separator[0]) ? 1 : 0;
}

}  // namespace

CString GetField(const CString& source, int index, const CString& separator) {
    if (index < 0) return CString();
    int start = StartPosition(source, separator);
    int k = 0;
    // The search resumes one byte past the start of each match; a match at 0
    // (a longer separator at the very start) ends the scan.
    for (int p = source.Find(separator, start); p > 0; p = source.Find(separator, start)) {
        if (k == index) return source.Mid(start, p - start);
        start = p + 1;
        ++k;
    }
    if (k == index) return source.Mid(start);
    return CString();
}

CString GetFieldRange(const CString& source, int first, int last, const CString& separator) {
    if (first < 0 || (last < 0 && last != -1) || (last != -1 && first > last)) return CString();
    int start = StartPosition(source, separator);
    // Every field must end with a separator. The text already ends with one
    // only when its last character (not just its last byte: that may be the
    // trail byte of a two-byte character) is the one-byte separator.
    CString work(source);
    int n = work.GetLength();
    bool endsWithSeparator = separator.GetLength() == 1 && n > 0 && work[n - 1] == separator[0] &&
                             !platform::IsCp936TrailAt(work.view(), static_cast<size_t>(n - 1));
    if (!endsWithSeparator) work += separator;

    int begin = -1;
    int end = -1;
    int k = 0;
    for (int p = work.Find(separator, start); p > 0; p = work.Find(separator, start)) {
        if (k == first) begin = start;
        end = p;
        if (k == last) break;
        start = p + 1;
        ++k;
    }
    if (begin < 0) return CString();
    return work.Mid(begin, end - begin);
}

void SplitString(const CString& source, char delimiter, CString (&out)[kSplitStringSlots]) {
    for (CString& s : out) s.Empty();
    std::string_view text = source.view();
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.size() > kSplitStringLimit) {
        text = text.substr(0, kSplitStringLimit);
        // The cut must not leave the first byte of a character behind.
        if (platform::IsCp936TrailAt(source.view(), kSplitStringLimit)) text.remove_suffix(1);
    }
    if (delimiter == '\0') {
        if (!text.empty()) out[0] = CString(text);
        return;
    }
    int slot = 0;
    size_t tokenStart = 0;
    size_t i = 0;
    while (i <= text.size() && slot < kSplitStringSlots) {
        int len = i < text.size() ? platform::Cp936CharLength(text, i) : 1;
        if (i == text.size() || (len == 1 && text[i] == delimiter)) {
            if (i > tokenStart) out[slot++] = CString(text.substr(tokenStart, i - tokenStart));
            tokenStart = i + 1;
        }
        i += static_cast<size_t>(len);
    }
}
