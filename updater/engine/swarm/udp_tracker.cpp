/*
 * Writes and reads the tracker datagrams and pairs each accepted reply with the request it
 * answers. Announce stores a request under lock_ and then sends; a datagram enters through
 * OnDatagram, is parsed without the lock, and HandleDatagram looks up its request. A connect reply
 * feeds the id cache and triggers a second announce, while an announce reply goes to the sink. The
 * request table and the id cache are the shared state, and both are pruned by age at the start of
 * Announce and of the lookup.
 */
#include "updater/engine/swarm/udp_tracker.h"

#include <openssl/rand.h>

#include <cstring>
#include <random>

#include "platform/base/clock.h"

namespace updater {
namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Most significant byte first, whatever the byte order of the host: 0x01020304 is stored as 01 02
// 03 04.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v >> 32));
    Put32(p + 4, static_cast<uint32_t>(v));
}
uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Get64(const uint8_t* p) {
    return (uint64_t{Get32(p)} << 32) | Get32(p + 4);
}

bool SameEndpoint(const SocketAddress& a, const SocketAddress& b) {
    return a.ip == b.ip && a.port == b.port;
}

uint64_t Now() {
    return platform::GetClock().NowMs();
}

}  // namespace

uint32_t RandomU32() {
    uint32_t v = 0;
    // RAND_bytes returns 1 on success; on any other result the value is drawn from
    // std::random_device instead.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof(v)) != 1) {
        std::random_device device;
        v = device();
    }
    return v;
}

// Each field has a fixed offset, and the last one ends at 98 + 2 = 100. Callers may pass an
// uninitialised buffer, since every byte is written here.
void WriteUdpAnnounce(const UdpAnnounceFields& f, uint8_t out[kUdpAnnounceSize]) {
    Put64(out, f.connectionId);
    Put32(out + 8, kUdpActionAnnounce);
    Put32(out + 12, f.transactionId);
    std::memcpy(out + 16, f.data.infoHash, kSha1Size);
    std::memcpy(out + 36, f.data.peerId, kSha1Size);
    Put64(out + 56, static_cast<uint64_t>(f.data.downloaded));
    Put64(out + 64, static_cast<uint64_t>(f.data.left));
    Put64(out + 72, static_cast<uint64_t>(f.data.uploaded));
    Put32(out + 80, static_cast<uint32_t>(f.event));
    Put32(out + 84, f.localIp);
    Put32(out + 88, f.key);
    // All ones is -1 as a signed number, which in the UDP tracker protocol leaves the number of
    // peers to the tracker.
    Put32(out + 92, 0xFFFFFFFFu);
    Put16(out + 96, f.listenPort);
    Put16(out + 98, 0);
}

void WriteUdpConnect(uint32_t transactionId, uint8_t out[kUdpConnectSize]) {
    Put64(out, kUdpProtocolId);
    Put32(out + 8, kUdpActionConnect);
    Put32(out + 12, transactionId);
}

HRESULT ParseUdpTrackerReply(const uint8_t* data, int length, UdpTrackerReply* reply) {
    *reply = UdpTrackerReply{};
    // Action and transaction id take 8 bytes and are common to all replies, so nothing can be read
    // from less.
    if (length <= 7) return UPD_E_TRACKER_TOO_SHORT;
    reply->action = Get32(data);
    reply->transactionId = Get32(data + 4);
    switch (reply->action) {
        case kUdpActionConnect:
            if (length < kUdpConnectReplySize) return UPD_E_TRACKER_TOO_SHORT;
            reply->connectionId = Get64(data + 8);
            return S_OK;
        case kUdpActionAnnounce: {
            if (length < kUdpAnnounceReplyHead) return UPD_E_TRACKER_TOO_SHORT;
            reply->interval = static_cast<int32_t>(Get32(data + 8));
            reply->leechers = static_cast<int32_t>(Get32(data + 12));
            reply->seeders = static_cast<int32_t>(Get32(data + 16));
            // Six bytes a peer, rounded down: a reply of 32 bytes holds (32 - 20) / 6 = 2 peers,
            // and so does one of 37.
            int count = (length - kUdpAnnounceReplyHead) / 6;
            reply->peers.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = data + kUdpAnnounceReplyHead + 6 * i;
                // Address and port are copied as raw bytes and so stay in network order, unlike
                // the counters above, which are converted.
                std::memcpy(&reply->peers[static_cast<size_t>(i)].ip, p, 4);
                std::memcpy(&reply->peers[static_cast<size_t>(i)].port, p + 4, 2);
            }
            return S_OK;
        }
        case kUdpActionError:
            // S_FALSE is a success code, so HandleDatagram goes on to match the error reply and to
            // retire the request it answers.
            return S_FALSE;
        default:
            return UPD_E_TRACKER_UNKNOWN_ACTION;
    }
}

