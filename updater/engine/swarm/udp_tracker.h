// The UDP side of announcing: one socket per tracker manager serves every
// download and every tracker site.
//
// Where this differs from a plain reading of the protocol notes:
//   - Each announce goes out twice when no connection id is known for the
//     site: the connection-id-0 announce (which our own trackers answer) and
//     the standard connect (protocol id 0x41727101980); a connect reply brings
//     a connection id, cached for a minute per site, and the announce with
//     that id follows at once. With a cached id only that announce is sent.
//   - Every request carries a random transaction id remembered with its
//     site; a reply counts only when it comes from that site's address and
//     port with the id of a request still outstanding (kUdpRequestLifetimeMs),
//     so no other host can hand us peers.
//   - The IP field is 0 (the tracker takes the sender) unless an address is
//     configured; the key field carries the download's random key.
//
// Threads: Announce and the datagram slot run on any pool thread; the request
// table and the connection-id cache are guarded by lock_, a leaf lock never
// held while calling the sink or sending.
#pragma once

#include <cstdint>
#include <vector>

#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/udp_socket.h"
#include "updater/engine/swarm/announce_target.h"

namespace updater {

inline constexpr int kUdpAnnounceSize = 100;
inline constexpr int kUdpConnectSize = 16;
inline constexpr int kUdpConnectReplySize = 16;
inline constexpr int kUdpAnnounceReplyHead = 20;
inline constexpr uint64_t kUdpProtocolId = 0x41727101980ull;
inline constexpr uint32_t kUdpActionConnect = 0;
inline constexpr uint32_t kUdpActionAnnounce = 1;
inline constexpr uint32_t kUdpActionError = 3;
// How long a connection id from a connect reply is used.
inline constexpr uint64_t kConnectionIdLifetimeMs = 60000;
// How long a request waits for its reply.
inline constexpr uint64_t kUdpRequestLifetimeMs = 15000;
// Requests remembered at once; the oldest goes first when full.
inline constexpr size_t kMaxUdpRequests = 512;

struct UdpAnnounceFields {
    uint64_t connectionId = 0;
    uint32_t transactionId = 0;
    AnnounceData data;
    AnnounceEvent event = AnnounceEvent::kNone;
    uint32_t localIp = 0;  // host order; 0: the tracker takes the sender
    uint32_t key = 0;
    uint16_t listenPort = 0;
};

// The 100-byte announce and the 16-byte connect, integers big-endian.
void WriteUdpAnnounce(const UdpAnnounceFields& fields, uint8_t out[kUdpAnnounceSize]);
void WriteUdpConnect(uint32_t transactionId, uint8_t out[kUdpConnectSize]);

struct UdpTrackerReply {
    uint32_t action = 0;
    uint32_t transactionId = 0;
    uint64_t connectionId = 0;  // action 0
    int32_t interval = 0;       // action 1
    int32_t leechers = 0;
    int32_t seeders = 0;
    std::vector<TrackerPeer> peers;  // network byte order
};

// Reads one datagram on its own. UPD_E_TRACKER_TOO_SHORT for 7 bytes or
// fewer, or a reply shorter than its action needs; S_FALSE for an error
// reply (its text is not read); UPD_E_TRACKER_UNKNOWN_ACTION for the rest.
// A partial peer record at the end is ignored.
HRESULT ParseUdpTrackerReply(const uint8_t* data, int length, UdpTrackerReply* reply);

// Who hears the answered announces: the tracker manager.
class IUdpTrackerSink {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    // An announce reply from |from| for the row with |rowKey|.
    virtual void OnUdpAnnounceReply(uint32_t rowKey, const SocketAddress& from,
                                    const UdpTrackerReply& reply) = 0;
    virtual ~IUdpTrackerSink() = default;
};

class UdpTracker : public UdpSocket {
public:
    explicit UdpTracker(IUdpTrackerSink* sink);

    // Opens on |localIp| (host order, 0 for any) and an ephemeral port.
    HRESULT Start(uint32_t localIp);
    // Announces |fields| (its ids are set here) for |rowKey| to |to|.
    HRESULT Announce(uint32_t rowKey, const SocketAddress& to, const UdpAnnounceFields& fields);
    // The datagram slot's work, with its result: S_OK when a reply was taken.
    // UPD_E_TRACKER_BAD_REQUEST when it answers no outstanding request of
    // its sender, UPD_E_TRACKER_UNEXPECTED_ACTION for an unsolicited connect.
    HRESULT HandleDatagram(const SocketAddress& from, const uint8_t* data, int length);
    void OnDatagram(const SocketAddress& from, const char* data, int length) override;
    // Drops the sink; later datagrams go nowhere (the owner's shutdown).
    void Detach();

    // For tests: requests outstanding now and whether |to| has a cached id.
    size_t Outstanding();
    bool HasConnectionId(const SocketAddress& to);

protected:
    ~UdpTracker() override;

private:
    enum class Kind { kAnnounce, kConnect };
    struct Request {
        uint32_t transactionId;
        SocketAddress to;
        Kind kind;
        uint32_t rowKey;
        uint64_t sentMs;
        UdpAnnounceFields fields;  // for a connect: the announce that follows
    };
    struct CachedId {
        SocketAddress to;
        uint64_t connectionId;
        uint64_t obtainedMs;
    };
    // Under lock_: a transaction id no outstanding request uses.
    uint32_t NewTransactionId();
    void ExpireLocked(uint64_t now);
    void RememberLocked(const Request& request);
    HRESULT SendAnnounceWithId(uint32_t rowKey, const SocketAddress& to, UdpAnnounceFields fields,
                               uint64_t connectionId);

    SpinLock lock_;
    IUdpTrackerSink* sink_;          // counted; guarded by lock_
    std::vector<Request> requests_;  // guarded by lock_
    std::vector<CachedId> ids_;      // guarded by lock_
};

// Random 32-bit values from the system's generator (tracker keys and
// transaction ids).
uint32_t RandomU32();

}  // namespace updater
