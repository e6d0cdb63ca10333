// The WinInet objects on libcurl: the object path as it is sent, the system
// proxy (tinyproxy through http_proxy), no redirects, and a body read in
// blocks with its end and its breaking off told apart.
#include "platform/inet/inet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "testing/http_script_server.h"
#include "testing/tinyproxy_fixture.h"

namespace {

using testing_support::CloseConnection;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

// EncodeObjectPath works on strings alone, so no server is needed. The cases cover a backslash, a
// missing and a present leading slash, '?' and '#', which would otherwise start a query or a
// fragment, and the empty name.
TEST(InetObjectPath, SlashesLeadingSlashAndPercentEncodedUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"Updata\\list.dll", "/Updata/list.dll"},
        {"/Updata/a b.dll", "/Updata/a%20b.dll"},
        {"Updata/游戏/x?y#z", "/Updata/%E6%B8%B8%E6%88%8F/x%3Fy%23z"},
        {"", "/"},
    };
    for (const auto& [object, path] : cases) EXPECT_EQ(platform::EncodeObjectPath(object), path) << object;
}

// Stops when Read returns 0; an exception from Read passes through and drops what was gathered.
// The small block makes longer bodies take several reads: 9 buffered bytes come as 7 and 2.
std::string ReadAll(CHttpFile& file) {
    std::string body;
    char block[7];
    while (const UINT n = file.Read(block, sizeof block)) body.append(block, n);
    return body;
}

// The 302 must come back with its own length and body, and the single recorded request shows that
// /other was not fetched.
TEST(InetRequest, ARedirectIsAnAnswerNotFollowed) {
    HttpScriptServer server;
    server.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 5\r\n\r\nmoved"),
         CloseConnection()});
    CInternetSession session;
    std::unique_ptr<CHttpConnection> c(session.GetHttpConnection("127.0.0.1", server.Port()));
    // The locals are destroyed in reverse order, so the request goes before its connection and the
    // connection before its session, as their references require.
    std::unique_ptr<CHttpFile> f(c->OpenRequest("GET", "Updata\\x"));
    ASSERT_TRUE(f->SendRequest());
    DWORD status = 0;
    ASSERT_TRUE(f->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 302u);
    CString length;
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, length));
    EXPECT_EQ(length, "5");
    EXPECT_EQ(ReadAll(*f), "moved");
    EXPECT_EQ(server.Requests().size(), 1u);
    // The search is pinned to position 0, so the request must begin with this line; it also shows
    // the backslash turned into a slash.
    EXPECT_EQ(server.Requests()[0].rfind("GET /Updata/x HTTP/1.1\r\n", 0), 0u);
}

// The head promises 100 bytes and 9 arrive. SendRequest still succeeds, because the head is
// complete; the failure surfaces in Read.
TEST(InetRequest, ABodyCutShortThrowsWithTheLibraryText) {
    HttpScriptServer server;
    server.AddConnection({ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"),
                          CloseConnection()});
    CInternetSession session;
    std::unique_ptr<CHttpConnection> c(session.GetHttpConnection("127.0.0.1", server.Port()));
    std::unique_ptr<CHttpFile> f(c->OpenRequest("GET", "x"));
    ASSERT_TRUE(f->SendRequest());
    try {
        ReadAll(*f);
        ADD_FAILURE() << "the short body was taken as complete";
    } catch (const CInternetException& e) {
        EXPECT_FALSE(e.Text().empty());
    }
}

TEST(InetSession, ThePreconfiguredProxyComesFromHttpProxy) {
    testing_support::TinyproxyFixture proxy;
    if (!proxy.Start()) GTEST_SKIP() << proxy.Error();
    HttpScriptServer server;
    server.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), CloseConnection()});
    const std::string url = "http://127.0.0.1:" + std::to_string(proxy.Port());
    ::setenv("http_proxy", url.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    CInternetSession session;
    std::unique_ptr<CHttpConnection> c(session.GetHttpConnection("127.0.0.1", server.Port()));
    std::unique_ptr<CHttpFile> f(c->OpenRequest("GET", "Updata/list.dll"));
    ASSERT_TRUE(f->SendRequest());
    EXPECT_EQ(ReadAll(*f), "ok");
    EXPECT_EQ(server.Requests().size(), 1u);
    // With the proxy gone the same request cannot leave: it did go through it.
    proxy.Stop();
    std::unique_ptr<CHttpFile> again(c->OpenRequest("GET", "Updata/list.dll"));
    EXPECT_THROW(again->SendRequest(), CInternetException);
    // http_proxy still names the stopped proxy here, so an answer shows that direct access ignores
    // the variable.
    CInternetSession direct(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT);
    server.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), CloseConnection()});
    std::unique_ptr<CHttpConnection> d(direct.GetHttpConnection("127.0.0.1", server.Port()));
    std::unique_ptr<CHttpFile> plain(d->OpenRequest("GET", "Updata/list.dll"));
    ASSERT_TRUE(plain->SendRequest());
    EXPECT_EQ(ReadAll(*plain), "ok");
    ::unsetenv("http_proxy");
}

}  // namespace
