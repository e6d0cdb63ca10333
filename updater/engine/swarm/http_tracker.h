// The HTTP side of announcing: the GET path the tracker manager sends for one
// download, and the reading of the tracker's bencoded reply.
//
// Where this differs from a plain reading of the protocol notes:
//   - The info hash and peer id are percent-encoded strictly (only
//     A-Z a-z 0-9 - . _ ~ stay), so every standard tracker finds the torrent.
//   - "&key=" is the row's random 32-bit key, never an object's address.
//   - "&ip=" is sent only when an address is configured (0 leaves it out:
//     the tracker then takes the sender's address).
//   - "&event=" follows the usual form: "started" first, nothing on regular
//     announces, "completed" once, "stopped" when the download leaves.
//   - Only "interval" is required; missing counts read as 0, a list item
//     that is not a usable IPv4 peer is skipped, and a "failure reason" is
//     kept for the log (the reply stays a failure).
//
// Threads: plain functions over the caller's data; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "updater/engine/runtime/result.h"
#include "updater/engine/swarm/announce_target.h"

namespace updater {

class HttpConnection;

// The announce path is built in a buffer of this size.
inline constexpr size_t kAnnouncePathSize = 1000;
// List items read from one reply; later ones are not looked at.
inline constexpr int kMaxPeerListItems = 200;
// An "ip" item longer than this is not an IPv4 address.
inline constexpr size_t kMaxPeerIpText = 29;
// Bytes of a failure reason kept for the log.
inline constexpr size_t kMaxFailureReason = 200;

struct AnnounceParams {
    const AnnounceData* data = nullptr;
    uint32_t key = 0;
    AnnounceEvent event = AnnounceEvent::kNone;
    uint32_t localIp = 0;  // host order; 0: no "&ip="
    uint16_t listenPort = 0;
};

// Appends the strict encoding of |length| bytes to |out| (which must hold
// 3 x length + 1 bytes); returns the characters written.
size_t PercentEncodeStrict(const uint8_t* data, size_t length, char* out);

// Writes the announce path and its NUL into |out|; returns its length, or -1
// when it does not fit |size|.
int BuildHttpAnnouncePath(const AnnounceParams& params, char* out, size_t size);

struct HttpAnnounceReply {
    int32_t interval = 0;
    int32_t minInterval = 0;  // 0 when absent
    int32_t complete = 0;
    int32_t incomplete = 0;
    bool hasPeers = false;  // "peers" was present
    int skippedItems = 0;   // list items that were not usable peers
    std::vector<TrackerPeer> peers;
    char failureReason[kMaxFailureReason + 1] = {};  // "" when none
};

// Reads a 200 reply's body. UPD_E_HTTP_UNEXPECTED for a malformed body, a
// failure reason, a missing "interval" or a compact list whose length is no
// multiple of 6. A reply without "peers" is S_OK with hasPeers false.
HRESULT ParseHttpAnnounceReply(const void* body, size_t length, HttpAnnounceReply* reply);

// Sends the GET for |params| on a connected, idle connection;
// UPD_E_HTTP_NOT_READY otherwise.
HRESULT SendHttpAnnounce(HttpConnection* connection, const AnnounceParams& params);

}  // namespace updater
