// The outcome of a login, register or e-login request as the login dialog
// shows it: the result codes of WM_LOGIN_RESULT, the codes for the server's
// refusal words, the dialog's fixed text for each code, and the server's own
// text (LoginResultText), which the dialog shows instead when it is set.
#pragma once

#include <mutex>

#include "platform/base/cstring.h"

// lParam of WM_LOGIN_RESULT.
enum LoginResultCode : int {
    kLoginWrongNameOrPassword = 0,
    kLoginAccountInUse = 1,
    kLoginAccountForbidden = 2,
    kLoginNetBusy = 3,
    kLoginSameUserName = 4,
    kLoginSameEmail = 5,
    kLoginNoConnection = 6,
    // A refusal word the client does not know: the dialog has no text of its
    // own for it and shows only the server's text.
    kLoginUnknownRefusal = 7,
};

// The code for the refusal word (field 3) of a Login, Register or ELogin
// reply. Words are compared exactly.
int LoginRefusalCode(const CString& reason);
int RegisterRefusalCode(const CString& reason);
int ELoginRefusalCode(const CString& reason);

// The login dialog's own text for a code; empty for a code it has none for.
CString LoginResultMessage(int code);

// The server's (or the network thread's) text for the next result. Written on
// the message-processor and network threads before WM_LOGIN_RESULT is posted,
// read by the login dialog on the user-interface thread.
class CLoginResultText {
public:
    void Set(const CString& text);
    CString Get() const;
    void Empty() { Set(CString()); }

private:
    mutable std::mutex mutex_;
    CString text_;
};

extern CLoginResultText LoginResultText;
