#include "client/core/line_redact.h"

#include <string_view>

namespace {

// Passwords: Login, Check, Register, Reconnect, EnterServer, ModifyPassword,
// TableMatchMsg, and the ELogin answer (its unread field stands where the
// Register answer carries the password); a recharge card's number and
// password: AddMoney; identity numbers: Register, QKMJBiSai.
constexpr std::string_view kSecretWords[] = {"Login",       "Check",          "Register",      "Reconnect",
                                             "EnterServer", "ModifyPassword", "TableMatchMsg", "AddMoney",
                                             "QKMJBiSai",   "ELogin"};

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Offset of the line's word: past an opening brace and a numeric routing
// prefix. ExitServer's prefix is a field of its own and no secret word
// follows it, so a digits-only first field is all that needs skipping.
size_t WordStart(std::string_view text) {
    size_t start = !text.empty() && text[0] == '{' ? 1 : 0;
    size_t bar = text.find('|', start);
    if (bar != std::string_view::npos && AllDigits(text.substr(start, bar - start))) start = bar + 1;
    return start;
}

std::string_view WordAt(std::string_view text, size_t start) {
    std::string_view rest = text.substr(start);
    size_t end = rest.find_first_of("|}");
    return rest.substr(0, end);
}

}  // namespace

bool LineCarriesSecret(const CString& line) {
    std::string_view text = line.view();
    std::string_view word = WordAt(text, WordStart(text));
    for (std::string_view secret : kSecretWords)
        if (word == secret) return true;
    return false;
}

CString RedactLineForLog(const CString& line) {
    if (!LineCarriesSecret(line)) return line;
    std::string_view text = line.view();
    size_t start = WordStart(text);
    // Keep the word and the status field, nothing after them.
    size_t cut = text.find('|', start);
    if (cut != std::string_view::npos) cut = text.find('|', cut + 1);
    std::string kept(text.substr(0, cut == std::string_view::npos ? text.size() : cut));
    if (cut != std::string_view::npos) kept += "|***";
    if (!text.empty() && text[0] == '{' && (kept.empty() || kept.back() != '}')) kept += '}';
    return CString(std::move(kept));
}
