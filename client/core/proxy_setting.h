// The proxy record written by the proxy dialog and used by the game-server
// socket. Type 0 means a direct connection.
#pragma once

#include "platform/base/cstring.h"

enum ProxyType : int {
    kProxyNone = 0,
    kProxySocks4 = 1,
    kProxySocks4a = 2,
    kProxySocks5 = 3,
    kProxyHttp = 4,
};

struct ProxySetting {
    int type = kProxyNone;
    CString host;  // a name or a dotted address
    int port = 0;
    CString user;
    CString password;             // in memory only; never logged
    bool hasCredentials = false;  // offer user and password to the proxy

    // True when connections are to go through this proxy.
    bool IsSet() const { return type != kProxyNone && !host.IsEmpty() && port > 0 && port < 65536; }
};
