#include "updater/service/agent_server.h"

#include "updater/service/daemon.h"

namespace updater {

inline constexpr uint32_t kLoopback = 0x7F000001;
inline constexpr int kAgentBacklog = 5;

HRESULT AgentServer::Start(Daemon* daemon) {
    StopServer();
    daemon_ = RefPtr<Daemon>(daemon);
    HRESULT hr = Listen(kLoopback, 0, kAgentBacklog);
    if (Failed(hr)) StopServer();
    return hr;
}

void AgentServer::StopServer() {
    Stop(/*wait*/ false);
    daemon_.Reset();
}

bool AgentServer::CreateConnection(SocketHandle, const SocketAddress&, const SocketAddress&) {
    return false;
}

}  // namespace updater
