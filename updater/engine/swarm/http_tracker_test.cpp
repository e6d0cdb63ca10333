/*
 * Checks the announce path against exact text and the reply parser against hand-written bencoded
 * bodies. Small helpers assemble strings, compact records and peer lists, so a table of cases can
 * cover good, partly usable and broken replies. Separate tests cover the escape set, byte order
 * and the cleaning of a failure reason. No connection is opened.
 */
#include "updater/engine/swarm/http_tracker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace updater {
namespace {

AnnounceData FixedData() {
    AnnounceData d;
    // Steps through the byte range: 0x20 becomes "%20", 0x2D stays "-", and the 19th value, 266,
    // wraps to 0x0A.
    for (size_t i = 0; i < kSha1Size; ++i) d.infoHash[i] = static_cast<uint8_t>(i * 13 + 0x20);
    // Exactly 20 characters, copied without the NUL, with all four unreserved marks plus a space
    // and a slash that must be escaped.
    std::memcpy(d.peerId, "-QX0100-a~b.c_d-e f/", kSha1Size);
    d.uploaded = 5;
    // Larger than 32 bits, so a narrower print format would show in the path.
    d.downloaded = 1234567890123;
    d.left = 16384;
    return d;
}

TEST(HttpTrackerTest, AnnouncePathIsByteExact) {
    AnnounceData d = FixedData();
    // In field order: data, key, event, local address in host order, port. The key has its top bit
    // set to show the signed output.
    AnnounceParams p{&d, 0xDEADBEEF, AnnounceEvent::kStarted, 0x7F000001, 6881};
    char path[kAnnouncePathSize];
    ASSERT_GT(BuildHttpAnnouncePath(p, path, sizeof(path)), 0);
    EXPECT_STREQ(path,
                 "/announce?info_hash=%20-%3AGTan%7B%88%95%A2%AF%BC%C9%D6%E3%F0%FD%0A%17"
                 "&peer_id=-QX0100-a~b.c_d-e%20f%2F&ip=127.0.0.1&port=6881&uploaded=5"
                 "&downloaded=1234567890123&left=16384&key=-559038737&event=started"
                 "&numwant=200&compact=1&no_peer_id=1");
}

TEST(HttpTrackerTest, RegularAnnounceHasNoEventAndNoAddressUnlessConfigured) {
    AnnounceData d = FixedData();
    AnnounceParams p{&d, 7, AnnounceEvent::kNone, 0, 1};
    char path[kAnnouncePathSize];
    ASSERT_GT(BuildHttpAnnouncePath(p, path, sizeof(path)), 0);
    std::string s = path;
    EXPECT_EQ(s.find("&event="), std::string::npos);
    EXPECT_EQ(s.find("&ip="), std::string::npos);
    // The key directly followed by numwant shows that the event leaves nothing behind, not even an
    // empty parameter.
    EXPECT_NE(s.find("&key=7&numwant=200"), std::string::npos);
    // The fixed start and the encoded hash alone are longer than 40 characters.
    EXPECT_EQ(BuildHttpAnnouncePath(p, path, 40), -1);
}

TEST(HttpTrackerTest, StrictEncodingKeepsOnlyUnreservedBytes) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    // One extra byte takes the NUL; the resize below cuts the string back to the written length.
    std::string out(3 * all.size() + 1, '\0');
    size_t n = PercentEncodeStrict(reinterpret_cast<const uint8_t*>(all.data()), all.size(), out.data());
    out.resize(n);
    // 66 unreserved characters stay, the other 190 bytes take three each.
    EXPECT_EQ(n, 66u + 190u * 3u);
    // The excerpts cover the edges of the allowed ranges, where an off-by-one comparison would
    // show.
    EXPECT_NE(out.find("%5B%5C%5D%5E_%60abc"), std::string::npos);
    EXPECT_NE(out.find("-.%2F0123"), std::string::npos);
    EXPECT_NE(out.find("z%7B%7C%7D~%7F%80"), std::string::npos);
}

std::string Compact(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += std::string("\x7F\x00\x00\x01", 4) + static_cast<char>(0x1A) + static_cast<char>(i);
    return s;
}

// Bencoded string: "abc" becomes "3:abc".
std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

std::string ListOf(int count, const std::string& ip = "127.0.0.2") {
    std::string s = "l";
    for (int i = 0; i < count; ++i) s += "d2:ip" + Str(ip) + "4:porti" + std::to_string(1000 + i) + "ee";
    return s + "e";
}

struct ReplyCase {
    const char* name;
    std::string body;
    HRESULT result;
    bool hasPeers;
    size_t peers;
    int skipped;
};

