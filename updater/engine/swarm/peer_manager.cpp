/*
 * Accepts incoming peer sockets, holds each as a pending connection until its handshake is in,
 * then hands it to the registered swarm with the same info hash. CreateConnection fills the
 * pending list, and ProcessPending sorts it out, run both by a work item after a handshake and by
 * the timer tick. Both lists own one reference per entry and change under the lock, while pending
 * entries are closed and released after the lock is dropped. StopAll and UnregisterSwarm must be
 * called without the lock.
 */
#include "updater/engine/swarm/peer_manager.h"

#include <cstring>
#include <thread>

#include "platform/base/clock.h"
#include "updater/engine/swarm/work_item.h"

namespace updater {
namespace {
// The one Listen failure that moves StartListening on to the next port.
constexpr HRESULT kAddressInUse = static_cast<HRESULT>(0x80072740);
}  // namespace

void RoutedSwarm::AcceptRoutedPeer(PeerConnection* connection) {
    // Attaching comes first because AdoptRoutedPeer expects an attached connection; if either step
    // fails, the caller's reference is given up here by closing.
    if (Failed(connection->AttachToSwarm(ConnectionSwarm())) || Failed(AdoptRoutedPeer(connection))) {
        connection->CloseWithError(UPD_E_PEER_CLOSED);
        connection->CloseAndRelease();
        return;
    }
    connection->Release();  // the download's pending list holds its own
}

PeerManager::PeerManager(uint32_t listenIp, uint16_t firstPort)
    : listenIp_(listenIp),
      firstPort_(firstPort),
      timer_(this, &PeerManager::TimerCallback, this, QueueTimer::kGuarded) {}

PeerManager::~PeerManager() {
    // The timer goes first, so no tick can run on lists that are being emptied.
    timer_.Stop();
    ReleasePending();
    for (int i = 0; i < swarms_.Count(); ++i) swarms_[i]->Release();
}

void PeerManager::TimerCallback(void* self) {
    static_cast<PeerManager*>(self)->OnTimer();
}

uint16_t PeerManager::ListeningPort() {
    ScopedLock lock(lock_);
    return port_;
}

int PeerManager::PendingCount() {
    ScopedLock lock(lock_);
    return pending_.Count();
}

int PeerManager::SwarmCount() {
    ScopedLock lock(lock_);
    return swarms_.Count();
}

HRESULT PeerManager::RegisterSwarm(RoutedSwarm* swarm) {
    ScopedLock lock(lock_);
    int index;
    // A swarm registered twice keeps one entry and one reference, so a single UnregisterSwarm
    // removes it.
    if (!swarms_.FindSorted(swarm, &index)) {
        swarm->AddRef();
        *swarms_.InsertAt(index) = swarm;
    }
    // If listening fails the swarm stays registered, and later ticks try again.
    return StartListening();
}

void PeerManager::UnregisterSwarm(RoutedSwarm* swarm) {
    RoutedSwarm* removed = nullptr;
    bool last = false;
    {
        ScopedLock lock(lock_);
        int index;
        if (swarms_.FindSorted(swarm, &index)) {
            removed = swarm;
            swarms_.RemoveAt(index);
        }
        last = removed && swarms_.Count() == 0;
    }
    // Runs outside the lock because StopAll waits for a tick that may want it. An unknown swarm
    // leaves both flags unset, so nothing happens.
    if (last) StopAll();
    if (removed) removed->Release();
}

HRESULT PeerManager::StartListening() {
    // Started before the listen attempt, so a failed Listen still gets its retry from the tick.
    if (!timer_.IsRunning()) timer_.Start(kPeerManagerTickMs, kPeerManagerTickMs);
    if (State() == LISTENER_LISTENING) return S_OK;
    HRESULT hr = E_FAIL;
    for (int i = 0; i < kListenPortCount; ++i) {
        hr = Listen(listenIp_, static_cast<uint16_t>(firstPort_ + i), kListenBacklog);
        // Success and any error other than a taken port both end the search. With first port 18905
        // the loop tries 18905 to 18914.
        if (hr != kAddressInUse) break;
    }
    // Still "in use" here means all the ports were taken; port 0 lets the system choose one, which
    // Address() then reports.
    if (hr == kAddressInUse) hr = Listen(listenIp_, 0, kListenBacklog);
    port_ = Succeeded(hr) ? Address().port : 0;
    return hr;
}

void PeerManager::StopAll() {
    // Not under the lock: the timer's tick takes it, and Stop waits for the tick.
    timer_.Stop();
    PodArray<RoutedSwarm*> swarms;
    PodArray<PeerConnection*> pending;
    {
        ScopedLock lock(lock_);
        Stop(false);
        port_ = 0;
        // The references move with the pointers: no AddRef here, and Clear releases nothing.
        for (int i = 0; i < swarms_.Count(); ++i) *swarms.Add() = swarms_[i];
        for (int i = 0; i < pending_.Count(); ++i) *pending.Add() = pending_[i];
        swarms_.Clear();
        pending_.Clear();
    }
    // References go outside the lock: a last Release runs a destructor.
    for (int i = 0; i < pending.Count(); ++i) pending[i]->CloseAndRelease();
    for (int i = 0; i < swarms.Count(); ++i) swarms[i]->Release();
}

void PeerManager::ReleasePending() {
    PodArray<PeerConnection*> pending;
    {
        ScopedLock lock(lock_);
        for (int i = 0; i < pending_.Count(); ++i) *pending.Add() = pending_[i];
        pending_.Clear();
    }
    for (int i = 0; i < pending.Count(); ++i) pending[i]->CloseAndRelease();
}

bool PeerManager::CreateConnection(SocketHandle socket, const SocketAddress& local,
                                   const SocketAddress& remote) {
    ScopedLock lock(lock_);
    // Returning false refuses the socket. The count is checked under the same lock as the insert,
    // so parallel accepts cannot pass the limit.
    if (swarms_.Count() == 0 || pending_.Count() >= kMaxPendingIncoming) return false;
    auto* connection = new PeerConnection(this, std::move(socket), local, remote);
    if (Failed(connection->StartConnection())) {
        connection->CloseAndRelease();
        return true;  // the connection owned the socket and closed it
    }
    *pending_.Add() = connection;
    return true;
}

void PeerManager::RouteConnection(PeerConnection*, const uint8_t*) {
    ScheduleProcessing();
}

void PeerManager::ScheduleProcessing() {
    PostWorkItem(this, &PeerManager::ProcessPendingWork);
}

void PeerManager::ProcessPendingWork() {
    PodArray<PeerConnection*> dropped;
    {
        ScopedLock lock(lock_);
        ProcessPending(&dropped);
    }
    for (int i = 0; i < dropped.Count(); ++i) dropped[i]->CloseAndRelease();
}

RoutedSwarm* PeerManager::FindSwarmByInfoHash(const uint8_t* infoHash) {
    // A linear search, since the array is sorted by address and not by hash. The caller holds the
    // lock, and the result carries no reference of its own.
    for (int i = 0; i < swarms_.Count(); ++i)
        if (std::memcmp(swarms_[i]->RoutedInfoHash(), infoHash, kSha1Size) == 0) return swarms_[i];
    return nullptr;
}

void PeerManager::ProcessPending(PodArray<PeerConnection*>* dropped) {
    uint64_t now = GetTickCount64();
    // Runs backwards so that RemoveAt shifts only entries already visited.
    for (int i = pending_.Count() - 1; i >= 0; --i) {
        PeerConnection* c = pending_[i];
        uint32_t state = c->ConnState();
        if (state & CONN_CLOSED) {
            pending_.RemoveAt(i);
            *dropped->Add() = c;
        } else if (state & CONN_HANDSHAKE_RECEIVED) {
            pending_.RemoveAt(i);
            RoutedSwarm* swarm = FindSwarmByInfoHash(c->ReceivedInfoHash());
            // The work item takes the pending reference on the connection.
            if (!swarm || Failed(PostWorkItem(swarm, &RoutedSwarm::AcceptRoutedPeer, c))) {
                c->CloseWithError(UPD_E_PEER_INFO_HASH);
                *dropped->Add() = c;
            }
        } else if (now > c->CreatedMs() && now - c->CreatedMs() >= kIncomingHandshakeLimitMs) {
            pending_.RemoveAt(i);
            c->CloseWithError(UPD_E_RECEIVE_TIMEOUT);
            *dropped->Add() = c;
        }
    }
}

void PeerManager::OnTimer() {
    bool locked = false;
    // Makes ten tries about a millisecond apart, then gives up; the next tick does the same work.
    for (int i = 0; i < 10 && !(locked = lock_.TryEnter()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!locked) return;
    PodArray<PeerConnection*> dropped;
    {
        // Takes over the lock entered by TryEnter, so the scope's end leaves it.
        ScopedLock lock(lock_, kAdoptLock);
        if (swarms_.Count() > 0) {
            if (State() != LISTENER_LISTENING) StartListening();
            ProcessPending(&dropped);
        } else {
            if (State() != LISTENER_IDLE) Stop(false);
            port_ = 0;
            for (int i = 0; i < pending_.Count(); ++i) *dropped.Add() = pending_[i];
            pending_.Clear();
        }
    }
    for (int i = 0; i < dropped.Count(); ++i) dropped[i]->CloseAndRelease();
}

}  // namespace updater
