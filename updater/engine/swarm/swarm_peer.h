// A promoted or pending peer connection as the download's tables see it:
// its address, state, transfer flags, counters and the calls the tick makes.
// PeerConnection implements it; the table tests use fake peers.
//
// Threads: every call may come from the download's tick; implementations
// take their own locks and never the lock the tick runs under.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/swarm/piece_bitfield.h"

namespace updater {

class SwarmPeer {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;

    // Non-zero and never reused in the process: the picker's owner of blocks.
    virtual uint64_t ConnectionId() const = 0;
    // Host byte order.
    virtual uint32_t RemoteIp() const = 0;
    virtual uint16_t RemotePort() const = 0;
    virtual uint32_t ConnState() const = 0;
    virtual uint32_t TransferFlags() const = 0;
    virtual int ErrorScore() const = 0;
    virtual const uint8_t* RemotePeerId() const = 0;
    // When the connection object was made (GetTickCount64).
    virtual uint64_t CreatedMs() const = 0;

    virtual bool ReadyToPromote() const = 0;
    [[nodiscard]] virtual HRESULT OnHandshaked() = 0;
    virtual void PeerTick(uint64_t nowMs) = 0;
    virtual bool ChokePeer() = 0;
    virtual bool UnchokePeer() = 0;
    virtual void AddErrorScore(int delta, const char* text) = 0;
    virtual void CloseWithError(HRESULT result) = 0;
    // Tears the connection down and drops the caller's reference.
    virtual void CloseAndRelease() = 0;

    virtual int64_t DownloadedTotal() const = 0;
    virtual int64_t UploadedTotal() const = 0;
    virtual uint32_t DownloadLastSecond() const = 0;
    virtual uint64_t LastUnchokeMs() const = 0;
    // Block bytes received from and sent to the peer since the last choking pass.
    virtual uint32_t ReceivedSinceRechoke() const = 0;
    virtual uint32_t SentSinceRechoke() const = 0;
    virtual void ClearSinceRechoke() = 0;

    virtual bool PeerIsSeed() = 0;
    // True when |own| has a piece the peer has not announced.
    virtual bool PeerLacksPieceOf(const PieceBitfield& own) = 0;

protected:
    ~SwarmPeer() = default;
};

}  // namespace updater
