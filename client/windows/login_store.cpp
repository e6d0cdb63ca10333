/*
 * Moves the remembered names and the password between memory and an ini file. Names pass through
 * Base64 both ways, while a password is written sealed and read by whichever form it has. Both
 * ways of reading refuse control bytes, and a value that fails is skipped or comes back empty
 * instead of raising an error. The writer derives its key numbers from box positions, and the
 * reader counts up from 0, so a missing key hides those after it.
 */
#include "client/windows/login_store.h"

#include <cstdio>
#include <string>

#include "client/core/frame_codec.h"
#include "platform/base/profile.h"
#include "platform/base/secret_store.h"

namespace {

constexpr DWORD kValueSize = 261;  // the stored values are read up to 260 bytes

CString Base64Text(const CString& text) {
    // Four characters for each three bytes begun, plus one spare: 8 bytes get 13. The encoder's
    // count then trims the text.
    std::string out(static_cast<size_t>(4 * ((text.GetLength() + 2) / 3) + 1), '\0');
    const int n =
        Base64Encode(reinterpret_cast<const unsigned char*>(text.GetString()), out.data(), text.GetLength());
    out.resize(static_cast<size_t>(n));
    return CString(out.c_str());
}

// The decoded bytes; false when they are empty or hold a control byte.
bool DecodePrintable(const char* encoded, CString* out) {
    const int count = static_cast<int>(std::char_traits<char>::length(encoded));
    std::string bytes(static_cast<size_t>(3 * ((count + 3) / 4) + 1), '\0');
    const int n = Base64Decode(encoded, reinterpret_cast<unsigned char*>(bytes.data()), count);
    bytes.resize(static_cast<size_t>(n));
    if (bytes.empty()) return false;
    // The unsigned type matters: as signed values, the high bytes of double-byte characters would
    // be negative and fail this test.
    for (unsigned char c : bytes)
        if (c < 0x20) return false;
    *out = CString(bytes);
    return true;
}

void WriteName(const CString& ini, int n, const CString& name) {
    char key[24];
    std::snprintf(key, sizeof key, "UserName%d", n);
    WritePrivateProfileString("UserNameInfo", key, Base64Text(name).GetString(), ini.GetString());
}

}  // namespace

std::vector<CString> ReadRememberedNames(const CString& iniPath) {
    std::vector<CString> names;
    for (int n = 0; n < kMaxRememberedNames; ++n) {
        char key[24];
        std::snprintf(key, sizeof key, "UserName%d", n);
        char value[kValueSize] = {};
        GetPrivateProfileString("UserNameInfo", key, "", value, sizeof value, iniPath.GetString());
        if (!value[0]) break;
        CString name;
        // A refused value does not stop the loop, so a name's place in the result can be lower
        // than its key number.
        if (DecodePrintable(value, &name)) names.push_back(name);
    }
    return names;
}

void SaveRememberedNames(const CString& iniPath, const CString& loginName,
                         const std::vector<CString>& boxEntries) {
    if (!loginName.IsEmpty()) WriteName(iniPath, 0, loginName);
    // Before the login name is met the entries move down one key to make room
    // for it at the top; after it they keep their keys.
    bool met = loginName.IsEmpty();
    // With login name B and box A, B, C: B takes key 0, A moves to key 1, the second B is dropped
    // and C stays at key 2.
    for (size_t i = 0; i < boxEntries.size(); ++i) {
        const CString& entry = boxEntries[i];
        if (entry.IsEmpty()) continue;
        if (entry == loginName) {
            met = true;
            continue;
        }
        WriteName(iniPath, static_cast<int>(met ? i : i + 1), entry);
    }
}

CString DecodeRememberedPassword(const CString& stored) {
    if (stored.IsEmpty()) return CString();
    // The sealed form is tested first, since whatever is left is decoded as Base64.
    if (platform::IsSealedSecret(stored.view())) {
        std::string plain;
        if (!platform::OpenSecret(stored.view(), &plain)) return CString();
        for (unsigned char c : plain)
            if (c < 0x20) return CString();
        return CString(plain);
    }
    CString password;
    return DecodePrintable(stored.GetString(), &password) ? password : CString();
}

CString ReadRememberedPassword(const CString& iniPath) {
    char value[kValueSize] = {};
    GetPrivateProfileString("UserPwsInfo", "UserPassword", "", value, sizeof value, iniPath.GetString());
    return DecodeRememberedPassword(CString(value));
}

void SaveRememberedPassword(const CString& iniPath, const CString& password, bool remember) {
    std::string sealed;
    // The seal is tried only for a non-empty password that is to be kept. Clearing |sealed|
    // afterwards drops whatever a failed attempt left, and the empty value written replaces any
    // earlier password.
    if (!remember || password.IsEmpty() || !platform::SealSecret(password.view(), &sealed)) sealed.clear();
    WritePrivateProfileString("UserPwsInfo", "UserPassword", sealed.c_str(), iniPath.GetString());
}
