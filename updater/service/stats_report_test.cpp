/*
 * Checks the progress text on hand-made records, then runs the report against scripted HTTP
 * servers under a fake clock, so long waits pass at once. The fixture writes the configuration and
 * version files whose values end up in the query, and source_ supplies the records and the proxy
 * text. Advancing the clock by a tick can start an attempt that runs on other threads, so the
 * tests wait for the server to see it before they move the clock again.
 */
#include "updater/service/stats_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "testing/http_script_server.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/build_settings.h"
#include "updater/service/machine_code.h"
#include "updater/service/version_key.h"

namespace updater {
namespace {

using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

struct Row {
    uint32_t key;
    uint16_t flags;
    int32_t size;
    int32_t done;
};

// The offsets must match what FormatPackageProgress reads: key at 0, flags at 4, size at 36, bytes
// done at 40. The name fills bytes 6 to 25 and does not show in the text.
void AppendRecord(ByteBuffer& b, const Row& r) {
    uint8_t rec[kStatusRecordSize] = {};
    std::memcpy(rec, &r.key, 4);
    std::memcpy(rec + 4, &r.flags, 2);
    std::strcpy(reinterpret_cast<char*>(rec + 6), "update_xxxxxxxx.exe");
    std::memcpy(rec + 36, &r.size, 4);
    std::memcpy(rec + 40, &r.done, 4);
    b.Append(rec, sizeof rec);
}

std::string Progress(std::vector<Row> rows) {
    ByteBuffer b;
    for (const Row& r : rows) AppendRecord(b, r);
    return FormatPackageProgress(b.Begin(), b.Size());
}

// Each key byte prints as two decimal digits: 0x0C031200 is 12, 03, 18, 00. Sizes of 0 and -5
// divide by 1, and the extra flag 0x4000 changes nothing.
TEST(StatsProgressTest, PendingPackagesAreWrittenWithFourDecimals) {
    struct Case {
        std::vector<Row> rows;
        const char* text;
    } cases[] = {
        {{{0x0C031200, PKG_SWARM, 1000, 250}}, "&pak12031800=0.2500BT"},
        {{{0x0C031200, PKG_COMPLETE | 0x4000, 1000, 1000}}, "&pak12031800=1"},
        {{{0x0C031200, PKG_INSTALLED, 1000, 10}}, ""},
        {{{0x01020304, 0, 0, 3}}, "&pak01020304=3.0000"},
        {{{0x01020304, 0, -5, 0}, {0x01020305, 0, 3, 1}}, "&pak01020304=0.0000&pak01020305=0.3333"},
    };
    for (const Case& c : cases) EXPECT_EQ(Progress(c.rows), c.text);
    // A locale with a decimal comma changes nothing.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"}) {
        // Locales that are not installed are skipped, so on some machines this loop checks
        // nothing.
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        EXPECT_EQ(Progress({{1, 0, 4, 1}}), "&pak00000001=0.2500") << name;
        // The locale is process-wide and would leak into later tests.
        std::setlocale(LC_NUMERIC, "C");
    }
}

// Prepare reads this on a pool thread, so tests fill rows and proxy before Start.
class FakeSource : public IStatsSource {
public:
    void FillStatusRecords(ByteBuffer& b) override {
        for (const Row& r : rows) AppendRecord(b, r);
    }
    String ProxyText() override { return String(proxy.c_str()); }
    std::vector<Row> rows;
    std::string proxy;
};

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const char kError[] = "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n";

class StatsReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WsaLibrary::Start(), S_OK);
        ASSERT_TRUE(platform::MakeDirectories(dir_ / "updater"));
        ASSERT_TRUE(platform::WriteWholeFile(dir_ / "updater/config", "[Player]\nUserId=17\n"));
        // The explicit length keeps the NUL bytes. The first four, read as little-endian, are
        // 0x0C031100, which the query shows as 12031700.
        ASSERT_TRUE(platform::WriteWholeFile(dir_ / "(Version)", std::string("\x00\x11\x03\x0c\0\0\0\0", 8)));
        source_.rows = {{0x0C031200, PKG_SWARM, 1000, 250}, {0x0C031100, PKG_INSTALLED, 5, 5}};
    }
    void TearDown() override {
        // Stopped before source_ is destroyed, since Prepare may be reading it. report_ is null
        // when a test was skipped before Make.
        if (report_) report_->Stop();
    }
    // Separate from SetUp so that a test can first write its own settings file.
    void Make() {
        config_ = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir_.Path().c_str()));
        report_ = RefPtr<StatsReport>::Adopt(new StatsReport(&source_, config_.get()));
    }
    std::string Query() {
        char mcode[16];
        std::snprintf(mcode, sizeof mcode, "%08x", MachineCode());
        return std::string("/ps/vmyx/stats_package?userid=17&cver=12031700&uver=1&mcode=") + mcode +
               "&pak12031800=0.2500BT";
    }

    TempDirForTest dir_;
    FakeSource source_;
    RefPtr<UpdaterConfig> config_;
    RefPtr<StatsReport> report_;
};

