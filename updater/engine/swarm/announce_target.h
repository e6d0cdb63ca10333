// What the tracker side needs of a download it announces, and what it hands
// back: the announce figures in, candidate peers out. The swarm implements
// IAnnounceTarget; the tracker manager holds a reference per row.
//
// Threads: GetAnnounceData and AddCandidates are called from pool threads
// without any tracker lock held, so the download may take its own lock.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "updater/engine/runtime/digest.h"

namespace updater {

// One peer as trackers send it: address and port in network byte order
// (the bytes as they stand on the wire).
struct TrackerPeer {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// The announce event; the values are the UDP protocol's.
enum class AnnounceEvent : uint32_t { kNone = 0, kCompleted = 1, kStarted = 2, kStopped = 3 };

struct AnnounceData {
    uint8_t infoHash[kSha1Size] = {};
    uint8_t peerId[kSha1Size] = {};
    int64_t uploaded = 0;
    int64_t downloaded = 0;
    int64_t left = 0;       // bytes still missing
    uint32_t logFlags = 0;  // the download's log flags
};

class IAnnounceTarget {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void GetAnnounceData(AnnounceData* data) = 0;
    // Peers a tracker gave (network byte order); the download dials them.
    virtual void AddCandidates(const TrackerPeer* peers, int count) = 0;
    virtual ~IAnnounceTarget() = default;
};

// Peers one reply may deliver; later ones are dropped.
inline constexpr int kMaxAnnouncePeers = 200;

}  // namespace updater
