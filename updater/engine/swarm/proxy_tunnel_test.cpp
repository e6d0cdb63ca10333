/*
 * Checks the text of the CONNECT request and the reading of proxy replies, the latter from a table
 * of whole, partial and malformed headers.
 */
#include "updater/engine/swarm/proxy_tunnel.h"

#include <gtest/gtest.h>

#include <string>

namespace updater {
namespace {

TEST(ProxyTunnel, TheConnectRequestNamesItsHost) {
    char out[kProxyConnectSize];
    // The address is in host byte order, top byte first: 0x0A, 0x00, 0x01, 0x02 gives 10.0.1.2.
    size_t n = FormatProxyConnect(out, 0x0A000102, 6881);
    EXPECT_EQ(std::string(out, n), "CONNECT 10.0.1.2:6881 HTTP/1.1\r\nHost: 10.0.1.2:6881\r\n\r\n");
}

TEST(ProxyTunnel, RepliesAreReadFromTheirFirstByte) {
    struct Case {
        const char* name;
        std::string reply;
        HRESULT result;
        // Length up to and including the empty line, without tunnel bytes: 17 + 16 + 2 = 35 for
        // the reply with one header line. It stays 0 where no length is expected.
        size_t header;
    } cases[] = {
        {"established", "HTTP/1.1 200 Connection established\r\n\r\n", S_OK, 39},
        {"with headers and tunnel bytes",
         "HTTP/1.0 200 OK\r\nProxy-agent: x\r\n\r\n\x13"
         "BitTorrent",
         S_OK, 35},
        {"bare LFs", "HTTP/1.1 200 OK\n\n", S_OK, 17},
        {"no reason phrase", "HTTP/1.1 200\r\n\r\n", S_OK, 16},
        {"incomplete status line", "HTTP/1.1 20", S_FALSE, 0},
        {"incomplete header", "HTTP/1.1 200 OK\r\nVia: a\r\n", S_FALSE, 0},
        {"short prefix so far", "HTT", S_FALSE, 0},
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", UPD_E_PROXY_CONNECT, 0},
        {"not HTTP", "SSH-2.0-x\r\n", UPD_E_MSG_PARSE, 0},
        {"control byte in the status line", "HTTP/1.1 200 O\x01K\r\n\r\n", UPD_E_MSG_PARSE, 0},
        {"control byte in the version", "HTTP/1\x02.1 200 OK\r\n\r\n", UPD_E_MSG_PARSE, 0},
        {"letters in the code", "HTTP/1.1 2x0 OK\r\n\r\n", UPD_E_MSG_PARSE, 0},
        {"no code", "HTTP/1.1  OK\r\n\r\n", UPD_E_MSG_PARSE, 0},
        {"header past the bound", "HTTP/1.1 200 OK\r\nX: " + std::string(1000, 'a'), UPD_E_MSG_PARSE, 0},
    };
    for (const Case& c : cases) {
        size_t header = 0;
        EXPECT_EQ(ParseProxyReply(c.reply.data(), c.reply.size(), &header), c.result) << c.name;
        // The parser writes the length only together with S_OK, so other results leave nothing to
        // compare.
        if (c.result == S_OK) {
            EXPECT_EQ(header, c.header) << c.name;
        }
    }
}

}  // namespace
}  // namespace updater
