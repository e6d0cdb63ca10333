/*
 * The digits are parsed in one place, the long long reader; the int reader only narrows its
 * result.
 */
#include "client/core/line_number.h"

long long LineAtoll(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate towards the negative side, which holds one more value.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, which could overflow: at -922337203685477580 a digit 8 still
        // fits, a 9 does not.
        if (value < (LLONG_MIN + digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 - digit;
    }
    // LLONG_MIN has no positive counterpart, so it must not be negated.
    if (!negative) return value < -LLONG_MAX ? LLONG_MAX : -value;
    return value;
}

int LineAtoi(std::string_view text) {
    const long long value = LineAtoll(text);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