TEST(HttpTrackerTest, RepliesAreReadAsTheTableSays) {
    // Left without the opening "d" and closing "e", so each case can append its own "peers" value.
    const std::string base = "8:completei3e10:incompletei4e8:intervali1800e";
    // With 250 items the parser stops at 200 and counts none as skipped. ListOf(1).substr(1) drops
    // the "l" so its item joins a list already opened. The body cut short promises 12 bytes and
    // has 3, so the outer dictionary fails and hasPeers stays false.
    const ReplyCase cases[] = {
        {"12 compact bytes", "d" + base + "5:peers" + Str(Compact(2)) + "e", S_OK, true, 2, 0},
        {"13 compact bytes", "d" + base + "5:peers" + Str(Compact(2) + "x") + "e", UPD_E_HTTP_UNEXPECTED,
         false, 0, 0},
        {"250 list items", "d" + base + "5:peers" + ListOf(250) + "e", S_OK, true, 200, 0},
        {"host name item skipped",
         "d" + base + "5:peersl" + "d2:ip9:localhost4:porti5ee" + ListOf(1).substr(1) + "e", S_OK, true, 1,
         1},
        {"30-character ip", "d" + base + "5:peers" + ListOf(1, std::string(30, '1')) + "e", S_OK, true, 0, 1},
        {"broadcast and zero",
         "d" + base + "5:peersld2:ip7:0.0.0.04:porti5eed2:ip15:255.255.255.2554:porti5eeee", S_OK, true, 0,
         2},
        {"port out of range", "d" + base + "5:peersld2:ip9:127.0.0.14:porti65536eeee", S_OK, true, 0, 1},
        {"missing incomplete", "d8:completei3e8:intervali60e5:peers" + Str(Compact(1)) + "e", S_OK, true, 1,
         0},
        {"missing interval", "d8:completei3e10:incompletei4e5:peers" + Str(Compact(1)) + "e",
         UPD_E_HTTP_UNEXPECTED, false, 0, 0},
        {"failure reason only",
         "d14:failure reason6:banned"
         "e",
         UPD_E_HTTP_UNEXPECTED, false, 0, 0},
        {"no peers", "d" + base + "e", S_OK, false, 0, 0},
        {"peers not a list", "d" + base + "5:peersi5ee", S_OK, true, 0, 0},
        {"not bencoded", "<html>", UPD_E_HTTP_UNEXPECTED, false, 0, 0},
        {"cut short", "d" + base + "5:peers12:abc", UPD_E_HTTP_UNEXPECTED, false, 0, 0},
        {"empty", "", UPD_E_HTTP_UNEXPECTED, false, 0, 0},
    };
    for (const ReplyCase& c : cases) {
        // Names the failing row, since the checks below are shared by all cases.
        SCOPED_TRACE(c.name);
        HttpAnnounceReply reply;
        EXPECT_EQ(ParseHttpAnnounceReply(c.body.data(), c.body.size(), &reply), c.result);
        EXPECT_EQ(reply.hasPeers, c.hasPeers);
        EXPECT_EQ(reply.peers.size(), c.peers);
        EXPECT_EQ(reply.skippedItems, c.skipped);
    }
}

TEST(HttpTrackerTest, PeersAndFiguresComeOutInNetworkOrder) {
    std::string body =
        "d8:completei3e10:incompletei4e8:intervali1800e12:min intervali900e5:peers" + Str(Compact(1)) + "e";
    HttpAnnounceReply reply;
    ASSERT_EQ(ParseHttpAnnounceReply(body.data(), body.size(), &reply), S_OK);
    EXPECT_EQ(reply.interval, 1800);
    EXPECT_EQ(reply.minInterval, 900);
    EXPECT_EQ(reply.complete, 3);
    EXPECT_EQ(reply.incomplete, 4);
    ASSERT_EQ(reply.peers.size(), 1u);
    EXPECT_EQ(ntohl(reply.peers[0].ip), 0x7F000001u);
    // Port bytes 1A 00 read high byte first give 0x1A00, or 6656.
    EXPECT_EQ(ntohs(reply.peers[0].port), 0x1A00);

    body = "d8:intervali60e5:peersld2:ip8:10.1.2.34:porti6881eeee";
    // Reuses the filled reply: a single peer afterwards shows that the parser clears it first. The
    // list form must give the same byte order as the compact one.
    ASSERT_EQ(ParseHttpAnnounceReply(body.data(), body.size(), &reply), S_OK);
    ASSERT_EQ(reply.peers.size(), 1u);
    EXPECT_EQ(ntohl(reply.peers[0].ip), 0x0A010203u);
    EXPECT_EQ(ntohs(reply.peers[0].port), 6881);
}

TEST(HttpTrackerTest, FailureReasonIsKeptWithoutControls) {
    // The newline is one of the 9 counted bytes and comes out as "?". The body has no interval, so
    // the text survives because the reason is read first.
    std::string body = "d14:failure reason9:not\nknowne";
    HttpAnnounceReply reply;
    EXPECT_EQ(ParseHttpAnnounceReply(body.data(), body.size(), &reply), UPD_E_HTTP_UNEXPECTED);
    EXPECT_STREQ(reply.failureReason, "not?known");
}

}  // namespace
}  // namespace updater
