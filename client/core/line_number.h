// Numbers in protocol lines: the one reader of numbers from server fields.
// A field is read like atoi (leading white space, one sign, the digits up to
// the first other character; no digits give 0), except that a value beyond
// the range is held at its end rather than wrapping: the server's lines are
// outside input.
#pragma once

#include <climits>
#include <string_view>

#include "platform/base/cstring.h"
#include "shared/protocol/field_splitter.h"

// Held at the long long range: for a field compared with an int, so that a
// value past the int range equals none.
long long LineAtoll(std::string_view text);
// Held at the int range.
int LineAtoi(std::string_view text);

inline int LineAtoi(const CString& text) {
    return LineAtoi(text.view());
}

// Field |index| of |text| at |separator|, read with LineAtoi.
inline int FieldInt(const CString& text, int index, const CString& separator) {
    return LineAtoi(GetField(text, index, separator).view());
}

// a + b held at the int range, for coin, skill and count sums.
inline int SaturatingAdd(int a, int b) {
    int sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT_MAX : INT_MIN;
}

inline int SaturatingSub(int a, int b) {
    int diff;
    if (!__builtin_sub_overflow(a, b, &diff)) return diff;
    return b < 0 ? INT_MAX : INT_MIN;
}
