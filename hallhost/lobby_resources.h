// The lobby host module's own resources: its dialog template is registered
// under the module's own resource handle, so that ids of the program or of
// other modules can never be mistaken for it. Code of the module that finds
// resources runs inside a LobbyResourceScope, which makes that handle the
// current one and gives the previous one back at the end.
//
// Threads: user-interface thread only (the current resource handle is its).
#pragma once

#include "platform/ui/afx_gdi.h"

// The handle the module's resources are registered under.
HINSTANCE LobbyResourceHandle();
// Registers the lobby's dialog template once.
void RegisterLobbyResources();

class LobbyResourceScope {
public:
    LobbyResourceScope() : previous_(AfxGetResourceHandle()) { AfxSetResourceHandle(LobbyResourceHandle()); }
    ~LobbyResourceScope() { AfxSetResourceHandle(previous_); }
    LobbyResourceScope(const LobbyResourceScope&) = delete;
    LobbyResourceScope& operator=(const LobbyResourceScope&) = delete;

private:
    HINSTANCE previous_;
};