UdpTracker::UdpTracker(IUdpTrackerSink* sink) : sink_(sink) {
    if (sink_) sink_->AddRef();
}

UdpTracker::~UdpTracker() {
    if (sink_) sink_->Release();
}

HRESULT UdpTracker::Start(uint32_t localIp) {
    SocketAddress local{localIp, 0};
    HRESULT hr = Open(&local, 2);
    if (Failed(hr)) return hr;
    (void)SetConnReset(false);
    return S_OK;
}

// The pointer is taken out under the lock but released after it, because Release may run the
// sink's own code. A HandleDatagram that has already taken its own reference can still call the
// sink after this returns.
void UdpTracker::Detach() {
    IUdpTrackerSink* sink;
    {
        SpinLockGuard g(lock_);
        sink = sink_;
        sink_ = nullptr;
        requests_.clear();
    }
    if (sink) sink->Release();
}

// Draws again on a clash. The table holds at most kMaxUdpRequests entries, so a free id is found
// quickly among 2^32.
uint32_t UdpTracker::NewTransactionId() {
    for (;;) {
        uint32_t id = RandomU32();
        bool used = false;
        for (const Request& r : requests_) used = used || r.transactionId == id;
        if (!used) return id;
    }
}

// Compacts both tables in place and keeps their order, which RememberLocked relies on. A request
// sent at 1000 ms is kept at 15999 and dropped at 16000.
void UdpTracker::ExpireLocked(uint64_t now) {
    size_t kept = 0;
    for (size_t i = 0; i < requests_.size(); ++i) {
        if (now - requests_[i].sentMs < kUdpRequestLifetimeMs) requests_[kept++] = requests_[i];
    }
    requests_.resize(kept);
    kept = 0;
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (now - ids_[i].obtainedMs < kConnectionIdLifetimeMs) ids_[kept++] = ids_[i];
    }
    ids_.resize(kept);
}

void UdpTracker::RememberLocked(const Request& request) {
    // New requests go to the back, so the front is the oldest. A reply to the one dropped here
    // will no longer be matched.
    if (requests_.size() >= kMaxUdpRequests) requests_.erase(requests_.begin());
    requests_.push_back(request);
}

// Takes fields by value so that the two ids can be filled in without touching the caller's copy.
HRESULT UdpTracker::SendAnnounceWithId(uint32_t rowKey, const SocketAddress& to, UdpAnnounceFields fields,
                                       uint64_t connectionId) {
    {
        SpinLockGuard g(lock_);
        fields.connectionId = connectionId;
        fields.transactionId = NewTransactionId();
        // Stored before the datagram is sent, because the reply may be handled on another thread
        // before SendTo returns. If sending fails, the entry stays until it expires.
        RememberLocked(Request{fields.transactionId, to, Kind::kAnnounce, rowKey, Now(), fields});
    }
    uint8_t datagram[kUdpAnnounceSize];
    WriteUdpAnnounce(fields, datagram);
    return SendTo(&to, datagram, kUdpAnnounceSize, 0, 0, 0);
}

HRESULT UdpTracker::Announce(uint32_t rowKey, const SocketAddress& to, const UdpAnnounceFields& fields) {
    uint64_t now = Now();
    bool cached = false;
    uint64_t connectionId = 0;
    uint32_t connectId = 0;
    {
        SpinLockGuard g(lock_);
        ExpireLocked(now);
        for (const CachedId& c : ids_) {
            if (SameEndpoint(c.to, to)) {
                cached = true;
                connectionId = c.connectionId;
            }
        }
        if (!cached) {
            connectId = NewTransactionId();
            // The connect keeps a copy of the announce fields, from which HandleDatagram builds
            // the follow-up once the id arrives.
            RememberLocked(Request{connectId, to, Kind::kConnect, rowKey, now, fields});
        }
    }
    if (cached) return SendAnnounceWithId(rowKey, to, fields, connectionId);
    // Without a cached id two requests are outstanding, each with its own transaction id. The
    // connect is sent even if the announce fails, and the first failure is the one returned.
    HRESULT hr = SendAnnounceWithId(rowKey, to, fields, 0);
    uint8_t connect[kUdpConnectSize];
    WriteUdpConnect(connectId, connect);
    HRESULT hr2 = SendTo(&to, connect, kUdpConnectSize, 0, 0, 0);
    return Failed(hr) ? hr : hr2;
}

