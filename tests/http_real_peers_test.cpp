// The HTTP client against real servers on loopback: nginx for ranges,
// keep-alive, ranges past the end and the update sites' private headers, tinyproxy for
// requests in the proxy form.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "testing/http_fakes.h"
#include "testing/nginx_fixture.h"
#include "testing/tinyproxy_fixture.h"
#include "updater/engine/runtime/http_connection.h"

namespace updater {
namespace {

using testing_support::EventLog;
using testing_support::FakeScheduler;
using testing_support::RecordingSink;

// Runs HttpConnection against an nginx and a tinyproxy on loopback, whose address stands here in
// host byte order. SetUp serves a random file of 100000 bytes and an empty one; each test then
// stores its first request in the sink's send function and calls Start. Later requests go out
// directly on the same connection once it is idle again. The fakes write what happens to a shared
// event log, and a test has to wait for the matching event before it looks at the header, body or
// state.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr char kDigest[] = "00112233445566778899aabbccddeeff";

// The fixed seed gives the same bytes in every run, and random content makes a range that is off
// by one byte show up in the comparison.
std::string RandomBytes(size_t n) {
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

class RealPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        data_ = RandomBytes(100000);
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before nginx starts.
        std::ofstream(nginx_.Root() + "/data.bin", std::ios::binary) << data_;
        std::ofstream(nginx_.Root() + "/empty.bin", std::ios::binary);
        // The update sites send the file's digest and answer a matching
        // conditional request with 304.
        nginx_.AddServerConfig(std::string("    location = /data.bin {\n") + "      add_header content-md5 " +
                               kDigest + ";\n" + "      if ($http_if_none_match_md5 = \"" + kDigest +
                               "\") { return 304; }\n" + "    }\n");
        ASSERT_TRUE(nginx_.Start()) << nginx_.Error();
        scheduler_ = RefPtr<FakeScheduler>::Adopt(new FakeScheduler(&log_));
        sink_ = RefPtr<RecordingSink>::Adopt(new RecordingSink(&log_));
        // The scheduler gets a bare pointer while sink_ holds the reference; TearDown takes the
        // pointer back before the sink goes.
        scheduler_->Lend(sink_.get());
    }
    // Closing comes first, then the wait until nothing is pending, and only then is the reference
    // dropped. conn_ is null when a test has already done this itself.
    void TearDown() override {
        if (conn_) {
            conn_->Close();
            EXPECT_TRUE(log_.WaitUntil([&] { return conn_->Pending() == 0; }));
        }
        conn_.Reset();
        scheduler_->Lend(nullptr);
    }
    // sink_->send must be set before this call, because the first request is made by that function
    // and not here.
    void Start() {
        conn_ = RefPtr<HttpConnection>::Adopt(new HttpConnection(scheduler_.get(), kLoopback, nginx_.Port()));
        conn_->ScheduleNext();
    }
    // The Range header has to be added between BeginRequest and EndHead. The method is static so
    // that the send lambdas, which capture nothing, can call it.
    static HRESULT Ranged(HttpConnection* c, const char* path, const char* range) {
        c->BeginRequest(path, "GET");
        c->AppendCommonHeaders();
        c->AddHeader("Range", range);
        c->EndHead();
        return c->SendComposed();
    }
    bool WaitIdle() {
        return log_.WaitUntil([&] { return conn_->RequestStateNow() == REQUEST_IDLE; });
    }

