/*
 * Tests the settings object and the daemon that runs on it, with a temporary folder as the program
 * folder. The settings test compares an object made before the settings file exists with one made
 * after it, and the limits test starts a daemon for each row of a table. The last test runs two
 * daemons in turn over the same folder, each pointed at a local scripted server whose answers are
 * signed with a key made in the test. Each run builds its own settings and daemon, so what the
 * second run knows of the first lies on disk.
 */
#include "updater/service/daemon.h"

#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <thread>

#include "platform/base/file.h"
#include "platform/base/signature.h"
#include "testing/http_script_server.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/version_answer.h"

namespace updater {
namespace {

TEST(UpdaterConfigTest, WithoutTheSettingsFileEveryKeyHasItsDefaultForGood) {
    TempDirForTest dir;
    RefPtr<UpdaterConfig> config = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
    ASSERT_TRUE(
        platform::WriteWholeFile(dir / kTestIniName,
                                 "[app]\nLogFlags=7\n[Nework]\nTrafficLimitIn=5\n[App]\nSilentSetup=0\n"
                                 "[Stats]\nSite=10.0.0.1\n"));
    // Created after the start: nothing changes.
    EXPECT_FALSE(config->Present());
    EXPECT_EQ(config->LogFlags(), 0);
    // The limits count in units of 1024 bytes per second: the next test expects a daemon with
    // these defaults to use 61440 and 10240.
    EXPECT_EQ(config->TrafficLimitIn(), 60);
    EXPECT_EQ(config->TrafficLimitOut(), 10);
    EXPECT_EQ(config->SilentSetup(), 1);
    EXPECT_TRUE(config->StatsSite().IsEmpty());
    EXPECT_EQ(config->AutorunEnable(), 1);
    EXPECT_EQ(config->UserId(), 0);

    RefPtr<UpdaterConfig> later = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
    EXPECT_TRUE(later->Present());
    EXPECT_EQ(later->LogFlags(), 7);
    EXPECT_EQ(later->TrafficLimitIn(), 5);
    EXPECT_EQ(later->TrafficLimitOut(), 10);  // missing key
    EXPECT_EQ(later->SilentSetup(), 0);
    EXPECT_STREQ(later->StatsSite().Text(), "10.0.0.1");
    ASSERT_TRUE(platform::MakeDirectories(dir / "updater"));
    ASSERT_TRUE(
        platform::WriteWholeFile(dir / "updater/config", "[Player]\nUserId=17\n[Autorun]\nEnable=0\n"));
    // The older object returns 17 and 0 here, not the 0 and 1 it gave above, although this file
    // was written after it was made. Unlike the settings file, updater/config is not frozen at
    // construction.
    EXPECT_EQ(config->UserId(), 17);  // always read
    EXPECT_EQ(config->AutorunEnable(), 0);
}

TEST(DaemonTest, TrafficLimitsFollowTheSettings) {
    // The rate is the setting times 1024 and the burst twice the rate, but at least 32768. So 10
    // gives 10240 with a burst of 32768, because 20480 is below that floor, while 17 gives 17408
    // and 34816.
    struct Case {
        const char* ini;  // null: no settings file
        TrafficLimit download;
        TrafficLimit upload;
    } cases[] = {
        {nullptr, {61440, 122880}, {10240, 32768}},
        {"[Nework]\nTrafficLimitIn=10\n", {10240, 32768}, {10240, 32768}},
        {"[Nework]\nTrafficLimitIn=100\nTrafficLimitOut=17\n", {102400, 204800}, {17408, 34816}},
    };
    for (const Case& c : cases) {
        TempDirForTest dir;
        if (c.ini) {
            ASSERT_TRUE(platform::WriteWholeFile(dir / kTestIniName, c.ini));
        }
        RefPtr<UpdaterConfig> config = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
        RefPtr<Daemon> daemon = RefPtr<Daemon>::Adopt(new Daemon);
        ASSERT_EQ(daemon->Start(config.get(), nullptr), S_OK);
        // A second Start is refused and must leave the limits of the first in force, since the
        // checks below read them.
        EXPECT_EQ(daemon->Start(config.get(), nullptr), UPD_E_WRONG_STATE);
        EXPECT_EQ(daemon->DownloadLimit().bytesPerSecond, c.download.bytesPerSecond)
            << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->DownloadLimit().burst, c.download.burst) << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->UploadLimit().bytesPerSecond, c.upload.bytesPerSecond) << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->UploadLimit().burst, c.upload.burst) << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->LogFlags(), 0u);
        daemon->Shutdown();
    }
}

