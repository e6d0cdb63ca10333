// The proxy record written by the proxy dialog and used by the game-server
// socket. Type 0 means a direct connection.
#pragma once

#include "platform/base/cstring.h"

enum ProxyType : int {
    kProxyNone = 0,
    kProxyHttp = 1,
    kProxySocks4 = 2,
    kProxySocks4a = 3,
    kProxySocks5 = 4,
};

struct ProxySetting {
    int type = kProxyNone;
    CString host;
    int port = 0;
    CString user;
    CString password;   // in memory only
    bool hasCredentials = false;
};