    // Members are destroyed in reverse order: the references to connection, sink and scheduler go
    // before the log that the fakes write to, and nginx goes last.
    testing_support::NginxFixture nginx_;
    std::string data_;
    EventLog log_;
    RefPtr<FakeScheduler> scheduler_;
    RefPtr<RecordingSink> sink_;
    RefPtr<HttpConnection> conn_;
};

TEST_F(RealPeerTest, RangesOverOneKeptAliveConnection) {
    // Both ends of a byte range are included, so 100-199 is 100 bytes, the same as substr(100,
    // 100).
    sink_->send = [](HttpConnection* c) { return Ranged(c, "/data.bin", "bytes=100-199"); };
    Start();
    ASSERT_TRUE(log_.WaitFor("head 206"));
    ASSERT_TRUE(log_.WaitFor("range bytes 100-199/100000"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sink_->Body(), data_.substr(100, 100));
    EXPECT_STREQ(conn_->Header().Field("content-md5"), kDigest);

    // The rest of the file on the same connection, in pieces with offsets.
    ASSERT_EQ(Ranged(conn_.get(), "/data.bin", "bytes=200-"), S_OK);
    // The 2 asks for the second such event; the one left by the first request would otherwise end
    // the wait at once.
    ASSERT_TRUE(log_.WaitFor("head 206", 2));
    // The sink still holds the first 100 bytes, and 99800 more arrive from offset 200. Together
    // that is 99900, the file without its first 100 bytes.
    ASSERT_TRUE(log_.WaitUntil([&] { return sink_->Body().size() == data_.size() - 100; }, 10000));
    EXPECT_EQ(sink_->Body(), data_.substr(100));
    EXPECT_EQ(log_.Count("noted"), 1);  // connected once
    EXPECT_EQ(conn_->ResponsesReceived(), 2);
    EXPECT_EQ(conn_->State(), SOCKET_OPEN);
}

TEST_F(RealPeerTest, RangesPastTheEndAndEmptyFiles) {
    // nginx answers a range on an empty file with the whole (empty) file; the
    // update sites' "bytes */0" form is covered by the scripted server.
    sink_->send = [](HttpConnection* c) { return Ranged(c, "/empty.bin", "bytes=0-99"); };
    Start();
    ASSERT_TRUE(log_.WaitFor("head 200")) << ::testing::PrintToString(log_.Events());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(conn_->Header().ContentLength(), 0);
    // The last byte has offset 99999, so this range starts just past the end; the 416 answer tells
    // the real size instead of a range.
    ASSERT_EQ(Ranged(conn_.get(), "/data.bin", "bytes=100000-"), S_OK);
    ASSERT_TRUE(log_.WaitFor("head 416"));
    ASSERT_TRUE(log_.WaitFor("range bytes */100000"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(conn_->State(), SOCKET_OPEN);
}

TEST_F(RealPeerTest, TheDigestHeadersOfTheUpdateSites) {
    sink_->send = [](HttpConnection* c) { return c->SendConditionalGet("/data.bin", kDigest); };
    Start();
    ASSERT_TRUE(log_.WaitFor("head 304"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(sink_->Body().empty());
    // A different digest fetches the file.
    ASSERT_EQ(conn_->SendConditionalGet("/data.bin", "ffffffffffffffffffffffffffffffff"), S_OK);
    ASSERT_TRUE(log_.WaitFor("head 200"));
    ASSERT_TRUE(log_.WaitUntil([&] { return sink_->Body().size() == data_.size(); }, 10000));
    EXPECT_EQ(sink_->Body(), data_);
    // A missing file.
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(conn_->SendGet("/missing.bin"), S_OK);
    ASSERT_TRUE(log_.WaitFor("head 404"));
}

TEST_F(RealPeerTest, AbsoluteRequestsThroughAProxy) {
    testing_support::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Error();
    scheduler_->proxy = {kLoopback, proxy.Port()};
    // Without a digest nginx's condition for 304 does not match, so the whole file comes back with
    // 200.
    sink_->send = [](HttpConnection* c) { return c->SendConditionalGet("/data.bin", nullptr); };
    Start();
    ASSERT_TRUE(log_.WaitFor("head 200", 1, 10000));
    ASSERT_TRUE(log_.WaitUntil([&] { return sink_->Body().size() == data_.size(); }, 10000));
    EXPECT_EQ(sink_->Body(), data_);
    EXPECT_STREQ(conn_->Header().Field("content-md5"), kDigest);
    // The proxy is a local of this test and stops before TearDown runs, so the connection is
    // closed and drained here while the proxy is still there.
    conn_->Close();
    ASSERT_TRUE(log_.WaitUntil([&] { return conn_->Pending() == 0; }));
    conn_.Reset();
}

}  // namespace
}  // namespace updater
