#include "updater/service/version_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/signature.h"
#include "testing/http_script_server.h"
#include "testing/tinyproxy_fixture.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/version_answer.h"

namespace updater {
namespace {

using testing_support::CloseConnection;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A VersionInfo body: serial, updater version 5, MD5, site CRC, threshold 1,
// then the package keys given.
std::string Body(uint32_t serial, std::vector<uint32_t> keys = {0x0C031200}, uint32_t threshold = 1) {
    std::string b;
    Put32(b, serial);
    Put32(b, 5);
    b.append(16, '\x11');
    Put32(b, 0x1234);
    Put32(b, 0);
    Put32(b, threshold);
    Put32(b, 0);
    for (uint32_t k : keys) {
        Put32(b, k);
        Put32(b, 1000);
        Put32(b, 0x4000);
    }
    return b;
}

std::string Answer(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" +
           body;
}

// Real time, bounded: socket events arrive on completion threads.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

uint32_t First() {
    return 0;
}

class VersionQueryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WsaLibrary::Start(), S_OK); }
    void TearDown() override {
        query_->Stop();
        registry_->Release();
    }
    void AddSite(uint32_t ip, uint16_t port) {
        char name[32];
        FormatIpAddress(name, ip, false);
        registry_->Set(name, port, 0, 0);
    }
    HRESULT Start(const char* proxy = "", uint32_t version = 0x0C031200) {
        query_->SetRandom(&First);
        return query_->Start(registry_, proxy, version);
    }
    bool Answered() { return query_->GetState() == QUERY_ANSWERED; }
    std::string TakenAnswer() {
        ByteBuffer b;
        query_->CopyAnswer(b);
        return std::string(reinterpret_cast<const char*>(b.Begin()), b.Size());
    }
    int Answers(const char* proxy = "") {
        for (const ProxyCandidate& c : query_->Candidates())
            if (std::strcmp(c.text.Text(), proxy) == 0) return c.answers;
        return -1;
    }

    IEntryRegistry* registry_ = CreateEntryRegistry();
    RefPtr<VersionQuery> query_ = RefPtr<VersionQuery>::Adopt(new VersionQuery);
};

TEST_F(VersionQueryTest, ASingleSiteGetsTheExactRequestAndItsAnswerIsTakenAtOnce) {
    HttpScriptServer site;
    ASSERT_TRUE(site.Ok());
    const std::string body = Body(7);
    site.AddConnection({ReadRequest(), SendBytes(Answer(body))});
    AddSite(0x7F000001, site.Port());
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(Start(), UPD_E_ALREADY_INITIALIZED);
    ASSERT_TRUE(site.WaitForRequests(1));
    EXPECT_EQ(site.Requests()[0],
              "GET /ps/vmyx/cver?cver=0c031200 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(site.Port()) +
                  "\r\nUser-Agent: Dunmar\r\nAccept: */*\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Answered(); }));
    EXPECT_EQ(TakenAnswer(), body);
}

TEST_F(VersionQueryTest, TheLargerSerialWinsAfterTwoSecondsOrWhenTwoAgree) {
    platform::ScopedFakeClock clock;
    HttpScriptServer a(0x7F000001, 0), b(0x7F000002, 0);
    ASSERT_TRUE(a.Ok() && b.Ok());
    a.AddConnection({ReadRequest(), SendBytes(Answer(Body(7)))});
    b.AddConnection({ReadRequest(), SendBytes(Answer(Body(9)))});
    AddSite(0x7F000001, a.Port());
    AddSite(0x7F000002, b.Port());
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Answers() == 2; }));
    clock->Advance(1900);
    EXPECT_FALSE(WaitUntil([&] { return Answered(); }, 100));
    clock->Advance(200);
    ASSERT_TRUE(WaitUntil([&] { return Answered(); }));
    EXPECT_EQ(VersionSerial(reinterpret_cast<const uint8_t*>(TakenAnswer().data()), 40), 9u);
}

