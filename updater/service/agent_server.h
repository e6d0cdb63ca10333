// The local agent server's listener: loopback only, on a port the system
// chooses, published in the shared state block. Connections are refused
// until the agent protocol is served here.
//
// Threads: Start and Stop on the main thread; accepts on completion threads.
#pragma once

#include "updater/engine/runtime/socket.h"

namespace updater {

class Daemon;

class AgentServer : public SocketListener {
public:
    AgentServer() = default;
    using SocketListener::Start;

    // Listens on 127.0.0.1, port 0, backlog 5.
    HRESULT Start(Daemon* daemon);
    void StopServer();
    // Host byte order; 0 before Start.
    uint16_t Port() const { return Address().port; }

    bool CreateConnection(SocketHandle socket, const SocketAddress& local,
                          const SocketAddress& remote) override;

protected:
    ~AgentServer() override = default;

private:
    RefPtr<Daemon> daemon_;
};

}  // namespace updater
