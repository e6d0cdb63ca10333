#include "client/core/net_links.h"

#include "client/core/app.h"
#include "client/core/login_result.h"

int INetLinks::SelectedServerIndex() {
    CGameClientApp* app = GetClientApp();
    return app ? app->SelectedServerIndex.load() : -1;
}

// The built-in servers stand on this machine: the local hall server of the
// development set-up listens there.
CString INetLinks::BuiltInServerAddress(int choice) {
    switch (choice) {
        case 1:
        case 2:
        case 3:
        case 4:
            return "127.0.0.1/15168";
        default:
            return CString();
    }
}

void INetLinks::SetLoginResultText(const CString& text) {
    LoginResultText.Set(text);
}

INetLinks& ClientNetLinks() {
    static INetLinks links;
    return links;
}