TEST_F(VersionQueryTest, TwoAgreeingAnswersAreTakenWithoutWaiting) {
    platform::ScopedFakeClock clock;
    HttpScriptServer a(0x7F000001, 0), b(0x7F000002, 0);
    ASSERT_TRUE(a.Ok() && b.Ok());
    a.AddConnection({ReadRequest(), SendBytes(Answer(Body(9)))});
    b.AddConnection({ReadRequest(), SendBytes(Answer(Body(9)))});
    AddSite(0x7F000001, a.Port());
    AddSite(0x7F000002, b.Port());
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Answered(); }));
}

TEST(VersionInfoTest, MalformedBodiesAreRefused) {
    std::string wrongLength = Body(1);
    wrongLength.push_back('x');
    std::string highFirst = Body(1, {0xFFFFFFFF});
    struct Case {
        const char* what;
        std::string body;
        HRESULT result;
    } cases[] = {
        {"valid", Body(3, {9, 8, 1}), S_OK},
        {"no packages", Body(3, {}), S_OK},
        {"key 0xFFFFFFFF first", highFirst, UPD_E_FILE_CONTENT},
        {"keys not falling", Body(3, {8, 8}), UPD_E_FILE_CONTENT},
        {"keys rising", Body(3, {1, 2}), UPD_E_FILE_CONTENT},
        {"serial 0", Body(0), UPD_E_FILE_CONTENT},
        {"threshold 0", Body(1, {5}, 0), UPD_E_FILE_CONTENT},
        {"length 41", Body(1, {}) + "x", UPD_E_FILE_CONTENT},
        {"length 39", Body(1, {}).substr(0, 39), UPD_E_FILE_CONTENT},
        {"length 53", wrongLength, UPD_E_FILE_CONTENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidateVersionInfo(reinterpret_cast<const uint8_t*>(c.body.data()),
                                      static_cast<uint32_t>(c.body.size())),
                  c.result)
            << c.what;
    }
    std::string updaterZero = Body(1);
    std::memset(updaterZero.data() + 4, 0, 4);
    EXPECT_EQ(ValidateVersionInfo(reinterpret_cast<const uint8_t*>(updaterZero.data()), 52),
              UPD_E_FILE_CONTENT);
}