// Builds a complete HTTP response with a 40-byte body. The signature covers the body alone, so
// every field must be in place before SignDetached runs; it travels as hex in the x-signature
// header.
std::string SignedAnswer(uint32_t serial, const uint8_t* sk) {
    std::string body;
    auto put = [&](uint32_t v) {
        // Sending the low byte first gives little-endian order on any host: serial 9 becomes 09 00
        // 00 00, the same bytes the serial file is checked for below.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(serial);
    put(5);
    body.append(16, '\0');
    put(1);
    put(0);
    put(1);
    put(0);
    uint8_t sig[platform::kSignatureSize];
    platform::SignDetached(body.data(), body.size(), sk, sig);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nx-signature: " + platform::BytesToHex(sig, sizeof sig) + "\r\n\r\n" + body;
}

// Polls for at least 5 s (2500 sleeps of 2 ms) before giving up. The last call of done decides, so
// a condition that comes true during the final sleep still counts.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// The daemon's query at start: its answer is applied and its serial kept in
// updater/, so a later start refuses an older signed answer.
TEST(DaemonTest, TheAppliedSerialOutlivesTheProcess) {
    ASSERT_EQ(WsaLibrary::Start(), S_OK);
    uint8_t pk[32], sk[64];
    // One key pair signs both answers, so the second one carries a valid signature and its serial
    // is what gets it refused.
    ASSERT_TRUE(platform::MakeSigningKeyPair(pk, sk));
    TempDirForTest dir;
    // One site a start, each answering every connection the query opens
    // (it may open several): serial 9 for the first start, 8 for the second.
    testing_support::HttpScriptServer newer, older;
    for (int i = 0; i < 3; ++i) {
        newer.AddConnection(
            {testing_support::ReadRequest(), testing_support::SendBytes(SignedAnswer(9, sk))});
        older.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(SignedAnswer(8, sk)),
                             testing_support::ReadRequest()});
    }
    ASSERT_TRUE(platform::MakeDirectories(dir / "updater"));
    for (int run = 0; run < 2; ++run) {
        const uint16_t port = run == 0 ? newer.Port() : older.Port();
        ASSERT_TRUE(
            platform::WriteWholeFile(dir / "updater/sites", "127.0.0.1|" + std::to_string(port) + "|0|0\n"));
        RefPtr<UpdaterConfig> config = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
        RefPtr<Daemon> daemon = RefPtr<Daemon>::Adopt(new Daemon);
        // The key has to be set before Start, because Start opens the query whose answer is
        // checked with it.
        daemon->SetSigningKey(pk);
        ASSERT_EQ(daemon->Start(config.get(), nullptr), S_OK);
        if (run == 0) {
            ASSERT_TRUE(WaitFor([&] { return !daemon->QueryRunning(); }));
            ByteBuffer answer;
            daemon->CopyLastAnswer(answer);
            EXPECT_EQ(VersionSerial(answer.Begin(), answer.Size()), 9u);
            std::string serial;
            ASSERT_TRUE(platform::ReadWholeFile(dir / "updater/serial", serial));
            // The length is given because the literal contains NUL bytes, at which a plain C
            // string would end after one byte.
            EXPECT_EQ(serial, std::string("\x09\0\0\0", 4));
        } else {
            ASSERT_TRUE(older.WaitForPeerClose(0));  // the refused answer's connection
            // A refused answer does not finish the query: it keeps running and no answer is
            // stored.
            EXPECT_TRUE(daemon->QueryRunning());
            ByteBuffer answer;
            daemon->CopyLastAnswer(answer);
            EXPECT_EQ(answer.Size(), 0u);
        }
        daemon->Shutdown();
    }
}

}  // namespace
}  // namespace updater
