// The secret store: small secrets (a remembered password) sealed with
// libsodium's secretbox under a random key of the current user, kept in the
// file "secret.key" (mode 0600) in the user's configuration folder
// ($XDG_CONFIG_HOME/gamehall, else ~/.config/gamehall, the folder 0700).
// There is no built-in key: the key is made at the first seal.
//
// A sealed value is text: "$1$" followed by the Base64 of nonce and box.
// "$" is outside the Base64 alphabet, so a sealed value is never mistaken
// for an older plain Base64 value, and it holds no CR or LF (ini-safe).
//
// Threads: any thread; the key file is read at every call (no cached key).
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kSealedPrefix = "$1$";
// Longest secret sealed (bytes); a longer one is refused.
inline constexpr size_t kMaxSecretBytes = 1024;

// True when |text| has the sealed form's prefix (it may still fail to open).
bool IsSealedSecret(std::string_view text);

// The sealed text of |plain|; false (and *sealed untouched) when the key
// cannot be made or read, or |plain| is longer than kMaxSecretBytes.
[[nodiscard]] bool SealSecret(std::string_view plain, std::string* sealed);

// Opens a sealed text; false (and *plain untouched) when the text is not in
// the sealed form, is damaged, or the key is missing or not the one it was
// sealed with. Opening never makes a key.
[[nodiscard]] bool OpenSecret(std::string_view sealed, std::string* plain);

// The folder that holds the key file ("" when no home is known).
std::string SecretKeyDir();
// Tests keep the key in a folder of their own; "" restores the default.
void OverrideSecretKeyDir(const std::string& dir);

}  // namespace platform