// Hostile sites: a refused body, a second response on the same connection, a
// cut body, a body without a length, an oversized one. Only good answers count.
TEST_F(VersionQueryTest, HostileAnswersOnlyFinishTheirConnection) {
    platform::ScopedFakeClock clock;
    // The first three (in name order) finish without an answer, so the next
    // three are asked at once.
    HttpScriptServer cut(0x7F000001, 0), unbounded(0x7F000002, 0), huge(0x7F000003, 0), bad(0x7F000004, 0),
        good(0x7F000005, 0), twice(0x7F000006, 0);
    const std::string first = Body(4);
    cut.AddConnection({ReadRequest(), SendBytes(Answer(Body(60)).substr(0, 80)), CloseConnection()});
    unbounded.AddConnection({ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\n\r\n" + Body(70)), ReadRequest()});
    huge.AddConnection(
        {ReadRequest(),
         SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(8000, 'x')),
         ReadRequest()});
    bad.AddConnection({ReadRequest(), SendBytes(Answer(Body(50, {1, 2})))});
    good.AddConnection({ReadRequest(), SendBytes(Answer(Body(3)))});
    twice.AddConnection({ReadRequest(), SendBytes(Answer(first) + Answer(Body(99, {7})))});
    HttpScriptServer* all[] = {&cut, &unbounded, &huge, &bad, &good, &twice};
    uint32_t ip = 0x7F000001;
    for (HttpScriptServer* s : all) {
        ASSERT_TRUE(s->Ok());
        AddSite(ip++, s->Port());
    }
    ASSERT_EQ(Start(), S_OK);
    for (HttpScriptServer* s : all) ASSERT_TRUE(s->WaitForRequests(1));
    ASSERT_TRUE(unbounded.WaitForPeerClose(0));              // no length: not taken
    ASSERT_TRUE(huge.WaitForPeerClose(0));                   // closed at the pending limit
    ASSERT_TRUE(WaitUntil([&] { return Answers() == 3; }));  // bad is counted, then refused
    clock->Advance(2100);
    ASSERT_TRUE(WaitUntil([&] { return Answered(); }));
    EXPECT_EQ(TakenAnswer(), first);  // serial 4: 99 came second on its connection, 60 and 70 were cut
}

TEST_F(VersionQueryTest, SignedAnswersCountOnlyWithAValidSignatureAndNeverRollBack) {
    uint8_t pk[platform::kSignaturePublicKeySize], sk[platform::kSignatureSecretKeySize];
    ASSERT_TRUE(platform::MakeSigningKeyPair(pk, sk));
    auto sign = [&](const std::string& body) {
        uint8_t sig[platform::kSignatureSize];
        EXPECT_TRUE(platform::SignDetached(body.data(), body.size(), sk, sig));
        return "x-signature: " + platform::BytesToHex(sig, sizeof sig) + "\r\n";
    };
    const std::string b8 = Body(8), b9 = Body(9), b10 = Body(10);
    struct Case {
        const char* what;
        std::string answer;
        bool taken;
    } cases[] = {
        {"no signature", Answer(b10), false},
        {"signature of another body", Answer(b10, sign(b9)), false},
        {"garbled signature", Answer(b10, "x-signature: zz\r\n"), false},
        {"older serial", Answer(b8, sign(b8)), false},
        {"the applied serial again", Answer(b9, sign(b9)), true},
        {"valid", Answer(b10, sign(b10)), true},
    };
    for (const Case& c : cases) {
        HttpScriptServer site;
        site.AddConnection({ReadRequest(), SendBytes(c.answer), ReadRequest()});
        registry_->Clear();
        AddSite(0x7F000001, site.Port());
        query_->SetSigningKey(pk);
        query_->SetMinimumSerial(9);
        ASSERT_EQ(Start(), S_OK);
        ASSERT_TRUE(site.WaitForPeerClose(0)) << c.what;
        EXPECT_EQ(WaitUntil([&] { return Answered(); }, c.taken ? 5000 : 200), c.taken) << c.what;
        query_->Stop();
    }
}

// No answer for 10 s: direct, then http_proxy, then the best candidate once.
TEST_F(VersionQueryTest, SilenceWalksThroughTheProxies) {
    platform::ScopedFakeClock clock;
    HttpScriptServer site(0x7F000001, 0), configured(0x7F000004, 0), system(0x7F000005, 0);
    for (HttpScriptServer* s : {&site, &configured, &system}) {
        ASSERT_TRUE(s->Ok());
        for (int i = 0; i < 3; ++i) s->AddConnection({ReadRequest(), Hold()});
    }
    AddSite(0x7F000001, site.Port());
    const std::string configuredText = "127.0.0.4:" + std::to_string(configured.Port());
    const std::string systemText = "127.0.0.5:" + std::to_string(system.Port());
    setenv("http_proxy", ("http://" + systemText + "/").c_str(), 1);
    ASSERT_EQ(Start(configuredText.c_str()), S_OK);
    ASSERT_TRUE(configured.WaitForRequests(1));
    EXPECT_EQ(configured.Requests()[0].rfind("GET http://127.0.0.1:" + std::to_string(site.Port()) +
                                                 "/ps/vmyx/cver?cver=0c031200 HTTP/1.1\r\n",
                                             0),
              0u);

    clock->Advance(10100);
    ASSERT_TRUE(site.WaitForRequests(1));
    EXPECT_STREQ(query_->CurrentProxy().Text(), "");
    clock->Advance(10100);
    ASSERT_TRUE(system.WaitForRequests(1));
    EXPECT_STREQ(query_->CurrentProxy().Text(), systemText.c_str());
    clock->Advance(10100);
    // No answers anywhere: the configured proxy, which made connections, wins.
    ASSERT_TRUE(configured.WaitForRequests(2));
    EXPECT_STREQ(query_->CurrentProxy().Text(), configuredText.c_str());
    clock->Advance(10100);
    EXPECT_FALSE(site.WaitForAccepted(2, 200));
    EXPECT_FALSE(system.WaitForAccepted(2, 50));
    EXPECT_FALSE(configured.WaitForAccepted(3, 50));
    unsetenv("http_proxy");
    for (HttpScriptServer* s : {&site, &configured, &system})
        for (int i = 0; i < 3; ++i) s->Release();
}

TEST_F(VersionQueryTest, ProxyTextsAreCountedWithoutRegardToCase) {
    HttpScriptServer proxy(0x7F000001, 0);
    proxy.AddConnection({ReadRequest(), SendBytes(Answer(Body(5)))});
    AddSite(0x7F000002, 1234);
    // A name, resolved on the pool, and in mixed case.
    const std::string port = std::to_string(proxy.Port());
    ASSERT_EQ(Start(("LocalHost:" + port).c_str()), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Answered(); }));
    EXPECT_EQ(Answers(("localhost:" + port).c_str()), 1);
    EXPECT_EQ(query_->Candidates()[0].connections, 1);
}

