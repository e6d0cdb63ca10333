// The login values kept in userinfo.ini beside the program: the remembered
// names ([UserNameInfo] UserName0, 1, ... as Base64 of their bytes, the last
// name used first) and the remembered password ([UserPwsInfo] UserPassword).
//
// The password is stored sealed by the secret store (platform/base/
// secret_store.h), never in the clear. The older form, plain Base64 of the
// password, is still read and is replaced by the sealed form at the next
// save. A value that does not open counts as no remembered password.
//
// Threads: user-interface thread (the files are not locked against the
// program's other writers, which run on that thread too).
#pragma once

#include <vector>

#include "platform/base/cstring.h"

// Most names read back (a file others may edit cannot make the box grow without end).
inline constexpr int kMaxRememberedNames = 64;

// The names in key order; reading stops at the first missing or empty value,
// and a value that decodes to an empty text or holds a byte below 0x20 is
// skipped.
std::vector<CString> ReadRememberedNames(const CString& iniPath);

// Writes |loginName| as UserName0 and the other |boxEntries| after it in
// their order (a repeated name is stored once, empty entries are skipped).
// Keys beyond those written keep their values.
void SaveRememberedNames(const CString& iniPath, const CString& loginName,
                         const std::vector<CString>& boxEntries);

// The password a stored UserPassword value stands for: the sealed form
// opened, or the older plain Base64 decoded; empty when it does not open or
// decodes to a text with a control byte.
CString DecodeRememberedPassword(const CString& stored);
// The remembered password of the ini ("" when none).
CString ReadRememberedPassword(const CString& iniPath);
// Writes the password sealed when |remember|, else an empty value. A seal
// that fails (no key can be made) writes the empty value: never the clear text.
void SaveRememberedPassword(const CString& iniPath, const CString& password, bool remember);