HRESULT UdpTracker::HandleDatagram(const SocketAddress& from, const uint8_t* data, int length) {
    UdpTrackerReply reply;
    HRESULT parsed = ParseUdpTrackerReply(data, length, &reply);
    if (Failed(parsed)) return parsed;
    uint64_t now = Now();
    Request request;
    IUdpTrackerSink* sink = nullptr;
    {
        SpinLockGuard g(lock_);
        ExpireLocked(now);
        size_t i = 0;
        while (i < requests_.size() &&
               !(requests_[i].transactionId == reply.transactionId && SameEndpoint(requests_[i].to, from))) {
            ++i;
        }
        if (i == requests_.size()) return UPD_E_TRACKER_BAD_REQUEST;
        // Copied because the entry is erased below, while its row key and fields are needed after
        // the lock is released.
        request = requests_[i];
        // On a mismatch of kinds the request stays in the table, so the proper reply can still be
        // taken. An error reply is accepted for either kind.
        if (reply.action == kUdpActionConnect && request.kind != Kind::kConnect) {
            return UPD_E_TRACKER_UNEXPECTED_ACTION;
        }
        if (reply.action == kUdpActionAnnounce && request.kind != Kind::kAnnounce) {
            return UPD_E_TRACKER_UNEXPECTED_ACTION;
        }
        // Erased before anything is done with the reply, so a duplicate of the datagram finds no
        // request and has no effect.
        requests_.erase(requests_.begin() + static_cast<std::ptrdiff_t>(i));
        if (reply.action == kUdpActionConnect) {
            bool found = false;
            // Updates the entry of this site if there is one, which keeps a single id per endpoint
            // for the search in Announce.
            for (CachedId& c : ids_) {
                if (SameEndpoint(c.to, from)) {
                    c.connectionId = reply.connectionId;
                    c.obtainedMs = now;
                    found = true;
                }
            }
            if (!found) ids_.push_back(CachedId{from, reply.connectionId, now});
        } else if (reply.action == kUdpActionAnnounce) {
            // The other half of the pair sent with it has no more use.
            size_t kept = 0;
            // Drops the other requests of this row to this site. If the announce with id 0 is
            // answered first, a later connect reply matches nothing and causes no second announce.
            for (size_t k = 0; k < requests_.size(); ++k) {
                if (!(requests_[k].rowKey == request.rowKey && SameEndpoint(requests_[k].to, from))) {
                    requests_[kept++] = requests_[k];
                }
            }
            requests_.resize(kept);
            sink = sink_;
            // The extra reference keeps the sink alive for the call below, which is made without
            // the lock, even if Detach runs in between.
            if (sink) sink->AddRef();
        }
    }
    if (reply.action == kUdpActionConnect) {
        // The announce with id 0 stays outstanding beside this one; whichever is answered first
        // clears the other.
        HRESULT hr = SendAnnounceWithId(request.rowKey, from, request.fields, reply.connectionId);
        return Failed(hr) ? hr : S_OK;
    }
    if (reply.action == kUdpActionError) return S_FALSE;
    if (sink) {
        sink->OnUdpAnnounceReply(request.rowKey, from, reply);
        sink->Release();
    }
    return S_OK;
}

void UdpTracker::OnDatagram(const SocketAddress& from, const char* data, int length) {
    (void)HandleDatagram(from, reinterpret_cast<const uint8_t*>(data), length);
}

size_t UdpTracker::Outstanding() {
    SpinLockGuard g(lock_);
    // Counts what is in the table, including requests past their lifetime that have not been
    // pruned yet.
    return requests_.size();
}

bool UdpTracker::HasConnectionId(const SocketAddress& to) {
    SpinLockGuard g(lock_);
    for (const CachedId& c : ids_) {
        // Checks the age itself, since an old id stays in the cache until the next pruning.
        if (SameEndpoint(c.to, to) && Now() - c.obtainedMs < kConnectionIdLifetimeMs) return true;
    }
    return false;
}

}  // namespace updater
