// The input rules the login and register dialog and the settings dialog
// share: the login name's forbidden bytes, the password patterns and the
// identity-card number check. Pure functions of CP936 text.
#pragma once

#include "platform/base/cstring.h"

// True when the name holds "{", "}", "|", "/" or "\" at any byte. Tested
// byte by byte on purpose: the server splits its lines byte-wise, so a
// double-byte character whose trail byte is one of these is refused too.
bool NameHasForbiddenByte(const CString& name);

enum class PasswordPattern {
    kAcceptable,
    kAllSame,     // every character the same
    kFallingRun,  // all digits, each one more than the next ("654321")
    kRisingRun,   // all digits, each one less than the next ("123456")
};
// The pattern of a password, judged on CP936 characters (a double-byte
// character is one character, never two bytes).
PasswordPattern ClassifyPassword(const CString& password);
// The refusal text of a pattern ("" for kAcceptable).
const char* PasswordPatternText(PasswordPattern pattern);

// An 18-character identity number: 17 digits and the check character of
// their weighted sum ("X" or "x" for 10), a year from 1900, a month 1-12, a
// day 1-31, and a February day above 28 only as the 29th of a leap year.
bool IsValidIdentityNumber(const CString& number);
