// The local agent server: one client program on the same machine finds the
// port in the shared state block, says hello, may set the proxy, may ask the
// service to watch (status every second, limits lifted) and may have files
// downloaded for it. Frames are read by agent_protocol.h.
//
// Where this differs from a plain reading of the protocol:
// - Only processes of the service's own user are served: at accept the
//   peer's socket is looked up in the kernel's table (/proc/net/tcp) and a
//   connection of another uid is closed before any byte is read.
// - Before its hello a connection may send only the 16-byte hello; any other
//   length closes it at once (nothing else is allowed before hello anyway).
// - At most kAgentMaxConnections connections are open at a time.
// - A download's target path must lie inside the program folder (a relative
//   path confined to it, or an absolute one that resolves inside it); any
//   other is answered with 55 and UPD_E_NO_PATH, and the connection stays.
//
// Threads: lock_ (the server lock) guards the connection list, the client,
// the daemon pointer and the send buffer; pushLock_ guards the push queue
// only. Lock order: server lock, then the daemon's lock, then the push lock.
// The daemon calls only the Push* operations, which take the push lock
// alone; the push work item takes the server lock and then the push lock.
#pragma once

#include <cstdint>
#include <vector>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/string.h"
#include "updater/service/agent_protocol.h"

namespace updater {

class AgentServer;

inline constexpr int kAgentMaxConnections = 16;
inline constexpr int64_t kAgentIdleSeconds = 30;
inline constexpr int64_t kAgentKeepAliveSeconds = 2;
inline constexpr int32_t kAgentMaxOutstanding = 10000;

// What the agent server asks of the daemon; the daemon implements it. Every
// call is made under the server lock.
class IAgentDaemon {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void SetWatcher(AgentServer* server, uint8_t busy) = 0;
    virtual void ClearWatcher() = 0;
    virtual void SetProxy(const char* text) = 0;
    virtual HRESULT AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                                      AgentServer* agent) = 0;
    virtual HRESULT RemoveClientDownload(const char* url) = 0;
    virtual void CancelClientDownloads() = 0;
    virtual void FillStatusRecords(ByteBuffer& buffer) = 0;
    virtual int32_t GetActiveItems(ByteBuffer& buffer) = 0;
    // The folder that download targets must stay in.
    virtual String ProgramFolder() = 0;

protected:
    virtual ~IAgentDaemon() = default;
};

// The uid owning the loopback TCP socket whose local end is |local| and
// remote end |remote|, from the text of /proc/net/tcp; -1 when none.
int64_t FindSocketUid(const char* table, const SocketAddress& local, const SocketAddress& remote);
// The same from the running system's table.
int64_t PeerSocketUid(const SocketAddress& peer, const SocketAddress& server);

// A download target from an agent: the path inside |folder| it names, or an
// empty text when it would lead outside.
String ConfineAgentTarget(const char* folder, const char* target);

class AgentConnection : public SocketConnection {
public:
    explicit AgentConnection(AgentServer* server);

    bool OnAttach() override;
    void OnClosed(HRESULT reason) override;
    int OnData(char* data, int length) override;

    int32_t id = 0;
    int64_t createdTime = 0;
    int64_t helloTime = 0;
    int64_t lastReceiveTime = 0;
    int64_t lastSendTime = 0;
    int32_t watch = 0;
    uint8_t busy = 0;

protected:
    ~AgentConnection() override = default;

private:
    RefPtr<AgentServer> server_;
};

class AgentServer : public SocketListener {
public:
    AgentServer();
    using SocketListener::Start;

    // Listens on 127.0.0.1, port 0, backlog 5, and starts the timer.
    HRESULT Start(IAgentDaemon* daemon);
    void StopServer();
    // Host byte order; 0 before Start.
    uint16_t Port() const { return Address().port; }

    bool CreateConnection(SocketHandle socket, const SocketAddress& local,
                          const SocketAddress& remote) override;

    // Pushes from the daemon (under its lock): queued, sent by a work item.
    void PushNotice(HRESULT result);
    // |source| is the calling daemon (it fills the records under its own lock).
    void PushTaskList(IAgentDaemon* source);
    void PushPackageDone(uint32_t key, HRESULT result);
    void PushDownloadDone(const char* url, HRESULT result);

    // The once-a-second work (public for tests on the fake clock).
    void OnTimer();
    int ConnectionCount();
    bool HasClient();
    // Tests put the uid the server accepts; -1: the process's own.
    void SetAllowedUid(int64_t uid) { allowedUid_ = uid; }

    // From the connections.
    bool Register(AgentConnection* c);
    void Closed(AgentConnection* c);
    int OnData(AgentConnection* c, const uint8_t* data, int length);

protected:
    ~AgentServer() override;

private:
    static void TimerTick(void* self);
    void SendPushQueue();
    HRESULT Dispatch(AgentConnection* c, const AgentFrame& f);
    HRESULT OnHello(AgentConnection* c, const AgentFrame& f);
    HRESULT OnSetProxy(const AgentFrame& f);
    HRESULT OnClientState(AgentConnection* c, const AgentFrame& f);
    HRESULT OnAddDownload(AgentConnection* c, const AgentFrame& f);
    HRESULT OnRemoveDownload(const AgentFrame& f);
    // Drops the client: stops its watch and its downloads and closes it.
    void DropClient();
    bool IsListed(AgentConnection* c) const;
    void SendFrame(AgentConnection* c);
    // The URL as the daemon keys it: ANSI to UTF-8, percent-encoded, '/' kept.
    String IncomingUrl(const char* text);
    // A name for the client: percent-decoded, UTF-8 to ANSI; appended with its NUL.
    void AppendOutgoingText(ByteBuffer& out, const char* text);

    CriticalSection lock_;
    IAgentDaemon* daemon_ = nullptr;
    QueueTimer timer_;
    std::vector<AgentConnection*> connections_;  // registered, sorted by address
    RefPtr<AgentConnection> client_;
    int32_t nextId_ = 1;
    ByteBuffer send_;
    CriticalSection pushLock_;
    ByteBuffer pushQueue_;
    int64_t allowedUid_ = -1;
};

}  // namespace updater
