/*
 * Formats an announce as a GET path and turns the tracker's bencoded reply into an
 * HttpAnnounceReply. SendHttpAnnounce checks the connection, builds the path in a stack buffer and
 * starts the request; the caller hands the body to ParseHttpAnnounceReply later. The parser looks
 * for a failure reason first, then the interval and counts, then the peers in compact or list
 * form. Both forms yield addresses and ports in network order, while the configured local address
 * is in host order.
 */
#include "updater/engine/swarm/http_tracker.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/swarm/bencode.h"

namespace updater {
namespace {

// Compares byte ranges directly, so the result does not depend on the C locale.
bool Unreserved(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

const char* EventText(AnnounceEvent event) {
    switch (event) {
        case AnnounceEvent::kStarted:
            return "started";
        case AnnounceEvent::kCompleted:
            return "completed";
        case AnnounceEvent::kStopped:
            return "stopped";
        case AnnounceEvent::kNone:
            break;
    }
    // Null makes BuildHttpAnnouncePath leave out "&event=" altogether.
    return nullptr;
}

// A dotted IPv4 address of four decimal parts 0..255, nothing else; host order.
bool ParseDotted(const char* text, size_t length, uint32_t* ip) {
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        uint32_t part = 0;
        size_t digits = 0;
        // Three digits at most keep |part| below 1000. A fourth digit stays unread and then fails
        // the test for a dot or for the end of the text.
        while (i < length && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || part > 255) return false;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= length || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != length) return false;
    *ip = value;
    return true;
}

// One dictionary item of a peer list; false when it is no usable peer.
bool ReadPeerItem(const uint8_t* item, size_t length, TrackerPeer* peer) {
    if (length == 0 || item[0] != 'd') return false;
    const char* ipText = nullptr;
    size_t ipLength = 0;
    int64_t port = 0;
    if (!BencodeGetString(item, length, "ip", &ipText, &ipLength)) return false;
    if (!BencodeGetInt64(item, length, "port", &port)) return false;
    // The port is checked as 64 bits before the cast below, which would turn 65536 into 0.
    if (port < 1 || port > 65535 || ipLength < 1 || ipLength > kMaxPeerIpText) return false;
    uint32_t ip = 0;
    if (!ParseDotted(ipText, ipLength, &ip) || ip == 0 || ip == 0xFFFFFFFFu) return false;
    // Stored in network order to match the compact form, whose bytes are copied as they come.
    peer->ip = htonl(ip);
    peer->port = htons(static_cast<uint16_t>(port));
    return true;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

size_t PercentEncodeStrict(const uint8_t* data, size_t length, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that c >> 4 is a valid index for bytes of 0x80 and up. A slash, 0x2F, gives
        // digits 2 and 15, hence "%2F".
        uint8_t c = data[i];
        if (Unreserved(c)) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '%';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        }
    }
    out[n] = '\0';
    return n;
}

int BuildHttpAnnouncePath(const AnnounceParams& params, char* out, size_t size) {
    const AnnounceData& d = *params.data;
    // Room for the worst case, in which every byte becomes three characters, plus the NUL.
    char hash[3 * kSha1Size + 1];
    char peer[3 * kSha1Size + 1];
    PercentEncodeStrict(d.infoHash, kSha1Size, hash);
    PercentEncodeStrict(d.peerId, kSha1Size, peer);
    char ip[32] = "";
    if (params.localIp != 0) {
        uint32_t a = params.localIp;
        // The top byte comes first: 0x7F000001 prints as 127.0.0.1. The longest result has 19
        // characters and fits.
        std::snprintf(ip, sizeof(ip), "&ip=%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    }
    char event[32] = "";
    if (const char* text = EventText(params.event)) std::snprintf(event, sizeof(event), "&event=%s", text);
    // Hash and peer id are already encoded, so no byte of theirs can end a parameter early. The
    // key is printed signed: 0xDEADBEEF appears as -559038737.
    int n =
        std::snprintf(out, size,
                      "/announce?info_hash=%s&peer_id=%s%s&port=%u&uploaded=%" PRId64 "&downloaded=%" PRId64
                      "&left=%" PRId64 "&key=%d%s&numwant=200&compact=1&no_peer_id=1",
                      hash, peer, ip, static_cast<unsigned>(params.listenPort), d.uploaded, d.downloaded,
                      d.left, static_cast<int32_t>(params.key), event);
    // snprintf returns the length it wanted without the NUL, so n equal to |size| already means a
    // lost character.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    return n;
}

HRESULT ParseHttpAnnounceReply(const void* body, size_t length, HttpAnnounceReply* reply) {
    *reply = HttpAnnounceReply{};
    size_t whole = 0;
    // |whole| is the length of the outer dictionary and bounds the lookups below; bytes after its
    // end are ignored.
    if (length == 0 || ElementLength(body, length, &whole) != kBencodeDictionary)
        return UPD_E_HTTP_UNEXPECTED;
    const char* text = nullptr;
    size_t textLength = 0;
    // Read before "interval", because a refusal may carry nothing else and its text would be lost.
    if (BencodeGetString(body, whole, "failure reason", &text, &textLength)) {
        // The buffer has one byte more than the limit and was zeroed above, so a cut text stays
        // terminated.
        size_t n = textLength < kMaxFailureReason ? textLength : kMaxFailureReason;
        for (size_t i = 0; i < n; ++i) {
            // The text goes into a log line: no controls.
            uint8_t c = static_cast<uint8_t>(text[i]);
            reply->failureReason[i] = (c < 32 || c == 127) ? '?' : static_cast<char>(c);
        }
        // An empty reason becomes "?", so that it differs from the "" that means no reason was
        // given.
        if (n == 0) std::strcpy(reply->failureReason, "?");
        return UPD_E_HTTP_UNEXPECTED;
    }
    int64_t v = 0;
    if (!BencodeGetInt64(body, whole, "interval", &v)) return UPD_E_HTTP_UNEXPECTED;
    reply->interval = Clamp32(v);
    // An absent optional figure leaves its field at the 0 set by the reset.
    if (BencodeGetInt64(body, whole, "min interval", &v)) reply->minInterval = Clamp32(v);
    if (BencodeGetInt64(body, whole, "complete", &v)) reply->complete = Clamp32(v);
    if (BencodeGetInt64(body, whole, "incomplete", &v)) reply->incomplete = Clamp32(v);

    const uint8_t* peers = nullptr;
    size_t peersLength = 0;
    int kind = BencodeFind(body, whole, "peers", &peers, &peersLength);
    // An absent "peers" key ends here too, with hasPeers still false.
    if (kind == kBencodeMalformed) return S_OK;
    reply->hasPeers = true;
    if (kind == kBencodeString) {
        const char* recordsText = nullptr;
        size_t bytes = 0;
        if (!BencodeGetString(body, whole, "peers", &recordsText, &bytes)) return UPD_E_HTTP_UNEXPECTED;
        const uint8_t* records = reinterpret_cast<const uint8_t*>(recordsText);
        // A record is 4 address bytes and 2 port bytes. 13 bytes leave a remainder of 1, so the
        // whole list is refused and hasPeers is taken back.
        if (bytes % 6 != 0) {
            reply->hasPeers = false;
            return UPD_E_HTTP_UNEXPECTED;
        }
        size_t count = bytes / 6;
        reply->peers.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            TrackerPeer p;
            std::memcpy(&p.ip, records + 6 * i, 4);
            std::memcpy(&p.port, records + 6 * i + 4, 2);
            reply->peers.push_back(p);
        }
        return S_OK;
    }
    // Any other type, such as an integer, counts as present but yields no peers.
    if (kind != kBencodeList) return S_OK;
    size_t cursor = 0;
    // Skipped items use up the limit as well.
    for (int items = 0; items < kMaxPeerListItems; ++items) {
        int64_t itemLength = BencodeNextItem(peers, peersLength, &cursor);
        // Peers read before this point are kept and the reply still succeeds.
        if (itemLength <= 0) break;
        TrackerPeer p;
        // The cursor already stands past the item, so its start is found by stepping back by its
        // length.
        if (ReadPeerItem(peers + cursor - static_cast<size_t>(itemLength), static_cast<size_t>(itemLength),
                         &p)) {
            reply->peers.push_back(p);
        } else {
            ++reply->skippedItems;
        }
    }
    return S_OK;
}

HRESULT SendHttpAnnounce(HttpConnection* connection, const AnnounceParams& params) {
    // A connection that is busy or about to close is refused before anything is built, so one
    // request is outstanding at a time.
    if (connection->State() != SOCKET_OPEN || connection->CloseAfterResponse() ||
        connection->RequestStateNow() != REQUEST_IDLE) {
        return UPD_E_HTTP_NOT_READY;
    }
    char path[kAnnouncePathSize];
    if (BuildHttpAnnouncePath(params, path, sizeof(path)) < 0) return E_INVALIDARG;
    return connection->SendGet(path);
}

}  // namespace updater