TEST_F(VersionQueryTest, TheAnswerComesBackThroughARealProxy) {
    testing_support::TinyproxyFixture tinyproxy;
    if (!tinyproxy.Start()) GTEST_SKIP() << tinyproxy.Error();
    HttpScriptServer site;
    const std::string body = Body(12);
    site.AddConnection({ReadRequest(), SendBytes(Answer(body))});
    AddSite(0x7F000001, site.Port());
    ASSERT_EQ(Start(("127.0.0.1:" + std::to_string(tinyproxy.Port())).c_str()), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Answered(); }, 10000));
    EXPECT_EQ(TakenAnswer(), body);
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].rfind("GET /ps/vmyx/cver?cver=0c031200 HTTP/1.", 0), 0u);
}

TEST_F(VersionQueryTest, PortEightyIsNotWrittenInEitherForm) {
    // Through a proxy the connection goes to the proxy, so the site's port 80
    // needs no listener.
    HttpScriptServer proxy;
    proxy.AddConnection({ReadRequest(), Hold()});
    AddSite(0x7F000009, 80);
    ASSERT_EQ(Start(("127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1), S_OK);
    ASSERT_TRUE(proxy.WaitForRequests(1));
    EXPECT_EQ(proxy.Requests()[0].rfind("GET http://127.0.0.9/ps/vmyx/cver?cver=00000001 HTTP/1.1\r\n"
                                        "Host: 127.0.0.9\r\n",
                                        0),
              0u);
    proxy.Release();
    query_->Stop();

    HttpScriptServer direct(0x7F000009, 80);
    if (!direct.Ok()) GTEST_SKIP() << "cannot bind 127.0.0.9:80";
    direct.AddConnection({ReadRequest(), Hold()});
    ASSERT_EQ(Start("", 1), S_OK);
    ASSERT_TRUE(direct.WaitForRequests(1));
    EXPECT_EQ(
        direct.Requests()[0].rfind("GET /ps/vmyx/cver?cver=00000001 HTTP/1.1\r\nHost: 127.0.0.9\r\n", 0), 0u);
    direct.Release();
}

TEST(ClientVersionTest, TheVersionFileMustHoldEightBytes) {
    TempDirForTest dir;
    EXPECT_EQ(ReadClientVersion(dir.Path().c_str()), 0u);
    ASSERT_TRUE(
        platform::WriteWholeFile(dir / "(Version)", std::string("\x00\x12\x03\x0c\x00\x00\x00\x00", 8)));
    EXPECT_EQ(ReadClientVersion(dir.Path().c_str()), 0x0C031200u);
    ASSERT_TRUE(platform::WriteWholeFile(dir / "(Version)", std::string("\x00\x12\x03\x0c\x00\x00\x00", 7)));
    EXPECT_EQ(ReadClientVersion(dir.Path().c_str()), 0u);
    uint8_t out[8];
    EXPECT_EQ(ReadVersionFile(dir.Path().c_str(), out), UPD_E_FILE_LENGTH);
    ASSERT_TRUE(platform::WriteWholeFile(dir / "(Version)", std::string(9, '\x01')));
    EXPECT_EQ(ReadVersionFile(dir.Path().c_str(), out), UPD_E_FILE_LENGTH);
}

}  // namespace
}  // namespace updater
