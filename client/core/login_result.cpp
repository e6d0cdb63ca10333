/*
 * Maps the server's refusal words to result codes and those codes to the login dialog's fixed
 * Chinese text. The refusal functions share one table search and differ in the table and the
 * fallback code they pass to it. LoginResultText stands apart from the codes: it carries one text
 * between threads under its own mutex.
 */
#include "client/core/login_result.h"

CLoginResultText LoginResultText;

namespace {

struct ReasonCode {
    const char* word;
    int code;
};

// Scans in table order and returns the first exact match, or |otherwise| when the word is absent
// or empty.
int FindReason(const ReasonCode* table, size_t count, const CString& reason, int otherwise) {
    for (size_t i = 0; i < count; ++i)
        if (reason == table[i].word) return table[i].code;
    return otherwise;
}

constexpr ReasonCode kLoginReasons[] = {
    {"ErrorNameOrPwd", kLoginWrongNameOrPassword},
    {"IsBeenUsed", kLoginAccountInUse},
    {"IsBeenForbid", kLoginAccountForbidden},
    {"NetBusy", kLoginNetBusy},
};

// "IsBeenUsed" is a login word and not listed here, so RegisterRefusalCode gives 7 for it, while
// LoginRefusalCode gives 1.
constexpr ReasonCode kRegisterReasons[] = {
    {"SameUserName", kLoginSameUserName},
    {"SameEmail", kLoginSameEmail},
    {"NetBusy", kLoginNetBusy},
};

}  // namespace

int LoginRefusalCode(const CString& reason) {
    return FindReason(kLoginReasons, std::size(kLoginReasons), reason, kLoginUnknownRefusal);
}

int RegisterRefusalCode(const CString& reason) {
    return FindReason(kRegisterReasons, std::size(kRegisterReasons), reason, kLoginUnknownRefusal);
}

// The e-login refusal falls back to "forbidden", as the server means it.
int ELoginRefusalCode(const CString& reason) {
    return FindReason(kLoginReasons, std::size(kLoginReasons), reason, kLoginAccountForbidden);
}

CString LoginResultMessage(int code) {
    switch (code) {
        case kLoginWrongNameOrPassword:
            return "登录用户名或密码不正确!";
        case kLoginAccountInUse:
            return "该账号正在被人使用!";
        case kLoginAccountForbidden:
            return "该账号被禁止使用!";
        case kLoginNetBusy:
            return "网络繁忙!";
        case kLoginSameUserName:
            return "昵称已经被使用!";
        case kLoginSameEmail:
            return "邮箱已经被使用!";
        case kLoginNoConnection:
            return "你的网络连接不通,请检查你的网络或者稍后再试!";
        // kLoginUnknownRefusal lands here, as does any number outside 0 to 6.
        default:
            return CString();
    }
}

void CLoginResultText::Set(const CString& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
}

CString CLoginResultText::Get() const {
    // The returned copy is built before the guard releases the mutex, so a concurrent Set cannot
    // change the text halfway through.
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}
