// The engine's one listening socket for incoming peers. It listens while at
// least one download is registered, keeps accepted connections until their
// handshake is in, and hands each one to the download whose info hash the
// peer asked for, on a work item of that download.
//
// Where this differs from a plain reading of the design:
//   - At most kMaxPendingIncoming accepted connections wait for their
//     handshake; above that an accept is refused at once, so a connect flood
//     cannot take memory without bound.
//   - A valid handshake schedules routing on a work item that waits for the
//     lock (it is held only briefly), so routing never waits for the 10 s
//     timer while the peer's own handshake time-out runs.
//   - The listener is stopped without waiting under the lock (its accept
//     completions take the lock); a late accept finds no download and is
//     refused.
//
// Threads: accept completions, the timer and work items run on pool threads;
// lock_ guards the arrays. Routing into a download happens on that download's
// own work item, so the two locks are never held together.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/pod_array.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/swarm/peer_connection.h"

namespace updater {

inline constexpr uint16_t kFirstListenPort = 18905;
inline constexpr int kListenPortCount = 10;
inline constexpr int kListenBacklog = 5;
inline constexpr uint32_t kPeerManagerTickMs = 10000;
inline constexpr uint64_t kIncomingHandshakeLimitMs = 40000;
inline constexpr int kMaxPendingIncoming = 200;

// What the peer manager needs of a download.
class RoutedSwarm {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual const uint8_t* RoutedInfoHash() const = 0;
    // The download routed connections attach to.
    virtual PeerSwarm* ConnectionSwarm() = 0;
    // Under the download's lock: the attached connection takes the pending
    // slot of its address and port. A failure closes it.
    virtual HRESULT AdoptRoutedPeer(PeerConnection* connection) = 0;

    // The download's side of routing, on its own work item: the connection
    // attaches (and answers the handshake), then takes its pending slot.
    // Consumes the caller's reference on |connection|.
    void AcceptRoutedPeer(PeerConnection* connection);

protected:
    ~RoutedSwarm() = default;
};

class PeerManager : public SocketListener, public PeerConnectionRouter {
public:
    // |listenIp| in host byte order (0: every address; tests use loopback).
    explicit PeerManager(uint32_t listenIp = 0, uint16_t firstPort = kFirstListenPort);

    LONG AddRef() override { return SocketListener::AddRef(); }
    LONG Release() override { return SocketListener::Release(); }

    // Adds the download (once) and listens.
    HRESULT RegisterSwarm(RoutedSwarm* swarm);
    // Removes the download; the last one stops everything.
    void UnregisterSwarm(RoutedSwarm* swarm);
    // Stops the timer and the listener and releases every download and
    // pending connection.
    void StopAll();

    bool CreateConnection(SocketHandle socket, const SocketAddress& local,
                          const SocketAddress& remote) override;
    void RouteConnection(PeerConnection* connection, const uint8_t infoHash[kSha1Size]) override;
    // Routes pending connections soon, on a work item.
    void ScheduleProcessing();
    // One timer tick (the timer calls it every 10 s; tests call it with a fake clock).
    void OnTimer();

    // Host byte order; 0 while not listening.
    uint16_t ListeningPort();
    int PendingCount();
    int SwarmCount();

protected:
    ~PeerManager() override;

private:
    static void TimerCallback(void* self);
    HRESULT StartListening();
    // Connections to release go to |dropped|, for after the lock.
    void ProcessPending(PodArray<PeerConnection*>* dropped);
    void ProcessPendingWork();
    void ReleasePending();
    RoutedSwarm* FindSwarmByInfoHash(const uint8_t* infoHash);

    const uint32_t listenIp_;
    const uint16_t firstPort_;
    CriticalSection lock_;
    QueueTimer timer_;
    PodArray<RoutedSwarm*> swarms_;      // counted, sorted by address
    PodArray<PeerConnection*> pending_;  // counted
    uint16_t port_ = 0;
};

}  // namespace updater