TEST_F(StatsReportTest, TheReportGoesToTheBuiltInHostAndIsRetriedOnlyAfter30s) {
    platform::ScopedFakeClock clock;
    HttpScriptServer host(0x7F000207, kStatsPort);  // GH_UPDATER_STATS_HOST
    if (!host.Ok()) GTEST_SKIP() << "cannot bind " << GH_UPDATER_STATS_HOST << ":184";
    host.AddConnection({ReadRequest(), SendBytes(kError)});
    host.AddConnection({ReadRequest(), SendBytes(kOk)});
    host.AddConnection({ReadRequest(), SendBytes(kOk)});
    Make();
    ASSERT_EQ(report_->Start(), S_OK);
    clock->Advance(kStatsTickMs);
    ASSERT_TRUE(host.WaitForRequests(1));
    EXPECT_EQ(host.Requests()[0], "GET " + Query() +
                                      " HTTP/1.1\r\nHost: " GH_UPDATER_STATS_HOST
                                      ":184\r\nUser-Agent: Dunmar\r\nAccept: */*\r\n\r\n");
    // The failed attempt must be over before time moves on, so that the ticks below measure only
    // the 30 s wait.
    ASSERT_TRUE(host.WaitForPeerClose(0));
    // 10 s and 20 s after the failed attempt: nothing; at 30 s the retry.
    clock->Advance(kStatsTickMs);
    clock->Advance(kStatsTickMs);
    EXPECT_FALSE(host.WaitForAccepted(2, 300));
    clock->Advance(kStatsTickMs);
    ASSERT_TRUE(host.WaitForRequests(2));
    // The server has the request before the report has read the answer, so this polls for about a
    // second at most. The fake clock stands still meanwhile, which allows the exact comparison
    // below.
    for (int i = 0; i < 500 && report_->LastReportTime() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(report_->LastReportTime(), clock->UnixSeconds());
    // Answered: quiet for six hours, until a version answer resets it.
    clock->Advance(6 * kStatsTickMs);
    // The 60 s just passed exceed the retry wait, so only the six-hour rule holds the report back.
    EXPECT_FALSE(host.WaitForAccepted(3, 300));
    report_->ResetLastReport();
    // With the last report at 0 and the last attempt 70 s old, both waits are over.
    clock->Advance(kStatsTickMs);
    EXPECT_TRUE(host.WaitForRequests(3));
}

TEST_F(StatsReportTest, WithAProxyTheAbsoluteFormGoesToTheProxy) {
    platform::ScopedFakeClock clock;
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / "Vormi8Updater_test.ini", "[Stats]\nSite=127.0.0.8\n"));
    HttpScriptServer proxy;
    proxy.AddConnection({ReadRequest(), SendBytes(kOk)});
    source_.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    Make();
    ASSERT_EQ(report_->Start(), S_OK);
    clock->Advance(kStatsTickMs);
    ASSERT_TRUE(proxy.WaitForRequests(1));
    // The request line carries the full URL, as a proxy needs, and Host names the site, not the
    // proxy.
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://127.0.0.8:184" + Query() +
                  " HTTP/1.1\r\nHost: 127.0.0.8:184\r\nUser-Agent: Dunmar\r\nAccept: */*\r\n\r\n");
}

TEST_F(StatsReportTest, AHangingAttemptIsDroppedAfterAMinute) {
    platform::ScopedFakeClock clock;
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / "Vormi8Updater_test.ini", "[Stats]\nSite=127.0.0.8\n"));
    HttpScriptServer proxy;
    proxy.AddConnection({ReadRequest(), ReadRequest()});  // never answers
    source_.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    Make();
    ASSERT_EQ(report_->Start(), S_OK);
    clock->Advance(kStatsTickMs);
    ASSERT_TRUE(proxy.WaitForRequests(1));
    // The attempt began at the first tick, so five more make it 50 s old, short of the 60 s limit.
    for (int i = 0; i < 5; ++i) clock->Advance(kStatsTickMs);
    EXPECT_FALSE(proxy.WaitForPeerClose(0, 200));
    clock->Advance(kStatsTickMs);  // 60 s
    EXPECT_TRUE(proxy.WaitForPeerClose(0));
}

}  // namespace
}  // namespace updater
