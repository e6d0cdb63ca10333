/*
 * Everything here is computed from the argument alone, with no state kept between calls. The name
 * check looks at raw bytes, while the password check first cuts its text into characters so that a
 * double-byte one compares as a unit. ClassifyPassword yields a pattern and PasswordPatternText
 * turns it into the message to show.
 */
#include "client/windows/login_rules.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The views point into |text|, so they hold only while it lives unchanged.
std::vector<std::string_view> Characters(const CString& text) {
    const std::string_view s = text.view();
    std::vector<std::string_view> out;
    for (size_t pos = 0; pos < s.size();) {
        // The loop moves on by this length, so it must not be 0.
        const size_t len = static_cast<size_t>(platform::Cp936CharLength(s, pos));
        out.push_back(s.substr(pos, len));
        pos += len;
    }
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool NameHasForbiddenByte(const CString& name) {
    for (char c : name.view())
        if (c == '{' || c == '}' || c == '|' || c == '/' || c == '\\') return true;
    return false;
}

PasswordPattern ClassifyPassword(const CString& password) {
    const std::vector<std::string_view> chars = Characters(password);
    if (chars.empty()) return PasswordPattern::kAcceptable;
    bool allSame = true;
    for (std::string_view c : chars) allSame = allSame && c == chars[0];
    // This comes before the run tests: a one-character password ends here, so the loop below has
    // at least one pair to compare.
    if (allSame) return PasswordPattern::kAllSame;
    for (std::string_view c : chars)
        if (c.size() != 1 || !IsDigit(c[0])) return PasswordPattern::kAcceptable;
    // "789" keeps rising, as 7+1 is 8 and 8+1 is 9. Runs do not wrap: in "890" the step from 9 to
    // 0 breaks both flags.
    bool falling = true, rising = true;
    for (size_t i = 0; i + 1 < chars.size(); ++i) {
        falling = falling && chars[i][0] == chars[i + 1][0] + 1;
        rising = rising && chars[i][0] + 1 == chars[i + 1][0];
    }
    if (falling) return PasswordPattern::kFallingRun;
    if (rising) return PasswordPattern::kRisingRun;
    return PasswordPattern::kAcceptable;
}

const char* PasswordPatternText(PasswordPattern pattern) {
    switch (pattern) {
        case PasswordPattern::kAllSame:
            return "密码为相同的字符，请重新设置!";
        case PasswordPattern::kFallingRun:
            return "密码为连续的数字，请重新设置!";
        case PasswordPattern::kRisingRun:
            return "密码不能为连续的数字!";
        case PasswordPattern::kAcceptable:
            break;
    }
    return "";
}

bool IsValidIdentityNumber(const CString& number) {
    const std::string_view s = number.view();
    if (s.size() != 18) return false;
    static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        if (!IsDigit(s[i])) return false;
        sum += (s[i] - '0') * kWeights[i];
    }
    // The remainder picks the check character: 11010120000101007X sums to 57, 57 % 11 is 2, and
    // index 2 holds "X".
    const char expected = "10X98765432"[sum % 11];
    const char check = s[17] == 'x' ? 'X' : s[17];
    if (check != expected) return false;
    auto number_at = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i) v = v * 10 + (s[i] - '0');
        return v;
    };
    const int year = number_at(6, 4), month = number_at(10, 2), day = number_at(12, 2);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (month == 2 && day > 28) {
        // 1900 divides by 100 but not by 400, so its 29 February is refused, while that of 2000
        // passes.
        const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
        if (!leap || day != 29) return false;
    }
    return true;
}
