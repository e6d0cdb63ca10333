// The lobby relay: routing prefixes of outgoing lines and the hold-back of
// walking requests while the server's echo is awaited.
#pragma once

class CLobbyRelay {
public:
    CLobbyRelay() = default;
    CLobbyRelay(const CLobbyRelay&) = delete;
    CLobbyRelay& operator=(const CLobbyRelay&) = delete;
};
